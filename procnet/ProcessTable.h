// A snapshot of the running processes, shared by the Process List and the
// Active Ports pages, and the request to end one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sys/ProcessSnapshot.h"

struct ProcessRecord {
    uint32_t pid = 0;
    // Full path of the executable; empty when it cannot be read. An
    // executable deleted or replaced since the process started carries
    // kDeletedSuffix.
    std::string path;
    // The process's name as the kernel gives it.
    std::string exeName;
    // Bytes of the executable's image in memory; 0 when unknown.
    uint32_t imageSize = 0;
    // With the pid, names this very process (see KillProcess).
    uint64_t startTime = 0;
    // The user the process runs as (its effective user, as ps shows it):
    // a login name, or the user id where there is none; empty when unknown.
    std::string user = {};
    // Resident memory in KiB, now; unknown for a process without memory
    // of its own (a kernel thread).
    bool hasResident = false;
    uint64_t residentKiB = 0;
};

// Appended to the path of an executable file that was deleted or replaced
// (for example by an upgrade) after the process started.
extern const char kDeletedSuffix[];

class ProcessTable {
public:
    ProcessTable() = default;
    // A table of the given processes, as a refresh would leave it.
    explicit ProcessTable(std::vector<ProcessRecord> records);
    virtual ~ProcessTable() = default;

    // Replaces the records with a new snapshot of all processes (ascending
    // pid, pid 0 never). A snapshot that cannot be taken leaves it empty.
    void Refresh();
    // The same with every imageSize 0, for callers that show no sizes.
    void RefreshWithoutImageSizes();
    // A new snapshot that takes the paths and sizes of processes still
    // running the same program from `earlier` instead of reading them
    // again. `earlier` is only read: it may be shared with other threads.
    void RefreshAfter(const ProcessTable& earlier, bool withImageSizes);

    const std::vector<ProcessRecord>& Records() const { return records_; }
    // The record of pid, or null.
    const ProcessRecord* Find(uint32_t pid) const;

private:
    void Fill(bool withImageSizes, const ProcessTable& earlier);

    std::vector<ProcessRecord> records_;
    // The processes of the last refresh: a process still running the same
    // program keeps its path and size without their being read again.
    KnownProcesses known_;
    bool knownHaveSizes_ = false;
    // /proc lists pids in ascending order; Find relies on it when it holds.
    bool sorted_ = true;
};

// Path and image size of a process's executable (either output may be
// null); false when they cannot be read.
bool GetMainModuleInfo(uint32_t pid, std::string* path, uint32_t* imageSize);

// Ends the process pid with SIGKILL, but only while pid still names the
// process that started at startTime (the one a snapshot listed): a pid
// reused by a newer process is left alone. Sent means the signal went out.
SignalOutcome KillProcess(uint32_t pid, uint64_t startTime);
