// tarvelo-cli judged by the same peers as the pages, in a network
// namespace of its own with no display (with-display.sh --no-display
// --netns): iputils ping, nmap -sT, ss, ps, tshark, getent, and the test
// kit's servers byte for byte. Commands run as root and as the ordinary
// user nobody; every --json line must parse with jq.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/icmp/IcmpTestSupport.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Listener.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/Shell.h"

namespace {

using testsupport::LoopbackServer;
using testsupport::RunShell;
using testsupport::ShellOutput;
using namespace std::string_literals;

// A private folder nobody can read, holding a copy of the program.
std::string dir;

struct Result {
    int code = -1;
    std::string out, err;
};

std::string Quoted(const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? "'\\''"s : std::string(1, c);
    return q + "'";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs tarvelo-cli with `args`, `input` on its standard input; as nobody
// without any capability when asked.
// Ctrl+C (SIGINT) comes after `seconds`.
Result Cli(const std::vector<std::string>& args, const std::string& input = "", bool asNobody = false,
           int seconds = 60) {
    std::ofstream(dir + "/in", std::ios::binary) << input;
    std::string command = asNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all "
                                     "--bounding-set=-all "
                                   : "";
    command += dir + "/tarvelo-cli";
    for (const std::string& a : args) command += " " + Quoted(a);
    command += " < " + dir + "/in > " + dir + "/out 2> " + dir + "/err";
    Result r;
    r.code = RunShell("timeout -s INT " + std::to_string(seconds) + " " + command);
    r.out = ReadFile(dir + "/out");
    r.err = ReadFile(dir + "/err");
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

// Every line is a JSON object with a type, the last one the summary of
// `command`; returns the lines' types.
std::vector<std::string> JsonTypes(const std::string& out, const std::string& command) {
    std::ofstream(dir + "/json", std::ios::binary) << out;
    std::string types;
    EXPECT_EQ(RunShell("jq -e -r '.type | strings' " + dir + "/json", &types), 0) << out;
    std::string last;
    RunShell("tail -n 1 " + dir + "/json | jq -r .command", &last);
    EXPECT_EQ(last, command + "\n") << out;
    std::vector<std::string> lines = Lines(types);
    EXPECT_EQ(lines.size(), Lines(out).size()) << out;
    return lines;
}

// The value of `filter` (a jq filter) over the JSON lines, one a line.
std::string Jq(const std::string& out, const std::string& filter) {
    std::ofstream(dir + "/json", std::ios::binary) << out;
    return ShellOutput("jq -r " + Quoted(filter) + " " + dir + "/json");
}

class CliTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string own = ShellOutput("readlink /proc/self/ns/net");
        ASSERT_NE(own, ShellOutput("readlink /proc/1/ns/net")) << "run through with-display.sh --no-display --netns";
        ASSERT_EQ(getenv("DISPLAY"), nullptr);
        char folder[] = "/tmp/tarvelo-cli-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        ASSERT_EQ(RunShell("cp " TARVELO_CLI " " + dir + "/ && chmod 755 " + dir + " && chown 65534 " + dir), 0);
    }
    static void TearDownTestSuite() { RunShell("rm -rf " + dir); }
};

// No GUI library anywhere among the program's libraries; it answers
// --version and tells a usage error by its code.
TEST_F(CliTest, LinksNoGuiAndTellsUsageErrors) {
    const std::string libraries = ShellOutput("ldd " + dir + "/tarvelo-cli");
    ASSERT_NE(libraries.find("libc.so"), std::string::npos);
    for (const char* gui : {"libwx", "libgtk", "libgdk", "libX11", "libcairo", "libglib"})
        EXPECT_EQ(libraries.find(gui), std::string::npos) << gui;
    Result version = Cli({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("tarvelo-cli ", 0), 0u);
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {"nonsense"}, {"ping"}, {"ping", "127.0.0.1", "-c", "x"}, {"scan", "127.0.0.1", "1-70000"},
             {"scan", "127.0.0.1", "80-20"}, {"send", "127.0.0.1", "0"}, {"send", "127.0.0.1", "65536"},
             {"send", "127.0.0.1", "80", "--eol", "crcr"}, {"whois", "nodot"}, {"capture", "-r", "/nonexistent"}}) {
        Result r = Cli(wrong);
        EXPECT_EQ(r.code, 2) << wrong[0] << " " << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_TRUE(r.out.empty());
    }
}

