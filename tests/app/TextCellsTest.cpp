// Where an output view's characters stand (cells, tab stops, wide and
// combining characters, hit-testing) and how its scroll bar maps to rows.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/RowScroll.h"
#include "app/TextCells.h"

using namespace textcells;

namespace {
std::vector<std::size_t> Cells(const std::string& row) {
    std::vector<std::size_t> cells;
    for (const Glyph& g : LayoutRow(row)) cells.push_back(g.cell);
    return cells;
}
}  // namespace

// Tabs move to the next stop of eight cells; wide characters take two
// cells, combining marks none, a stray byte one.
TEST(TextCells, CharactersStandInCells) {
    struct Case {
        std::string row;
        std::vector<std::size_t> cells;
        std::size_t width;
    } cases[] = {
        {"a\tb", {0, 1, 8}, 9},
        {"12345678\tx", {0, 1, 2, 3, 4, 5, 6, 7, 8, 16}, 17},
        {"\t\t", {0, 8}, 16},
        {"domain:\tdebian.org", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 18},
        {"\xe6\x97\xa5\xe6\x9c\xac\tx", {0, 2, 4, 8}, 9},  // 日本
        {"e\xcc\x81x", {0, 1, 1}, 2},                       // e, combining acute, x
        {"\xff" "a", {0, 1}, 2},
        {"caf\xc3\xa9!", {0, 1, 2, 3, 4}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        std::size_t width = 0;
        LayoutRow(c.row, &width);
        EXPECT_EQ(c.cells, Cells(c.row));
        EXPECT_EQ(c.width, width);
    }
    std::size_t length = 0;
    EXPECT_EQ(0xFFFDu, DecodeAt("\xe0\x80\x80", 3, 0, &length));  // overlong
    EXPECT_EQ(1u, length);
    EXPECT_EQ(0x1F600u, DecodeAt("\xf0\x9f\x98\x80", 4, 0, &length));
    EXPECT_EQ(4u, length);
}

// A boundary picks the character boundary nearest to it: a click on the
// left half of a tab or a wide character lands before it, on the right
// half after it; past the end is the end. Cells of bytes go back.
TEST(TextCells, BoundariesHitWholeCharacters) {
    const std::string row = "a\tb\xe6\x97\xa5" "c";  // a, tab (7 cells), b, 日, c
    const std::vector<Glyph> glyphs = LayoutRow(row);
    struct {
        std::size_t cell, byte;
    } hits[] = {{0, 0}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {10, 3}, {11, 6}, {12, 7}, {40, 7}};
    for (const auto& h : hits) EXPECT_EQ(h.byte, ByteNearCell(glyphs, row.size(), h.cell)) << h.cell;
    struct {
        std::size_t byte, cell;
    } cells[] = {{0, 0}, {1, 1}, {2, 8}, {3, 9}, {6, 11}, {7, 12}};
    for (const auto& c : cells) EXPECT_EQ(c.cell, CellOfByte(glyphs, c.byte)) << c.byte;
    // A combining mark stays with its letter.
    const std::string marked = "e\xcc\x81x";
    EXPECT_EQ(3u, ByteNearCell(LayoutRow(marked), marked.size(), 1));
}

TEST(TextCells, WordsHoldNamesAndAddresses) {
    for (char32_t c : {U'a', U'Z', U'7', U'.', U'-', U':', U'@', U'_', U'\u00e9', U'\u65e5'})
        EXPECT_TRUE(IsWordCharacter(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U' ', U'\t', U'"', U'(', U',', U';', U'\u00a0', U'\0'})
        EXPECT_FALSE(IsWordCharacter(c)) << static_cast<unsigned>(c);
}

// The scroll bar counts rows: one step a row while rows fit an int, spread
// over the rows beyond. The end is reached at any size, including row
// counts whose pixel height (23 pixels a row) overflowed an int.
TEST(RowScroll, TheEndIsReachedAtAnySize) {
    const RowScroll small(1000, 30);
    EXPECT_EQ(1000, small.Range());
    EXPECT_EQ(30, small.Thumb());
    EXPECT_EQ(970u, small.LastTop());
    for (std::size_t top : {0u, 1u, 500u, 970u}) {
        EXPECT_EQ(static_cast<int>(top), small.Position(top));
        EXPECT_EQ(top, small.Top(static_cast<int>(top)));
    }
    EXPECT_EQ(970, small.Position(5000));
    EXPECT_EQ(0u, RowScroll(10, 30).Top(5));

    for (std::size_t rows : {std::size_t(100000000), std::size_t(5000000000), std::size_t(1) << 40}) {
        SCOPED_TRACE(rows);
        EXPECT_GT(rows / 100 * 23, static_cast<std::size_t>(INT_MAX) / 100);
        const RowScroll big(rows, 40);
        ASSERT_GT(big.Range(), 0);
        ASSERT_GE(big.Thumb(), 1);
        const int last = big.Range() - big.Thumb();
        EXPECT_EQ(rows - 40, big.LastTop());
        EXPECT_EQ(big.LastTop(), big.Top(last));
        EXPECT_EQ(big.LastTop(), big.Top(INT_MAX));
        EXPECT_EQ(last, big.Position(big.LastTop()));
        EXPECT_EQ(0u, big.Top(0));
        // Steps go forward, and a row's position gives that row or the one
        // just before it back.
        std::size_t before = 0;
        for (int at : {1, 2, 1000, last / 2, last - 1}) {
            const std::size_t top = big.Top(at);
            EXPECT_GT(top, before) << at;
            before = top;
            EXPECT_LE(at - big.Position(top), 1) << at;
        }
    }
}
