// Hands a web address to the user's own browser, without waiting for it.
// A failure (no browser at all) is silent. The main window may be built
// with an opener of its own (MainFrameOptions::openWebAddress); then that
// is asked instead.
#pragma once

#include <wx/string.h>

#include <functional>

void OpenWebAddress(const wxString& address);

using WebAddressOpener = std::function<void(const wxString& address)>;
