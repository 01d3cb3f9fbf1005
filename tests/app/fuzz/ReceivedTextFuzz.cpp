// libFuzzer target: received bytes decoded for showing, whole and in reads.
//
// Input: byte 0 = the read sizes (each read takes 1 + the next of its bits
// taken three at a time); the rest is the stream. The text is always
// well-formed UTF-8 (glibc's iconv judges), no byte is lost, and the reads
// give exactly the whole decoding. The reads appended to an output view's
// text (TextLines) give the same text back, in rows of at most kRowBytes
// that each begin with a character's first byte; with a bound, the text
// kept is the start of the stream and the cut line, and with a bound on
// rows, the rows stay within it. Each row's cells cover its bytes in order,
// and a hit anywhere on it lands on a character's first byte.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ReceivedText.h"
#include "app/TextCells.h"
#include "app/TextLines.h"

namespace {
bool WellFormed(const std::string& text) {
    static iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> out(text.size() * 4 + 4);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size(), outLeft = out.size();
    char* o = out.data();
    return iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned sizes = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    std::string whole = DecodeReceivedBytes(bytes, length);
    if (whole.size() < length || !WellFormed(whole)) __builtin_trap();

    // The same stream in reads, with zero bytes shown as U+2400.
    std::string expected;
    for (char c : whole) {
        if (c == '\0')
            expected += "\xE2\x90\x80";
        else
            expected.push_back(c);
    }
    ReceivedText received;
    std::string shown;
    TextLines lines;
    const std::size_t bound = length / 2;
    TextLines bounded(bound);
    const std::size_t rowBound = 1 + length / 64;
    TextLines fewRows(TextLines::kDefaultKeptBytes, rowBound);
    unsigned shift = 0;
    for (size_t at = 0; at < length;) {
        size_t n = 1 + ((sizes >> (shift % 8)) & 7);
        shift += 3;
        if (n > length - at) n = length - at;
        const std::string text = received.Take(bytes + at, n);
        shown += text;
        lines.AppendReceived(text);
        bounded.AppendReceived(text);
        fewRows.AppendReceived(text);
        at += n;
    }
    const std::string rest = received.Flush();
    shown += rest;
    lines.AppendReceived(rest);
    bounded.AppendReceived(rest);
    fewRows.AppendReceived(rest);
    if (fewRows.RowCount() > rowBound + 2) __builtin_trap();
    if (fewRows.WasCut() != (lines.RowCount() > rowBound)) __builtin_trap();
    const std::string rowCut = fewRows.WasCut() ? TextLines::RowCutLine(rowBound) : std::string();
    const std::string fewText = fewRows.Text();
    if (fewText.size() < rowCut.size() || fewText.compare(fewText.size() - rowCut.size(), rowCut.size(), rowCut) != 0 ||
        shown.compare(0, fewText.size() - rowCut.size(), fewText, 0, fewText.size() - rowCut.size()) != 0)
        __builtin_trap();
    if (shown != expected) __builtin_trap();

    if (lines.Text() != shown || lines.Rows(0, lines.RowCount() - 1) != shown) __builtin_trap();
    for (std::size_t row = 0; row < lines.RowCount(); ++row) {
        const std::string text = lines.Row(row);
        if (text.size() > TextLines::kRowBytes) __builtin_trap();
        if (!text.empty() && (static_cast<unsigned char>(text[0]) & 0xC0) == 0x80) __builtin_trap();
        std::size_t cells = 0, next = 0, cell = 0;
        const std::vector<textcells::Glyph> glyphs = textcells::LayoutRow(text, &cells);
        for (const textcells::Glyph& g : glyphs) {
            if (g.byte != next || g.cell != cell || g.bytes == 0) __builtin_trap();
            next += g.bytes;
            cell += g.cells;
        }
        if (next != text.size() || cell != cells) __builtin_trap();
        for (std::size_t c = 0; c <= cells + 1; ++c) {
            const std::size_t hit = textcells::ByteNearCell(glyphs, text.size(), c);
            if (hit > text.size() || (hit < text.size() && (static_cast<unsigned char>(text[hit]) & 0xC0) == 0x80))
                __builtin_trap();
        }
    }
    const std::string kept = bounded.Text();
    if (bounded.WasCut() != (shown.size() > bound)) __builtin_trap();
    if (bounded.WasCut()) {
        const std::string cut = TextLines::CutLine(bound);
        if (kept.size() < cut.size() || kept.compare(kept.size() - cut.size(), cut.size(), cut) != 0) __builtin_trap();
        const std::string head = kept.substr(0, kept.size() - cut.size());
        if (head.size() > bound || shown.compare(0, head.size(), head) != 0 || !WellFormed(head)) __builtin_trap();
    } else if (kept != shown) {
        __builtin_trap();
    }
    return 0;
}
