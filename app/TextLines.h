// The text of an output view: UTF-8 bytes kept in blocks of fixed size (so
// memory follows the bytes, never needs one huge piece), cut into the rows
// the view shows. GUI-free.
//
// A row ends after each line feed; a line longer than kRowBytes is cut into
// rows of at most kRowBytes bytes, each cut at a character's first byte, so
// any amount of text is shown in rows a window can draw. Rows joined again
// give the text exactly. A row's content is its bytes without the line feed
// that ends it (and without a carriage return right before that feed).
//
// Received text is kept up to two bounds: `keptBytes` of text and
// `keptRows` rows (each row costs a few bytes of its own, so a flood of bare
// line feeds is bounded as well as a flood of bytes). Where a bound cuts,
// one line says so, and received text after it is not kept. The page's own
// lines are always kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class TextLines {
public:
    static constexpr std::size_t kRowBytes = 2048;
    static constexpr std::size_t kDefaultKeptBytes = 256u * 1024 * 1024;
    static constexpr std::size_t kDefaultKeptRows = 16u * 1024 * 1024;

    explicit TextLines(std::size_t keptBytes = kDefaultKeptBytes, std::size_t keptRows = kDefaultKeptRows);

    // Appends text that came from outside; past a bound it is dropped.
    void AppendReceived(const std::string& utf8);
    // Appends the page's own words.
    void Append(const std::string& utf8);
    void Clear();

    std::size_t Bytes() const { return size_; }
    // At least one row: an empty text is one empty row, as is the text
    // after a final line feed.
    std::size_t RowCount() const { return rowStarts_.size(); }
    // The row's content.
    std::string Row(std::size_t row) const;
    // Rows first..last as they were received, line feeds included.
    std::string Rows(std::size_t first, std::size_t last) const;
    std::string Text() const { return Range(0, size_); }
    // Bytes from..to of the text (to is taken at most to the end).
    std::string Range(std::size_t from, std::size_t to) const;
    char ByteAt(std::size_t at) const;

    // Where row `row` starts, where its content ends, where the next begins.
    std::size_t RowStart(std::size_t row) const { return rowStarts_[row]; }
    std::size_t RowContentEnd(std::size_t row) const;
    std::size_t RowEnd(std::size_t row) const;
    // The row holding byte `at` (a byte where a cut row goes on belongs to
    // the later row; the end of the text to the last row).
    std::size_t RowOf(std::size_t at) const;

    // The longest row in bytes, and in cells (see TextCells.h).
    std::size_t LongestRowBytes() const { return longestRow_; }
    std::size_t LongestRowCells() const { return longestCells_; }
    // A bound cut received text.
    bool WasCut() const { return cut_; }

    // The lines written where a bound cuts.
    static std::string CutLine(std::size_t keptBytes);
    static std::string RowCutLine(std::size_t keptRows);

private:
    static constexpr std::size_t kBlockBytes = 256 * 1024;

    // Takes bytes while the rows stay within maxRows; returns how many.
    std::size_t Put(const char* bytes, std::size_t length, std::size_t maxRows);
    void Store(const char* bytes, std::size_t length);

    std::size_t keptBytes_;
    std::size_t keptRows_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t size_ = 0;
    // A deque grows in small pieces: no copy of every row start at once.
    std::deque<uint32_t> rowStarts_{0};
    std::size_t openCells_ = 0;  // cells of the last row so far
    std::size_t longestRow_ = 0;
    std::size_t longestCells_ = 0;
    std::size_t received_ = 0;
    bool cut_ = false;
};
