#include "app/TextLines.h"

#include <algorithm>
#include <cstring>

namespace {
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Offsets are kept in 32 bits.
constexpr std::size_t kLargestBound = 3u * 1024 * 1024 * 1024;
}  // namespace

TextLines::TextLines(std::size_t keptBytes) : keptBytes_(std::min(keptBytes, kLargestBound)) {}

std::string TextLines::CutLine(std::size_t keptBytes) {
    const std::size_t mb = 1024 * 1024;
    const std::string amount =
        keptBytes % mb == 0 ? std::to_string(keptBytes / mb) + " MB" : std::to_string(keptBytes) + " bytes";
    return "\n--- Output cut here: only the first " + amount + " received are kept.\n";
}

void TextLines::AppendReceived(const std::string& utf8) {
    if (cut_) return;
    if (utf8.size() <= keptBytes_ - received_) {
        received_ += utf8.size();
        Put(utf8.data(), utf8.size());
        return;
    }
    // Keep what fits, ending before a character that would not fit whole.
    std::size_t keep = keptBytes_ - received_;
    while (keep > 0 && IsContinuation(utf8[keep])) --keep;
    Put(utf8.data(), keep);
    Append(CutLine(keptBytes_));
    received_ = keptBytes_;
    cut_ = true;
}

void TextLines::Append(const std::string& utf8) { Put(utf8.data(), utf8.size()); }

void TextLines::Clear() {
    blocks_.clear();
    size_ = 0;
    rowStarts_.assign(1, 0);
    longestRow_ = 0;
    received_ = 0;
    cut_ = false;
}

void TextLines::Put(const char* bytes, std::size_t length) {
    const std::size_t base = size_;
    for (std::size_t done = 0; done < length;) {
        const std::size_t inBlock = size_ % kBlockBytes;
        if (size_ / kBlockBytes == blocks_.size()) blocks_.push_back(std::make_unique<char[]>(kBlockBytes));
        const std::size_t n = std::min(length - done, kBlockBytes - inBlock);
        std::memcpy(blocks_[size_ / kBlockBytes].get() + inBlock, bytes + done, n);
        size_ += n;
        done += n;
    }

    for (std::size_t at = base; at < size_;) {
        std::size_t open = rowStarts_.back();
        const void* feed = std::memchr(bytes + (at - base), '\n', size_ - at);
        const std::size_t contentEnd = feed ? base + static_cast<std::size_t>(static_cast<const char*>(feed) - bytes)
                                            : size_;
        // A long line becomes rows of at most kRowBytes, each starting at
        // a character's first byte.
        while (contentEnd - open > kRowBytes) {
            std::size_t cut = open + kRowBytes;
            while (cut > open + 1 && IsContinuation(ByteAt(cut))) --cut;
            NoteRowLength(open, cut);
            rowStarts_.push_back(static_cast<uint32_t>(cut));
            open = cut;
        }
        NoteRowLength(open, contentEnd);
        if (!feed) break;
        rowStarts_.push_back(static_cast<uint32_t>(contentEnd + 1));
        at = contentEnd + 1;
    }
}

void TextLines::NoteRowLength(std::size_t start, std::size_t end) { longestRow_ = std::max(longestRow_, end - start); }

char TextLines::ByteAt(std::size_t at) const { return blocks_[at / kBlockBytes][at % kBlockBytes]; }

std::string TextLines::Range(std::size_t from, std::size_t to) const {
    std::string text;
    if (to <= from) return text;
    text.reserve(to - from);
    while (from < to) {
        const std::size_t inBlock = from % kBlockBytes;
        const std::size_t n = std::min(to - from, kBlockBytes - inBlock);
        text.append(blocks_[from / kBlockBytes].get() + inBlock, n);
        from += n;
    }
    return text;
}

std::size_t TextLines::RowEnd(std::size_t row) const {
    return row + 1 < rowStarts_.size() ? rowStarts_[row + 1] : size_;
}

std::string TextLines::Row(std::size_t row) const {
    if (row >= rowStarts_.size()) return std::string();
    std::size_t end = RowEnd(row);
    const std::size_t start = rowStarts_[row];
    if (end > start && ByteAt(end - 1) == '\n') --end;
    if (end > start && ByteAt(end - 1) == '\r') --end;
    return Range(start, end);
}

std::string TextLines::Rows(std::size_t first, std::size_t last) const {
    if (rowStarts_.empty() || first > last || first >= rowStarts_.size()) return std::string();
    last = std::min(last, rowStarts_.size() - 1);
    return Range(rowStarts_[first], RowEnd(last));
}
