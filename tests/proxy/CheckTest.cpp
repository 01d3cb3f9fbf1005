// One proxy check against a listener and a closed port on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>

#include "proxy/ProxyHarvest.h"
#include "tests/support/Listener.h"

namespace {

TEST(ProxyCheck, AliveOnlyWhenTheGivenPortAnswers) {
    testsupport::Listener listener("127.0.0.1", 0, 8);
    ASSERT_TRUE(listener.ok());
    const int open = listener.port();
    const int closed = testsupport::ClosedPort();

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
}

}  // namespace
