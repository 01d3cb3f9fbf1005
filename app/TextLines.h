// The text of an output view: UTF-8 bytes kept in blocks of fixed size (so
// memory follows the bytes, never the count of lines, and never needs one
// huge piece), cut into the rows the view shows. GUI-free.
//
// A row ends after each line feed; a line longer than kRowBytes is cut into
// rows of at most kRowBytes bytes, each cut at a character's first byte, so
// any amount of text is shown in rows a window can draw. Rows joined again
// give the text exactly.
//
// Received text is kept up to a bound (`keptBytes`); where the bound cuts,
// one line says so, and received text after it is not kept. The page's own
// lines are always kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TextLines {
public:
    static constexpr std::size_t kRowBytes = 2048;
    static constexpr std::size_t kDefaultKeptBytes = 256u * 1024 * 1024;

    explicit TextLines(std::size_t keptBytes = kDefaultKeptBytes);

    // Appends text that came from outside; past the bound it is dropped.
    void AppendReceived(const std::string& utf8);
    // Appends the page's own words.
    void Append(const std::string& utf8);
    void Clear();

    std::size_t Bytes() const { return size_; }
    // At least one row: an empty text is one empty row, as is the text
    // after a final line feed.
    std::size_t RowCount() const { return rowStarts_.size(); }
    // The row's text without its line feed (and without a carriage return
    // before it).
    std::string Row(std::size_t row) const;
    // Rows first..last as they were received, line feeds included.
    std::string Rows(std::size_t first, std::size_t last) const;
    std::string Text() const { return Range(0, size_); }
    // The longest row in bytes (for the view's width).
    std::size_t LongestRowBytes() const { return longestRow_; }
    // The bound cut received text.
    bool WasCut() const { return cut_; }

    // The line written where the bound cuts.
    static std::string CutLine(std::size_t keptBytes);

private:
    static constexpr std::size_t kBlockBytes = 256 * 1024;

    void Put(const char* bytes, std::size_t length);
    char ByteAt(std::size_t at) const;
    std::string Range(std::size_t from, std::size_t to) const;
    std::size_t RowEnd(std::size_t row) const;
    void NoteRowLength(std::size_t start, std::size_t end);

    std::size_t keptBytes_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t size_ = 0;
    std::vector<uint32_t> rowStarts_{0};
    std::size_t longestRow_ = 0;
    std::size_t received_ = 0;
    bool cut_ = false;
};
