// The port list a scan tries, read from one line of text such as
// "130-140,20-22,80".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The text is read through a working buffer of this many bytes: only the
// first kPortTextBuffer - 1 characters count.
constexpr std::size_t kPortTextBuffer = 4096;

// No list grows past this many ports; the rest of the text is ignored.
constexpr std::size_t kMaxPortListLength = 1u << 20;

// Items are separated by ','. An item with a '-' is a range "low-high"
// (both read as atoi reads: leading blanks, optional sign, digits), which
// gives every value from low to high except 0 when low < high and nothing
// otherwise; any other item is one port, taken when above 0. Ranges expand
// in ascending order, items keep the order of the text, and a port given
// again later is dropped (its first place is kept). Values outside
// 1..65535 are kept as read. When the text is longer than the buffer holds,
// an item cut by the end of the buffer is dropped rather than read in part.
std::vector<int> ParsePortList(const std::string& text);

// What is wrong with a port list text before it is scanned, in the user's
// words naming the item; empty when nothing is. Read as ParsePortList reads
// it (the same buffer, items and numbers; empty items are skipped): a port,
// or either end of a range, outside 1-65535 gives 'Not a port (1-65535):
// "TEXT"'; a range that holds no port (its low end not below its high end,
// as "80-20" or "80-80") gives 'Empty or reversed range: "TEXT"'. The first
// such item is named.
std::string PortListProblem(const std::string& text);

// atoi's reading of the start of `text`: blanks skipped, an optional sign,
// decimal digits up to the first other character; 0 without digits. Values
// beyond the range of int are held at its limits.
int ReadNumber(const char* text, const char* end);
