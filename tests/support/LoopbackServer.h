// A small TCP server on a loopback address for tests: it accepts one
// connection at a time on its own thread and hands it to the test's
// handler. Everything it does is bounded in time.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/Listener.h"

namespace testsupport {

class LoopbackServer {
public:
    // The handler runs on the server's thread with the accepted socket and
    // the server (to record what arrived); the socket is closed after it.
    // Without a handler a connection is accepted and closed at once.
    using Handler = std::function<void(int fd, LoopbackServer& server)>;

    // address: 127.0.0.x or ::1; port 0 takes an ephemeral port. backlog is
    // listen()'s.
    LoopbackServer(const std::string& address, uint16_t port, Handler handler, int backlog = 8,
                   bool accepting = true)
        : handler_(std::move(handler)), listener_(address, port, backlog) {
        if (listener_.ok() && accepting) thread_ = std::thread([this] { Serve(); });
    }

    ~LoopbackServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    bool ok() const { return listener_.ok(); }
    uint16_t port() const { return listener_.port(); }
    // "a.b.c.d:p" or "[v6]:p".
    std::string Endpoint() const { return listener_.Endpoint(); }
    bool stopping() const { return stop_.load(); }

    void Record(const char* bytes, std::size_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(bytes, n);
    }
    std::string Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    void ClearReceived() {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.clear();
    }
    int Connections() const { return connections_.load(); }

    // Helpers for handlers. Waits up to ms for fd to become readable (or the
    // server to stop); true when it is.
    bool WaitReadable(int fd, int ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
        return false;
    }
    // Reads and records until the recorded bytes contain end (or the peer
    // closes, or ms pass).
    bool ReadUntil(int fd, const std::string& end, int ms = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[4096];
        while (Received().find(end) == std::string::npos) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0 || !WaitReadable(fd, left)) return false;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            Record(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    bool SendAll(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Sleeps ms, or less when the server stops.
    void Pause(int ms) {
        for (int i = 0; i < ms / 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    void Serve() {
        while (!stop_) {
            int fd = listener_.Accept(20);
            if (fd < 0) continue;
            ++connections_;
            if (handler_) handler_(fd, *this);
            close(fd);
        }
    }

    Handler handler_;
    Listener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

}  // namespace testsupport
