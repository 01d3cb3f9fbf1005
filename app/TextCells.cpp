#include "app/TextCells.h"

#include <algorithm>
#include <cstring>

namespace textcells {

namespace {

struct Range {
    char32_t first, last;
};

// East Asian wide and fullwidth blocks, and the wide pictographs.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Combining marks and other characters that take no cell of their own.
constexpr Range kZero[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

template <std::size_t N>
bool In(const Range (&ranges)[N], char32_t code) {
    const Range* end = ranges + N;
    const Range* found = std::upper_bound(ranges, end, code, [](char32_t c, const Range& r) { return c < r.first; });
    return found != ranges && code <= (found - 1)->last;
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

char32_t DecodeAt(const char* text, std::size_t size, std::size_t at, std::size_t* length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text + at);
    const std::size_t left = size - at;
    const unsigned char lead = p[0];
    *length = 1;
    if (lead < 0x80) return lead;
    std::size_t n = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        code = lead & 0x07;
    }
    if (n == 0 || n > left) return 0xFFFD;
    for (std::size_t k = 1; k < n; ++k) {
        if (!IsContinuation(p[k])) return 0xFFFD;
        code = (code << 6) | (p[k] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are stray bytes.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0xFFFD;
    *length = n;
    return code;
}

int CellWidth(char32_t code) {
    if (code < 0x300) return 1;
    if (In(kZero, code)) return 0;
    return In(kWide, code) ? 2 : 1;
}

std::vector<Glyph> LayoutRow(const std::string& row, std::size_t* cells) {
    std::vector<Glyph> glyphs;
    glyphs.reserve(row.size());
    std::size_t cell = 0;
    for (std::size_t at = 0; at < row.size();) {
        std::size_t length = 1;
        const char32_t code = DecodeAt(row.data(), row.size(), at, &length);
        std::size_t width = 1;
        if (code == '\t')
            width = kTabStop - cell % kTabStop;
        else
            width = static_cast<std::size_t>(CellWidth(code));
        glyphs.push_back({at, length, cell, width, code});
        cell += width;
        at += length;
    }
    if (cells) *cells = cell;
    return glyphs;
}

std::size_t ByteNearCell(const std::vector<Glyph>& glyphs, std::size_t rowBytes, std::size_t cell) {
    for (const Glyph& g : glyphs) {
        if (g.cells == 0) continue;
        // A boundary up to the character's middle is before it.
        if (2 * cell <= 2 * g.cell + g.cells) return g.byte;
    }
    return rowBytes;
}

std::size_t CellOfByte(const std::vector<Glyph>& glyphs, std::size_t byte) {
    for (const Glyph& g : glyphs)
        if (g.byte >= byte) return g.cell;
    return glyphs.empty() ? 0 : glyphs.back().cell + glyphs.back().cells;
}

bool IsWordCharacter(char32_t code) {
    if (code >= 0x80) return code != 0xA0 && code != 0x3000 && code != 0xFFFD;
    if ((code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z')) return true;
    return std::strchr("-_.@:/%~+#=?&", static_cast<int>(code)) != nullptr && code != 0;
}

}  // namespace textcells
