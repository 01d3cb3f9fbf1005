// Hands a web address to the user's own browser, without waiting for it.
// A failure (no browser at all) is silent.
#pragma once

#include <wx/string.h>

void OpenWebAddress(const wxString& address);

// Tests replace the opener to see what would be opened.
using WebAddressOpener = void (*)(const wxString& address);
void SetWebAddressOpenerForTests(WebAddressOpener opener);
