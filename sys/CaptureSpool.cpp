#include "sys/CaptureSpool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kPrefix = "capture-";
constexpr const char* kSuffix = ".pcapng";

void Put32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(unsigned char* p, uint16_t v) { std::memcpy(p, &v, 2); }

bool IsCaptureFileName(const std::string& name) {
    const std::size_t p = std::strlen(kPrefix), s = std::strlen(kSuffix);
    return name.size() > p + s && name.compare(0, p, kPrefix) == 0 && name.compare(name.size() - s, s, kSuffix) == 0;
}

bool MakeFolder(const std::string& folder, std::string* error) {
    // Each missing parent in turn (~/.cache may not exist yet).
    for (std::size_t at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t n, uint64_t at) {
    while (n > 0) {
        const ssize_t w = pwrite(fd, data, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
        at += static_cast<uint64_t>(w);
    }
    return true;
}

// "700 KiB", "12 MiB", "1.5 GiB".
std::string SizeText(uint64_t bytes) {
    char text[32];
    if (bytes < (uint64_t{10} << 20))
        std::snprintf(text, sizeof text, "%llu KiB", static_cast<unsigned long long>(bytes >> 10));
    else if (bytes < (uint64_t{10} << 30))
        std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
    else
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (uint64_t{1} << 30));
    return text;
}

}  // namespace

std::string CaptureCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return std::string(cache) + "/tarvelo";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/.cache/tarvelo";
}

int RemoveStaleCaptureFiles(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir))
        if (IsCaptureFileName(e->d_name)) names.emplace_back(e->d_name);
    closedir(dir);
    int removed = 0;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // A program that has its file open holds its lock.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            unlink(path.c_str()) == 0)
            ++removed;
        close(fd);
    }
    return removed;
}

int RemoveStaleCaptureFilesOnce(const std::string& folder) {
    static std::atomic<bool> done{false};
    if (done.exchange(true)) return 0;
    return RemoveStaleCaptureFiles(folder);
}

uint64_t CaptureDiskReserve(uint64_t fileSystemBytes) {
    if (const char* set = std::getenv("TARVELO_CAPTURE_RESERVE")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(set, &end, 10);
        if (errno == 0 && end != set && *end == '\0') return v;
    }
    return std::max<uint64_t>(uint64_t{1} << 30, fileSystemBytes / 20);
}

std::unique_ptr<CaptureSpool> CaptureSpool::Create(const std::string& folder, std::string* error) {
    if (!MakeFolder(folder, error)) return nullptr;
    RemoveStaleCaptureFilesOnce(folder);
    static std::atomic<unsigned> serial{0};
    const std::string path =
        folder + "/" + kPrefix + std::to_string(getpid()) + "-" + std::to_string(serial++) + kSuffix;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot make " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // Held while the file is open: the sign that it is not stale.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = "cannot lock " + path + ": " + std::strerror(errno);
        unlink(path.c_str());
        close(fd);
        return nullptr;
    }
    std::unique_ptr<CaptureSpool> spool(new CaptureSpool(fd, path));
    // Section header (28 bytes) and one Ethernet interface (20 bytes).
    unsigned char head[48] = {};
    Put32(head, 0x0A0D0D0A);
    Put32(head + 4, 28);
    Put32(head + 8, 0x1A2B3C4D);
    Put16(head + 12, 1);
    std::memset(head + 16, 0xFF, 8);  // section length not given
    Put32(head + 24, 28);
    Put32(head + 28, 1);
    Put32(head + 32, 20);
    Put16(head + 36, 1);  // Ethernet
    Put32(head + 40, 0);  // no snapshot length
    Put32(head + 44, 20);
    uint64_t at = 0;
    if (!spool->Append(head, sizeof head, &at, error)) return nullptr;
    return spool;
}

CaptureSpool::~CaptureSpool() {
    Remove();
    close(fd_);
}

void CaptureSpool::Remove() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!removed_) unlink(path_.c_str());
    removed_ = true;
}

bool CaptureSpool::BelowReserve(std::size_t n, std::string* error) {
    struct statvfs fs;
    if (fstatvfs(fd_, &fs) != 0) return false;
    const uint64_t total = uint64_t{fs.f_blocks} * fs.f_frsize;
    const uint64_t free = uint64_t{fs.f_bavail} * fs.f_frsize;
    const uint64_t reserve = CaptureDiskReserve(total);
    // No reserve: the write itself finds the end of the disk.
    if (reserve == 0 || (free >= n && free - n >= reserve)) return false;
    const std::size_t slash = path_.rfind('/');
    *error = "the file system of " + path_.substr(0, slash) + " has " + SizeText(free) +
             " free, and the capture leaves " + SizeText(reserve) + " to the rest of the system";
    return true;
}

bool CaptureSpool::Append(const void* data, std::size_t n, uint64_t* at, std::string* error) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (BelowReserve(n, error)) return false;
    const uint64_t end = end_.load(std::memory_order_relaxed);
    if (!WriteAll(fd_, static_cast<const unsigned char*>(data), n, end)) {
        *error = "writing " + path_ + " failed: " + std::strerror(errno);
        return false;
    }
    *at = end;
    end_.store(end + n, std::memory_order_relaxed);
    return true;
}

void CaptureSpool::WriteBlock(unsigned char* out, const unsigned char* data, uint32_t caplen, uint32_t wireLength,
                              int64_t seconds, int32_t micros) {
    const std::size_t total = BlockBytes(caplen);
    const uint64_t stamp = static_cast<uint64_t>(seconds) * 1000000u + static_cast<uint64_t>(micros);
    Put32(out, 6);  // enhanced packet block
    Put32(out + 4, static_cast<uint32_t>(total));
    Put32(out + 8, 0);
    Put32(out + 12, static_cast<uint32_t>(stamp >> 32));
    Put32(out + 16, static_cast<uint32_t>(stamp));
    Put32(out + 20, caplen);
    Put32(out + 24, std::max(wireLength, caplen));
    if (caplen) std::memcpy(out + kBlockHeader, data, caplen);
    std::memset(out + kBlockHeader + caplen, 0, total - 4 - kBlockHeader - caplen);
    Put32(out + total - 4, static_cast<uint32_t>(total));
}
