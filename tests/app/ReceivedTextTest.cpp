// Received bytes decoded character by character: valid UTF-8 kept, every
// other byte as Latin-1, characters split between reads put together, and
// glibc's iconv as the judge that the output is well-formed UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "app/ReceivedText.h"

namespace {

using namespace std::string_literals;

std::string Decode(const std::string& bytes) { return DecodeReceivedBytes(bytes.data(), bytes.size()); }

// Whether iconv reads text as UTF-8 to its end.
bool IconvAcceptsUtf8(const std::string& text) {
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> out(text.size() * 4 + 4);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size(), outLeft = out.size();
    char* o = out.data();
    bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    return ok;
}

TEST(ReceivedText, EachCharacterOnItsOwn) {
    const struct {
        const char* what;
        std::string bytes, text;
    } cases[] = {
        {"valid UTF-8 beside one bad byte", "caf\xc3\xa9 \xff", "caf\xc3\xa9 \xc3\xbf"},
        {"Latin-1 text", "M\xfcller", "M\xc3\xbcller"},
        {"four-byte character kept", "\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
        {"overlong forms", "\xc0\x80\xe0\x80\xaf", "\xc3\x80\xc2\x80\xc3\xa0\xc2\x80\xc2\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
        {"a sequence broken by ASCII", "\xe2\x82" "A\xe2\x82\xac", "\xc3\xa2\xc2\x82" "A\xe2\x82\xac"},
        {"cut off at the end", "x\xe2\x82", "x\xc3\xa2\xc2\x82"},
        {"zero bytes kept as they are", "a\0b"s, "a\0b"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, Decode(c.bytes)) << c.what;
        EXPECT_TRUE(IconvAcceptsUtf8(c.text)) << c.what;
    }
}

// Whatever the reads, the text shown is the same: a character split by
// TCP segmentation still decodes, a held start that the next read proves
// wrong is shown as Latin-1, and a tail held at the end comes with Flush.
TEST(ReceivedText, ReadsSplitAnywhereGiveTheSameText) {
    const std::string stream = "Cr\xc3\xa9teil \xe2\x82\xac \xf0\x9f\x98\x80 M\xfcller \xe2\x82" "A \xf0\x9f\x98 \xff\xc3";
    const std::string whole = Decode(stream);
    ASSERT_TRUE(IconvAcceptsUtf8(whole));
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        ReceivedText received;
        std::string shown;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            shown += received.Take(stream.data() + at, std::min(piece, stream.size() - at));
        shown += received.Flush();
        EXPECT_EQ(whole, shown) << "pieces of " << piece;
    }
    // An empty read changes nothing; a held start waits.
    ReceivedText received;
    EXPECT_EQ("", received.Take("\xe2", 1));
    EXPECT_EQ("", received.Take("", 0));
    EXPECT_EQ("", received.Take("\x82", 1));
    EXPECT_EQ("\xe2\x82\xac", received.Take("\xac", 1));
    EXPECT_EQ("", received.Flush());
}

TEST(ReceivedText, ZeroBytesShownAsTheNullSymbol) {
    ReceivedText received;
    EXPECT_EQ("a\xe2\x90\x80" "b", received.Take("a\0b", 3));
}

// Random bytes, random reads: always well-formed, never a byte lost (each
// input byte gives at least one output byte), and equal to the whole
// decoding.
TEST(ReceivedText, RandomStreams) {
    std::mt19937 rng(20);
    for (int round = 0; round < 300; ++round) {
        std::string stream(rng() % 200, '\0');
        for (char& c : stream) c = static_cast<char>(rng() % 4 == 0 ? 0x80 + rng() % 0x80 : 0xC0 + rng() % 0x40);
        const std::string whole = Decode(stream);
        ASSERT_TRUE(IconvAcceptsUtf8(whole));
        ASSERT_GE(whole.size(), stream.size());
        ReceivedText received;
        std::string shown;
        for (std::size_t at = 0; at < stream.size();) {
            std::size_t n = std::min<std::size_t>(rng() % 6, stream.size() - at);
            shown += received.Take(stream.data() + at, n);
            at += n;
        }
        shown += received.Flush();
        ASSERT_EQ(whole, shown);
    }
}

}  // namespace
