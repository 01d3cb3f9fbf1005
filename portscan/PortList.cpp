#include "portscan/PortList.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>

namespace {

// The values already in the list, as disjoint closed intervals keyed by
// their low end. A new range adds only the parts not yet covered, so repeats
// are found in O(log k) per item instead of comparing every pair.
class CoveredSet {
public:
    CoveredSet() { intervals_[0] = 0; }  // 0 is never a port

    // Appends to `out`, in ascending order, the values of [lo, hi] not yet
    // covered, then covers [lo, hi]. Stops at `limit` list entries.
    void Add(int64_t lo, int64_t hi, std::vector<int>& out, std::size_t limit) {
        int64_t cur = lo;
        auto it = intervals_.upper_bound(cur);
        if (it != intervals_.begin()) {
            auto prev = std::prev(it);
            if (prev->second >= cur) cur = prev->second + 1;
        }
        while (cur <= hi && out.size() < limit) {
            it = intervals_.upper_bound(cur);
            int64_t gapEnd = (it == intervals_.end() || it->first > hi) ? hi : it->first - 1;
            for (int64_t v = cur; v <= gapEnd && out.size() < limit; ++v) out.push_back(static_cast<int>(v));
            if (it == intervals_.end() || it->first > hi) break;
            cur = it->second + 1;
        }
        Cover(lo, hi);
    }

private:
    void Cover(int64_t lo, int64_t hi) {
        // Merge with every interval that overlaps or touches [lo, hi].
        auto it = intervals_.upper_bound(lo);
        if (it != intervals_.begin()) {
            auto prev = std::prev(it);
            if (prev->second + 1 >= lo) it = prev;
        }
        while (it != intervals_.end() && it->first <= hi + 1) {
            lo = std::min(lo, it->first);
            hi = std::max(hi, it->second);
            it = intervals_.erase(it);
        }
        intervals_[lo] = hi;
    }

    std::map<int64_t, int64_t> intervals_;
};

}  // namespace

int ReadNumber(const char* p, const char* end) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t{INT_MAX} + 1) value = int64_t{INT_MAX} + 1;  // held, no overflow
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

namespace {

// The part of the text the list is read from: up to the buffer's last byte,
// never past a NUL (the field's text ends there), and without an item the
// buffer's end cuts.
std::pair<const char*, const char*> ReadableText(const std::string& text) {
    std::size_t length = std::min(text.size(), kPortTextBuffer - 1);
    if (const void* nul = std::memchr(text.data(), '\0', length))
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    const char* begin = text.data();
    const char* end = begin + length;
    if (text.size() > length && length == kPortTextBuffer - 1 && text[length] != ',') {
        // The buffer's end cuts an item: drop its part rather than read
        // a number the user did not write.
        while (end > begin && end[-1] != ',') --end;
    }
    return {begin, end};
}

bool IsPort(int value) { return value >= 1 && value <= 65535; }

bool IsBlank(const char* begin, const char* end) {
    return std::all_of(begin, end, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

std::string Trimmed(const char* begin, const char* end) {
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
    // A name, not a wall of text: long items are cut in the message.
    constexpr std::ptrdiff_t kShown = 40;
    return end - begin > kShown ? std::string(begin, begin + kShown) + "..." : std::string(begin, end);
}

}  // namespace

std::string PortListProblem(const std::string& text) {
    const auto [begin, end] = ReadableText(text);
    for (const char* item = begin; item < end;) {
        const char* itemEnd = std::find(item, end, ',');
        const char* dash = std::find(item, itemEnd, '-');
        if (!IsBlank(item, itemEnd)) {
            if (dash == itemEnd) {
                if (!IsPort(ReadNumber(item, itemEnd))) return "Not a port (1-65535): \"" + Trimmed(item, itemEnd) + "\"";
            } else {
                const int low = ReadNumber(item, dash), high = ReadNumber(dash + 1, itemEnd);
                const bool lowGiven = !IsBlank(item, dash), highGiven = !IsBlank(dash + 1, itemEnd);
                if (lowGiven && !IsPort(low)) return "Not a port (1-65535): \"" + Trimmed(item, dash) + "\"";
                if (highGiven && !IsPort(high)) return "Not a port (1-65535): \"" + Trimmed(dash + 1, itemEnd) + "\"";
                if (!lowGiven || !highGiven || low >= high)
                    return "Empty or reversed range: \"" + Trimmed(item, itemEnd) + "\"";
            }
        }
        if (itemEnd == end) break;
        item = itemEnd + 1;
    }
    return {};
}

std::vector<int> ParsePortList(const std::string& text) {
    std::vector<int> ports;
    const auto [begin, end] = ReadableText(text);
    CoveredSet covered;
    const char* item = begin;
    while (item < end && ports.size() < kMaxPortListLength) {
        const char* itemEnd = std::find(item, end, ',');
        const char* dash = std::find(item, itemEnd, '-');
        if (dash != itemEnd) {
            int low = ReadNumber(item, itemEnd);
            int high = ReadNumber(dash + 1, itemEnd);
            if (low < high) covered.Add(low, high, ports, kMaxPortListLength);
        } else {
            int n = ReadNumber(item, itemEnd);
            if (n > 0) covered.Add(n, n, ports, kMaxPortListLength);
        }
        if (itemEnd == end) break;
        item = itemEnd + 1;
    }
    return ports;
}
