// Narrow texts of the engines to and from wx strings.
#pragma once

#include <wx/string.h>

#include <string>

// Bytes to a wx string: as UTF-8 where they are, and each byte that is no
// part of a UTF-8 character as Latin-1, so that no byte is ever dropped.
wxString ToWx(const std::string& bytes);
wxString ToWx(const char* bytes, std::size_t length);

// A wx string to the narrow text the engines take (UTF-8).
std::string FromWx(const wxString& text);
