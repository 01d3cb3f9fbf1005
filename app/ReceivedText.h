// Turns bytes that came from outside (a server's answer, a page) into UTF-8
// text to show, character by character: each well-formed UTF-8 sequence is
// kept as it is, and every byte that is not part of one is taken as Latin-1.
// So one stray byte never turns the valid text around it into mojibake, and
// no byte is ever dropped. The output is always well-formed UTF-8 (no
// overlong forms, no surrogates, nothing above U+10FFFF). GUI-free.
#pragma once

#include <cstddef>
#include <string>

// The whole of `length` bytes, decoded as above (a sequence cut off at the
// end is taken as Latin-1, byte by byte).
std::string DecodeReceivedBytes(const char* bytes, std::size_t length);

// A stream of received bytes, decoded read by read. A character whose bytes
// are split between two reads waits for the rest: at most three bytes are
// held back, and only while they can still begin a character. Zero bytes
// are shown as the symbol for null (U+2400), so that nothing after them is
// cut off where text ends at a zero.
class ReceivedText {
public:
    // The text of the next bytes of the stream.
    std::string Take(const char* bytes, std::size_t length);
    // The stream has ended: what is held back, as Latin-1.
    std::string Flush();

private:
    char held_[3] = {};
    std::size_t heldLength_ = 0;
};
