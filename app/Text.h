// Narrow texts of the engines to and from wx strings.
#pragma once

#include <wx/string.h>

#include <string>

// Bytes to a wx string: UTF-8 where they are valid UTF-8, otherwise taken as
// Latin-1, so that no received byte is ever dropped.
wxString ToWx(const std::string& bytes);
wxString ToWx(const char* bytes, std::size_t length);

// A wx string to the narrow text the engines take (UTF-8).
std::string FromWx(const wxString& text);

// Turns a stream of received bytes into text to show, chunk by chunk: each
// chunk as UTF-8 where it is valid, otherwise as Latin-1. A character whose
// bytes are split between two chunks waits for the rest. Zero bytes are
// shown as the symbol for null (U+2400), so that nothing after them is cut.
class IncomingText {
public:
    wxString Take(const char* bytes, std::size_t length);
    // The bytes still held back (the stream has ended), as Latin-1.
    wxString Flush();

private:
    std::string held_;
};
