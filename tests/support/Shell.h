// Runs shell commands for tests: independent tools as judges (getent, nmap,
// tshark, ip) and the set-up of namespaces.
#pragma once

#include <string>

namespace testsupport {

// Runs command with /bin/sh; appends its standard output to *out when given.
// Returns its exit status, or -1 when it could not run or was killed.
int RunShell(const std::string& command, std::string* out = nullptr);

// The standard output of command.
std::string ShellOutput(const std::string& command);

}  // namespace testsupport
