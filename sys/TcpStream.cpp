#include "sys/TcpStream.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

TcpStream::TcpStream(int fd) : fd_(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1) {}

TcpStream::~TcpStream() {
    if (fd_ >= 0) close(fd_);
}

TcpStream::TcpStream(TcpStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TcpStream::Status TcpStream::Read(char* buffer, std::size_t capacity, std::size_t* count) {
    *count = 0;
    if (fd_ < 0) return Status::Failed;
    if (capacity == 0) return Status::Nothing;
    ssize_t n;
    do {
        n = recv(fd_, buffer, capacity, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        *count = static_cast<std::size_t>(n);
        return Status::Data;
    }
    if (n == 0) return Status::Closed;
    return errno == EAGAIN || errno == EWOULDBLOCK ? Status::Nothing : Status::Failed;
}

long TcpStream::Write(const char* bytes, std::size_t length) {
    if (fd_ < 0) return -1;
    if (length == 0) return 0;
    ssize_t n;
    do {
        n = send(fd_, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return static_cast<long>(n);
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}
