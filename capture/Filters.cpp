#include "capture/Filters.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The four searched texts, each followed by a zero byte, in a zero-padded
// buffer. A filter text holds no zero byte, so a match never runs from one
// column into the next.
struct Haystack {
    static constexpr std::size_t kTexts = 20 + 30 + 30 + 20;
    // Room for the widest block read past the last text (see Contains).
    alignas(16) char buf[kTexts + 16];
    std::size_t length = 0;

    explicit Haystack(const FrameRecord& r) {
        std::memset(buf, 0, sizeof buf);
        Add(r.source, sizeof r.source);
        Add(r.destination, sizeof r.destination);
        Add(r.frameType, sizeof r.frameType);
        Add(r.protocol, sizeof r.protocol);
    }
    void Add(const char* field, std::size_t size) {
        std::size_t n = strnlen(field, size - 1);
        std::memcpy(buf + length, field, n);
        length += n + 1;
    }

    bool Contains(const char* text, std::size_t n) const {
        if (n == 0) return true;
        if (n > length) return false;
#ifdef __SSE2__
        // Candidates are positions whose first and last bytes both match;
        // sixteen positions are tested at once. Position i reads up to
        // i + n - 1 + 15 < length + 15, inside the buffer.
        const __m128i first = _mm_set1_epi8(text[0]);
        const __m128i last = _mm_set1_epi8(text[n - 1]);
        for (std::size_t i = 0; i + n <= length; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i + n - 1));
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask) {
                const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctz(mask));
                if (pos + n > length) break;
                std::size_t k = 1;
                while (k + 1 < n && buf[pos + k] == text[k]) ++k;
                if (k + 1 >= n) return true;
                mask &= mask - 1;
            }
        }
        return false;
#else
        return memmem(buf, length, text, n) != nullptr;
#endif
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