// ping: the replies and the summary agree with iputils ping; as nobody
// without the namespace's ping group the ICMP socket is refused (code 3),
// with it the replies come as for root.
TEST_F(CliTest, PingAgreesWithIputils) {
    std::string judge;
    ASSERT_EQ(RunShell("ping -n -c 3 -i 0.2 127.0.0.1", &judge), 0);
    ASSERT_NE(judge.find("3 received"), std::string::npos) << judge;
    const std::string ttl = judge.substr(judge.find("ttl=") + 4, judge.find(' ', judge.find("ttl=")) - judge.find("ttl=") - 4);

    Result human = Cli({"ping", "127.0.0.1", "-c", "3"});
    EXPECT_EQ(human.code, 0);
    const std::vector<std::string> lines = Lines(human.out);
    ASSERT_EQ(lines.size(), 5u) << human.out;
    EXPECT_EQ(lines[0], "Address: 127.0.0.1");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(lines[i].rfind("127.0.0.1\t32\t", 0), 0u) << lines[i];
    EXPECT_EQ(lines[1].substr(lines[1].rfind('\t') + 1), ttl);
    EXPECT_NE(lines[4].find("Recv [3], Lost [0]."), std::string::npos) << lines[4];

    Result json = Cli({"ping", "127.0.0.1", "-c", "2", "-s", "100", "--json"});
    EXPECT_EQ(JsonTypes(json.out, "ping"), (std::vector<std::string>{"reply", "reply", "summary"}));
    EXPECT_EQ(Jq(json.out, "select(.type==\"reply\") | \"\\(.from) \\(.bytes) \\(.ttl)\""),
              "127.0.0.1 100 " + ttl + "\n127.0.0.1 100 " + ttl + "\n");
    EXPECT_EQ(Jq(json.out, "select(.type==\"summary\") | \"\\(.sent) \\(.received) \\(.lost)\""), "2 2 0\n");

    Result unknown = Cli({"ping", "no-such-host.invalid", "-c", "1", "--json"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(Jq(unknown.out, ".results"), "Cannot find a hostname!\n");

    ASSERT_EQ(RunShell("sysctl -qw net.ipv4.ping_group_range='1 0'"), 0);
    Result refused = Cli({"ping", "127.0.0.1", "-c", "1"}, "", true);
    EXPECT_EQ(refused.code, 3) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("Cannot open an ICMP socket!"), std::string::npos) << refused.out;
    ASSERT_EQ(RunShell("sysctl -qw net.ipv4.ping_group_range='0 2147483647'"), 0);
    Result allowed = Cli({"ping", "127.0.0.1", "-c", "2", "--json"}, "", true);
    EXPECT_EQ(allowed.code, 0) << allowed.err;
    EXPECT_EQ(Jq(allowed.out, "select(.type==\"summary\") | .received"), "2\n");
}

// A host that answers no echo request: every probe is lost, the rows and
// the summary say so in the Pinger's words and the code is 1, as iputils
// ping finds nothing either.
TEST_F(CliTest, PingWithoutReplyIsLostAndCodeOne) {
    icmptest::NamespaceHost host;
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.Exec("sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
    std::string judge;
    EXPECT_EQ(RunShell("ping -n -c 1 -W 1 " + host.Address(), &judge), 1);
    EXPECT_NE(judge.find(" 0 received"), std::string::npos) << judge;

    Result human = Cli({"ping", host.Address(), "-c", "2"});
    EXPECT_EQ(human.code, 1) << human.err;
    // No reply names an address: the rows are the lost probes, then the
    // summary.
    const std::vector<std::string> lines = Lines(human.out);
    ASSERT_EQ(lines.size(), 3u) << human.out;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(lines[i].rfind("-Lost-\t", 0), 0u) << lines[i];
    EXPECT_EQ(lines[2].rfind("Final Results: ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("Recv [0], Lost [2]."), std::string::npos) << lines[2];

    // As nobody too, with the namespace's ping group open to all.
    icmptest::ScopedSysctl everyone("ping_group_range", "0 2147483647");
    ASSERT_TRUE(everyone.ok());
    Result json = Cli({"ping", host.Address(), "-c", "1", "--json"}, "", true);
    EXPECT_EQ(json.code, 1) << json.err;
    EXPECT_EQ(JsonTypes(json.out, "ping"), (std::vector<std::string>{"lost", "summary"}));
    EXPECT_EQ(Jq(json.out, "select(.type==\"summary\") | \"\\(.sent) \\(.received) \\(.lost)\""), "1 0 1\n");
}

// Ctrl+C ends a long run with the rows found so far and the summary, which
// counts them.
TEST_F(CliTest, InterruptPrintsWhatWasFoundAndTheSummary) {
    Result ping = Cli({"ping", "127.0.0.1", "-c", "100000", "--json"}, "", false, 1);
    const std::vector<std::string> types = JsonTypes(ping.out, "ping");
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(Jq(ping.out, "select(.type==\"summary\") | \"\\(.stopped) \\(.received)\""),
              "true " + std::to_string(types.size() - 1) + "\n");
    Result scan = Cli({"scan", "127.0.0.1", "1-65535"}, "", false, 1);
    EXPECT_NE(scan.err.find(" ports scanned."), std::string::npos) << scan.err;
}

// trace: the hops of traceroute -I -n over real routes of two hops, IPv4
// and IPv6, in namespaces of the test's own; each hop's row has its times.
TEST_F(CliTest, TraceAgreesWithTraceroute) {
    icmptest::TwoHopRoute route;
    ASSERT_TRUE(route.ok());
    icmptest::Ipv6Chain chain(91, 2);
    ASSERT_TRUE(chain.ok());
    const std::pair<std::string, std::string> cases[] = {{route.Target(), "traceroute -I -n -q 1 -w 2 "},
                                                         {chain.Target(), "traceroute -6 -I -n -q 1 -w 2 "}};
    for (const auto& [target, traceroute] : cases) {
        SCOPED_TRACE(target);
        const std::string judge = ShellOutput(traceroute + target + " | tail -n +2 | awk '{print $2}'");
        ASSERT_EQ(Lines(judge).size(), 2u) << judge;
        Result r = Cli({"trace", target, "--json"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(JsonTypes(r.out, "trace"), (std::vector<std::string>{"hop", "hop", "summary"}));
        EXPECT_EQ(Jq(r.out, "select(.type==\"hop\") | .address | split(\" \")[0]"), judge);
        for (const std::string& times : Lines(Jq(r.out, "select(.type==\"hop\") | .times")))
            EXPECT_NE(times.find("ms/"), std::string::npos) << times;
        Result human = Cli({"trace", target}, "", true);
        EXPECT_EQ(Lines(human.out).size(), 2u) << human.out << human.err;
    }
}

// scan: open, closed (refused) and filtered (silent behind a firewall) as
// nmap -sT names them, port for port.
TEST_F(CliTest, ScanAgreesWithNmap) {
    testsupport::Listener open1("127.0.0.1"), open2("127.0.0.1");
    const uint16_t closed = testsupport::ClosedPort("127.0.0.1");
    testsupport::Listener dropped("127.0.0.1");
    ASSERT_EQ(RunShell("nft add table inet clitest && nft 'add chain inet clitest in { type filter hook input "
                       "priority 0; }' && nft add rule inet clitest in tcp dport " +
                       std::to_string(dropped.port()) + " drop"),
              0);
    const std::string ports = std::to_string(open1.port()) + "," + std::to_string(open2.port()) + "," +
                              std::to_string(closed) + "," + std::to_string(dropped.port());
    std::string judge;
    ASSERT_EQ(RunShell("nmap -n -Pn -sT --max-retries 0 --host-timeout 30s -p " + ports + " 127.0.0.1 -oG - | "
                       "grep -o 'Ports: .*' | tr ',' '\\n' | sed 's/Ports: //; s/^ *//' | cut -d/ -f1,2 | sort",
                       &judge),
              0);
    Result json = Cli({"scan", "127.0.0.1", ports, "--fast", "--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    JsonTypes(json.out, "scan");
    EXPECT_EQ(ShellOutput("printf '%s' " + Quoted(Jq(json.out, "select(.type==\"port\") | \"\\(.port)/\\(.state)\"")) +
                          " | sort"),
              judge);
    EXPECT_EQ(Jq(json.out, "select(.type==\"summary\") | \"\\(.open) \\(.closed) \\(.filtered)\""), "2 1 1\n");

    Result alive = Cli({"scan", "127.0.0.1", ports, "--fast", "--alive"});
    EXPECT_EQ(Lines(alive.out).size(), 2u) << alive.out;
    for (const std::string& line : Lines(alive.out)) EXPECT_NE(line.find("\tAlive\t"), std::string::npos) << line;
    Result none = Cli({"scan", "127.0.0.1", std::to_string(closed)}, "", true);
    EXPECT_EQ(none.code, 1);
    RunShell("nft delete table inet clitest");
}

// whois: the question goes out as typed with CR LF and the answer comes to
// standard output byte for byte (NUL bytes, invalid UTF-8); the page's
// lines go to standard error. A server whose name does not resolve says
// so.
TEST_F(CliTest, WhoisIsByteExact) {
    const std::string answer = "domain: x\r\n\0\xff\xfe\xc3(\r\nend"s;
    // The whois port, on an address of its own.
    LoopbackServer on43("127.0.0.43", 43, [&](int fd, LoopbackServer& s) {
        s.ReadUntil(fd, "\r\n");
        s.SendAll(fd, answer);
    });
    ASSERT_TRUE(on43.ok());
    for (bool nobody : {false, true}) {
        SCOPED_TRACE(nobody ? "nobody" : "root");
        on43.ClearReceived();
        Result r = Cli({"whois", "=caf\xe9.org", "--server", "127.0.0.43"}, "", nobody);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(on43.Received(), "=caf\xe9.org\r\n");
        EXPECT_EQ(r.out, answer);
        EXPECT_EQ(r.err, "--- Connected to Whois server!\n--- Disconnected by Server!\n");
    }
    on43.ClearReceived();
    Result json = Cli({"whois", "example.org", "--server", "127.0.0.43", "--json"});
    EXPECT_EQ(JsonTypes(json.out, "whois"), (std::vector<std::string>{"connected", "data", "summary"}));
    EXPECT_EQ(Jq(json.out, "select(.type==\"summary\") | \"\\(.end) \\(.bytes)\""),
              "disconnected " + std::to_string(answer.size()) + "\n");
    Result unknown = Cli({"whois", "example.org", "--server", "no-such-whois.invalid"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err, "--- Host not found!\n");
}

// send: standard input goes out with the chosen line ending, what comes
// back goes to standard output byte for byte; the end of input reaches the
// server, whose close ends the command. A reset is an error (code 1).
TEST_F(CliTest, SendIsByteExactBothWays) {
    LoopbackServer echo("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
        char buf[4096];
        while (s.WaitReadable(fd, 5000)) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return;
            s.Record(buf, static_cast<std::size_t>(n));
            s.SendAll(fd, std::string(buf, static_cast<std::size_t>(n)));
        }
    });
    const std::string input = "GET /\xff\0 x\nline two\n"s;
    const std::pair<const char*, std::string> cases[] = {
        {"crlf", "GET /\xff\0 x\r\nline two\r\n"s}, {"lf", input}, {"cr", "GET /\xff\0 x\rline two\r"s},
        {"lfcr", "GET /\xff\0 x\n\rline two\n\r"s}, {"nul", "GET /\xff\0 x\0line two\0"s},
    };
    for (const auto& [eol, wire] : cases) {
        SCOPED_TRACE(eol);
        echo.ClearReceived();
        Result r = Cli({"send", "127.0.0.1", std::to_string(echo.port()), "--eol", eol}, input, eol == "nul"s);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(echo.Received(), wire);
        EXPECT_EQ(r.out, wire);
    }
    LoopbackServer resetting("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
        s.SendAll(fd, "hello\n");
        s.Pause(100);
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    });
    Result reset = Cli({"send", "127.0.0.1", std::to_string(resetting.port()), "--json"}, "");
    EXPECT_EQ(reset.code, 1);
    EXPECT_EQ(JsonTypes(reset.out, "send"), (std::vector<std::string>{"connected", "data", "summary"}));
    EXPECT_EQ(Jq(reset.out, "select(.type==\"summary\") | .message"), "--- Error!\n");
    const uint16_t closed = testsupport::ClosedPort();
    Result refused = Cli({"send", "127.0.0.1", std::to_string(closed)});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("--- Cannot connect!"), std::string::npos);
}

// lookup: the addresses getent gives for a name of the namespace's hosts
// file, of both families; a name that does not resolve is code 1.
TEST_F(CliTest, LookupAgreesWithGetent) {
    const std::vector<std::string> judge =
        Lines(ShellOutput("getent ahosts both.tarvelo.test | awk '{print $1}' | sort -u"));
    ASSERT_EQ(judge, (std::vector<std::string>{"127.0.0.1", "fd00:7a::1"}));
    Result r = Cli({"lookup", "both.tarvelo.test", "--json"});
    EXPECT_EQ(r.code, 0);
    JsonTypes(r.out, "lookup");
    const std::string text = Jq(r.out, "select(.type==\"line\") | .text");
    for (const std::string& address : judge) EXPECT_NE(text.find("  (" + address + ")\n"), std::string::npos) << text;
    Result human = Cli({"lookup", "both.tarvelo.test"}, "", true);
    EXPECT_EQ(human.code, 0);
    EXPECT_NE(human.out.find("\nIP Address(es):\n  (127.0.0.1)\n  (fd00:7a::1)\n"), std::string::npos) << human.out;
    Result missing = Cli({"lookup", "no-such-host.invalid"}, "", true);
    EXPECT_EQ(missing.code, 1);
}

// ports: every TCP and UDP endpoint ss lists in the namespace, with its
// owner (this test) as root; as nobody the owner cannot be read.
TEST_F(CliTest, PortsAgreeWithSs) {
    testsupport::Listener tcp("127.0.0.1"), tcp6("::1");
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string judge = ShellOutput("ss -tuanH | awk '{print tolower($1) \" \" $5}' | sed 's/%lo//' | sort");
    Result r = Cli({"ports", "--json"});
    EXPECT_EQ(r.code, 0);
    JsonTypes(r.out, "ports");
    EXPECT_EQ(ShellOutput("printf '%s' " +
                          Quoted(Jq(r.out, "select(.type==\"endpoint\") | \"\\(.protocol|ascii_downcase) \\(.local)\"")) +
                          " | sort"),
              judge);
    // This test's own endpoints are owned by it; as nobody no owner of
    // root's can be read, and the rows are the same.
    const std::string pid = std::to_string(getpid());
    const std::string ours = "select(.type==\"endpoint\" and (.local==\"" + tcp.Endpoint() + "\" or .local==\"" +
                             tcp6.Endpoint() + "\")) | .pid";
    EXPECT_EQ(Jq(r.out, ours), pid + "\n" + pid + "\n");
    Result nobody = Cli({"ports", "--json"}, "", true);
    EXPECT_EQ(Jq(nobody.out, ours), "null\nnull\n");
    EXPECT_EQ(Lines(Jq(nobody.out, "select(.type==\"endpoint\") | .local")).size(), Lines(judge).size());
    close(udp);
}

// procs: every process that ps lists both before and after (so alive the
// whole time), kernel threads aside, with its name.
TEST_F(CliTest, ProcsAgreeWithPs) {
    const std::string ps = "ps --ppid 2 -p 2 --deselect -o pid=,comm= | awk '{print $1 \" \" $2}' | sort";
    const std::string before = ShellOutput(ps);
    for (bool nobody : {false, true}) {
        Result r = Cli({"procs", "--json"}, "", nobody);
        EXPECT_EQ(r.code, 0);
        JsonTypes(r.out, "procs");
        std::set<std::string> ours;
        for (const std::string& line : Lines(Jq(r.out, "select(.type==\"process\") | \"\\(.pid) \\(.name)\"")))
            ours.insert(line);
        const std::string after = ShellOutput(ps);
        std::set<std::string> judged;
        for (const std::string& line : Lines(before))
            if (after.find(line + "\n") != std::string::npos) judged.insert(line);
        ASSERT_GT(judged.size(), 2u);
        for (const std::string& line : judged) {
            // ps cuts names at 15 characters, as the kernel does.
            EXPECT_TRUE(ours.count(line)) << line << (nobody ? " (nobody)" : "");
        }
    }
}

// capture on lo while pings cross it: rows as JSON, or frames to a file
// that tshark reads; refused to nobody (code 3).
TEST_F(CliTest, CaptureOnLoopback) {
    const std::string pings = "(sleep 0.5; ping -n -c 6 -i 0.2 127.0.0.1 >/dev/null) & ";
    std::string out;
    ASSERT_EQ(RunShell(pings + "timeout -s INT 20 " + dir + "/tarvelo-cli capture -i lo -c 4 --json", &out), 0);
    EXPECT_EQ(JsonTypes(out, "capture"), (std::vector<std::string>{"frame", "frame", "frame", "frame", "summary"}));
    EXPECT_EQ(Jq(out, "select(.type==\"frame\") | .protocol"), "ICMP\nICMP\nICMP\nICMP\n");
    ASSERT_EQ(RunShell(pings + "timeout -s INT 20 " + dir + "/tarvelo-cli capture -i lo -c 3 -w " + dir +
                       "/saved.pcap >/dev/null 2>&1"),
              0);
    EXPECT_EQ(ShellOutput("tshark -n -r " + dir + "/saved.pcap -Y icmp -T fields -e ip.src | sort -u"), "127.0.0.1\n");
    EXPECT_EQ(ShellOutput("tshark -n -r " + dir + "/saved.pcap | wc -l"), "3\n");
    Result refused = Cli({"capture", "-i", "lo", "-c", "1"}, "", true, 5);
    EXPECT_EQ(refused.code, 3) << refused.err;
}

// capture -r: the frames of the committed captures, counted as tshark
// counts them and with the IPv4 addresses tshark reads.
TEST_F(CliTest, CaptureFileAgreesWithTshark) {
    const std::string fixtures = TARVELO_SOURCE_DIR "/tests/capture/fixtures/";
    for (const char* name : {"veth_ipv6_vlan_frags.pcap", "ipv6-routing-header.pcap", "802.1ad_QinQ.pcap"}) {
        SCOPED_TRACE(name);
        const std::string file = fixtures + name;
        const std::string count = ShellOutput("tshark -n -r " + file + " -T fields -e frame.number | wc -l");
        Result r = Cli({"capture", "-r", file, "--json"});
        EXPECT_EQ(r.code, 0) << r.err;
        JsonTypes(r.out, "capture");
        EXPECT_EQ(Jq(r.out, "select(.type==\"summary\") | .frames"), count);
        EXPECT_EQ(std::to_string(Lines(Cli({"capture", "-r", file}).out).size()) + "\n", count);
    }
    std::ofstream(dir + "/filters") << "# nothing but frames from fe80 addresses\n-\n+fe80\n";
    Result filtered = Cli({"capture", "-r", fixtures + "veth_ipv6_vlan_frags.pcap", "-f", dir + "/filters", "--json"});
    ASSERT_FALSE(Lines(filtered.out).size() < 2) << filtered.out;
    for (const std::string& source : Lines(Jq(filtered.out, "select(.type==\"frame\") | \"\\(.source) \\(.destination) \\(.frame_type) \\(.protocol)\"")))
        EXPECT_NE(source.find("fe80"), std::string::npos) << source;
}

// The prefix length of a dotted mask ("255.255.255.0": 24), -1 when it is
// no mask.
int PrefixOf(const std::string& mask) {
    in_addr a{};
    if (inet_pton(AF_INET, mask.c_str(), &a) != 1) return -1;
    const uint32_t bits = ntohl(a.s_addr);
    const int ones = static_cast<int>(std::bitset<32>(bits).count());
    return ones == 0 || bits == ~uint32_t{0} << (32 - ones) ? ones : -1;
}

// adapters: every interface of the namespace as ip -j addr lists it, a
// veth pair with known addresses of both families among them: name, index,
// hardware address, IPv4 addresses with their masks, IPv6 addresses with
// their prefixes; the default gateway as ip route names it. The same rows
// for nobody, tab-separated.
TEST_F(CliTest, AdaptersAgreeWithIp) {
    ASSERT_EQ(RunShell("ip link add tcli0 address 02:00:00:00:29:01 type veth peer name tcli1 address 02:00:00:00:29:02"
                       " && ip addr add 10.29.0.1/24 dev tcli0 && ip addr add 10.29.128.1/17 dev tcli0"
                       " && ip -6 addr add fd00:29::1/64 dev tcli0 nodad && ip addr add 10.29.64.2/30 dev tcli1"
                       " && ip link set tcli0 up && ip link set tcli1 up && ip route add default via 10.29.0.254"),
              0);
    // One line per interface: name index MAC IPv4/prefix,... IPv6/prefix,...
    const std::string judge = ShellOutput(
        "ip -j addr | jq -r '.[] | \"\\(.ifname) \\(.ifindex) \\(.address | ascii_upcase) "
        "\\([.addr_info[] | select(.family==\"inet\") | \"\\(.local)/\\(.prefixlen)\"] | join(\",\")) "
        "\\([.addr_info[] | select(.family==\"inet6\") | \"\\(.local)/\\(.prefixlen)\"] | join(\",\"))\"'");
    ASSERT_NE(judge.find("tcli0 "), std::string::npos) << judge;
    ASSERT_NE(judge.find(" 10.29.0.1/24,10.29.128.1/17 fd00:29::1/64"), std::string::npos) << judge;

    Result json = Cli({"adapters", "--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    const std::vector<std::string> types = JsonTypes(json.out, "adapters");
    EXPECT_EQ(Jq(json.out, "select(.type==\"summary\") | .adapters"), std::to_string(types.size() - 1) + "\n");
    std::string ours;
    for (const std::string& line : Lines(Jq(json.out, "select(.type==\"adapter\") | \"\\(.name) \\(.id) \\(.mac) "
                                                      "\\(.ipv4 | join(\",\")) \\(.masks | join(\",\")) "
                                                      "\\(.ipv6 | join(\",\"))\""))) {
        // The masks become prefixes, as ip writes them.
        std::vector<std::string> f;
        std::stringstream words(line);
        for (std::string w; std::getline(words, w, ' ');) f.push_back(w);
        ASSERT_EQ(f.size(), 6u) << line;
        std::stringstream addresses(f[3]), masks(f[4]);
        std::string v4;
        for (std::string a, m; std::getline(addresses, a, ',') && std::getline(masks, m, ',');)
            v4 += (v4.empty() ? "" : ",") + a + "/" + std::to_string(PrefixOf(m));
        ours += f[0] + " " + f[1] + " " + f[2] + " " + v4 + " " + f[5] + "\n";
    }
    EXPECT_EQ(ours, judge);
    EXPECT_EQ(ShellOutput("ip -j route show default | jq -r '.[0] | \"\\(.gateway) \\(.dev)\"'"), "10.29.0.254 tcli0\n");
    EXPECT_EQ(Jq(json.out, "select(.name==\"tcli0\") | \"\\(.gateway) \\(.adapter_type) \\(.type_number)\""),
              "10.29.0.254 Ethernet CSMACD 6\n");
    EXPECT_EQ(Jq(json.out, "select(.name==\"tcli1\") | .gateway"), "N/A\n");

    Result human = Cli({"adapters"}, "", true);
    EXPECT_EQ(human.code, 0) << human.err;
    EXPECT_EQ(Lines(human.out).size(), types.size() - 1);
    const std::string index = ShellOutput("cat /sys/class/net/tcli0/ifindex");
    EXPECT_NE(human.out.find("tcli0\t" + index.substr(0, index.size() - 1) +
                             "\tEthernet CSMACD\t02:00:00:00:29:01\t10.29.0.1,10.29.128.1\t255.255.255.0\t10.29.0.254\tN/A\tfd00:29::1/64"),
              std::string::npos)
        << human.out;
    RunShell("ip link del tcli0");
}

// proxies: the harvest of a list page from the test kit's HTTP server,
// named by a site list of the test's own, and the check of each proxy; a
// listening port is alive, a closed one offline, each row once. A site
// list that is a FIFO or larger than its limit is refused at once (code 2)
// with a message that says why.
TEST_F(CliTest, ProxiesHarvestAndCheckTheListedPage) {
    testsupport::Listener alive("127.0.0.1");
    const uint16_t closed = testsupport::ClosedPort("127.0.0.1");
    testsupport::HttpTestServer web;
    ASSERT_TRUE(web.ok());
    web.Set("/list", testsupport::HttpTestServer::Page(
                         "<table><tr><th>IP</th><th>Port</th><th>Country</th></tr>\n"
                         "<tr><td>127.0.0.1</td><td>" + std::to_string(alive.port()) + "</td><td>Nowhere</td></tr>\n"
                         "<tr><td>127.0.0.1</td><td>" + std::to_string(closed) + "</td><td>Nowhere</td></tr>\n"
                         "</table>\n"));
    std::ofstream(dir + "/sites") << "DEFAULT_PROXYTYPE \"HTTP\"\nDEFAULT_ANONYM \"Elite\"\nCHECK_IP \""
                                  << web.Url("/list") << "\",0,1,2,-1,-1\n";
    RunShell("chmod 644 " + dir + "/sites");

    Result human = Cli({"proxies", "--site-list", dir + "/sites"}, "", true);
    EXPECT_EQ(human.code, 0) << human.err;
    // In the order the checks end.
    std::vector<std::string> rows = Lines(human.out);
    std::vector<std::string> expected = {
        "127.0.0.1\t" + std::to_string(closed) + "\tHTTP\tElite\tNowhere\tOffline",
        "127.0.0.1\t" + std::to_string(alive.port()) + "\tHTTP\tElite\tNowhere\tAlive"};
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected) << human.out;

    Result json = Cli({"proxies", "--site-list", dir + "/sites", "--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    const std::vector<std::string> types = JsonTypes(json.out, "proxies");
    EXPECT_EQ(types, (std::vector<std::string>{"proxy", "proxy", "summary"}));
    std::vector<std::string> states = Lines(Jq(json.out, "select(.type==\"proxy\") | \"\\(.port) \\(.state) \\(.protocol)\""));
    std::sort(states.begin(), states.end());
    expected = {std::to_string(closed) + " offline HTTP", std::to_string(alive.port()) + " alive HTTP"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(states, expected);
    EXPECT_EQ(Jq(json.out, "select(.type==\"summary\") | \"\\(.found) \\(.checked) \\(.alive) \\(.stopped)\""),
              "2 2 1 false\n");
    EXPECT_EQ(web.Requests("/list"), 2);

    // Nothing alive: code 1.
    web.Set("/list", testsupport::HttpTestServer::Page("<tr><td>127.0.0.1</td><td>" + std::to_string(closed) +
                                                       "</td><td>x</td></tr>"));
    EXPECT_EQ(Cli({"proxies", "--site-list", dir + "/sites"}).code, 1);

    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(RunShell("truncate -s 2M " + dir + "/large"), 0);
    for (const char* name : {"fifo", "large", "missing"}) {
        SCOPED_TRACE(name);
        Result refused = Cli({"proxies", "--site-list", dir + "/" + name}, "", false, 10);
        EXPECT_EQ(refused.code, 2) << refused.err;
        EXPECT_TRUE(refused.out.empty());
        EXPECT_NE(refused.err.find(dir + "/" + name), std::string::npos) << refused.err;
    }
    EXPECT_NE(Cli({"proxies", "--site-list", dir + "/fifo"}).err.find("not a regular file"), std::string::npos);
    EXPECT_NE(Cli({"proxies", "--site-list", dir + "/large"}).err.find("larger than 1 MiB"), std::string::npos);
}

}  // namespace
