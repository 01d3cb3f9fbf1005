// A small HTTP server on a loopback address (127.0.0.1 unless told) for the
// banner strip's tests: answers each path from a table, records the
// requests, and can hold a request open without answering.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class BannerServer {
public:
    struct Answer {
        Answer() = default;
        Answer(int s, std::string b, std::string to = {}) : status(s), body(std::move(b)), location(std::move(to)) {}
        int status = 200;
        std::string body;
        bool hang = false;      // accept, read the request, never answer
        std::string location;  // sent as a Location header (a redirect)
    };

    explicit BannerServer(const std::string& address = "127.0.0.1") : address_(address) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 16);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~BannerServer() {
        quit_ = true;
        thread_.join();
        for (int c : held_) close(c);
        close(fd_);
    }

    void Set(const std::string& path, Answer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[path] = std::move(answer);
    }
    std::string Url(const std::string& path) const {
        return "http://" + address_ + ":" + std::to_string(port_) + path;
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    static void SendAll(int c, const std::string& s) {
        std::size_t off = 0;
        while (off < s.size()) {
            ssize_t n = send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<std::size_t>(n);
        }
    }
    void Serve() {
        while (!quit_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[4096];
            while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 2000) <= 0) break;
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<std::size_t>(n));
            }
            const std::size_t sp = req.find(' ');
            const std::string path = sp == std::string::npos ? "" : req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
            Answer answer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(path);
                auto found = answers_.find(path);
                if (found != answers_.end()) answer = found->second;
                else answer = {404, "not here"};
            }
            if (answer.hang) {
                held_.push_back(c);
                continue;
            }
            const std::string location = answer.location.empty() ? "" : "Location: " + answer.location + "\r\n";
            SendAll(c, "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nContent-Type: text/html\r\n" + location +
                       "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                       answer.body);
            close(c);
        }
    }

    std::string address_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> quit_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> requests_;
    std::vector<int> held_;
};
