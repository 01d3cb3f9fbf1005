#include "tests/support/PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/Shell.h"

namespace testsupport {
namespace {

bool Fail(std::string* why, const char* step) {
    if (why) *why = std::string(step) + ": " + std::strerror(errno);
    return false;
}

bool LoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    bool up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return up;
}

bool WriteFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// Puts `text` over `target` with a bind mount of a file of its own, which
// is unlinked again (the mount keeps it).
bool BindText(const std::string& text, const char* target) {
    char path[] = "/tmp/tarvelo-netns-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    // Readable by all, as the file it covers is (a test may go on as nobody).
    const bool readable = fchmod(fd, 0644) == 0;
    close(fd);
    if (!readable) {
        unlink(path);
        return false;
    }
    const bool ok = WriteFile(path, text) && mount(path, target, nullptr, MS_BIND, nullptr) == 0;
    unlink(path);
    return ok;
}

}  // namespace

bool EnterPrivateNetwork(std::string* why) {
    if (unshare(CLONE_NEWNET) != 0) return Fail(why, "unshare(CLONE_NEWNET) (run as root)");
    if (!LoopbackUp()) return Fail(why, "lo up");
    return true;
}

bool EnterPrivateNetworkWithFiles(const std::string& hosts, std::string* why) {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return Fail(why, "unshare (run as root, one thread)");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail(why, "private mounts");
    if (!BindText("nameserver 127.0.0.1\n", "/etc/resolv.conf")) return Fail(why, "resolv.conf");
    if (!hosts.empty() && !BindText(hosts, "/etc/hosts")) return Fail(why, "hosts");
    if (!LoopbackUp()) return Fail(why, "lo up");
    return true;
}

NetworkNamespace::NetworkNamespace() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    if (pid == 0) {
        // Only calls that are safe after a fork of a threaded process.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const char ok = getppid() == parent && EnterPrivateNetwork() ? '1' : '0';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char ok = '0';
    pollfd p{ready[0], POLLIN, 0};
    if (poll(&p, 1, 5000) != 1 || read(ready[0], &ok, 1) != 1) ok = '0';
    close(ready[0]);
    if (ok != '1') {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return;
    }
    pid_ = pid;
}

NetworkNamespace::~NetworkNamespace() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

int NetworkNamespace::Exec(const std::string& command, std::string* out) const {
    if (pid_ <= 0) return -1;
    // The command as one quoted word of sh -c.
    std::string quoted = "'";
    for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return RunShell("nsenter -t " + std::to_string(pid_) + " -n sh -c " + quoted, out);
}

InNetworkNamespace::InNetworkNamespace(const NetworkNamespace& ns) {
    if (!ns.ok()) return;
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd = open(("/proc/" + std::to_string(ns.Pid()) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = home_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
}

InNetworkNamespace::~InNetworkNamespace() {
    if (home_ < 0) return;
    // A thread that cannot go home would run the rest of the test in the
    // wrong network.
    if (ok_ && setns(home_, CLONE_NEWNET) != 0) std::abort();
    close(home_);
}

}  // namespace testsupport
