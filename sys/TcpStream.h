// Reads and writes on a connected TCP socket without ever waiting, and
// tells the peer's orderly close from a broken connection. It works through
// a descriptor of its own, so the socket's owner keeps its own.
#pragma once

#include <cstddef>

class TcpStream {
public:
    enum class Status {
        Data,     // bytes were read
        Nothing,  // nothing has arrived yet
        Closed,   // the peer closed the connection in order
        Failed,   // the connection was reset or broke
    };

    TcpStream() = default;
    explicit TcpStream(int fd);
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;

    bool IsOpen() const { return fd_ >= 0; }

    // Reads up to `capacity` bytes into buffer; *count is the number read.
    Status Read(char* buffer, std::size_t capacity, std::size_t* count);

    // Hands the socket what it takes of the bytes now: the count taken (0
    // when it takes nothing yet), or -1 when the connection is broken.
    long Write(const char* bytes, std::size_t length);

private:
    int fd_ = -1;
};
