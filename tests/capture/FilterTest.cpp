#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <cstring>
#include <string>
#include <vector>

#include "capture/Filters.h"
#include "capture/FrameDecoder.h"
#include "tests/capture/CraftedFrames.h"

namespace {

FrameRecord Record(const char* type, const char* proto, const char* src, const char* dst, const char* info) {
    FrameRecord r;
    std::strcpy(r.frameType, type);
    std::strcpy(r.protocol, proto);
    std::strcpy(r.source, src);
    std::strcpy(r.destination, dst);
    std::strcpy(r.information, info);
    return r;
}

const FrameRecord kTcpFromHost = Record("IP", "TCP", "192.168.1.5:51000", "10.0.0.1:443", "SYN ");
const FrameRecord kTcpOther = Record("IP", "TCP", "10.0.0.9:8080", "10.0.0.1:22", "ACK ");
const FrameRecord kHttp = Record("IP", "TCP", "10.0.0.2:51000", "10.0.0.1:80", "ACK ");
const FrameRecord kUdp80 = Record("IP", "UDP", "10.0.0.2:80", "10.0.0.1:5353", "");
const FrameRecord kPing = Record("IP", "ICMP", "127.0.0.1", "127.0.0.1", "Echo Request");
const FrameRecord kArp = Record("ARP", "ARP", "10.1.1.1", "10.1.1.2", "ARP Request frame");

struct Filter {
    const char* text;
    bool permit;
};

struct Case {
    const char* name;
    std::vector<Filter> filters;
    // Expected verdicts for kTcpFromHost, kTcpOther, kHttp, kUdp80, kPing, kArp.
    std::vector<bool> accepted;
};

class FilterVerdict : public testing::Test {
protected:
    StoreLock lock;
    FilterStore store{lock};
};

TEST_F(FilterVerdict, RejectsExactlyWhenAForbidMatchesAndNoPermitDoes) {
    const Case cases[] = {
        {"no filters", {}, {true, true, true, true, true, true}},
        {"forbid TCP", {{"TCP", false}}, {false, false, false, true, true, true}},
        {"forbid TCP, permit 192.168.1.5", {{"TCP", false}, {"192.168.1.5", true}}, {true, false, false, true, true, true}},
        {"permit first, order does not matter", {{"192.168.1.5", true}, {"TCP", false}},
         {true, false, false, true, true, true}},
        {"forbid empty hides all", {{"", false}}, {false, false, false, false, false, false}},
        {"forbid empty, permit ARP", {{"", false}, {"ARP", true}}, {false, false, false, false, false, true}},
        {"permit empty shows all", {{"TCP", false}, {"", true}, {"ICMP", false}}, {true, true, true, true, true, true}},
        {"only permits", {{"nothing like this", true}}, {true, true, true, true, true, true}},
        {"case sensitive", {{"tcp", false}}, {true, true, true, true, true, true}},
        {"information is not searched", {{"Echo Request", false}, {"SYN", false}}, {true, true, true, true, true, true}},
        {"forbid :80", {{":80", false}}, {true, false, false, false, true, true}},
        {"frame type", {{"ARP", false}}, {true, true, true, true, true, false}},
        {"destination", {{"10.0.0.1:22", false}}, {true, false, true, true, true, true}},
        {"text does not span two columns", {{"TCP10.0", false}, {"IPTCP", false}, {"443192", false}},
         {true, true, true, true, true, true}},
    };
    const FrameRecord* frames[] = {&kTcpFromHost, &kTcpOther, &kHttp, &kUdp80, &kPing, &kArp};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.Clear();
        for (const Filter& f : c.filters) ASSERT_GE(store.Add(f.text, f.permit), 0);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(store.Verdict(*frames[i]), c.accepted[i]) << "frame " << i;
    }
}

TEST_F(FilterVerdict, StoreKeepsTheFirst99CharactersAndRemovesByIndex) {
    const std::string longText = std::string(99, 'a') + std::string(101, 'b');  // 200 characters
    EXPECT_EQ(store.Add(longText, true), 0);
    EXPECT_EQ(store.Add("", false), 1);
    EXPECT_EQ(store.Add("TCP", false), 2);
    EXPECT_EQ(std::string(store.Get(0).text), std::string(99, 'a'));
    EXPECT_EQ(store.Get(0).permit, 1);
    EXPECT_EQ(store.Get(1).permit, 0);
    // A multi-byte character is not cut in two at the limit.
    EXPECT_EQ(store.Add(std::string(98, 'x') + "\xc3\xa9", false), 3);
    EXPECT_EQ(std::string(store.Get(3).text), std::string(98, 'x'));

    EXPECT_FALSE(store.Remove(-1));
    EXPECT_FALSE(store.Remove(4));
    EXPECT_TRUE(store.Remove(1));
    ASSERT_EQ(store.Count(), 3);
    EXPECT_EQ(std::string(store.Get(1).text), "TCP");
    EXPECT_EQ(store.Get(7).text[0], '\0');
    EXPECT_FALSE(store.Verdict(kPing) && store.Verdict(kHttp));  // "TCP" still forbids
}

