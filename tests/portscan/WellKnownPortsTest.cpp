#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "portscan/WellKnownPorts.h"

namespace {

TEST(WellKnownPorts, HoldsTheRowsInTheirOrderThenTheEndRecord) {
    const std::string expected =
        "1 TCPMUX; 7 ECHO; 9 DISCARD; 13 DAYTIME; 17 QOTD; 19 CHARGEN; 20 FTP-DATA; 21 FTP; 22 SSH; 23 TELNET; "
        "25 SMTP; 37 TIME; 43 WHOIS; 53 DNS; 70 Gopher; 79 Finger; 80 HTTP; 88 Kerberos; 109 POP2; 110 POP3; "
        "113 ident; 119 NNTP; 135 DCOM; 137 NB_NS; 138 NB_DGM; 139 NB_SESSION; 143 IMAP4; 179 BGP; 194 IRC; 389 LDAP; "
        "443 HTTPS; 445 MS-DS; 465 SMTP-SSL; 540 UUCP; 542 commerce; 554 RTSP; 587 SMTP-SUB; 591 FM-HTTP; 636 LDAP-SSL; 666 DOOM; "
        "873 RSYNC; 901 SWAT; 981 HTTPS; 993 IMAP4-SSL; 995 POP3-SSL; 1080 SOCKS; 1099 RMI; 1198 CAJO; 1214 KAZAA; 1223 TGP; "
        "1337 DNS; 1352 RCP; 1387 cadsi-lm; 1414 IBM-MQS; 1433 MS-SQL; 1434 MS-SQLMON; 1494 ICA; 1521 Oracle; 1547 Laplink; 1761 Novell; "
        "1863 MSN; 1984 BB; 2000 SCCP; 2030 Oracle; 2082 CPanel; 2083 CPanel; 2086 WEBHOST; 2087 WEBHOST; 2095 CPanel; 2096 CPanel; "
        "2181 EForward; 2447 ovwdb; 2710 BTTracker; 3050 gds_db; 3128 HTTP-SQUID; 3306 MySQL; 3389 MS-RDP; 3396 NDPS; 3689 DAAP; 3690 SVERS; "
        "4662 eMule; 4899 RAdmin; 5000 UPnP; 5121 GAME; 5190 AOL; 5222 XMPP; 5223 XMPP; 5269 XMPP; 5432 PostgreSQL; 5517 SETI@Home; "
        "5800 VNC; 5900 ARD/VNC; 6000 X11; 6346 Gnutella; 6600 mpd; 6660 IRC; 6665 IRC; 6666 IRC; 6667 IRC; 6881 BT; "
        "6882 BT; 6891 MSN; 6892 MSN; 6893 MSN; 6894 MSN; 6895 MSN; 6897 MSN; 6898 MSN; 6899 MSN; 6900 MSN; "
        "6901 MSN; 6969 BT; 8000 iRDMI; 8010 XMPP; 8080 HTTP-ALT; 8118 Privoxy; 11576 IPStor; 11371 PGP; 27010 GAME; 27015 GAME; "
        "27374 GAME; 31337 TROJAN";
    std::ostringstream rows;
    std::set<int> ports;
    std::size_t count = 0;
    for (const WellKnownPort* row = wellKnownPorts; row->port != 0; ++row, ++count) {
        ASSERT_LT(count, kWellKnownPortCount);
        rows << (count ? "; " : "") << row->port << ' ' << row->name;
        EXPECT_TRUE(ports.insert(row->port).second) << "port " << row->port << " occurs twice";
        ASSERT_NE(row->description, nullptr);
        EXPECT_GT(std::string(row->description).size(), 10u) << row->port;
    }
    EXPECT_EQ(count, 122u);
    EXPECT_EQ(wellKnownPorts[count].name, nullptr);
    EXPECT_EQ(wellKnownPorts[count].description, nullptr);
    EXPECT_EQ(rows.str(), expected);
}

TEST(WellKnownPorts, LookUpGivesTheFirstMatchingRowOrUnique) {
    struct Case {
        int port;
        const char* name;
        const char* description;
    };
    const Case cases[] = {
        {1, "TCPMUX", "TCPMUX (TCP port service multiplexer)"},
        {21, "FTP", "FTP - control (command) port"},
        {80, "HTTP", "HTTP (HyperText Transfer Protocol) - used for transferring web pages"},
        {465, "SMTP-SSL", "SMTP over SSL - CONFLICT with registered Cisco protocol"},
        {3128, "HTTP-SQUID", "HTTP used by web caches and the default port for the Squid cache."},
        {6891, "MSN", "MSN Messenger (File transfer)"},
        {8080, "HTTP-ALT", "HTTP Alternate (http-alt) - used when running a second web server on the same machine"},
        {12345, "UNIQUE", "..."},
        {0, "UNIQUE", "..."},  // the end record is no row
        {-1, "UNIQUE", "..."},
        {65536 + 21, "UNIQUE", "..."},  // looked up as parsed, not as tried
    };
    for (const Case& c : cases) {
        PortNaming n = LookUpPort(c.port);
        EXPECT_STREQ(n.name, c.name) << c.port;
        EXPECT_STREQ(n.description, c.description) << c.port;
    }
    // Names are not unique; ports are.
    EXPECT_STREQ(LookUpPort(981).name, "HTTPS");
    EXPECT_STREQ(LookUpPort(443).name, "HTTPS");
    EXPECT_STRNE(LookUpPort(981).description, LookUpPort(443).description);
    EXPECT_STREQ(LookUpPort(31337).name, "TROJAN");  // the last row
}

}  // namespace
