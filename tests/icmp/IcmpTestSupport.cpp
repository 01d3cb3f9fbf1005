#include "tests/icmp/IcmpTestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace icmptest {

ScopedSysctl::ScopedSysctl(const std::string& name, const std::string& value) : path_("/proc/sys/net/ipv4/" + name) {
    std::ifstream in(path_);
    std::getline(in, old_);
    if (!in) return;
    std::ofstream out(path_);
    out << value << "\n";
    out.flush();
    ok_ = static_cast<bool>(out);
}

ScopedSysctl::~ScopedSysctl() {
    if (!ok_) return;
    std::ofstream out(path_);
    out << old_ << "\n";
}

NamespaceHost::NamespaceHost() {
    static int count = 0;
    const int n = ++count;
    if (!ns_.ok()) return;

    const std::string pid = std::to_string(ns_.Pid());
    link_ = "tvp" + pid + "h" + std::to_string(n);
    const std::string net = "10.201." + std::to_string(n);
    address_ = net + ".2";
    ok_ = testsupport::RunShell("ip link add " + link_ + " type veth peer name eth0 netns " + pid) == 0 &&
          testsupport::RunShell("ip addr add " + net + ".1/24 dev " + link_ + " && ip link set " + link_ + " up") == 0 &&
          Exec("ip addr add " + address_ + "/24 dev eth0 && ip link set eth0 up") == 0;
}

NamespaceHost::~NamespaceHost() {
    // The pair goes with the host's namespace; make sure of this end too.
    if (!link_.empty()) testsupport::RunShell("ip link del " + link_ + " 2>/dev/null");
}

TwoHopRoute::TwoHopRoute() {
    static int count = 0;
    const std::string net = "10.211." + std::to_string(++count);
    if (!router_.ok()) return;
    if (!target_ns_.ok()) return;
    target_ = net + ".2";
    const std::string pid = std::to_string(target_ns_.Pid());
    ok_ = router_.Exec("sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_msgs_per_sec=100000 net.ipv4.icmp_msgs_burst=10000 && ip link add r0 type veth peer name eth0 netns " + pid +
                       " && ip addr add " + net + ".1/24 dev r0 && ip link set r0 up") == 0 &&
          ExecTarget("ip addr add " + target_ + "/24 dev eth0 && ip link set eth0 up && "
                     "ip route add default via " + net + ".1") == 0 &&
          testsupport::RunShell("ip route add " + net + ".0/24 via " + router_.Address()) == 0;
}

TwoHopRoute::~TwoHopRoute() = default;

RouteChain::RouteChain(int net, int hops, int family)
    : net_(family == AF_INET6 ? "fd00:" + std::to_string(net) : "10." + std::to_string(net)),
      v6_(family == AF_INET6) {
    for (int i = 1; i <= hops; ++i) {
        nodes_.push_back(std::make_unique<testsupport::NetworkNamespace>());
        if (!nodes_.back()->ok()) return;
    }
    here_ = (v6_ ? "tv6" : "tv4") + std::to_string(nodes_.front()->Pid()) + "n" + std::to_string(net);
    const std::string prefix = v6_ ? "/64" : "/24";
    const std::string nodad = v6_ ? " nodad" : "";
    for (int i = 1; i <= hops; ++i) {
        const std::string near = i == 1 ? here_ : "down0";
        const std::string add = "ip link add " + near + " type veth peer name eth0 netns " +
                                std::to_string(nodes_[static_cast<std::size_t>(i - 1)]->Pid()) +
                                " && " + Ip() + "addr add " + Link(i) + "1" + prefix + " dev " + near + nodad +
                                " && ip link set " + near + " up";
        if ((i == 1 ? testsupport::RunShell(add) : Exec(i - 1, add)) != 0) return;
        if (Exec(i, Ip() + "addr add " + Node(i) + prefix + " dev eth0" + nodad +
                    " && ip link set eth0 up && " + Ip() + "route add default via " + Link(i) + "1") != 0)
            return;
        if (i < hops && Exec(i, "sysctl -qw net.ipv6.conf.all.forwarding=1 net.ipv4.ip_forward=1 "
                                "net.ipv6.icmp.ratelimit=0 net.ipv4.icmp_ratelimit=0 "
                                "net.ipv4.icmp_msgs_per_sec=100000 net.ipv4.icmp_msgs_burst=10000") != 0)
            return;
    }
    // Routes onward: from here through node 1, from node i through node i+1.
    for (int j = 2; j <= hops; ++j) {
        if (testsupport::RunShell(Ip() + "route add " + Link(j) + "0" + prefix + " via " + Node(1)) != 0) return;
        for (int i = 1; i + 1 < j; ++i)
            if (Exec(i, Ip() + "route add " + Link(j) + "0" + prefix + " via " + Node(i + 1)) != 0) return;
    }
    // Until the links are up and the neighbours known, the first datagrams
    // wait or vanish: ready once the target answers (bounded).
    for (int attempt = 0; attempt < 20 && !ok_; ++attempt)
        ok_ = testsupport::RunShell("ping " + std::string(v6_ ? "-6" : "-4") + " -n -c 1 -W 1 " + Target() +
                                    " >/dev/null 2>&1") == 0;
}

RouteChain::~RouteChain() {
    const std::size_t hops = nodes_.size();
    nodes_.clear();
    if (!here_.empty()) testsupport::RunShell("ip link del " + here_ + " 2>/dev/null");
    for (std::size_t j = 2; j <= hops; ++j)
        testsupport::RunShell(Ip() + "route del " + Link(static_cast<int>(j)) + "0" + (v6_ ? "/64" : "/24") +
                              " 2>/dev/null");
}

std::string RouteChain::Link(int i) const { return net_ + (v6_ ? ":" : ".") + std::to_string(i) + (v6_ ? "::" : "."); }

std::string RouteChain::Node(int i) const { return Link(i) + "2"; }

int RouteChain::Exec(int i, const std::string& command) { return nodes_[static_cast<std::size_t>(i - 1)]->Exec(command); }

std::string RunInChild(const std::function<std::string()>& fn, bool dropRoot, int timeoutMs) {
    const std::string failed = "<child failed>";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return failed;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return failed;
    if (pid == 0) {
        close(out[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (dropRoot && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0 || getuid() == 0))
            _exit(2);
        const std::string result = fn();
        std::size_t done = 0;
        while (done < result.size()) {
            const ssize_t w = write(out[1], result.data() + done, result.size() - done);
            if (w <= 0) _exit(3);
            done += static_cast<std::size_t>(w);
        }
        _exit(0);
    }
    close(out[1]);
    std::string result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0) {
            timedOut = true;
            break;
        }
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        result.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed;
    return result;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

}  // namespace icmptest
