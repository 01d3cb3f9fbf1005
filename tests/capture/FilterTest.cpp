#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/Filters.h"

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
    void SetUp() override { StoreLock::Create(); }
    void TearDown() override { TheFilterStore().Clear(); }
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
        TheFilterStore().Clear();
        for (const Filter& f : c.filters) ASSERT_GE(TheFilterStore().Add(f.text, f.permit), 0);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(FrameVerdict(*frames[i]), c.accepted[i]) << "frame " << i;
    }
}

TEST_F(FilterVerdict, StoreKeepsTheFirst99CharactersAndRemovesByIndex) {
    FilterStore& store = TheFilterStore();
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
    EXPECT_FALSE(FrameVerdict(kPing) && FrameVerdict(kHttp));  // "TCP" still forbids
}

TEST_F(FilterVerdict, WithoutTheLockFiltersCannotChangeAndEveryFrameIsAccepted) {
    ASSERT_EQ(TheFilterStore().Add("", false), 0);
    EXPECT_FALSE(FrameVerdict(kPing));
    StoreLock::Destroy();
    EXPECT_TRUE(FrameVerdict(kPing));
    EXPECT_EQ(TheFilterStore().Add("TCP", false), -1);
    EXPECT_FALSE(TheFilterStore().Remove(0));
    EXPECT_EQ(TheFilterStore().Count(), 1);
    StoreLock::Create();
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
