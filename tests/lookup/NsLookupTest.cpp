#include <gtest/gtest.h>

#include "lookup/NsLookup.h"
#include "sys/IpAddress.h"
#include "sys/Resolver.h"

TEST(NsLookup, AddressTypeNames) {
    struct Case {
        int type;
        const char* name;
    } cases[] = {{0, "AF_UNSPEC"}, {1, "AF_UNIX"},        {2, "AF_INET"},       {7, "AF_ISO | AF_OSI"},
                 {12, "AF_DECnet"}, {16, "AF_APPLETALK"}, {20, "AF_UNKNOWN1"}, {23, "AF_INET6"},
                 {24, "AF_24"},     {-1, "AF_-1"}};
    for (const Case& c : cases) EXPECT_EQ(c.name, AddressTypeName(c.type)) << c.type;
}

TEST(NsLookup, OnlyALeadingLetterTakesTheNameBranch) {
    struct Case {
        const char* text;
        bool name;
    } cases[] = {{"localhost", true}, {"Z", true},        {"127.0.0.1", false}, {"1abc.example", false},
                 {" localhost", false}, {"", false},      {"-x", false},        {"\xc3\xa9t\xc3\xa9", false}};
    for (const Case& c : cases) EXPECT_EQ(c.name, LooksLikeHostName(c.text)) << c.text;
}

TEST(Resolver, DottedAddressesBothWays) {
    EXPECT_EQ("127.0.0.1", IpAddress::V4(ParseDottedAddress("127.0.0.1")).Text());
    EXPECT_EQ("10.1.2.3", IpAddress::V4(ParseDottedAddress("10.1.2.3")).Text());
    EXPECT_EQ(0xFFFFFFFFu, ParseDottedAddress("1abc"));
    EXPECT_EQ(0xFFFFFFFFu, ParseDottedAddress(""));
    EXPECT_EQ("255.255.255.255", IpAddress::V4(0xFFFFFFFFu).Text());
}

// Text that is no address at all fails at once, without asking anyone.
TEST(NsLookup, NonAddressTextFailsWithoutALookup) {
    std::string report;
    EXPECT_FALSE(RunLookup("1abc", [&](const std::string& s) { report += s; }));
    EXPECT_EQ("Resolving IP Address [1abc] ...\nDNS Lookup failed!\n", report);
}
