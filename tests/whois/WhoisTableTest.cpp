#include <gtest/gtest.h>

#include <strings.h>

#include <set>
#include <string>

#include "whois/WhoisTable.h"

namespace {

std::size_t RowCount() {
    std::size_t n = 0;
    while (WhoisSuffixTable[n].suffix) ++n;
    return n;
}

std::string ServerOf(const char* suffix) {
    for (const WhoisSuffixRow* row = WhoisSuffixTable; row->suffix; ++row)
        if (std::string(row->suffix) == suffix) return row->server;
    return "";
}

TEST(WhoisSuffixTable, RowsServersAndTheServerBoxItems) {
    ASSERT_EQ(RowCount(), 175u);
    EXPECT_STREQ(WhoisSuffixTable[0].suffix, ".0");
    EXPECT_STREQ(WhoisSuffixTable[174].suffix, ".zoo");
    EXPECT_EQ(WhoisSuffixTable[175].server, nullptr);

    // ".here" stands twice; both rows name one server.
    int here = 0;
    for (std::size_t i = 0; i < RowCount(); ++i) here += std::string(WhoisSuffixTable[i].suffix) == ".here";
    EXPECT_EQ(here, 2);

    std::vector<std::string> items = WhoisServerChoices();
    ASSERT_EQ(items.size(), 62u);
    EXPECT_EQ(items[0], "[Auto]");
    std::set<std::string> lower;
    for (std::size_t i = 1; i < items.size(); ++i) {
        std::string s = items[i];
        for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        lower.insert(s);
        // Every item is a host name.
        EXPECT_NE(items[i].find('.'), std::string::npos) << items[i];
        EXPECT_EQ(items[i].find(' '), std::string::npos) << items[i];
    }
    EXPECT_EQ(lower.size(), 61u) << "servers must be distinct without regard to case";

    // Numbered by first appearance: .0 is server 1, .iq 2, .800 3, .org 45,
    // .whois 61; rows listed together share their host.
    EXPECT_EQ(items[1], ServerOf(".0"));
    EXPECT_EQ(items[2], ServerOf(".iq"));
    EXPECT_EQ(items[3], ServerOf(".800"));
    EXPECT_EQ(items[6], ServerOf(".de"));
    EXPECT_EQ(items[22], ServerOf(".com"));
    EXPECT_EQ(items[45], ServerOf(".org"));
    EXPECT_EQ(items[61], ServerOf(".whois"));
    EXPECT_EQ(ServerOf(".64"), ServerOf(".192"));
    EXPECT_EQ(ServerOf(".cn"), ServerOf(".tw"));
    EXPECT_EQ(ServerOf(".gs"), ServerOf(".vg"));
    EXPECT_NE(ServerOf(".com"), ServerOf(".net"));
}

TEST(WhoisSuffixTable, ServerChoiceBySuffix) {
    struct Case {
        const char* address;
        const char* suffix;  // whose server is chosen; null: none
    };
    const Case cases[] = {
        {"debian.org", ".org"},
        {"EXAMPLE.COM", ".com"},
        {"=example.org", ".org"},     // a leading '=' stays out of the suffix
        {"10.1.2.64", ".64"},
        {"10.1.2.65", nullptr},
        {"localhost", nullptr},       // no dot
        {"example.", nullptr},        // an empty suffix
        {"a.b.c.De", ".de"},          // the last dot counts
        {"x.here", ".here"},
        {"x.0", ".0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::optional<std::string> server = FindWhoisServer(c.address);
        if (!c.suffix) {
            EXPECT_FALSE(server.has_value());
        } else {
            ASSERT_TRUE(server.has_value());
            EXPECT_EQ(*server, ServerOf(c.suffix));
        }
    }
}

TEST(WhoisSuffixTable, AutomaticChoiceAndTheQuestion) {
    EXPECT_TRUE(IsAutomaticServerChoice("[Auto]"));
    EXPECT_TRUE(IsAutomaticServerChoice(""));
    EXPECT_TRUE(IsAutomaticServerChoice(" whois.ripe.net"));
    EXPECT_TRUE(IsAutomaticServerChoice("[anything"));
    EXPECT_FALSE(IsAutomaticServerChoice("whois.ripe.net"));
    EXPECT_FALSE(IsAutomaticServerChoice("Auto]"));

    EXPECT_EQ(WhoisQuestion("=example.org"), "=example.org\r\n");
    EXPECT_EQ(WhoisQuestion(""), "\r\n");
}

TEST(WhoisSuffixTable, WebAddressKeepsHostAndPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"debian.org", "http://who.is/whois/debian.org"},
        {"=10.0.0.1", "http://who.is/whois/=10.0.0.1"},
        {"a b#c?d/e", "http://who.is/whois/a%20b%23c%3Fd%2Fe"},
        {"evil.org/../x", "http://who.is/whois/evil.org%2F..%2Fx"},
        {"x\\y%2F", "http://who.is/whois/x%5Cy%252F"},
        {"\r\n\t\x7f", "http://who.is/whois/%0D%0A%09%7F"},
        {"m\xc3\xbcnchen.de", "http://who.is/whois/m%C3%BCnchen.de"},
        {"", "http://who.is/whois/"},
    };
    for (const auto& [typed, expected] : cases) EXPECT_EQ(WebWhoisAddress(typed), expected) << typed;
}

}  // namespace
