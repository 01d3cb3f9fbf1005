// libFuzzer target for the /proc text that other local users control: the
// line of /proc/PID/stat, whose name a process chooses itself (spaces, ')',
// newlines), and /proc/PID/maps, whose paths name files anybody may create.
// Besides surviving any text:
// - a stat line read as such gives a name from inside the text, and the
//   same name whether or not the start time is asked for;
// - a well-formed stat line built around the input as the name gives back
//   exactly that name and start time, and no cut of it before the start
//   time reads as a line;
// - the span read from maps through reads of any size equals a plain
//   reading of the whole text line by line (a path's tail beyond the
//   reading buffer never reads as a line of its own);
// - a status text read as such never reads a user or a memory size from
//   a line that does not start with its name; a status built around the
//   input as the process's name (escaped as the kernel escapes it) gives
//   back exactly its user and memory.
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "sys/ProcessSnapshot.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

constexpr char kTarget[] = "/bin/x";

void CheckStatText(const std::string& input) {
    std::string name, nameOnly;
    uint64_t start = 0;
    const bool ok = ParseProcessStat(input.c_str(), &name, &start);
    const bool nameOk = ParseProcessStat(input.c_str(), &nameOnly, nullptr);
    if (ok) Check(nameOk);
    if (nameOk) {
        Check(nameOnly.size() < std::strlen(input.c_str()));
        Check(std::strstr(input.c_str(), nameOnly.c_str()) != nullptr);
    }
    if (ok) Check(name == nameOnly);
}

void CheckNameReadBack(const std::string& input) {
    const std::string name = std::string(input.c_str()).substr(0, 64);
    const uint64_t start = 4242 + input.size() * 1000003ull;
    const std::string head = "4242 (" + name + ") S 1 4242 4242 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 ";
    const std::string line = head + std::to_string(start) + " 8192 3 18446744073709551615\n";
    std::string readName;
    uint64_t readStart = 0;
    Check(ParseProcessStat(line.c_str(), &readName, &readStart));
    Check(readName == name && readStart == start);
    for (std::size_t cut = 6 + name.size() + 1; cut <= head.size(); ++cut) {
        const std::string truncated = line.substr(0, cut);
        Check(!ParseProcessStat(truncated.c_str(), &readName, &readStart));
    }
}

// The span by a plain reading of the whole text: every line ended by a
// newline, the executable's lines standing together at the start of theirs;
// a line longer than the reading buffer (8 KiB with its newline) is skipped
// whole.
uint32_t PlainSpan(const std::string& text) {
    unsigned long long first = 0, last = 0;
    bool found = false;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        if (nl - start >= 8192) continue;
        const std::string line(text.c_str() + start, std::min(nl - start, std::strlen(text.c_str() + start)));
        char* end = nullptr;
        const unsigned long long lo = std::strtoull(line.c_str(), &end, 16);
        if (*end != '-') continue;
        const unsigned long long hi = std::strtoull(end + 1, &end, 16);
        // Four fields (perms offset dev inode), then the path.
        std::size_t at = static_cast<std::size_t>(end - line.c_str());
        for (int field = 0; field < 4; ++field) {
            at = std::min(line.find_first_not_of(' ', at), line.size());
            at = std::min(line.find(' ', at), line.size());
        }
        at = std::min(line.find_first_not_of(' ', at), line.size());
        if (line.compare(at, std::string::npos, kTarget) == 0) {
            if (!found) first = lo;
            last = hi;
            found = true;
        } else if (found) {
            break;
        }
    }
    if (!found || last <= first) return 0;
    return static_cast<uint32_t>(std::min<unsigned long long>(last - first, std::numeric_limits<uint32_t>::max()));
}

void CheckMaps(const std::string& input) {
    // The first byte chooses how much one read gives at most.
    const std::size_t chunk = input.empty() || static_cast<unsigned char>(input[0]) >= 128
                                  ? std::numeric_limits<std::size_t>::max()
                                  : static_cast<unsigned char>(input[0]) + 1u;
    std::size_t at = 0;
    const uint32_t span = ExecutableSpanInMaps(
        [&](char* buf, size_t size) {
            const std::size_t n = std::min({size, chunk, input.size() - at});
            std::memcpy(buf, input.data() + at, n);
            at += n;
            return static_cast<ssize_t>(n);
        },
        kTarget);
    Check(span == PlainSpan(input));
}

void CheckStatus(const std::string& input) {
    const ProcessEntry::Status status = ParseProcessStatus(input.c_str());
    const std::string text(input.c_str());
    if (status.hasUid) Check(text.rfind("Uid:", 0) == 0 || text.find("\nUid:") != std::string::npos);
    if (status.hasResident) Check(text.rfind("VmRSS:", 0) == 0 || text.find("\nVmRSS:") != std::string::npos);

    std::string name;
    for (char c : text.substr(0, 64)) {
        if (c == '\n')
            name += "\\n";
        else if (c == '\\')
            name += "\\\\";
        else
            name += c;
    }
    const uint32_t uid = static_cast<uint32_t>(input.size() * 7919u);
    const uint64_t kib = input.size() * 1000003ull;
    const std::string built = "Name:\t" + name + "\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t0\t" +
                              std::to_string(uid) + "\t0\t0\nGid:\t0\t0\t0\t0\nVmRSS:\t" + std::to_string(kib) +
                              " kB\nThreads:\t1\n";
    const ProcessEntry::Status back = ParseProcessStatus(built.c_str());
    Check(back.hasUid && back.uid == uid && back.hasResident && back.residentKiB == kib);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckStatText(input);
    CheckNameReadBack(input);
    CheckMaps(input);
    CheckStatus(input);
    return 0;
}
