// Display filters: Permit and Forbid texts matched against the Source,
// Destination, Frame Type and Protocol columns of each decoded frame.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "capture/FrameRecord.h"

struct FilterEntry {
    char text[100];         // at most 99 characters, zero-terminated
    unsigned char permit;   // 1 Permit, 0 Forbid
};

// True when text occurs (exact, case-sensitive bytes) in the record's source,
// destination, frameType or protocol. The information text is not searched;
// an empty text matches every record.
bool FilterMatches(const FrameRecord& record, const char* text);

// The filters in the order they were added. Changes and the verdict take
// StoreLock; reads for display (Get, Count) are made on the GUI thread, the
// only thread that changes the store, and take none.
class FilterStore {
public:
    // Appends a filter holding the first 99 bytes of text (never cutting a
    // UTF-8 character in two). Returns its index, or -1 when StoreLock cannot
    // be taken (no entry is then added).
    int Add(const std::string& text, bool permit);
    // Removes entry i; later entries move down. False when i is out of range
    // or StoreLock cannot be taken.
    bool Remove(int index);
    FilterEntry Get(int index) const;
    int Count() const { return static_cast<int>(entries_.size()); }
    void Clear();

    // Rejects a frame exactly when some Forbid filter matches it and no
    // Permit filter does. Accepts every frame when StoreLock cannot be taken.
    bool Verdict(const FrameRecord& record) const;

private:
    struct Needle {
        std::size_t length;
        bool permit;
    };
    std::vector<FilterEntry> entries_;
    std::vector<Needle> needles_;
};

// The process-wide filter store of the Sniffer.
FilterStore& TheFilterStore();

// The verdict of the process-wide filters: true to list and store the frame.
bool FrameVerdict(const FrameRecord& record);
