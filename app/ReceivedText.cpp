#include "app/ReceivedText.h"

#include <algorithm>

namespace {

// The bytes a sequence led by `lead` takes, and the range its second byte
// must lie in (the later ones are always 0x80-0xBF); 0 when `lead` leads
// no well-formed sequence.
struct Lead {
    int length;
    unsigned char low, high;
};

Lead LeadOf(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};  // no overlong forms
    if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

void AppendLatin1(std::string& out, unsigned char c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// How many of the bytes at p (n of them, n >= 1) form a well-formed
// sequence from p[0]: its length when all are there; -k when the n bytes
// are the first k of one and the rest is still to come; 0 when p[0] is no
// part of one.
int SequenceAt(const unsigned char* p, std::size_t n) {
    const Lead lead = LeadOf(p[0]);
    if (lead.length == 0) return 0;
    for (int k = 1; k < lead.length; ++k) {
        if (static_cast<std::size_t>(k) >= n) return -k;
        const unsigned char low = k == 1 ? lead.low : 0x80, high = k == 1 ? lead.high : 0xBF;
        if (p[k] < low || p[k] > high) return 0;
    }
    return lead.length;
}

// Decodes bytes into out. With `holdTail`, a sequence still missing bytes
// at the end is not decoded: its start is returned. Otherwise everything
// is decoded and the length is returned.
std::size_t Decode(const unsigned char* bytes, std::size_t length, bool holdTail, bool showNul, std::string& out) {
    std::size_t i = 0;
    while (i < length) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            if (c == 0 && showNul)
                out += "\xE2\x90\x80";  // U+2400
            else
                out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const int sequence = SequenceAt(bytes + i, length - i);
        if (sequence > 0) {
            out.append(reinterpret_cast<const char*>(bytes + i), static_cast<std::size_t>(sequence));
            i += static_cast<std::size_t>(sequence);
        } else if (sequence < 0 && holdTail) {
            return i;
        } else {
            AppendLatin1(out, c);
            ++i;
        }
    }
    return i;
}

}  // namespace

std::string DecodeReceivedBytes(const char* bytes, std::size_t length) {
    std::string out;
    out.reserve(length);
    Decode(reinterpret_cast<const unsigned char*>(bytes), length, false, false, out);
    return out;
}

std::string ReceivedText::Take(const char* bytes, std::size_t length) {
    std::string out;
    out.reserve(length + heldLength_ + 8);
    // The held bytes complete (or fail) with the first few new ones; after
    // that the new bytes are decoded where they lie.
    std::size_t used = 0;
    while (heldLength_ > 0) {
        unsigned char joined[4];
        std::size_t n = 0;
        for (; n < heldLength_; ++n) joined[n] = static_cast<unsigned char>(held_[n]);
        const std::size_t fromNew = std::min<std::size_t>(4 - n, length - used);
        for (std::size_t k = 0; k < fromNew; ++k) joined[n + k] = static_cast<unsigned char>(bytes[used + k]);
        const int sequence = SequenceAt(joined, n + fromNew);
        if (sequence < 0) {  // still unfinished: hold all of it
            for (std::size_t k = 0; k < fromNew; ++k) held_[heldLength_++] = bytes[used + k];
            return out;
        }
        if (sequence > 0) {
            out.append(reinterpret_cast<const char*>(joined), static_cast<std::size_t>(sequence));
            used += static_cast<std::size_t>(sequence) - heldLength_;
            heldLength_ = 0;
            break;
        }
        // The first held byte begins nothing: Latin-1, and the rest of the
        // held bytes are looked at again.
        AppendLatin1(out, static_cast<unsigned char>(held_[0]));
        for (std::size_t k = 1; k < heldLength_; ++k) held_[k - 1] = held_[k];
        --heldLength_;
    }
    const auto* rest = reinterpret_cast<const unsigned char*>(bytes + used);
    const std::size_t decoded = Decode(rest, length - used, true, true, out);
    for (std::size_t k = decoded; k < length - used; ++k) held_[heldLength_++] = static_cast<char>(rest[k]);
    return out;
}

std::string ReceivedText::Flush() {
    std::string out;
    for (std::size_t k = 0; k < heldLength_; ++k) AppendLatin1(out, static_cast<unsigned char>(held_[k]));
    heldLength_ = 0;
    return out;
}
