#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "portscan/PortList.h"

namespace {

struct ParseCase {
    const char* text;
    std::vector<int> ports;
};

class ParsePortListCases : public testing::TestWithParam<ParseCase> {};

TEST_P(ParsePortListCases, GivesPortsInTextOrder) {
    EXPECT_EQ(ParsePortList(GetParam().text), GetParam().ports) << "text: \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ParsePortListCases,
    testing::Values(
        ParseCase{"130-140,20-22,80", {130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 20, 21, 22, 80}},
        ParseCase{",,80,", {80}}, ParseCase{"", {}}, ParseCase{"abc", {}}, ParseCase{"0", {}},
        ParseCase{"0-3", {1, 2, 3}}, ParseCase{"80-80", {}}, ParseCase{"140-130", {}},
        ParseCase{"20 - 22", {20, 21, 22}}, ParseCase{"  42  ,4 2", {42, 4}}, ParseCase{"+7", {7}},
        ParseCase{"80", {80}}, ParseCase{"80-", {}}, ParseCase{"-", {}}, ParseCase{"12abc-15x", {12, 13, 14, 15}},
        // The '-' makes only its own item a range.
        ParseCase{"7,1-9", {7, 1, 2, 3, 4, 5, 6, 8, 9}}, ParseCase{"10,20-22-30", {10, 20, 21, 22}},
        // Repeats: the first place is kept, the order is kept.
        ParseCase{"20-22,21", {20, 21, 22}}, ParseCase{"80,22,80,1-3,2", {80, 22, 1, 2, 3}},
        ParseCase{"5,1-10,3-12", {5, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}},
        // A leading '-' reads a negative low bound; the high bound follows
        // the item's first '-'.
        ParseCase{"-3", {-3, -2, -1, 1, 2, 3}}, ParseCase{"-2-2", {-2, -1, 1, 2}},
        ParseCase{"65534-65537", {65534, 65535, 65536, 65537}},
        // Numbers beyond int are held at its limit rather than overflowing.
        ParseCase{"2147483646-99999999999", {2147483646, 2147483647}}));

// The pairwise way: expand with the C library's atoi on each item, then
// drop every later copy of a value already seen.
std::vector<int> PairwiseReference(const std::string& text) {
    std::vector<int> expanded;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const char* dash = std::strchr(item.c_str(), '-');
        if (dash) {
            int low = std::atoi(item.c_str()), high = std::atoi(dash + 1);
            if (low < high)
                for (int v = low; v <= high; ++v)
                    if (v != 0) expanded.push_back(v);
        } else if (int n = std::atoi(item.c_str()); n > 0) {
            expanded.push_back(n);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::vector<int> kept;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j) seen = expanded[j] == expanded[i];
        if (!seen) kept.push_back(expanded[i]);
    }
    return kept;
}

TEST(ParsePortList, FindsRepeatsLikeThePairwiseComparison) {
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> value(-12, 40), items(1, 8), kind(0, 3);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int i = 0, n = items(random); i < n; ++i) {
            if (i) text += ',';
            switch (kind(random)) {
                case 0: text += std::to_string(value(random)); break;
                case 1: text += std::to_string(value(random)) + "-" + std::to_string(value(random)); break;
                case 2: text += " " + std::to_string(value(random)) + " - " + std::to_string(value(random)); break;
                default: break;  // an empty item
            }
        }
        ASSERT_EQ(ParsePortList(text), PairwiseReference(text)) << "text: \"" << text << "\"";
    }
}

TEST(ParsePortList, ReadsOnlyWholeItemsOfTheWorkingBuffer) {
    std::string text;
    std::vector<int> whole;
    for (int n = 1; text.size() < 5000; ++n) {
        text += std::to_string(n);
        if (text.size() <= kPortTextBuffer - 1) whole.push_back(n);
        text += ',';
    }
    // The buffer's end falls inside a number: that item is dropped, not read
    // in part.
    ASSERT_NE(text[kPortTextBuffer - 1], ',');
    EXPECT_EQ(ParsePortList(text), whole);

    // The same text cut at the buffer's size exactly loses nothing.
    std::string exact = text.substr(0, kPortTextBuffer - 1);
    EXPECT_EQ(ParsePortList(exact), PairwiseReference(exact));
}

TEST(ParsePortList, OddLongTextsEndInBoundedLists) {
    // Many megabytes of separators and dashes, and ranges that would expand
    // to billions of values, parse at once into bounded lists.
    EXPECT_TRUE(ParsePortList(std::string(3'000'000, '-')).empty());
    EXPECT_TRUE(ParsePortList(std::string(3'000'000, ',')).empty());
    std::string dashes;
    while (dashes.size() < 5000) dashes += "-9-,--,9--9,- -,";
    EXPECT_EQ(ParsePortList(dashes).size(), 18u);  // only "-9-" gives ports: -9..9 without 0

    std::vector<int> huge = ParsePortList("-2147483648-2147483647,80");
    ASSERT_EQ(huge.size(), kMaxPortListLength);
    EXPECT_EQ(huge.front(), INT_MIN);
    EXPECT_EQ(huge.back(), INT_MIN + static_cast<int>(kMaxPortListLength) - 1);

    std::string ranges;
    while (ranges.size() < 4000) ranges += "1-65535,";
    std::vector<int> all = ParsePortList(ranges);
    ASSERT_EQ(all.size(), 65535u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

}  // namespace
