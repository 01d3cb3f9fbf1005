#include "tests/support/HttpTestServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/Shell.h"

namespace testsupport {

struct HttpTestServer::Tls {
    SSL_CTX* context = nullptr;
    ~Tls() {
        if (context != nullptr) SSL_CTX_free(context);
    }
};

// One accepted socket, with TLS over it when the server has it. Every wait
// is bounded and ends early when the server quits.
struct HttpTestServer::Connection {
    int fd;
    SSL* ssl = nullptr;
    const std::atomic<bool>& quit;

    Connection(int f, SSL_CTX* context, const std::atomic<bool>& q) : fd(f), quit(q) {
        if (context == nullptr) return;
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ssl = nullptr;
            shutdown(fd, SHUT_RDWR);
        }
    }
    ~Connection() {
        if (ssl != nullptr) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        close(fd);
    }
    bool Broken(SSL_CTX* context) const { return context != nullptr && ssl == nullptr; }

    bool WaitReadable(int ms) {
        if (ssl != nullptr && SSL_pending(ssl) > 0) return true;
        for (int waited = 0; waited < ms && !quit; waited += 20) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }
    long Read(char* buffer, std::size_t size) {
        if (ssl != nullptr) return SSL_read(ssl, buffer, static_cast<int>(size));
        return recv(fd, buffer, size, 0);
    }
    bool Send(const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            long n = ssl != nullptr ? SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done))
                                    : send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
};

namespace {

std::string Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "X";
    }
}

}  // namespace

HttpTestServer::Answer HttpTestServer::Redirect(const std::string& location, int status) {
    Answer answer(status, "");
    answer.headers = "Location: " + location + "\r\n";
    return answer;
}

HttpTestServer::HttpTestServer() : HttpTestServer(Options{}) {}

HttpTestServer::HttpTestServer(const std::string& address) : HttpTestServer(Options{address, false}) {}

HttpTestServer::HttpTestServer(Options options)
    : options_(std::move(options)), listener_(options_.address, 0, 64) {
    if (!listener_.ok()) return;
    if (options_.tls) {
        char folder[] = "/tmp/tarvelo-https-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        dir_ = folder;
        caFile_ = dir_ + "/cert.pem";
        if (RunShell("cd " + dir_ +
                     " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1"
                     " -subj /CN=" + options_.address + " -addext subjectAltName=IP:" + options_.address +
                     " >/dev/null 2>&1") != 0)
            return;
        tls_ = std::make_unique<Tls>();
        tls_->context = SSL_CTX_new(TLS_server_method());
        if (tls_->context == nullptr ||
            SSL_CTX_use_certificate_file(tls_->context, caFile_.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls_->context, (dir_ + "/key.pem").c_str(), SSL_FILETYPE_PEM) != 1)
            return;
    }
    ok_ = true;
    acceptor_ = std::thread([this] { Accept(); });
}

HttpTestServer::~HttpTestServer() {
    quit_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    if (!dir_.empty()) RunShell("rm -rf '" + dir_ + "'");
}

std::string HttpTestServer::Url(const std::string& path) const {
    return (options_.tls ? "https://" : "http://") + listener_.Endpoint() + path;
}

void HttpTestServer::Set(const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = std::move(answer);
}

std::vector<std::string> HttpTestServer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int HttpTestServer::Requests(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& asked : requests_) n += asked == path;
    return n;
}

void HttpTestServer::Accept() {
    while (!quit_) {
        int fd = listener_.Accept(20);
        if (fd < 0) continue;
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

void HttpTestServer::Serve(int fd) {
    Connection c(fd, tls_ ? tls_->context : nullptr, quit_);
    if (c.Broken(tls_ ? tls_->context : nullptr)) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        if (!c.WaitReadable(2000)) break;
        long n = c.Read(buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t space = request.find(' ');
    const std::string path =
        space == std::string::npos ? "" : request.substr(space + 1, request.find(' ', space + 1) - space - 1);
    Answer answer(404, "no such page");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(path);
        auto found = answers_.find(path);
        if (found != answers_.end()) answer = found->second;
    }
    if (answer.hang) {
        while (!quit_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    for (int waited = 0; waited < answer.delayMs && !quit_; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) +
                       "\r\nContent-Type: text/html\r\n" + answer.headers;
    if (answer.lengthKnown)
        head += "Content-Length: " + std::to_string(answer.body.size() * static_cast<std::size_t>(answer.repeat)) +
                "\r\n";
    if (!c.Send(head + "Connection: close\r\n\r\n")) return;
    for (int i = 0; i < answer.repeat && !quit_; ++i) {
        if (answer.trickleMs <= 0) {
            if (!c.Send(answer.body)) return;
            continue;
        }
        for (std::size_t at = 0; at < answer.body.size() && !quit_; ++at) {
            if (!c.Send(answer.body.substr(at, 1))) return;
            for (int waited = 0; waited < answer.trickleMs && !quit_; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace testsupport
