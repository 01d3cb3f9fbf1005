// The site script reader: the format's rules as one table of scripts and the
// records each must give, then the file-level behaviour and the choice of
// the script file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "proxy/ProxySiteList.h"

namespace {

// The fields of a record in one comparable line.
std::string Show(const ProxySiteRecord& r) {
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%d,%d,%d,%d,%d limit %d pause %d", r.addressColumn, r.portColumn,
                  r.countryColumn, r.protocolColumn, r.anonymityColumn, r.cellLimit, r.pauseMs);
    return "[" + r.url + "] " + numbers + " p=" + r.defaultProtocol + " c=" + r.defaultCountry +
           " a=" + r.defaultAnonymity;
}

std::vector<std::string> Parse(const std::string& script) {
    ProxySiteList list;
    ParseProxySiteScript(script.data(), script.size(), list);
    std::vector<std::string> shown;
    for (const ProxySiteRecord& r : list) shown.push_back(Show(r));
    return shown;
}

struct ScriptCase {
    const char* what;
    std::string script;
    std::vector<std::string> records;
};

TEST(SiteScript, FormatRules) {
    using S = std::string;
    using namespace std::string_literals;
    const ScriptCase cases[] = {
        {"comments and empty lines only", "# a comment\n\n#CHECK_IP \"http://x/\",0,1,2,3,4\n\n", {}},
        {"plain record, defaults empty, pause 0", "CHECK_IP \"http://a/\",0,1,2,3,4\n",
         {"[http://a/] 0,1,2,3,4 limit 5 pause 0 p= c= a="}},
        {"last line without a line end is never examined",
         "CHECK_IP \"http://a/\",0,1,2,3,4\nCHECK_IP \"http://b/\",0,1,2,3,4",
         {"[http://a/] 0,1,2,3,4 limit 5 pause 0 p= c= a="}},
        {"!END stops the script; with a blank after it, it is no marker",
         "CHECK_IP \"http://a/\",0,1,2,3,4\n!END \nCHECK_IP \"http://b/\",0,1,2,3,4\n!END\n"
         "CHECK_IP \"http://c/\",0,1,2,3,4\n",
         {"[http://a/] 0,1,2,3,4 limit 5 pause 0 p= c= a=", "[http://b/] 0,1,2,3,4 limit 5 pause 0 p= c= a="}},
        {"CR, LF and CR LF all end lines; NUL bytes are skipped",
         "PAUSE 5\r\nCHECK_IP \"http://a/\",0,1,2,3,4\rCHECK_\0IP \"http://b/\",0,1,2,3,4\n"s,
         {"[http://a/] 0,1,2,3,4 limit 5 pause 5 p= c= a=", "[http://b/] 0,1,2,3,4 limit 5 pause 5 p= c= a="}},
        {"defaults and pause carried forward until replaced",
         "DEFAULT_PROXYTYPE \"HTTP\"\nDEFAULT_COUNTRY \"DE\"\nDEFAULT_ANONYM \"High\"\nPAUSE 1500\n"
         "CHECK_IP \"http://a/\",0,1,-1,-1,-1\nDEFAULT_COUNTRY \"FR\"\nPAUSE -3\n"
         "CHECK_IP \"http://b/\",0,-1,7,2,3\n",
         {"[http://a/] 0,1,-1,-1,-1 limit 2 pause 1500 p=HTTP c=DE a=High",
          "[http://b/] 0,-1,7,2,3 limit 8 pause -3 p=HTTP c=FR a=High"}},
        {"cell limit is the largest of 0 and the columns, plus 1",
         "CHECK_IP \"u\",-1,-1,-1,-1,-1\nCHECK_IP \"v\",0,1,-1,-1,-1\nCHECK_IP \"w\",-5,-2,3,-9,1\n",
         {"[u] -1,-1,-1,-1,-1 limit 1 pause 0 p= c= a=", "[v] 0,1,-1,-1,-1 limit 2 pause 0 p= c= a=",
          "[w] -5,-2,3,-9,1 limit 4 pause 0 p= c= a="}},
        {"numbers: white space and a sign before each, none before a comma, text after the fifth ignored",
         "CHECK_IP\"a\",  0,\t+1, -1,2,3 trailing words\nCHECK_IP \"b\",0 ,1,2,3,4\n"
         "CHECK_IP  \"c\",0,1,2,3,4x\n",
         {"[a] 0,1,-1,2,3 limit 4 pause 0 p= c= a=", "[c] 0,1,2,3,4 limit 5 pause 0 p= c= a="}},
        {"a blank before the comma, four numbers, an empty or unclosed URL: ignored",
         "CHECK_IP \"a\" ,0,1,2,3,4\nCHECK_IP \"b\",0,1,2,3\nCHECK_IP \"\",0,1,2,3,4\nCHECK_IP \"d,0,1,2,3,4\n"
         "CHECK_IP 'e',0,1,2,3,4\ncheck_ip \"f\",0,1,2,3,4\n",
         {}},
        {"keywords only at the very start of a line, case-sensitive",
         " PAUSE 9\npause 8\n DEFAULT_COUNTRY \"X\"\nCHECK_IP \"a\",0,1,2,3,4\n",
         {"[a] 0,1,2,3,4 limit 5 pause 0 p= c= a="}},
        {"PAUSE: with no blank, without a number, with a sign alone",
         "PAUSE 7\nPAUSE\nPAUSE x\nPAUSE -\nCHECK_IP \"a\",0,1,2,3,4\nPAUSE42\nCHECK_IP \"b\",0,1,2,3,4\n",
         {"[a] 0,1,2,3,4 limit 5 pause 7 p= c= a=", "[b] 0,1,2,3,4 limit 5 pause 42 p= c= a="}},
        {"defaults: closing quote optional, empty value changes nothing, longer keyword is not the keyword",
         "DEFAULT_PROXYTYPE \"SOCKS\nDEFAULT_ANONYM\"Anon\" more\nDEFAULT_PROXYTYPE \"\"\n"
         "DEFAULT_COUNTRYCODE \"ZZ\"\nDEFAULT_COUNTRY US\nCHECK_IP \"a\",0,1,2,3,4\n",
         {"[a] 0,1,2,3,4 limit 5 pause 0 p=SOCKS c= a=Anon"}},
        {"numbers past 32 bits are held at the bound; the cell limit never wraps",
         "PAUSE 99999999999\nCHECK_IP \"a\",2147483647,-99999999999,0,0,0\n",
         {"[a] 2147483647,-2147483648,0,0,0 limit 2147483647 pause 2147483647 p= c= a="}},
        {"a line longer than 4095 characters is ignored whole; one of 4095 is read",
         "CHECK_IP \"" + S(4095 - 21, 'u') + "\",0,1,2,3,4\nCHECK_IP \"" + S(4096 - 21, 'v') + "\",0,1,2,3,4\n",
         {"[" + S(4095 - 21, 'u') + "] 0,1,2,3,4 limit 5 pause 0 p= c= a="}},
    };
    for (const ScriptCase& c : cases) EXPECT_EQ(c.records, Parse(c.script)) << c.what;
}

