// Scans over IPv6, judged by nmap -6 -sT, as root and as the ordinary user
// nobody. The scans run in a child in network and mount namespaces of its
// own: listeners on ::1, on a second IPv6 address of its lo and on
// 127.0.0.1 are the peers, and a hosts file of the test gives that second
// address a name with only an IPv6 address and a name with both (its
// resolver is 127.0.0.1 of that namespace, so no look-up leaves it). Not
// ::1: glibc's hosts file answers an IPv4 look-up of a name of ::1 with
// 127.0.0.1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "portscan/ScanRun.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Shell.h"

namespace {

constexpr uid_t kNobody = 65534;
const std::vector<int> kPorts = {20, 21, 22, 79, 80, 81, 442, 443, 444, 8080};
const char kPortText[] = "20-22,79-81,442-444,8080";

class AliveSink : public ScanSink {
public:
    void AddressNotFound() override { notFound_ = true; }
    void ProbeBegun(int, int) override {}
    void ProbeEnded(int, int port, PortState state) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++ended_;
        if (state == PortState::Alive) alive_.insert(port);
    }
    // "21 80 443", "not found", or "incomplete" when a port got no end.
    std::string Text() const {
        if (notFound_) return "not found";
        if (ended_ != static_cast<int>(kPorts.size())) return "incomplete";
        std::string text;
        for (int port : alive_) text += (text.empty() ? "" : " ") + std::to_string(port);
        return text;
    }

private:
    std::mutex mutex_;
    std::set<int> alive_;
    int ended_ = 0;
    bool notFound_ = false;
};

std::string ScanText(const std::string& address) {
    AliveSink sink;
    StopToken stop;
    RunScan(address, kPorts, sink, stop);
    return sink.Text();
}

// The open ports of nmap's connect scan, as "21 80 443", or "no report".
std::string NmapText(const std::string& family, const std::string& address) {
    const std::string out = testsupport::ShellOutput("nmap " + family + " -sT -n -Pn -p " + kPortText + " " +
                                                     address + " -oG - 2>/dev/null");
    if (out.find("Ports:") == std::string::npos) return "no report";
    std::set<int> open;
    for (std::size_t at = out.find("/open/tcp"); at != std::string::npos; at = out.find("/open/tcp", at + 1)) {
        std::size_t digits = at;
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(out[digits - 1]))) --digits;
        if (digits < at) open.insert(std::stoi(out.substr(digits, at - digits)));
    }
    std::string text;
    for (int port : open) text += (text.empty() ? "" : " ") + std::to_string(port);
    return text;
}

// In the child: namespaces of its own, the test's hosts file and resolver,
// lo up. An empty string when all went well.
std::string EnterNamespaces() {
    std::string why;
    if (!testsupport::EnterPrivateNetworkWithFiles("127.0.0.1 localhost\n::1 localhost\nfd00::5ca1 v6only.scan.test\n"
                                                   "127.0.0.1 both.scan.test\nfd00::5ca1 both.scan.test\n",
                                                   &why))
        return why;
    if (testsupport::RunShell("ip addr add fd00::5ca1/128 dev lo nodad") != 0) return "lo";
    return "";
}

// Runs the scans in a child and returns what it found, "what=ports" per line.
std::map<std::string, std::string> ScansInChild() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {{"setup", "pipe"}};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::ostringstream report;
        const std::string failed = EnterNamespaces();
        if (!failed.empty()) {
            report << "setup=" << failed << "\n";
        } else {
            // Open on ::1: 21, 80, 443; on fd00::5ca1: 22, 443; on
            // 127.0.0.1: 80, 8080.
            std::vector<std::unique_ptr<testsupport::LoopbackServer>> listeners;
            for (const auto& [address, port] : std::vector<std::pair<const char*, int>>{{"::1", 21},
                                                                                       {"::1", 80},
                                                                                       {"::1", 443},
                                                                                       {"fd00::5ca1", 22},
                                                                                       {"fd00::5ca1", 443},
                                                                                       {"127.0.0.1", 80},
                                                                                       {"127.0.0.1", 8080}}) {
                listeners.push_back(std::make_unique<testsupport::LoopbackServer>(
                    address, static_cast<uint16_t>(port), nullptr, 64, false));
                if (!listeners.back()->ok()) report << "setup=listen " << address << " " << port << "\n";
            }
            for (const char* address : {"::1", "[::1]", "v6only.scan.test", "127.0.0.1", "both.scan.test"})
                report << "root " << address << "=" << ScanText(address) << "\n";
            report << "root nmap -6=" << NmapText("-6", "::1") << "\n";
            report << "root nmap -6 name=" << NmapText("-6", "fd00::5ca1") << "\n";
            report << "root nmap=" << NmapText("", "127.0.0.1") << "\n";
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
                report << "setup=cannot become nobody\n";
            } else {
                for (const char* address : {"::1", "v6only.scan.test"})
                    report << "nobody " << address << "=" << ScanText(address) << "\n";
                report << "nobody nmap -6=" << NmapText("-6", "::1") << "\n";
                report << "nobody nmap -6 name=" << NmapText("-6", "fd00::5ca1") << "\n";
            }
        }
        const std::string text = report.str();
        const bool written = write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(written ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[1024];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::map<std::string, std::string> found;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) found["setup"] += "child did not end cleanly";
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) found[line.substr(0, equals)] += line.substr(equals + 1);
    }
    return found;
}

TEST(ScanRunIpv6, ScansIpv6LiteralsAndNamesOverIpv6LikeNmapAsRootAndAsNobody) {
    ASSERT_EQ(geteuid(), 0u) << "this test makes namespaces and drops root itself";
    std::map<std::string, std::string> found = ScansInChild();
    EXPECT_EQ(found["setup"], "");
    const std::string v6 = "21 80 443", v6name = "22 443", v4 = "80 8080";
    // nmap, the judge, sees the same listeners.
    EXPECT_EQ(found["root nmap -6"], v6);
    EXPECT_EQ(found["root nmap -6 name"], v6name);
    EXPECT_EQ(found["root nmap"], v4);
    EXPECT_EQ(found["nobody nmap -6"], v6);
    EXPECT_EQ(found["nobody nmap -6 name"], v6name);
    // IPv6 literals and a name with only an IPv6 address go over IPv6...
    EXPECT_EQ(found["root ::1"], v6);
    EXPECT_EQ(found["root [::1]"], v6);
    EXPECT_EQ(found["root v6only.scan.test"], v6name);
    EXPECT_EQ(found["nobody ::1"], v6);
    EXPECT_EQ(found["nobody v6only.scan.test"], v6name);
    // ...an IPv4 literal and a name that has an IPv4 address over IPv4.
    EXPECT_EQ(found["root 127.0.0.1"], v4);
    EXPECT_EQ(found["root both.scan.test"], v4);
}

}  // namespace
