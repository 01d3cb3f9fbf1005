// Helpers of the ICMP tests: a private network of the test's own, hosts in
// namespaces of their own over veth pairs, children that drop root, and a
// sink that records what a ping run writes.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "icmp/PingRun.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Shell.h"

namespace icmptest {

// Sets a sysctl of the current network namespace for the life of the
// object (path under /proc/sys/net/ipv4/), then puts the old value back.
class ScopedSysctl {
public:
    ScopedSysctl(const std::string& name, const std::string& value);
    ~ScopedSysctl();
    bool ok() const { return ok_; }

private:
    std::string path_, old_;
    bool ok_ = false;
};

// A host in a network namespace of its own (the test kit's), reached over
// a veth pair: 10.201.N.1 here, 10.201.N.2 there.
class NamespaceHost {
public:
    NamespaceHost();
    ~NamespaceHost();
    bool ok() const { return ok_; }
    const std::string& Address() const { return address_; }
    // Runs a shell command inside the host's namespace; its exit status.
    int Exec(const std::string& command) { return ns_.Exec(command); }

private:
    testsupport::NetworkNamespace ns_;
    std::string link_, address_;
    bool ok_ = false;
};

// A route of two hops: a router (a NamespaceHost with forwarding on) and,
// behind it, a target in a namespace of its own on a second veth pair
// (10.211.N.1 on the router, 10.211.N.2 on the target); the router sends
// its ICMP errors without rate limit. This namespace
// routes 10.211.N.0/24 through the router.
class TwoHopRoute {
public:
    TwoHopRoute();
    ~TwoHopRoute();
    bool ok() const { return ok_; }
    const std::string& Router() const { return router_.Address(); }
    const std::string& Target() const { return target_; }
    int ExecRouter(const std::string& command) { return router_.Exec(command); }
    int ExecTarget(const std::string& command) { return target_ns_.Exec(command); }

private:
    NamespaceHost router_;
    testsupport::NetworkNamespace target_ns_;
    std::string target_;
    bool ok_ = false;
};

// A chain of `hops` hosts of one family, each in a network namespace of its
// own (the test kit's): link i joins node
// i-1 (node 0 is this namespace) and node i. IPv6: fd00:NET:i::1 on the near
// side and fd00:NET:i::2 (Node(i)) on the far side; IPv4: 10.NET.i.1 and
// 10.NET.i.2. The nodes before the last forward and send their ICMP errors
// without rate limit; every node routes back through its near side, and
// this namespace reaches every link through node 1. IPv6 addresses skip
// duplicate address detection; the chain is ok once its target answers a
// ping.
class RouteChain {
public:
    RouteChain(int net, int hops, int family = AF_INET6);
    ~RouteChain();
    bool ok() const { return ok_; }
    std::string Node(int i) const;
    std::string Target() const { return Node(static_cast<int>(nodes_.size())); }
    // Runs a shell command inside node i's namespace; its exit status.
    int Exec(int i, const std::string& command);

private:
    std::string Link(int i) const;
    std::string Ip() const { return v6_ ? "ip -6 " : "ip -4 "; }
    std::vector<std::unique_ptr<testsupport::NetworkNamespace>> nodes_;
    std::string net_, here_;
    bool v6_ = true;
    bool ok_ = false;
};
using Ipv6Chain = RouteChain;

// Runs fn in a forked child and returns what it returned. With dropRoot the
// child first becomes user and group nobody (65534). Bounded by timeoutMs;
// "<child failed>" when the child did not finish properly.
std::string RunInChild(const std::function<std::string()>& fn, bool dropRoot, int timeoutMs = 30000);

// Records, as lines of text, what a ping run writes.
class RecordingSink : public PingSink {
public:
    void SetAddress(const std::string& text) override { Add("address " + text); }
    void SetResults(const std::string& text) override { Add("results " + text); }
    void SetBusy(bool busy) override { Add(busy ? "busy" : "idle"); }
    void ClearRows() override { Add("clear"); }
    void SocketRefused() override { Add("refused"); }
    void AddRow(const PingRow& row) override {
        rows.push_back(row);
        Add("row " + row.from + " " + RowBytesText(row) + " " + RowTimeText(row) + " " + RowTtlText(row));
        if (onRow) onRow(rows.size());
    }

    std::vector<std::string> events;
    std::vector<PingRow> rows;
    std::function<void(std::size_t)> onRow;

private:
    void Add(const std::string& e) { events.push_back(e); }
};

std::string Join(const std::vector<std::string>& lines);
std::vector<std::string> Split(const std::string& text);

}  // namespace icmptest
