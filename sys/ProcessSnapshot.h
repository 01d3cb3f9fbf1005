// The running processes as /proc shows them, and ending one of them without
// hitting a newer process that took over its pid.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

struct ProcessEntry {
    uint32_t pid = 0;
    // The process's name as the kernel keeps it (/proc/PID/stat, at most 15
    // bytes), which is also what `ps -o comm` shows.
    std::string name;
    // readlink of /proc/PID/exe; empty for kernel threads and where the
    // link cannot be read (another user's process for an ordinary user).
    // When the file was deleted or replaced after the process started, the
    // kernel's " (deleted)" mark is taken off and exeDeleted is set.
    std::string exePath;
    bool exeDeleted = false;
    // Bytes from the start of the first to the end of the last mapping of
    // the executable file; 0 when unknown.
    uint32_t imageSize = 0;
    // Start time in clock ticks since boot (field 22 of /proc/PID/stat):
    // with the pid it names one process for the life of the system.
    uint64_t startTime = 0;
    // What /proc/PID/status says now (read at every listing, never taken
    // from an earlier one): the effective user, as ps shows it, and the
    // resident memory.
    struct Status {
        bool hasUid = false;
        uint32_t uid = 0;
        // False for a process without memory of its own (a kernel thread).
        bool hasResident = false;
        uint64_t residentKiB = 0;
    } status;
};

// Every process in /proc, in the order /proc lists them (ascending pid).
// Processes that end while they are read are left out. An unreadable /proc
// gives an empty list. Without image sizes (they cost a read of each
// process's memory map) imageSize stays 0. A process found in `known` (an
// earlier listing by pid) with the same start time and name is the same
// process running the same program: its path and size are taken from
// there instead of being read again.
using KnownProcesses = std::unordered_map<uint32_t, ProcessEntry>;
std::vector<ProcessEntry> ListProcesses(bool withImageSizes = true, const KnownProcesses* known = nullptr);

// Path and image size of one process's executable, as in ProcessEntry;
// false when the executable cannot be read (either output may be null).
bool ReadMainImage(uint32_t pid, std::string* path, uint32_t* imageSize, bool* deleted = nullptr);

// Name and start time (field 22) from the text of /proc/PID/stat, "pid
// (name) S ...", NUL-terminated. The process chooses its name and may put
// spaces, parentheses and newlines in it, so the name runs from the first
// '(' to the last ')'. False without a name, or, when startTime is wanted,
// without a number in field 22.
bool ParseProcessStat(const char* text, std::string* name, uint64_t* startTime);

// The effective user id (the second number of the "Uid:" line) and the
// resident memory in KiB (the "VmRSS:" line) from the text of
// /proc/PID/status, NUL-terminated. Only whole lines count, and only the
// first of each name; a line that is not well-formed leaves its part
// unknown. The kernel writes the process's chosen name escaped, so no name
// can start a line of its own.
ProcessEntry::Status ParseProcessStatus(const char* text);

// Bytes from the start of the first to the end of the last mapping of the
// file `target` (a path as readlink gives it; maps writes its newlines as
// "\012") in the text of /proc/PID/maps, taken through `read` (which
// works as read(2) on the file: fills at most size bytes, returns 0 at its
// end); 0 when the file has no mapping there. Lines are read from a buffer
// of 8 KiB: a longer line (a path of escaped newlines can be) is skipped
// whole, so no part of a path reads as a line of its own.
uint32_t ExecutableSpanInMaps(const std::function<ssize_t(char* buf, size_t size)>& read, const std::string& target);

// The login name of user id uid, or the number as text when it has none.
// Asks the system's user database (which may be a network service): never
// on the GUI thread.
std::string UserName(uint32_t uid);

// Field 22 of /proc/PID/stat; false when the process does not exist.
bool ReadProcessStartTime(uint32_t pid, uint64_t* startTime);

enum class SignalOutcome {
    Sent,          // SIGKILL was delivered to the process of the snapshot
    NotPermitted,  // the kernel refused (another user's process, no CAP_KILL)
    Gone,          // the process has ended, or its pid now names another one
    Failed,        // any other failure (pidfd unsupported, pid 0, ...)
};

// Sends SIGKILL to pid only while it is still the process that started at
// startTime: the process is pinned with pidfd_open, its start time checked,
// and the signal sent through the pidfd.
SignalOutcome KillIfStillRunning(uint32_t pid, uint64_t startTime);
