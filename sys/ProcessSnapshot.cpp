#include "sys/ProcessSnapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr char kDeletedMark[] = " (deleted)";

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Reads a whole small file below dir into buf (NUL-terminated); returns the
// byte count or -1.
ssize_t ReadSmallFile(int dir, const char* path, char* buf, size_t size) {
    Fd fd(openat(dir, path, O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) return -1;
    size_t got = 0;
    while (got + 1 < size) {
        ssize_t n = read(fd.fd, buf + got, size - 1 - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    buf[got] = '\0';
    return static_cast<ssize_t>(got);
}

bool ReadStat(int dir, const char* pidText, std::string* name, uint64_t* startTime) {
    char path[300];  // a directory entry's name may be 255 bytes
    std::snprintf(path, sizeof path, "%s/stat", pidText);
    char buf[1024];
    if (ReadSmallFile(dir, path, buf, sizeof buf) <= 0) return false;
    return ParseProcessStat(buf, name, startTime);
}

ProcessEntry::Status ReadStatus(int dir, const char* pidText) {
    char path[300];
    std::snprintf(path, sizeof path, "%s/status", pidText);
    char buf[8192];
    if (ReadSmallFile(dir, path, buf, sizeof buf) <= 0) return {};
    return ParseProcessStatus(buf);
}

// Span of the executable's mappings in one process's /proc/PID/maps.
uint32_t ExecutableSpan(int dir, const char* pidText, const std::string& target) {
    char path[32];
    std::snprintf(path, sizeof path, "%s/maps", pidText);
    Fd fd(openat(dir, path, O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) return 0;
    return ExecutableSpanInMaps(
        [&fd](char* buf, size_t size) {
            for (;;) {
                ssize_t n = read(fd.fd, buf, size);
                if (n < 0 && errno == EINTR) continue;
                return n;
            }
        },
        target);
}

// Reads the executable link and the image span of one process.
bool ReadImage(int dir, const char* pidText, std::string* pathOut, uint32_t* sizeOut, bool* deletedOut) {
    char link[32];
    std::snprintf(link, sizeof link, "%s/exe", pidText);
    char target[4097];
    ssize_t n = readlinkat(dir, link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    std::string raw(target, static_cast<size_t>(n));

    bool deleted = false;
    const size_t markLength = sizeof kDeletedMark - 1;
    if (raw.size() > markLength && raw.compare(raw.size() - markLength, markLength, kDeletedMark) == 0) {
        // A file may really be called "x (deleted)": only a file without
        // links left carries the kernel's mark.
        struct stat st;
        if (fstatat(dir, link, &st, 0) == 0 && st.st_nlink == 0) deleted = true;
    }
    if (pathOut) *pathOut = deleted ? raw.substr(0, raw.size() - markLength) : raw;
    if (deletedOut) *deletedOut = deleted;
    if (sizeOut) *sizeOut = ExecutableSpan(dir, pidText, raw);
    return true;
}

bool IsPidName(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

}  // namespace

bool ParseProcessStat(const char* text, std::string* name, uint64_t* startTime) {
    const char* open = std::strchr(text, '(');
    const char* close = std::strrchr(text, ')');
    if (!open || !close || close < open) return false;
    if (name) name->assign(open + 1, close);
    if (!startTime) return true;
    // Fields after the name: 3 (state) ... 22 (starttime).
    const char* p = close + 1;
    for (int field = 3; field < 22; ++field) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
        if (!*p) return false;
    }
    while (*p == ' ') ++p;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(p, &end, 10);
    if (end == p || errno) return false;
    *startTime = value;
    return true;
}

namespace {
// The decimal number at *p (spaces and tabs before it skipped); false
// without one or past 64 bits. *p moves past it.
bool ReadDecimal(const char** p, uint64_t* value) {
    const char* s = *p;
    while (*s == ' ' || *s == '\t') ++s;
    if (*s < '0' || *s > '9') return false;
    uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        const unsigned digit = static_cast<unsigned>(*s - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *p = s;
    *value = v;
    return true;
}
}  // namespace

ProcessEntry::Status ParseProcessStatus(const char* text) {
    ProcessEntry::Status status;
    bool uidSeen = false, rssSeen = false;
    for (const char* line = text; *line;) {
        const char* end = std::strchr(line, '\n');
        if (!end) break;  // a cut last line counts for nothing
        const char* p = line;
        if (!uidSeen && std::strncmp(line, "Uid:", 4) == 0) {
            uidSeen = true;
            p += 4;
            uint64_t real = 0, effective = 0;
            if (ReadDecimal(&p, &real) && ReadDecimal(&p, &effective) && p <= end &&
                effective <= std::numeric_limits<uint32_t>::max()) {
                status.hasUid = true;
                status.uid = static_cast<uint32_t>(effective);
            }
        } else if (!rssSeen && std::strncmp(line, "VmRSS:", 6) == 0) {
            rssSeen = true;
            p += 6;
            uint64_t kib = 0;
            if (ReadDecimal(&p, &kib) && std::strncmp(p, " kB\n", 4) == 0) {
                status.hasResident = true;
                status.residentKiB = kib;
            }
        }
        line = end + 1;
    }
    return status;
}

// The executable's mappings come first in /proc/PID/maps and stand together,
// so the reading stops at the first other line after them.
uint32_t ExecutableSpanInMaps(const std::function<ssize_t(char* buf, size_t size)>& read, const std::string& raw) {
    // The kernel writes a newline of a path as "\012" in maps: compare with
    // the path written the same way.
    std::string target;
    for (char c : raw) {
        if (c == '\n')
            target += "\\012";
        else
            target += c;
    }
    unsigned long long first = 0, last = 0;
    bool found = false;
    // Small reads: the kernel formats only the lines asked for, and the
    // executable's lines are the first few.
    constexpr size_t kChunk = 1024;
    char buf[8192];
    size_t kept = 0;
    bool skipping = false;  // inside a line too long for the buffer
    for (;;) {
        ssize_t n = read(buf + kept, std::min(kChunk, sizeof buf - kept));
        if (n <= 0) break;
        size_t have = kept + static_cast<size_t>(n);
        size_t start = 0;
        if (skipping) {
            // The rest of that line is part of its path, not a line.
            const char* nl = static_cast<const char*>(std::memchr(buf, '\n', have));
            if (!nl) {
                kept = 0;
                continue;
            }
            start = static_cast<size_t>(nl - buf) + 1;
            skipping = false;
        }
        for (;;) {
            char* nl = static_cast<char*>(std::memchr(buf + start, '\n', have - start));
            if (!nl) break;
            *nl = '\0';
            const char* line = buf + start;
            start = static_cast<size_t>(nl - buf) + 1;
            // "start-end perms offset dev inode   pathname"
            char* end = nullptr;
            unsigned long long lo = std::strtoull(line, &end, 16);
            if (*end != '-') continue;
            unsigned long long hi = std::strtoull(end + 1, &end, 16);
            const char* p = end;
            for (int field = 0; field < 4; ++field) {
                while (*p == ' ') ++p;
                while (*p && *p != ' ') ++p;
            }
            while (*p == ' ') ++p;
            bool mine = *p == '/' && target == p;
            if (mine) {
                if (!found) first = lo;
                last = hi;
                found = true;
            } else if (found) {
                goto done;
            }
        }
        if (start == 0 && have == sizeof buf) {
            // A line longer than the buffer (a very long path): skip it
            // up to its newline.
            kept = 0;
            skipping = true;
            continue;
        }
        kept = have - start;
        std::memmove(buf, buf + start, kept);
    }
done:
    if (!found || last <= first) return 0;
    unsigned long long span = last - first;
    return span > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(span);
}

std::vector<ProcessEntry> ListProcesses(bool withImageSizes, const KnownProcesses* known) {
    std::vector<ProcessEntry> entries;
    DIR* proc = opendir("/proc");
    if (!proc) return entries;
    const int dir = dirfd(proc);
    while (dirent* d = readdir(proc)) {
        if (!IsPidName(d->d_name)) continue;
        unsigned long pid = std::strtoul(d->d_name, nullptr, 10);
        if (pid == 0 || pid > std::numeric_limits<uint32_t>::max()) continue;
        ProcessEntry e;
        e.pid = static_cast<uint32_t>(pid);
        if (!ReadStat(dir, d->d_name, &e.name, &e.startTime)) continue;  // ended meanwhile
        e.status = ReadStatus(dir, d->d_name);
        if (known) {
            auto it = known->find(e.pid);
            if (it != known->end() && it->second.startTime == e.startTime && it->second.name == e.name) {
                e.exePath = it->second.exePath;
                e.exeDeleted = it->second.exeDeleted;
                e.imageSize = withImageSizes ? it->second.imageSize : 0;
                entries.push_back(std::move(e));
                continue;
            }
        }
        ReadImage(dir, d->d_name, &e.exePath, withImageSizes ? &e.imageSize : nullptr, &e.exeDeleted);
        entries.push_back(std::move(e));
    }
    closedir(proc);
    return entries;
}

bool ReadMainImage(uint32_t pid, std::string* path, uint32_t* imageSize, bool* deleted) {
    char pidText[16];
    std::snprintf(pidText, sizeof pidText, "%u", pid);
    Fd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.fd < 0) return false;
    return ReadImage(proc.fd, pidText, path, imageSize, deleted);
}

std::string UserName(uint32_t uid) {
    std::vector<char> buf(16384);
    passwd entry;
    passwd* found = nullptr;
    for (;;) {
        const int rc = getpwuid_r(static_cast<uid_t>(uid), &entry, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 4);
            continue;
        }
        break;
    }
    return found && found->pw_name ? std::string(found->pw_name) : std::to_string(uid);
}

bool ReadProcessStartTime(uint32_t pid, uint64_t* startTime) {
    char pidText[16];
    std::snprintf(pidText, sizeof pidText, "%u", pid);
    return ReadStat(AT_FDCWD, (std::string("/proc/") + pidText).c_str(), nullptr, startTime);
}

SignalOutcome KillIfStillRunning(uint32_t pid, uint64_t startTime) {
    // pid 0 and values beyond pid_t would name a process group or nothing.
    if (pid == 0 || pid > static_cast<uint32_t>(std::numeric_limits<pid_t>::max())) return SignalOutcome::Failed;
    // Through syscall(): Debian 12's <sys/pidfd.h> lacks C++ linkage.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
    if (pidfd < 0) return errno == ESRCH ? SignalOutcome::Gone : SignalOutcome::Failed;
    Fd guard(pidfd);
    // The pidfd holds the process that had this pid when it was opened. If
    // /proc still shows the snapshot's start time under the pid, that
    // process is the snapshot's one (or it has ended since, and the signal
    // finds nothing).
    uint64_t now = 0;
    if (!ReadProcessStartTime(pid, &now) || now != startTime) return SignalOutcome::Gone;
    if (syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0u) != 0) {
        if (errno == EPERM) return SignalOutcome::NotPermitted;
        if (errno == ESRCH) return SignalOutcome::Gone;
        return SignalOutcome::Failed;
    }
    return SignalOutcome::Sent;
}
