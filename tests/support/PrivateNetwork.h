// The one way a test gets a network of its own: a fresh network namespace
// with lo up, so that only the test's own traffic crosses it and the test
// may add addresses, routes and veth pairs without touching the machine's.
// Needs root (CAP_SYS_ADMIN). Safe in a child forked from a threaded
// process (no shell, no thread).
// Peers get namespaces of their own too (NetworkNamespace): hosts at the far
// end of a veth pair, routers, a second side of a link.
#pragma once

#include <string>

namespace testsupport {

// Moves the calling thread into a network namespace of its own with lo up.
// False, with the step that failed in *why, when it cannot.
bool EnterPrivateNetwork(std::string* why = nullptr);

// The same for the whole process, with a mount namespace of its own too,
// where /etc/resolv.conf names 127.0.0.1 (no look-up leaves the machine)
// and, when `hosts` is not empty, /etc/hosts holds `hosts`. Call it while
// the process has one thread: first thing in main, or in a forked child.
bool EnterPrivateNetworkWithFiles(const std::string& hosts, std::string* why = nullptr);

// A network namespace of its own with lo up, held by a child process that
// dies with this object or with this process, whichever goes first; the
// namespace goes with it, and so do the veth ends inside it. Commands reach
// it through Exec, a thread through InNetworkNamespace; `ip link add ...
// netns PID` puts a link into it.
class NetworkNamespace {
public:
    NetworkNamespace();
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool ok() const { return pid_ > 0; }
    // The holding child's pid ("netns PID" for ip), -1 when not ok.
    int Pid() const { return pid_; }
    // Runs a shell command inside the namespace; its exit status, -1 when
    // it could not run. Its standard output is appended to *out when given.
    int Exec(const std::string& command, std::string* out = nullptr) const;

private:
    int pid_ = -1;
};

// Moves the calling thread into a namespace for the life of the object,
// then back into the one it was in. What the thread starts meanwhile
// (sockets, std::system) belongs to that namespace.
class InNetworkNamespace {
public:
    explicit InNetworkNamespace(const NetworkNamespace& ns);
    ~InNetworkNamespace();
    InNetworkNamespace(const InNetworkNamespace&) = delete;
    InNetworkNamespace& operator=(const InNetworkNamespace&) = delete;
    bool ok() const { return ok_; }

private:
    int home_ = -1;
    bool ok_ = false;
};

}  // namespace testsupport
