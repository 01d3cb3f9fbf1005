// One proxy check against a listener and a closed port on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "proxy/ProxyHarvest.h"

namespace {

int BoundPort(int fd) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

TEST(ProxyCheck, AliveOnlyWhenTheGivenPortAnswers) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int open = BoundPort(listener);
    ASSERT_EQ(0, listen(listener, 8));
    int spare = socket(AF_INET, SOCK_STREAM, 0);
    const int closed = BoundPort(spare);
    close(spare);

    struct Case {
        const char* host;
        long port;
        bool alive;
    } cases[] = {
        {"127.0.0.1", open, true},
        {"127.0.0.1", closed, false},
        // A port the page gave beyond 16 bits is not tried as another port.
        {"127.0.0.1", open + 65536, false},
        {"127.0.0.1", 0, false},
        {"127.0.0.1", -1, false},
        {"", open, false},
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.alive, CheckProxy(c.host, c.port, StopToken())) << c.host << ":" << c.port;
        // A refusal is an answer: nothing waits out the four seconds here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.host << ":" << c.port;
    }
    close(listener);
}

}  // namespace
