// Narrow texts of the engines to and from wx strings.
#pragma once

#include <wx/string.h>

#include <string>

#include "app/ReceivedText.h"

// Bytes to a wx string: as UTF-8 where they are, and each byte that is no
// part of a UTF-8 character as Latin-1, so that no byte is ever dropped.
wxString ToWx(const std::string& bytes);
wxString ToWx(const char* bytes, std::size_t length);

// A wx string to the narrow text the engines take (UTF-8).
std::string FromWx(const wxString& text);

// A stream of received bytes as text to show, read by read (see
// ReceivedText: a character split between two reads waits for the rest;
// zero bytes are shown as the symbol for null).
class IncomingText {
public:
    wxString Take(const char* bytes, std::size_t length);
    // The bytes still held back (the stream has ended), as Latin-1.
    wxString Flush();

private:
    ReceivedText decoder_;
};