TEST(SiteScript, CrLfGivesTheSameRecordsAsLf) {
    std::string lf =
        "# sites\nDEFAULT_PROXYTYPE \"HTTP\"\nPAUSE 10\nCHECK_IP \"http://a/\",1,2,3,4,5\n"
        "DEFAULT_COUNTRY \"NL\"\nCHECK_IP \"https://b/x?y=1\",0,-1,-1,-1,-1\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(2u, Parse(lf).size());
    EXPECT_EQ(Parse(lf), Parse(crlf));
}

class TempDir : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tarvelo-proxy-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    std::string dir_;
};

using SiteScriptFile = TempDir;

TEST_F(SiteScriptFile, LoadEmptiesTheListAndReportsOnlyUnreadableFiles) {
    ProxySiteList list(3);
    EXPECT_FALSE(LoadProxySiteList(dir_ + "/missing.dbc", list));
    EXPECT_TRUE(list.empty());

    list.resize(2);
    EXPECT_FALSE(LoadProxySiteList(dir_, list)) << "a directory is not a readable script";
    EXPECT_TRUE(list.empty());

    list.resize(2);
    EXPECT_TRUE(LoadProxySiteList(Write("comments.dbc", "# nothing\n\n"), list));
    EXPECT_TRUE(list.empty());

    EXPECT_TRUE(LoadProxySiteList(Write("one.dbc", "PAUSE 3\nCHECK_IP \"http://a/\",0,1,2,3,4\n"), list));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("http://a/", list[0].url);
    EXPECT_EQ(3, list[0].pauseMs);
}

