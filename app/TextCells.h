// Where the characters of an output view's row stand, in cells of a
// monospace grid: most characters take one cell, East Asian wide ones two,
// combining marks none (they sit on the character before), and a tab moves
// to the next stop of every kTabStop cells. The view draws and hit-tests by
// these cells, so what a click or an arrow key picks is always a whole
// character's bytes. GUI-free; the text is UTF-8 (a byte that leads no
// well-formed character counts as one character of one byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace textcells {

constexpr int kTabStop = 8;

// One character of a row.
struct Glyph {
    std::size_t byte;   // its first byte in the row
    std::size_t bytes;  // its length in bytes
    std::size_t cell;   // its first cell
    std::size_t cells;  // the cells it takes (0 for a combining mark)
    char32_t code;      // its code point (U+FFFD for a stray byte)
};

// The character at text[at] (at < size): its code point and byte length.
char32_t DecodeAt(const char* text, std::size_t size, std::size_t at, std::size_t* length);

// The cells a character takes outside a tab: 0, 1 or 2.
int CellWidth(char32_t code);

// The characters of a row, in order, and the cells the row takes.
std::vector<Glyph> LayoutRow(const std::string& row, std::size_t* cells = nullptr);

// The byte offset in the row of the character boundary nearest to the
// boundary between cells `cell - 1` and `cell` (past the row's end: the
// row's length). Combining marks stay with the character before them.
std::size_t ByteNearCell(const std::vector<Glyph>& glyphs, std::size_t rowBytes, std::size_t cell);

// The cell where the character starting at `byte` stands (the row's width
// for a byte at or past its end).
std::size_t CellOfByte(const std::vector<Glyph>& glyphs, std::size_t byte);

// Characters a double click takes together: letters and digits of any
// script and the marks of names, addresses and paths (so a host name, an
// IPv4 or IPv6 address or a mail address is one word).
bool IsWordCharacter(char32_t code);

}  // namespace textcells
