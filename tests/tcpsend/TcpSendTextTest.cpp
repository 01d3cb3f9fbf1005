#include <gtest/gtest.h>

#include <string>

#include "tcpsend/TcpSendText.h"

namespace {

using namespace std::string_literals;

TEST(TcpSendText, EachLineEndingOnTheWire) {
    const std::string typed = "GET / HTTP/1.0\n\n";
    const std::pair<LineEnding, std::string> cases[] = {
        {LineEnding::CrLf, "GET / HTTP/1.0\r\n\r\n"},
        {LineEnding::Lf, "GET / HTTP/1.0\n\n"},
        {LineEnding::Cr, "GET / HTTP/1.0\r\r"},
        {LineEnding::LfCr, "GET / HTTP/1.0\n\r\n\r"},
        {LineEnding::Nul, "GET / HTTP/1.0\0\0"s},
    };
    for (const auto& [ending, wire] : cases) {
        SCOPED_TRACE(static_cast<int>(ending));
        EXPECT_EQ(EncodeForSending(typed, ending), wire);
        // No ending is added to a text without a line break, and a text
        // with CR or NUL of its own keeps them.
        EXPECT_EQ(EncodeForSending("abc", ending), "abc");
        EXPECT_EQ(EncodeForSending("a\r\0b"s, ending), "a\r\0b"s);
        EXPECT_EQ(EncodeForSending("", ending), "");
    }
    EXPECT_EQ(EncodeForSending(typed, LineEnding::Nul).size(), typed.size());
    EXPECT_EQ(ExpandNewlines("\na\n", "<>"), "<>a<>");
}

TEST(TcpSendText, PortTextReadLikeAtoi) {
    const std::pair<const char*, int> cases[] = {
        {"80", 80},   {"abc", 0},       {"", 0},           {"  25", 25},
        {"12ab", 12}, {"-1", -1},       {"+7", 7},         {"65536", 65536},
        {"99999999", 99999999},         {"99999999999999999999", 2147483647},
        {"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(ReadPortText(text), number) << text;
}

// Only 1 to 65535 is a port; nothing is taken modulo 65536.
TEST(TcpSendText, PortToConnect) {
    const std::pair<const char*, int> cases[] = {
        {"80", 80}, {" 8080 ", 8080}, {"1", 1}, {"65535", 65535}, {"00443", 443},
        {"0", -1}, {"65536", -1}, {"73616", -1}, {"99999999", -1}, {"-1", -1},
        {"+80", -1}, {"abc", -1}, {"80x", -1}, {"", -1}, {"  ", -1},
    };
    for (const auto& [text, port] : cases) {
        const std::optional<uint16_t> got = PortToConnect(text);
        EXPECT_EQ(got ? *got : -1, port) << text;
    }
}

}  // namespace