// A FIFO in the script's place (no writer ever comes) and a device are
// refused at once, never waited on; a file larger than the limit (a sparse
// gigabyte) is refused after reading just past the limit. Each says why.
TEST_F(SiteScriptFile, FifosDevicesAndHugeFilesAreRefusedWithoutWaiting) {
    const std::string fifo = dir_ + "/fifo.dbc";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string huge = Write("huge.dbc", "CHECK_IP \"http://a/\",0,1,2,3,4\n");
    ASSERT_EQ(0, truncate(huge.c_str(), 1L << 30));
    const std::string limit = Write("limit.dbc", std::string(kProxyScriptMaxBytes - 40, '#') +
                                                      "\nCHECK_IP \"http://a/\",0,1,2,3,4\n");
    const struct {
        std::string path;
        const char* why;
    } cases[] = {{fifo, "not a regular file"}, {"/dev/zero", "not a regular file"}, {huge, "larger than 1 MiB"}};
    for (const auto& c : cases) {
        ProxySiteList list(2);
        std::string error;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE(LoadProxySiteList(c.path, list, &error)) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << c.path;
        EXPECT_TRUE(list.empty());
        EXPECT_NE(std::string::npos, error.find(c.why)) << error;
        EXPECT_NE(std::string::npos, error.find(c.path)) << error;
    }
    ProxySiteList list;
    EXPECT_TRUE(LoadProxySiteList(limit, list));
    EXPECT_EQ(1u, list.size());
}

// The user's own script, when there is one, takes the place of the shipped
// one.
TEST_F(SiteScriptFile, UserScriptWinsOverTheShippedOne) {
    const std::string shipped = "/opt/tarvelo/ProxySiteList.dbc";
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    std::string keepXdg = savedXdg ? savedXdg : "";
    const char* savedHome = std::getenv("HOME");
    std::string keepHome = savedHome ? savedHome : "";

    // XDG_CONFIG_HOME set, no file there yet: the shipped script.
    setenv("XDG_CONFIG_HOME", (dir_ + "/xdg").c_str(), 1);
    setenv("HOME", (dir_ + "/home").c_str(), 1);
    EXPECT_EQ(shipped, ProxySiteScriptPath(shipped));
    // A directory of that name is no script.
    ASSERT_EQ(0, mkdir((dir_ + "/xdg").c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir_ + "/xdg/tarvelo").c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir_ + "/xdg/tarvelo/ProxySiteList.dbc").c_str(), 0700));
    EXPECT_EQ(shipped, ProxySiteScriptPath(shipped));
    rmdir((dir_ + "/xdg/tarvelo/ProxySiteList.dbc").c_str());
    std::string mine = Write("xdg/tarvelo/ProxySiteList.dbc", "CHECK_IP \"http://mine/\",0,1,2,3,4\n");
    EXPECT_EQ(mine, ProxySiteScriptPath(shipped));

    // Without XDG_CONFIG_HOME (or with a relative one, which the base
    // directory rules ignore): ~/.config.
    ASSERT_EQ(0, mkdir((dir_ + "/home").c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir_ + "/home/.config").c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir_ + "/home/.config/tarvelo").c_str(), 0700));
    std::string homeScript = Write("home/.config/tarvelo/ProxySiteList.dbc", "\n");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(homeScript, ProxySiteScriptPath(shipped));
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    EXPECT_EQ(homeScript, ProxySiteScriptPath(shipped));
    unlink(homeScript.c_str());
    EXPECT_EQ(shipped, ProxySiteScriptPath(shipped));

    if (savedXdg) setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
    if (savedHome) setenv("HOME", keepHome.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
