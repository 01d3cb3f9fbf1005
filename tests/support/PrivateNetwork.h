// The one way a test gets a network of its own: a fresh network namespace
// with lo up, so that only the test's own traffic crosses it and the test
// may add addresses, routes and veth pairs without touching the machine's.
// Needs root (CAP_SYS_ADMIN). Safe in a child forked from a threaded
// process (no shell, no thread).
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

}  // namespace testsupport
