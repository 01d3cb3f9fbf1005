// Address literals and texts of both families; Python's ipaddress module
// and getent judge.
#include <gtest/gtest.h>

#include <sstream>

#include "sys/IpAddress.h"
#include "tests/support/Shell.h"

namespace {

using testsupport::ShellOutput;

TEST(IpAddress, LiteralsReadAndWrittenAsPythonDoes) {
    const char* const literals[] = {
        "127.0.0.1", "0.0.0.0", "255.255.255.255", "::1", "::", "2001:db8::5", "2001:DB8:0:0:0:0:0:5",
        "2001:db8:0:1:0:0:0:1",  // the longest run of zeros is the one shortened
        "2001:db8:0:0:1:0:0:1",  // equal runs: the first
        "2001:db8:0:1:1:1:1:1",  // a single zero group stays
        "fe80::1:2:3:4", "[2001:db8::7]",
    };
    std::string command = "python3 -c 'import ipaddress,sys\nfor a in sys.argv[1:]: print(ipaddress.ip_address(a))'";
    for (const char* text : literals) {
        std::string bare = text;
        if (bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
        command += " '" + bare + "'";
    }
    std::istringstream judge(ShellOutput(command));
    for (const char* text : literals) {
        SCOPED_TRACE(text);
        std::optional<IpAddress> a = ParseIpLiteral(text);
        ASSERT_TRUE(a.has_value());
        std::string bare = text;
        if (bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
        std::string judged;
        std::getline(judge, judged);
        ASSERT_FALSE(judged.empty());
        EXPECT_EQ(judged, a->Text());
        EXPECT_EQ(a->IsV6(), bare.find(':') != std::string::npos);
        EXPECT_EQ(a->IsV6() ? "[" + judged + "]:80" : judged + ":80", a->TextWithPort(80));

        sockaddr_storage s;
        const socklen_t length = a->ToSockaddr(8080, s);
        std::optional<IpAddress> back = IpAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&s), length);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*a, *back);
        EXPECT_EQ(8080, ntohs(a->IsV6() ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&s)->sin_port));

        // The same address from its raw bytes, as a resolver or a socket
        // table gives them.
        std::optional<IpAddress> raw = IpAddress::FromBytes(a->bytes.data(), a->IsV6() ? 16 : 4);
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(*a, *raw);
    }
    // Raw bytes of any other length are no address.
    const unsigned char bytes[16] = {127, 0, 0, 1};
    for (std::size_t length : {0u, 3u, 5u, 15u, 17u}) EXPECT_FALSE(IpAddress::FromBytes(bytes, length)) << length;
    EXPECT_FALSE(IpAddress::FromBytes(nullptr, 4));
    // An IPv4-mapped address keeps its dotted tail, as the standard text
    // form recommends (Python writes it in hexadecimal groups).
    EXPECT_EQ("::ffff:192.0.2.1", ParseIpLiteral("::FFFF:c000:0201")->Text());
}

TEST(IpAddress, NamesAndBrokenLiteralsAreNotLiterals) {
    const std::string notLiterals[] = {"",        "localhost",   "1.2.3",     "1.2.3.256", "1.2.3.4.5", "::1::",
                                       "[::1",    "2001:db8::g", "12345::1",  " ::1",      "::1 ",      "[1.2.3.4]",
                                       std::string("::1\0", 4),  std::string(100, ':')};
    for (const std::string& text : notLiterals) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseIpLiteral(text).has_value());
    }
    // A truncated socket address is no address.
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    EXPECT_FALSE(IpAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&six), sizeof(sockaddr_in)).has_value());
    EXPECT_FALSE(IpAddress::FromSockaddr(nullptr, 0).has_value());
}

TEST(IpAddress, ANameWithAnIpv4AddressGivesItsFirstIpv4Address) {
    std::istringstream judged(ShellOutput("getent ahostsv4 localhost"));
    std::string first;
    judged >> first;
    ASSERT_FALSE(first.empty());
    std::optional<IpAddress> a = ResolveForConnect("localhost");
    ASSERT_TRUE(a.has_value());
    EXPECT_FALSE(a->IsV6());
    EXPECT_EQ(first, a->Text());
    EXPECT_EQ("::1", ResolveForConnect("::1")->Text());
    EXPECT_FALSE(ResolveForConnect("no-such-host.invalid").has_value());
}

}  // namespace
