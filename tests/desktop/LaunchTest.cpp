// The command line of the program, and the user's own copy of a data file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/CommandLine.h"
#include "sys/ProgramDir.h"
#include "tests/support/Shell.h"

using testsupport::RunShell;

TEST(LaunchOptions, PageNamesInAnyCaseAndSpelling) {
    struct Case {
        std::vector<std::string> args;
        LaunchOptions::Action action;
        int page;
    } cases[] = {
        {{}, LaunchOptions::Action::Run, -1},
        {{"--page", "sniffer"}, LaunchOptions::Action::Run, 9},
        {{"--page", "INFORMATION"}, LaunchOptions::Action::Run, 0},
        {{"--page", "Trace Route"}, LaunchOptions::Action::Run, 10},
        {{"--page=trace-route"}, LaunchOptions::Action::Run, 10},
        {{"--page", "portscanner"}, LaunchOptions::Action::Run, 2},
        {{"--page", "nslookup"}, LaunchOptions::Action::Run, 7},
        {{"--page", "Proxy Catcher"}, LaunchOptions::Action::Run, 11},
        {{"--page", "pinger", "--page", "whois"}, LaunchOptions::Action::Run, 4},
        {{"--page", "snifer"}, LaunchOptions::Action::Error, -1},
        {{"--page", ""}, LaunchOptions::Action::Error, -1},
        {{"--page", "-"}, LaunchOptions::Action::Error, -1},
        {{"--page"}, LaunchOptions::Action::Error, -1},
        {{"--pages", "sniffer"}, LaunchOptions::Action::Error, -1},
        {{"--page", "sniffer", "--help"}, LaunchOptions::Action::Help, 9},
        {{"-h"}, LaunchOptions::Action::Help, -1},
        {{"--check-privileges"}, LaunchOptions::Action::CheckPrivileges, -1},
        {{"--version", "--page", "nothing"}, LaunchOptions::Action::Version, -1},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const LaunchOptions o = ParseLaunchOptions(c.args);
        EXPECT_EQ(o.action, c.action);
        if (c.action != LaunchOptions::Action::Error) {
            EXPECT_EQ(o.page, c.page);
        }
    }
    EXPECT_EQ(ParseLaunchOptions({"--page", "snifer"}).error, "no page is called \"snifer\"");
    // Every page is reachable by its own name.
    for (std::size_t i = 0; i < PageNames().size(); ++i) EXPECT_EQ(PageByName(PageNames()[i]), static_cast<int>(i));
    // The toolkit's own options pass through.
    EXPECT_EQ(ParseLaunchOptions({"--display", ":3", "--page", "adapters"}).rest,
              (std::vector<std::string>{"--display", ":3"}));
    EXPECT_EQ(ParseLaunchOptions({"--display", ":3"}).display, ":3");
    EXPECT_EQ(ParseLaunchOptions({"--display=:4"}).display, ":4");
    // Control characters typed into a name are quoted, never echoed raw.
    EXPECT_EQ(ParseLaunchOptions({"--page", "a\x1b]2;owned\x07\n"}).error,
              "no page is called \"a\\x1b]2;owned\\x07\\x0a\"");
    EXPECT_EQ(ParseLaunchOptions({"--pa\rge"}).error, "unknown option --pa\\x0dge");
}

