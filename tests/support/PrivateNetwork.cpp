#include "tests/support/PrivateNetwork.h"

#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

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

}  // namespace testsupport
