// How the lists compare the texts of a column when the user sorts by it:
// numbers as numbers, addresses as addresses (IPv4 numerically, then IPv6
// numerically, then anything else as text), texts without regard to case.
// Free of GUI code.
#pragma once

#include <string_view>

enum class SortKind {
    Text,     // case-insensitive
    Number,   // the first number in the text ("12 ms", "1/2/3", "4096 KB"); texts without one after all numbers
    Address,  // "a.b.c.d", "a.b.c.d:port", "[v6]:port", "addr [name]", "name [addr]"
};

// <0, 0, >0 as a sorts before, with, or after b.
int CompareCells(SortKind kind, std::string_view a, std::string_view b);
