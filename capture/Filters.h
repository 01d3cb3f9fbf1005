// Display filters: Permit and Forbid texts matched against the Source,
// Destination, Frame Type and Protocol columns of each decoded frame.
#pragma once

#include <cstddef>
#include <cstdint>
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
// the store lock; reads for display (Get, Count) are made on the GUI thread,
// the only thread that changes the store, and take none.
class FilterStore {
public:
    explicit FilterStore(StoreLock& lock) : lock_(lock) {}

    // Appends a filter holding the first 99 bytes of text (never cutting a
    // UTF-8 character in two). Returns its index, or -1 when the lock cannot
    // be taken (no entry is then added).
    int Add(const std::string& text, bool permit);
    // Removes entry i; later entries move down. False when i is out of range
    // or the lock cannot be taken.
    bool Remove(int index);
    FilterEntry Get(int index) const;
    int Count() const { return static_cast<int>(entries_.size()); }
    void Clear();

    // Rejects a frame exactly when some Forbid filter matches it and no
    // Permit filter does. Accepts every frame when the lock cannot be taken.
    bool Verdict(const FrameRecord& record) const;

private:
    // All filters as one automaton over bytes (Aho-Corasick, with a dense
    // transition table over the byte classes the filter texts use), rebuilt
    // on every change. Each transition holds the target state's offset in the
    // table shifted left by two, and in its low bits which kinds of filter
    // end at that state (kForbid, kPermit), suffixes included.
    struct Matcher {
        static constexpr std::uint32_t kForbid = 1, kPermit = 2;
        // Table entries above which the filters are searched one by one
        // instead (at most 4 MiB of table).
        static constexpr std::size_t kMaxEntries = std::size_t{1} << 20;

        bool usable = false;          // false: search filter by filter
        bool anyForbid = false;       // some Forbid filter (empty or not)
        bool anyPermit = false;       // some Permit filter (empty or not)
        bool emptyForbid = false;     // a Forbid filter with empty text
        bool emptyPermit = false;     // a Permit filter with empty text
        unsigned char byteClass[256] = {};
        std::vector<std::uint32_t> next;

        static Matcher Build(const std::vector<FilterEntry>& entries);
    };

    struct Needle {
        std::size_t length;
        bool permit;
    };
    // Makes entries the store's filters, building the lookup structures
    // before taking the lock. False (and no change) when it cannot be taken.
    bool Install(std::vector<FilterEntry> entries);

    StoreLock& lock_;
    std::vector<FilterEntry> entries_;
    std::vector<Needle> needles_;
    Matcher matcher_;
};
