#include "tests/support/Shell.h"

#include <sys/wait.h>

#include <cstdio>

namespace testsupport {

int RunShell(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        if (out) out->append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellOutput(const std::string& command) {
    std::string out;
    RunShell(command, &out);
    return out;
}

}  // namespace testsupport
