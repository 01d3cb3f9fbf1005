// Proxy rows taken out of table markup: the scanner's pieces, the row rules
// as one table of pages, saved markup in the shape real list pages use, and
// hostile pages.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "proxy/ProxyTable.h"

namespace {

using namespace std::string_literals;

TextWindow W(const std::string& s) { return {s.data(), s.size()}; }

ProxySiteRecord Site(int address, int port, int country = -1, int protocol = -1, int anonymity = -1) {
    ProxySiteRecord r;
    r.url = "http://127.0.0.1/";
    r.addressColumn = address;
    r.portColumn = port;
    r.countryColumn = country;
    r.protocolColumn = protocol;
    r.anonymityColumn = anonymity;
    r.cellLimit = std::max({0, address, port, country, protocol, anonymity}) + 1;
    return r;
}

// Each proxy found, as "address:port protocol|anonymity|country".
std::vector<std::string> Rows(const std::string& page, const ProxySiteRecord& site) {
    // A copy of exactly the page's length, so that a read past it is caught
    // by the sanitizer builds.
    std::vector<char> exact(page.begin(), page.end());
    std::vector<std::string> rows;
    ExtractPageRows({exact.data(), exact.size()}, site, [&](const ProxyFields& f) {
        rows.push_back(f.address + ":" + std::to_string(f.port) + " " + f.protocol + "|" + f.anonymity + "|" +
                       f.country);
    });
    return rows;
}

TEST(TableScanner, TokensTagsAndRuns) {
    EXPECT_EQ(3u, TokenLength(W("abc def")));
    for (const char* end : {"ab\tc", "ab\nc", "ab\rc", "ab<c", "ab=c", "ab>c"}) EXPECT_EQ(2u, TokenLength(W(end))) << end;
    EXPECT_EQ(4u, TokenLength(W("abcd")));

    struct TagCase {
        const char* name;
        std::string text;
        long offset;
    } tags[] = {
        {"TD", "x<td>y", 5},
        {"TD", "<TD class=\"a\">", 14},
        {"TD", "< td >", 6},
        {"TD", "</td><td>", 9},          // a closing tag is not an opening one
        {"/TD", "<td></ td >", 11},      // blanks around the slash
        {"/TD", "<td>", -1},
        {"TR", "<tdx><trs><tr>", 14},    // longer names do not match
        {"TR", "<a href=\"x>y\"><tr>", 18},        // a '>' inside a quoted attribute value is text
        {"TR", "<a title=\"<tr>\"><tr>", 20},      // so is a TR
        {"TR", "<a title = 'x><tr>'><tr>", 24},   // single quotes, blanks around '='
        {"TR", "\"<tr>\"<tr>", 5},                  // quotes in the text are text
        {"TR", "<script>s='<tr>';</SCRIPT ><tr>", 31},  // a script's text holds no tags
        {"TR", "<style>a[x=\"<tr>\"]{}</style><tr>", 32},
        {"TR", "<script>'<tr>'", -1},
        {"TR", "Cote d\"Ivoire</td><tr>", 22},
        {"TR", "5' 10\" tall</td><tr><tr>", 20},
        {"TR", "<td class=a\"b><tr>", 18},          // a quote not after '=' opens nothing
        {"TR", "<a title=\"<tr>", -1},              // a value never closed hides the rest
        {"TR", "a > b <tr>", 10},                  // '>' without a tag start is text
        {"TR", "<b <tr>", 7},                      // a later '<' replaces an earlier one
        {"TR", "ab\0<tr>"s, 7},                    // NUL is ordinary text
        {"TR", "<tr", -1},
        {"TR", "", -1},
    };
    for (const TagCase& c : tags) EXPECT_EQ(c.offset, FindTag(c.name, W(c.text))) << c.name << " in " << c.text;

    EXPECT_TRUE(IsAddressRun(W("10.0.0.1 x"), false));
    EXPECT_FALSE(IsAddressRun(W("10.0.0.1 x"), true));
    EXPECT_TRUE(IsAddressRun(W("10.0.0.1:80"), true));
    EXPECT_FALSE(IsAddressRun(W("10.0.0.1:80:90"), true));
    EXPECT_FALSE(IsAddressRun(W("10.0.1"), false));
    EXPECT_FALSE(IsAddressRun(W(" 10.0.0.1"), false));
    EXPECT_TRUE(IsPortRun(W("8080")));
    EXPECT_TRUE(IsPortRun(W("8080 open")));
    EXPECT_TRUE(IsPortRun(W("8080</td>")));
    EXPECT_FALSE(IsPortRun(W("080")));
    EXPECT_FALSE(IsPortRun(W("3128x")));

    EXPECT_EQ(11u, AddressLength(W("10.0.0.1:80 x"), false));
    EXPECT_EQ(8u, AddressLength(W("10.0.0.1. Next"), false));  // a sentence's full stop is no part of it
    EXPECT_EQ(8u, AddressLength(W("10.0.0.1x"), false));
    // An address stands alone: never the tail or the head of a longer word,
    // number or dotted run.
    for (const char* text : {"1.2.3.4.5", "v1.2.3.4", "IP1.2.3.4", "01.2.3.4.5 x", "1.2.3.4:80:90", "1..2.3.4",
                             "1.2.3:4.5", "11.2.3.4.5.6.7.8"})
        EXPECT_EQ(-1, FindCandidate(W(text), false, false)) << text;
    EXPECT_EQ(3, FindCandidate(W("ip 1.2.3.4"), false, false));
    EXPECT_EQ(3, FindCandidate(W("ip:1.2.3.4:80"), true, false));
    EXPECT_EQ(4, FindCandidate(W("(at 1.2.3.4)"), false, false));
    EXPECT_EQ(11, FindCandidate(W("<b 1.2.3.4>1.2.3.4"), false, false));
    EXPECT_EQ(1, FindCandidate(W("080"), false, true));
    EXPECT_EQ(-1, FindCandidate(W("3128x"), false, true));
    EXPECT_EQ(-1, FindCandidate(W("no address"), false, false));

    EXPECT_EQ("United States", StripTags(W("  <b>United States</b>\n</td>")));
    EXPECT_EQ("a b", StripTags(W("a<i>b")));
    EXPECT_EQ("", StripTags(W(" <span></span> ")));
    EXPECT_EQ("x", StripTags(W("x <unclosed")));
}

struct PageCase {
    const char* what;
    std::string page;
    ProxySiteRecord site;
    std::vector<std::string> rows;
};

TEST(TableRows, RowRules) {
    ProxySiteRecord withDefaults = Site(0, 1);
    withDefaults.defaultProtocol = "HTTP";
    withDefaults.defaultCountry = "DE";
    const PageCase cases[] = {
        {"empty page", "", Site(0, 1), {}},
        {"no TR tag", "<table><td>10.0.0.1</td><td>8080</td></table>", Site(0, 1), {}},
        {"address and port cells", "<tr><td>10.0.0.1</td><td>8080</td></tr>", Site(0, 1),
         {"10.0.0.1:8080 Unknown|Unknown|Unknown"}},
        {"site defaults fill the labels", "<tr><td>10.0.0.1</td><td>8080</td></tr>", withDefaults,
         {"10.0.0.1:8080 HTTP|Unknown|DE"}},
        {"no colon: nothing with port column -1", "<tr><td>10.0.0.1</td><td>8080</td></tr>", Site(0, -1), {}},
        {"address:port in one cell", "<tr><td>10.0.0.1:3128</td></tr>", Site(0, -1),
         {"10.0.0.1:3128 Unknown|Unknown|Unknown"}},
        {"address inside a bold pair", "<tr><td><b>10.0.0.2</b></td><td>81</td></tr>", Site(0, 1),
         {"10.0.0.2:81 Unknown|Unknown|Unknown"}},
        {"port 080 is found at the 8; a word after the port is fine",
         "<tr><td>1.1.1.1</td><td>080</td></tr><tr><td>1.1.1.2</td><td>8080 open</td></tr>", Site(0, 1),
         {"1.1.1.1:80 Unknown|Unknown|Unknown", "1.1.1.2:8080 Unknown|Unknown|Unknown"}},
        {"port 3128x: the row is skipped, the next read",
         "<tr><td>1.1.1.1</td><td>3128x</td></tr><tr><td>1.1.1.2</td><td>3128</td></tr>", Site(0, 1),
         {"1.1.1.2:3128 Unknown|Unknown|Unknown"}},
        {"cells without closing tags", "<tr><td>10.0.0.1<td>8080<td>US</tr>", Site(0, 1, 2),
         {"10.0.0.1:8080 Unknown|Unknown|US"}},
        {"a row with fewer cells than the limit, a missing port cell",
         "<tr><td>1.1.1.1</td></tr><tr><td>1.1.1.2</td><td>99</td></tr>", Site(0, 1, 5),
         {"1.1.1.2:99 Unknown|Unknown|Unknown"}},
        {"a quoted TR is no row start", "<p title=\"<tr><td>9.9.9.9</td><td>1</td>\"></p>", Site(0, 1), {}},
        {"port 0 from every source drops the row",
         "<tr><td>1.1.1.1:0</td><td>0</td></tr><tr><td>1.1.1.3:0</td></tr>", Site(0, -1), {}},
        {"a port cell wins over a colon in the address cell; the colon gives it otherwise",
         "<tr><td>1.1.1.1:8080</td><td>3128</td></tr><tr><td>1.1.1.2:8080</td><td>x</td></tr><tr></tr>",
         Site(0, 1), {"1.1.1.1:3128 Unknown|Unknown|Unknown", "1.1.1.2:8080 Unknown|Unknown|Unknown"}},
        {"equal columns: the first in the order address, port, protocol, anonymity, country",
         "<tr><td>1.1.1.1:81</td><td>HTTPS</td></tr>", Site(0, -1, 1, 1, 1),
         {"1.1.1.1:81 HTTPS|Unknown|Unknown"}},
        {"labels taken from cells, even empty ones",
         "<tr><td>1.1.1.1</td><td>80</td><td> <b>HTTP</b> </td><td></td><td>Japan</td></tr>",
         Site(0, 1, 4, 2, 3), {"1.1.1.1:80 HTTP||Japan"}},
        {"cells beyond the limit are not examined",
         "<tr><td>1.1.1.1</td><td>80</td><td>ignored</td></tr>", Site(0, 1), {"1.1.1.1:80 Unknown|Unknown|Unknown"}},
        {"a TR before the next TD ends the row",
         "<tr><td>1.1.1.1</td><tr><td>2.2.2.2</td><td>80</td></tr>", Site(0, 1),
         {"2.2.2.2:80 Unknown|Unknown|Unknown"}},
        {"stale address at the page's end: the colon still gives a port, as the row walk leaves it",
         "<tr><td>1.1.1.2:8080</td><td>x</td></tr>", Site(0, 1), {"1.1.1.2:8080 Unknown|Unknown|Unknown"}},
    };
    for (const PageCase& c : cases) EXPECT_EQ(c.rows, Rows(c.page, c.site)) << c.what;
}

// A country cell with a stray quote, a height in feet and inches, a NUL
// byte: every later row of a long page is still read.
TEST(TableRows, StrayQuotesAndNulBytesHideNoRows) {
    const std::string oddCells[] = {"Cote d\"Ivoire", "5' 10\" tall", "a\0b"s, "\"", "say \"<tr>"};
    std::string page = "<table>\n";
    const int kRows = 3000;
    for (int i = 0; i < kRows; ++i) {
        std::string country = i % 100 == 1 ? oddCells[(i / 100) % 5] : "DE";
        page += "<tr class=\"r\"><td>10." + std::to_string(i / 256) + "." + std::to_string(i % 256) +
                ".1</td><td>8080</td><td>" + country + "</td></tr>\n";
    }
    std::vector<std::string> rows = Rows(page, Site(0, 1, 2));
    ASSERT_EQ(static_cast<std::size_t>(kRows), rows.size());
    EXPECT_EQ("10.0.1.1:8080 Unknown|Unknown|Cote d\"Ivoire", rows[1]);
    EXPECT_EQ("10.0.101.1:8080 Unknown|Unknown|5' 10\" tall", rows[101]);
    EXPECT_EQ("10.0.201.1:8080 Unknown|Unknown|a\0b"s, rows[201]);
    EXPECT_EQ("10.11.183.1:8080 Unknown|Unknown|DE", rows[kRows - 1]);
}

// Only an address that stands on the page alone is taken: a version string
// or a longer dotted number gives no row, never a part of it.
TEST(TableRows, OnlyWholeAddressesAreTaken) {
    std::string page;
    for (const char* cell : {"1.2.3.4.5", "v1.2.3.4", "build 10.0.0.1.2", "7.7.7.7.", "<b>8.8.8.8</b>x", "9.9.9.9:81"})
        page += "<tr><td>" + std::string(cell) + "</td><td>80</td></tr>";
    EXPECT_EQ((std::vector<std::string>{"7.7.7.7:80 Unknown|Unknown|Unknown", "8.8.8.8:80 Unknown|Unknown|Unknown",
                                        "9.9.9.9:80 Unknown|Unknown|Unknown"}),
              Rows(page, Site(0, 1)));
    EXPECT_EQ((std::vector<std::string>{"9.9.9.9:81 Unknown|Unknown|Unknown"}), Rows(page, Site(0, -1)));
}

// An IPv6 proxy is written [address]:port (or [address] beside a port
// cell) and handed on in its standard text; IPv4 rows are read as always.
TEST(TableRows, IPv6AddressesInBrackets) {
    const PageCase cases[] = {
        {"[v6]:port in one cell, shortened", "<tr><td>[2001:DB8:0:0:0:0:0:5]:8080</td></tr>", Site(0, -1),
         {"2001:db8::5:8080 Unknown|Unknown|Unknown"}},
        {"[v6] beside a port cell", "<tr><td>[::1]</td><td>3128</td></tr>", Site(0, 1),
         {"::1:3128 Unknown|Unknown|Unknown"}},
        {"[v6]:port beside a port cell: the cell wins", "<tr><td>[::1]:81</td><td>82</td></tr>", Site(0, 1),
         {"::1:82 Unknown|Unknown|Unknown"}},
        {"[v6] without a port where the port follows the address: no row", "<tr><td>[::1]</td></tr>",
         Site(0, -1), {}},
        {"v6 without brackets is no address", "<tr><td>2001:db8::5</td><td>80</td></tr>", Site(0, 1), {}},
        {"brackets holding no IPv6 address", "<tr><td>[1.2.3.4]:80</td></tr><tr><td>[::g]:80</td></tr>"
         "<tr><td>[]:80</td></tr><tr><td>[::1%lo]:80</td></tr><tr><td>[:::]:80</td></tr>", Site(0, -1), {}},
        {"a bracket in a word, a longer run after it", "<tr><td>x[::1]:80</td></tr><tr><td>[::1]:80:90</td></tr>",
         Site(0, -1), {}},
        {"port 0 drops it; IPv4 mapped keeps its form",
         "<tr><td>[::1]:0</td></tr><tr><td>[::FFFF:10.0.0.1]:8080</td></tr>", Site(0, -1),
         {"::ffff:10.0.0.1:8080 Unknown|Unknown|Unknown"}},
        {"both families in one table", "<tr><td>10.0.0.1:80</td></tr><tr><td><b>[fe80::1]:443</b></td></tr>",
         Site(0, -1), {"10.0.0.1:80 Unknown|Unknown|Unknown", "fe80::1:443 Unknown|Unknown|Unknown"}},
    };
    for (const PageCase& c : cases) EXPECT_EQ(c.rows, Rows(c.page, c.site)) << c.what;
}

TEST(TableRows, AnEmptyOrTagFreeWindowIsConsumedInOneCall) {
    ProxyFields f;
    std::string page = "<html><body>No proxies today.</body></html>";
    EXPECT_EQ(page.size(), ExtractProxyRow(W(page), f, 0, 1, -1, -1, -1, 2));
    EXPECT_TRUE(f.address.empty());
    std::string two = "<tr><td>1.1.1.1</td><td>80</td></tr><tr><td>2.2.2.2</td><td>81</td></tr>";
    std::size_t used = ExtractProxyRow(W(two), f, 0, 1, -1, -1, -1, 2);
    EXPECT_EQ("1.1.1.1", f.address);
    EXPECT_EQ(80, f.port);
    EXPECT_GT(used, 0u);
    EXPECT_LT(used, two.find("2.2.2.2"));
}

TEST(TableRows, StopEndsTheWalkBetweenRows) {
    std::string page;
    for (int i = 0; i < 50; ++i) page += "<tr><td>10.0.0." + std::to_string(i) + "</td><td>80</td></tr>\n";
    StopToken stop;
    int seen = 0;
    ExtractPageRows(W(page), Site(0, 1), [&](const ProxyFields&) {
        if (++seen == 3) stop.RequestStop();
    }, &stop);
    EXPECT_EQ(3, seen);
}

std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(TARVELO_PROXY_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A row whose address cell holds a false dotted run is skipped, and every
// row after it is read: five rows, four proxies.
TEST(TableRows, AFalseAddressSkipsOnlyItsRow) {
    std::string page = ReadFixture("false-address-third.html");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ((std::vector<std::string>{"127.0.0.11:8080", "127.0.0.12:3128", "127.0.0.14:8000", "127.0.0.15:1080"}),
              [&] {
                  std::vector<std::string> got;
                  for (const std::string& r : Rows(page, Site(0, 1))) got.push_back(r.substr(0, r.find(' ')));
                  return got;
              }());
}

// Cells that are no proxy: impossible or ambiguous addresses, ports that
// are not a whole number 1-65535. Each row is dropped, never wrapped or
// cut into something listed, and the row after it is still read.
TEST(TableRows, HostileCellsGiveNoProxy) {
    const struct {
        const char* address;
        const char* port;
    } cells[] = {
        {"127.0.0.1", "-5"},
        {"127.0.0.1", "+8080"},
        {"127.0.0.1", "1.5"},
        {"127.0.0.1", "99999999999999999999"},
        {"127.0.0.1", "65536"},
        {"127.0.0.1", "0"},
        {"999.999.999.999", "80"},
        {"127.0.0.256", "80"},
        {"127.000.000.020", "80"},
        {"127.0.0.01", "80"},
        {"1271.0.0.1", "80"},
        {"127.0.0.1:99999", "x"},
        {"127.0.0.1:-5", "x"},
    };
    for (const auto& c : cells) {
        std::string page = "<tr><td>" + std::string(c.address) + "</td><td>" + c.port + "</td></tr>" +
                           "<tr><td>10.0.0.1</td><td>65535</td></tr>";
        EXPECT_EQ((std::vector<std::string>{"10.0.0.1:65535 Unknown|Unknown|Unknown"}), Rows(page, Site(0, 1)))
            << c.address << " " << c.port;
    }
    // The edges that are proxies.
    EXPECT_EQ((std::vector<std::string>{"0.0.0.0:1 Unknown|Unknown|Unknown", "255.255.255.255:65535 Unknown|Unknown|Unknown"}),
              Rows("<tr><td>0.0.0.0:1</td></tr><tr><td>255.255.255.255:65535</td></tr>", Site(0, -1)));
}

// Saved markup shaped as public list pages write their tables: attributes
// with quotes, nested tags, entity text, a header row, rows split over
// lines, an address in a script-free link, a sortable-table layout.
TEST(TableRows, RealWorldShapedPages) {
    std::string striped = ReadFixture("striped-table.html");
    ASSERT_FALSE(striped.empty());
    ProxySiteRecord site = Site(0, 1, 3, 6, 4);
    site.defaultProtocol = "HTTP";
    EXPECT_EQ((std::vector<std::string>{
                  "203.0.113.10:8080 yes|elite proxy|Netherlands",
                  "198.51.100.7:3128 no|anonymous|United States",
                  "192.0.2.44:80 no|transparent|C&ocirc;te d&#39;Ivoire",
                  "203.0.113.99:8888 yes|elite proxy|Japan",
              }),
              Rows(striped, site));

    std::string combined = ReadFixture("address-port-cell.html");
    ASSERT_FALSE(combined.empty());
    ProxySiteRecord colon = Site(0, -1, 2, -1, 1);
    colon.defaultProtocol = "HTTP";
    EXPECT_EQ((std::vector<std::string>{
                  "198.51.100.20:3128 HTTP|HIA|BR",
                  "198.51.100.21:8000 HTTP|NOA|FR",
                  "198.51.100.22:53281 HTTP|ANM|RU",
              }),
              Rows(combined, colon));
}

// Hostile pages end, read nothing past the buffer, and give what they hold.
TEST(TableRows, HostilePages) {
    struct Hostile {
        const char* what;
        std::string page;
        std::size_t rows;
    } cases[] = {
        {"unterminated tag", "<tr><td>1.1.1.1</td><td>80</td></tr><tr", 1},
        {"unterminated quote in the text", "<tr><td>1.1.1.1</td><td>80</td></tr>\"<tr><td>2.2.2.2</td><td>80", 2},
        {"unterminated attribute value", "<tr><td>1.1.1.1</td><td>80</td></tr><tr title=\"<td>2.2.2.2</td><td>80", 1},
        {"a megabyte of digits in an address cell", "<tr><td>" + std::string(1 << 20, '7') + "</td><td>80", 0},
        {"a megabyte of digits in a port cell", "<tr><td>1.1.1.1</td><td>" + std::string(1 << 20, '9'), 0},
        {"a megabyte of dots before a short number", "<tr><td>" + std::string(1 << 20, '.') + "1.2.3</td>", 0},
        {"a megabyte of alternating digits and dots", "<tr><td>" + [] {
             std::string s;
             for (int i = 0; i < 500000; ++i) s += "1.";
             return s;
         }() + "</td><td>x</td></tr>", 0},
        {"NUL bytes are text", "<tr><td>1.1.1.1</td><td>80</td></tr>\0<tr><td>2.2.2.2</td><td>81"s, 2},
        {"invalid UTF-8 labels", "<tr><td>1.1.1.1</td><td>80</td><td>\xff\xfe\xc3</td></tr>", 1},
        {"a megabyte of '<'", std::string(1 << 20, '<'), 0},
        {"rows with no cells", std::string(200000, 'x') + [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "<tr>";
             return s;
         }(), 0},
    };
    for (const Hostile& c : cases) EXPECT_EQ(c.rows, Rows(c.page, Site(0, 1, 2)).size()) << c.what;

    // The port of a megabyte of digits never wraps into a small one: the
    // row is dropped, and a row after it is read.
    std::vector<std::string> big =
        Rows("<tr><td>1.1.1.1</td><td>" + std::string(1 << 20, '9') + "</td></tr><tr><td>2.2.2.2</td><td>80</td></tr>",
             Site(0, 1));
    EXPECT_EQ((std::vector<std::string>{"2.2.2.2:80 Unknown|Unknown|Unknown"}), big);
}

}  // namespace

namespace {

// The shipped script's entries read the markup their comments describe.
TEST(TableRows, ShippedScriptReadsTheTablesItDescribes) {
    ProxySiteList sites;
    ASSERT_TRUE(LoadProxySiteList(TARVELO_SHIPPED_SCRIPT, sites));
    ASSERT_EQ(6u, sites.size());
    for (const ProxySiteRecord& s : sites) {
        EXPECT_EQ(0u, s.url.rfind("https://", 0)) << s.url;
        EXPECT_EQ(1000, s.pauseMs) << s.url;
        EXPECT_FALSE(s.defaultProtocol.empty()) << s.url;
    }
    std::vector<std::string> rows = Rows(ReadFixture("striped-table.html"), sites[0]);
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ("203.0.113.10:8080 HTTP|elite proxy|Netherlands", rows[0]);
    EXPECT_EQ("HTTPS", sites[4].defaultProtocol);
    EXPECT_EQ(4, sites[5].protocolColumn);
}

}  // namespace
