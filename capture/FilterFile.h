// The text form of a list of display filters, as tarvelo-cli reads it:
// one filter a line, "+TEXT" permits and "-TEXT" forbids the frames whose
// columns hold TEXT; empty lines and lines that start with "#" are skipped;
// a CR before a line's end is dropped. GUI-free.
#pragma once

#include <string>
#include <vector>

struct FilterLine {
    std::string text;
    bool permit = false;
};

// The filters of `text` in order; false (and *error naming the line) at the
// first line that is neither a filter, a comment nor empty.
bool ParseFilterFile(const std::string& text, std::vector<FilterLine>* filters, std::string* error);