TEST_F(FilterVerdict, WithoutTheLockFiltersCannotChangeAndEveryFrameIsAccepted) {
    ASSERT_EQ(store.Add("", false), 0);
    EXPECT_FALSE(store.Verdict(kPing));
    // Another thread holds the lock past the bounded wait.
    std::promise<void> taken, release;
    std::thread holder([&] {
        lock.Lock();
        taken.set_value();
        release.get_future().wait();
        lock.Unlock();
    });
    taken.get_future().wait();
    EXPECT_TRUE(store.Verdict(kPing));
    EXPECT_EQ(store.Add("TCP", false), -1);
    EXPECT_FALSE(store.Remove(0));
    EXPECT_EQ(store.Count(), 1);
    release.set_value();
    holder.join();
    EXPECT_FALSE(store.Verdict(kPing));
}

FrameRecord Decoded(const crafted::Bytes& frame) {
    FrameRecord r;
    DecodeFrame(frame.data(), frame.size(), r);
    return r;
}

// The IPv6 texts are filtered as the IPv4 ones are, to their last
// character: the widest address column is 47 characters long.
TEST_F(FilterVerdict, Ipv6ColumnsAreFilteredToTheirEnd) {
    using namespace crafted;
    const Bytes a = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};  // 2001:db8::1
    const Bytes wide(16, 0xff);
    const FrameRecord frames[] = {
        Decoded(Ipv6(6, a, wide, Tcp(51000, 443, 0x02))),          // [2001:db8::1]:51000 -> [ffff:...:ffff]:443
        Decoded(Ipv6(17, wide, a, Udp(65535, 53))),                // [ffff:...:ffff]:65535 -> [2001:db8::1]:53
        Decoded(Ipv6(58, a, wide, {128, 0})),                      // ICMPv6, no ports
        Decoded(Ipv4(6, {10, 0, 0, 2}, {10, 0, 0, 1}, Tcp(51000, 443, 0x02))),
        Decoded(Tagged(Ipv4(1, {10, 0, 0, 2}, {10, 0, 0, 1}, {8, 0}), 100)),
    };
    ASSERT_STREQ(frames[1].source, "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535");
    const Case cases[] = {
        {"address", {{"2001:db8::1", false}}, {false, false, false, true, true}},
        {"port 443, IPv4 and IPv6", {{":443", false}}, {false, true, true, false, true}},
        {"bracketed port", {{"]:443", false}}, {false, true, true, true, true}},
        {"the last characters of the widest column", {{"ffff]:65535", false}}, {true, false, true, true, true}},
        {"ICMP holds ICMPv6", {{"ICMP", false}}, {true, true, false, true, false}},
        {"protocol ICMPv6 only", {{"ICMPv6", false}}, {true, true, false, true, true}},
        {"frame type", {{"IPV6", false}, {"UDP", true}}, {false, true, false, true, true}},
        {"tagged frames keep their frame type", {{"IP", false}, {"IPV6", true}}, {true, true, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.Clear();
        for (const Filter& f : c.filters) ASSERT_GE(store.Add(f.text, f.permit), 0);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(store.Verdict(frames[i]), c.accepted[i]) << "frame " << i;
            // The plain search agrees with the verdict's table.
            bool forbid = false, permit = false;
            for (const Filter& f : c.filters) (f.permit ? permit : forbid) |= FilterMatches(frames[i], f.text);
            EXPECT_EQ(!forbid || permit, c.accepted[i]) << "frame " << i;
        }
    }
}

TEST(FilterMatches, SearchesFourColumnsOnly) {
    EXPECT_TRUE(FilterMatches(kHttp, ""));
    EXPECT_TRUE(FilterMatches(kHttp, "IP"));
    EXPECT_TRUE(FilterMatches(kHttp, "1:80"));
    EXPECT_TRUE(FilterMatches(kArp, "10.1.1.2"));
    EXPECT_FALSE(FilterMatches(kHttp, "ACK"));
    EXPECT_FALSE(FilterMatches(kHttp, "Tcp"));
    EXPECT_FALSE(FilterMatches(kHttp, "10.0.0.1:800"));
}

}  // namespace