// The real program answers these without a display, and refuses a page it
// does not have before it needs one.
TEST(LaunchOptions, TheProgramAnswersWithoutADisplay) {
    const std::string run = "env -u DISPLAY -u WAYLAND_DISPLAY " TARVELO_PROGRAM " ";
    std::string out;
    EXPECT_EQ(RunShell(run + "--version", &out), 0);
    EXPECT_EQ(out, "Tarvelo Professional " TARVELO_VERSION_TEXT "\n");
    out.clear();
    EXPECT_EQ(RunShell(run + "--help", &out), 0);
    EXPECT_NE(out.find("--page NAME"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Proxy Catcher\""), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(RunShell(run + "--page nowhere 2>&1", &out), 2);
    EXPECT_EQ(out, "tarvelo: no page is called \"nowhere\"\nTry 'tarvelo --help'.\n");
    out.clear();
    // A known page gets as far as wanting a display.
    EXPECT_EQ(RunShell(run + "--page sniffer 2>&1", &out), 1);
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
    out.clear();
    // A display named on the command line is tried, with DISPLAY unset: a
    // display that does not exist is the toolkit's failure, not ours.
    EXPECT_NE(RunShell(run + "--display :97 --page sniffer 2>&1", &out), 0);
    EXPECT_EQ(out.find("no display to open the window on"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(RunShell(run + "--page $(printf 'x\\033[2J') 2>&1", &out), 2);
    EXPECT_EQ(out, "tarvelo: no page is called \"x\\x1b[2J\"\nTry 'tarvelo --help'.\n");
}

TEST(UserDataFile, TheUsersCopyWinsWhenItExists) {
    const std::string home = "/tmp/tarvelo-home-" + std::to_string(getpid());
    RunShell("rm -rf " + home + " && mkdir -p " + home + "/.config/tarvelo " + home + "/xdg/tarvelo");
    const std::string beside = ProgramDirPath("ProxySiteList.dbc");
    struct Case {
        const char* xdg;  // null: unset
        const char* create;
        std::string expected;
    } cases[] = {
        {nullptr, nullptr, beside},
        {nullptr, "/.config/tarvelo/ProxySiteList.dbc", home + "/.config/tarvelo/ProxySiteList.dbc"},
        {"xdg", nullptr, beside},  // the other directory is no longer looked at
        {"xdg", "/xdg/tarvelo/ProxySiteList.dbc", home + "/xdg/tarvelo/ProxySiteList.dbc"},
        {"relative/dir", nullptr, home + "/.config/tarvelo/ProxySiteList.dbc"},  // ignored, as the standard says
    };
    setenv("HOME", home.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        if (c.xdg == nullptr)
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", c.xdg[0] == 'r' ? c.xdg : (home + "/" + c.xdg).c_str(), 1);
        if (c.create) std::ofstream(home + c.create) << "[sites]\n";
        EXPECT_EQ(UserOrProgramFile("ProxySiteList.dbc"), c.expected);
    }
    RunShell("rm -rf " + home);
}

// What the program finds it may do, in a network namespace of its own (whose
// ICMP datagram sockets allow no group): everything as root; as nobody
// without capabilities, the refusals with their reasons.
TEST(LaunchOptions, CheckPrivilegesTriesPingAndCapture) {
    const std::string copy = "/tmp/tarvelo-check-" + std::to_string(getpid());
    ASSERT_EQ(RunShell("cp " TARVELO_PROGRAM " " + copy + " && chmod 0755 " + copy), 0);
    const std::string inNamespace = "unshare -n sh -c 'ip link set lo up && ";
    std::string out;
    EXPECT_EQ(RunShell(inNamespace + copy + " --check-privileges'", &out), 0);
    EXPECT_EQ(out, "Ping 127.0.0.1: works (raw socket)\nCapture on lo: works\n");
    out.clear();
    EXPECT_EQ(RunShell(inNamespace +
                           "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all " +
                           copy + " --check-privileges'",
                       &out),
              1);
    // No helper beside this copy.
    EXPECT_EQ(out,
              "This program's capabilities: none\n"
              "Helper /tmp/tarvelo-privd: cannot be run (No such file or directory)\n"
              "Ping 127.0.0.1: refused (no raw ICMP socket from the helper tarvelo-privd, and "
              "net.ipv4.ping_group_range holds none of this user's groups)\n"
              "Capture on lo: refused (this user may not capture network traffic: it needs cap_net_raw and "
              "cap_net_admin, which only the helper tarvelo-privd may hold)\n");
    RunShell("rm -f " + copy);
}
