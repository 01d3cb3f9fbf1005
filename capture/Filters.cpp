#include "capture/Filters.h"

#include <cstring>

namespace {

// The four searched texts, each followed by a zero byte. A filter text
// holds no zero byte, so a match never runs from one column into the next.
struct Haystack {
    char buf[20 + 30 + 30 + 20];
    std::size_t length = 0;

    explicit Haystack(const FrameRecord& r) {
        Add(r.source, sizeof r.source);
        Add(r.destination, sizeof r.destination);
        Add(r.frameType, sizeof r.frameType);
        Add(r.protocol, sizeof r.protocol);
    }
    void Add(const char* field, std::size_t size) {
        std::size_t n = strnlen(field, size - 1);
        std::memcpy(buf + length, field, n);
        length += n;
        buf[length++] = '\0';
    }
    bool Contains(const char* text, std::size_t n) const {
        return n == 0 || memmem(buf, length, text, n) != nullptr;
    }
};

}  // namespace

bool FilterMatches(const FrameRecord& record, const char* text) {
    return Haystack(record).Contains(text, std::strlen(text));
}

int FilterStore::Add(const std::string& text, bool permit) {
    FilterEntry entry{};
    std::size_t n = std::min(text.size(), sizeof entry.text - 1);
    // Stop at a zero byte, and do not end inside a UTF-8 sequence.
    n = strnlen(text.c_str(), n);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(entry.text, text.data(), n);
    entry.permit = permit ? 1 : 0;
    StoreLockHold hold;
    if (!hold.Held()) return -1;
    entries_.push_back(entry);
    needles_.push_back({n, permit});
    return Count() - 1;
}

bool FilterStore::Remove(int index) {
    if (index < 0 || index >= Count()) return false;
    StoreLockHold hold;
    if (!hold.Held()) return false;
    entries_.erase(entries_.begin() + index);
    needles_.erase(needles_.begin() + index);
    return true;
}

FilterEntry FilterStore::Get(int index) const {
    if (index < 0 || index >= Count()) return FilterEntry{};
    return entries_[static_cast<std::size_t>(index)];
}

void FilterStore::Clear() {
    StoreLockHold hold;
    if (!hold.Held()) return;
    entries_.clear();
    needles_.clear();
}

bool FilterStore::Verdict(const FrameRecord& record) const {
    StoreLockHold hold;
    if (!hold.Held() || entries_.empty()) return true;
    Haystack hay(record);
    // Forbid pass, then Permit pass; each stops at its first match.
    bool accept = true;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!needles_[i].permit && hay.Contains(entries_[i].text, needles_[i].length)) {
            accept = false;
            break;
        }
    }
    if (accept) return true;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (needles_[i].permit && hay.Contains(entries_[i].text, needles_[i].length)) return true;
    return false;
}

FilterStore& TheFilterStore() {
    // Never destroyed: a capture thread may still judge a frame while the
    // process ends.
    static auto* store = new FilterStore;
    return *store;
}

bool FrameVerdict(const FrameRecord& record) { return TheFilterStore().Verdict(record); }
