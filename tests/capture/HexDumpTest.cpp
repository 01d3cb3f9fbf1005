#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "capture/FrameDecoder.h"

namespace {

std::string Dump(const std::vector<uint8_t>& b) {
    std::optional<std::string> d = HexDump(b.data(), b.size());
    return d ? *d : std::string("<none>");
}

std::vector<uint8_t> Counting(size_t n, int start = 0) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(start + int(i));
    return b;
}

TEST(HexDump, FullLineAtOffset0x20) {
    std::vector<uint8_t> b(48, 0);
    for (int i = 0; i < 16; ++i) b[32 + i] = uint8_t(0x41 + i);
    std::string d = Dump(b);
    ASSERT_EQ(d.size(), 3u * 74);
    EXPECT_EQ(d.substr(2 * 74), "0020: 41 42 43 44 45 46 47 48|49 4a 4b 4c 4d 4e 4f 50 | ABCDEFGHIJKLMNOP\r\n");
    EXPECT_EQ(d.substr(0, 74), "0000: 00 00 00 00 00 00 00 00|00 00 00 00 00 00 00 00 | ................\r\n");
}

TEST(HexDump, ShortLastLineKeepsItsEmptySlotsBlank) {
    std::string d60 = Dump(Counting(60, 0x30));
    ASSERT_EQ(d60.size(), 4u * 74);
    EXPECT_EQ(d60.substr(3 * 74), "0030: 60 61 62 63 64 65 66 67|68 69 6a 6b             | `abcdefghijk    \r\n");
    std::string d64 = Dump(Counting(64, 0x30));
    ASSERT_EQ(d64.size(), 4u * 74);
    EXPECT_EQ(d64.substr(3 * 74, 74), "0030: 60 61 62 63 64 65 66 67|68 69 6a 6b 6c 6d 6e 6f | `abcdefghijklmno\r\n");
    EXPECT_EQ(Dump(Counting(1)), "0000: 00                     |                        | .               \r\n");
}

TEST(HexDump, EveryByteValueAndItsCharacter) {
    std::string d = Dump(Counting(256));
    ASSERT_EQ(d.size(), 16u * 74);
    for (int v = 0; v < 256; ++v) {
        const std::string line = d.substr(size_t(v / 16) * 74, 74);
        const int j = v % 16;
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", v);
        EXPECT_EQ(line.substr(size_t(6 + 3 * j), 2), hex) << v;
        const char shown = (v >= 0x20 && v <= 0x7E) ? char(v) : '.';
        EXPECT_EQ(line[size_t(56 + j)], shown) << v;
    }
    EXPECT_EQ(d.substr(15 * 74, 4), "00f0");
}

TEST(HexDump, LimitAndEmptyFrame) {
    EXPECT_EQ(Dump({}), "<none>");
    std::string big = Dump(std::vector<uint8_t>(21616, 0xAB));
    EXPECT_EQ(big.size(), 1351u * 74);
    EXPECT_EQ(big.substr(1350 * 74, 6), "5460: ");
    EXPECT_EQ(Dump(std::vector<uint8_t>(21617, 0xAB)), "<none>");
}

}  // namespace
