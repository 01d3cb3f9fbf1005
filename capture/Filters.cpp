#include "capture/Filters.h"

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The four searched texts, each followed by a zero byte, in a zero-padded
// buffer. A filter text holds no zero byte, so a match never runs from one
// column into the next.
struct Haystack {
    static constexpr std::size_t kTexts = sizeof(FrameRecord::frameType) + sizeof(FrameRecord::source) +
                                          sizeof(FrameRecord::destination) + sizeof(FrameRecord::protocol);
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

FilterStore::Matcher FilterStore::Matcher::Build(const std::vector<FilterEntry>& entries) {
    Matcher m;
    // Byte classes: 0 for every byte no filter text holds (the zero byte
    // among them, so a column's end always leads back to the root), one class
    // for each byte some text holds.
    std::size_t totalLength = 0;
    std::uint32_t classes = 1;
    for (const FilterEntry& e : entries) {
        const std::size_t n = strnlen(e.text, sizeof e.text);
        (e.permit ? m.anyPermit : m.anyForbid) = true;
        if (n == 0) (e.permit ? m.emptyPermit : m.emptyForbid) = true;
        totalLength += n;
        for (std::size_t k = 0; k < n; ++k) {
            unsigned char& c = m.byteClass[static_cast<unsigned char>(e.text[k])];
            if (c == 0) c = static_cast<unsigned char>(classes++);
        }
    }
    const std::size_t maxStates = totalLength + 1;
    if (maxStates * classes > kMaxEntries) return m;  // search one by one

    // The trie: goTo[state * classes + class] is the child state, or -1.
    std::vector<std::int32_t> goTo(classes, -1);
    std::vector<std::uint32_t> out(1, 0);
    for (const FilterEntry& e : entries) {
        const std::size_t n = strnlen(e.text, sizeof e.text);
        if (n == 0) continue;
        std::int32_t s = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t slot = static_cast<std::size_t>(s) * classes +
                                     m.byteClass[static_cast<unsigned char>(e.text[k])];
            if (goTo[slot] < 0) {
                goTo[slot] = static_cast<std::int32_t>(out.size());
                out.push_back(0);
                goTo.resize(goTo.size() + classes, -1);
            }
            s = goTo[slot];
        }
        out[static_cast<std::size_t>(s)] |= e.permit ? kPermit : kForbid;
    }

    // Breadth first: each state's failure state is shallower, so its row is
    // already complete when the state's own missing transitions copy it.
    const std::size_t states = out.size();
    std::vector<std::int32_t> fail(states, 0);
    std::vector<std::int32_t> queue;
    queue.reserve(states);
    for (std::uint32_t c = 0; c < classes; ++c) {
        std::int32_t& t = goTo[c];
        if (t < 0) {
            t = 0;
        } else {
            fail[static_cast<std::size_t>(t)] = 0;
            queue.push_back(t);
        }
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t u = static_cast<std::size_t>(queue[head]);
        const std::size_t f = static_cast<std::size_t>(fail[u]);
        for (std::uint32_t c = 0; c < classes; ++c) {
            std::int32_t& t = goTo[u * classes + c];
            const std::int32_t viaFail = goTo[f * classes + c];
            if (t < 0) {
                t = viaFail;
            } else {
                const std::size_t v = static_cast<std::size_t>(t);
                fail[v] = viaFail;
                out[v] |= out[static_cast<std::size_t>(viaFail)];
                queue.push_back(t);
            }
        }
    }

    m.next.resize(states * classes);
    for (std::size_t i = 0; i < m.next.size(); ++i) {
        const std::size_t t = static_cast<std::size_t>(goTo[i]);
        m.next[i] = static_cast<std::uint32_t>(t * classes) << 2 | out[t];
    }
    m.usable = true;
    return m;
}

bool FilterStore::Install(std::vector<FilterEntry> entries) {
    std::vector<Needle> needles;
    needles.reserve(entries.size());
    for (const FilterEntry& e : entries) needles.push_back({strnlen(e.text, sizeof e.text), e.permit != 0});
    Matcher matcher = Matcher::Build(entries);
    StoreLockHold hold(lock_);
    if (!hold.Held()) return false;
    entries_.swap(entries);
    needles_.swap(needles);
    std::swap(matcher_, matcher);
    return true;  // the old structures are freed once the lock is released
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
    std::vector<FilterEntry> entries = entries_;
    entries.push_back(entry);
    if (!Install(std::move(entries))) return -1;
    return Count() - 1;
}

bool FilterStore::Remove(int index) {
    if (index < 0 || index >= Count()) return false;
    std::vector<FilterEntry> entries = entries_;
    entries.erase(entries.begin() + index);
    return Install(std::move(entries));
}

FilterEntry FilterStore::Get(int index) const {
    if (index < 0 || index >= Count()) return FilterEntry{};
    return entries_[static_cast<std::size_t>(index)];
}

void FilterStore::Clear() { Install({}); }

bool FilterStore::Verdict(const FrameRecord& record) const {
    StoreLockHold hold(lock_);
    if (!hold.Held() || entries_.empty()) return true;
    const Matcher& m = matcher_;
    if (m.emptyPermit || !m.anyForbid) return true;
    if (m.emptyForbid && !m.anyPermit) return false;

    if (m.usable) {
        // One pass over the four columns, two of the same size at a time in
        // step (the two walks through the table do not wait for each
        // other). Without Permit filters the first Forbid match decides;
        // otherwise only a Permit match ends the pass. Each column starts
        // from the root, so no match spans two.
        std::uint32_t found = m.emptyForbid ? Matcher::kForbid : 0;
        const std::uint32_t decisive = m.anyPermit ? Matcher::kPermit : Matcher::kForbid;
        const std::uint32_t* next = m.next.data();
        const unsigned char* byteClass = m.byteClass;
        // Once a column's text has ended it is fed zero bytes (its own bytes
        // past the end are never used), which lead back to the root.
        const auto scanPair = [&](const char* a, const char* b, std::size_t size) {
            std::uint32_t sa = 0, sb = 0;
            unsigned keepA = 0xFF, keepB = 0xFF;
            for (std::size_t k = 0; k + 1 < size; ++k) {
                const unsigned ca = static_cast<unsigned char>(a[k]) & keepA;
                const unsigned cb = static_cast<unsigned char>(b[k]) & keepB;
                if ((ca | cb) == 0) break;
                keepA = ca ? keepA : 0;
                keepB = cb ? keepB : 0;
                const std::uint32_t va = next[sa + byteClass[ca]];
                const std::uint32_t vb = next[sb + byteClass[cb]];
                sa = va >> 2;
                sb = vb >> 2;
                found |= (va | vb) & 3;
                if (found & decisive) return true;
            }
            return false;
        };
        static_assert(sizeof record.source == sizeof record.destination, "columns paired by size");
        static_assert(sizeof record.frameType == sizeof record.protocol, "columns paired by size");
        if (!scanPair(record.source, record.destination, sizeof record.source))
            scanPair(record.frameType, record.protocol, sizeof record.frameType);
        return !(found & Matcher::kForbid) || (found & Matcher::kPermit);
    }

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
