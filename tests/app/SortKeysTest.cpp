// How list columns compare when the user sorts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/SortKeys.h"

namespace {
std::vector<std::string> Sorted(SortKind kind, std::vector<std::string> cells) {
    std::stable_sort(cells.begin(), cells.end(),
                     [kind](const std::string& a, const std::string& b) { return CompareCells(kind, a, b) < 0; });
    return cells;
}
}  // namespace

TEST(SortKeys, EachKindOrdersAsAUserReadsIt) {
    const struct {
        SortKind kind;
        std::vector<std::string> in, out;
    } cases[] = {
        {SortKind::Number, {"100", "9", "1000", "20"}, {"9", "20", "100", "1000"}},
        {SortKind::Number, {"12 ms", "-Lost-", "<1 ms", "3 ms"}, {"<1 ms", "3 ms", "12 ms", "-Lost-"}},
        {SortKind::Number, {"10/20/30", "2/4/8", "*"}, {"2/4/8", "10/20/30", "*"}},
        {SortKind::Number, {"1.5", "1.25", "-3"}, {"-3", "1.25", "1.5"}},
        {SortKind::Text, {"beta", "Alpha", "alpha2", "ALPHA"}, {"ALPHA", "Alpha", "alpha2", "beta"}},
        {SortKind::Text, {"Offline", "Alive", "Checking..."}, {"Alive", "Checking...", "Offline"}},
        {SortKind::Address,
         {"10.0.0.2", "9.255.0.1", "::1", "10.0.0.10", "host.example", "2001:db8::1", "1.2.3.4"},
         {"1.2.3.4", "9.255.0.1", "10.0.0.2", "10.0.0.10", "::1", "2001:db8::1", "host.example"}},
        {SortKind::Address,
         {"127.0.0.1:8080", "127.0.0.1:22", "10.1.1.1:443", "[::1]:80", "[::1]:7", "*:*"},
         {"10.1.1.1:443", "127.0.0.1:22", "127.0.0.1:8080", "[::1]:7", "[::1]:80", "*:*"}},
        {SortKind::Address,
         {"192.168.1.20 [router]", "192.168.1.3 [printer]", "gw [10.0.0.1]"},
         {"gw [10.0.0.1]", "192.168.1.3 [printer]", "192.168.1.20 [router]"}},
        // A zone names the link, not the address; an IPv4 address has none.
        {SortKind::Address,
         {"fe80::2%eth0", "1.2.3.4%eth0", "fe80::10", "fe80::1%lo", "2.0.0.1"},
         {"2.0.0.1", "fe80::1%lo", "fe80::2%eth0", "fe80::10", "1.2.3.4%eth0"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.out, Sorted(c.kind, c.in));
    }
}

TEST(SortKeys, HostileCellsCompareWithoutHarm) {
    const std::string huge(100000, '9'), longAddress = "[" + std::string(5000, ':') + "]:1";
    for (SortKind kind : {SortKind::Text, SortKind::Number, SortKind::Address}) {
        EXPECT_EQ(0, CompareCells(kind, "", ""));
        EXPECT_NE(0, CompareCells(kind, huge, "1"));
        EXPECT_NE(0, CompareCells(kind, longAddress, "1.2.3.4"));
        EXPECT_EQ(-CompareCells(kind, "[", "]"), CompareCells(kind, "]", "["));
    }
}
