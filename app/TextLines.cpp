#include "app/TextLines.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "app/TextCells.h"

namespace {
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Offsets are kept in 32 bits.
constexpr std::size_t kLargestBound = 3u * 1024 * 1024 * 1024;
}  // namespace

TextLines::TextLines(std::size_t keptBytes, std::size_t keptRows)
    : keptBytes_(std::min(keptBytes, kLargestBound)), keptRows_(std::max<std::size_t>(keptRows, 1)) {}

std::string TextLines::CutLine(std::size_t keptBytes) {
    const std::size_t mb = 1024 * 1024;
    const std::string amount =
        keptBytes % mb == 0 ? std::to_string(keptBytes / mb) + " MB" : std::to_string(keptBytes) + " bytes";
    return "\n--- Output cut here: only the first " + amount + " received are kept.\n";
}

std::string TextLines::RowCutLine(std::size_t keptRows) {
    return "\n--- Output cut here: only the first " + std::to_string(keptRows) + " lines are kept.\n";
}

void TextLines::AppendReceived(const std::string& utf8) {
    if (cut_) return;
    std::size_t keep = utf8.size();
    const bool bytesCut = keep > keptBytes_ - received_;
    if (bytesCut) {
        // Keep what fits, ending before a character that would not fit whole.
        keep = keptBytes_ - received_;
        while (keep > 0 && IsContinuation(utf8[keep])) --keep;
    }
    const std::size_t put = Put(utf8.data(), keep, keptRows_);
    received_ += put;
    if (put < keep) {
        Append(RowCutLine(keptRows_));
        cut_ = true;
    } else if (bytesCut) {
        Append(CutLine(keptBytes_));
        received_ = keptBytes_;
        cut_ = true;
    }
}

void TextLines::Append(const std::string& utf8) {
    Put(utf8.data(), utf8.size(), std::numeric_limits<std::size_t>::max());
}

void TextLines::Clear() {
    blocks_.clear();
    size_ = 0;
    rowStarts_.clear();
    rowStarts_.push_back(0);
    openCells_ = 0;
    longestRow_ = 0;
    longestCells_ = 0;
    received_ = 0;
    cut_ = false;
}

std::size_t TextLines::Put(const char* bytes, std::size_t length, std::size_t maxRows) {
    const std::size_t base = size_;
    std::size_t open = rowStarts_.back();
    std::size_t i = 0;
    // Rows and their cells, character by character; stops where a new row
    // would pass maxRows.
    while (i < length) {
        if (bytes[i] == '\n') {
            if (rowStarts_.size() >= maxRows) break;
            longestRow_ = std::max(longestRow_, base + i - open);
            longestCells_ = std::max(longestCells_, openCells_);
            open = base + i + 1;
            rowStarts_.push_back(static_cast<uint32_t>(open));
            openCells_ = 0;
            ++i;
            continue;
        }
        // A run of plain ASCII, one cell a byte, as far as the row takes it.
        const std::size_t room = TextLines::kRowBytes - (base + i - open);
        std::size_t j = i;
        for (const std::size_t stop = std::min(length, i + room); j < stop; ++j) {
            const unsigned char c = static_cast<unsigned char>(bytes[j]);
            if (c == '\n' || c == '\t' || c >= 0x80) break;
        }
        if (j > i) {
            openCells_ += j - i;
            i = j;
            continue;
        }
        std::size_t n = 1;
        const char32_t code = textcells::DecodeAt(bytes, length, i, &n);
        // A long line goes on in a new row, at this character.
        if (base + i + n - open > TextLines::kRowBytes && base + i > open) {
            if (rowStarts_.size() >= maxRows) break;
            longestRow_ = std::max(longestRow_, base + i - open);
            longestCells_ = std::max(longestCells_, openCells_);
            open = base + i;
            rowStarts_.push_back(static_cast<uint32_t>(open));
            openCells_ = 0;
        }
        if (code == '\t')
            openCells_ += textcells::kTabStop - openCells_ % textcells::kTabStop;
        else
            openCells_ += static_cast<std::size_t>(textcells::CellWidth(code));
        i += n;
    }
    Store(bytes, i);
    longestRow_ = std::max(longestRow_, size_ - open);
    longestCells_ = std::max(longestCells_, openCells_);
    return i;
}

void TextLines::Store(const char* bytes, std::size_t length) {
    for (std::size_t done = 0; done < length;) {
        const std::size_t inBlock = size_ % kBlockBytes;
        // Left uninitialised: every byte is written before it is read.
        if (size_ / kBlockBytes == blocks_.size()) blocks_.emplace_back(new char[kBlockBytes]);
        const std::size_t n = std::min(length - done, kBlockBytes - inBlock);
        std::memcpy(blocks_[size_ / kBlockBytes].get() + inBlock, bytes + done, n);
        size_ += n;
        done += n;
    }
}

char TextLines::ByteAt(std::size_t at) const { return blocks_[at / kBlockBytes][at % kBlockBytes]; }

std::string TextLines::Range(std::size_t from, std::size_t to) const {
    std::string text;
    to = std::min(to, size_);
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

std::size_t TextLines::RowContentEnd(std::size_t row) const {
    const std::size_t start = rowStarts_[row];
    std::size_t end = RowEnd(row);
    if (end > start && ByteAt(end - 1) == '\n') {
        --end;
        if (end > start && ByteAt(end - 1) == '\r') --end;
    }
    return end;
}

std::size_t TextLines::RowOf(std::size_t at) const {
    const auto after = std::upper_bound(rowStarts_.begin(), rowStarts_.end(), at);
    return static_cast<std::size_t>(after - rowStarts_.begin()) - 1;
}

std::string TextLines::Row(std::size_t row) const {
    if (row >= rowStarts_.size()) return std::string();
    return Range(rowStarts_[row], RowContentEnd(row));
}

std::string TextLines::Rows(std::size_t first, std::size_t last) const {
    if (rowStarts_.empty() || first > last || first >= rowStarts_.size()) return std::string();
    last = std::min(last, rowStarts_.size() - 1);
    return Range(rowStarts_[first], RowEnd(last));
}
