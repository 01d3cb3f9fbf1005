#include "tests/support/Listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {
namespace {

// Fills storage for address:port; its length, or 0 when address is no literal.
socklen_t Fill(const std::string& address, uint16_t port, sockaddr_storage& storage) {
    std::memset(&storage, 0, sizeof storage);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        return sizeof(sockaddr_in);
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

uint16_t PortOf(int fd) {
    sockaddr_storage s{};
    socklen_t length = sizeof s;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length) != 0) return 0;
    if (s.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
}

}  // namespace

Listener::Listener(const std::string& address, uint16_t port, int backlog) : address_(address) {
    sockaddr_storage s;
    socklen_t length = Fill(address, port, s);
    if (length == 0) return;
    int fd = socket(s.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int on = 1;
    if (backlog != kBoundOnly) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&s), length) != 0 || (backlog != kBoundOnly && listen(fd, backlog) != 0)) {
        close(fd);
        return;
    }
    fd_ = fd;
    port_ = PortOf(fd);
}

Listener::~Listener() { Close(); }

int Listener::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Listener::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

std::string Listener::Endpoint() const {
    const std::string host = address_.find(':') == std::string::npos ? address_ : "[" + address_ + "]";
    return host + ":" + std::to_string(port_);
}

int Listener::Accept(int timeoutMs) const {
    if (fd_ < 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

uint16_t ClosedPort(const std::string& address) {
    sockaddr_storage s;
    socklen_t length = Fill(address, 0, s);
    if (length == 0) return 0;
    int fd = socket(s.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    uint16_t port = bind(fd, reinterpret_cast<sockaddr*>(&s), length) == 0 ? PortOf(fd) : 0;
    close(fd);
    return port;
}

int ConnectTo(const std::string& address, uint16_t port, int timeoutMs) {
    sockaddr_storage s;
    socklen_t length = Fill(address, port, s);
    if (length == 0) return -1;
    int fd = socket(s.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&s), length) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t errorLength = sizeof error;
        if (errno != EINPROGRESS || poll(&p, 1, timeoutMs) <= 0 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0) {
            close(fd);
            return -1;
        }
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace testsupport
