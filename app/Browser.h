// Hands a web address to the user's own browser, without waiting for it.
// When no browser can be opened (none installed, the desktop's launcher
// fails at once), the user is told so in a titled notice that holds the
// address, ready to be copied. The main window may be built with an opener
// of its own (MainFrameOptions::openWebAddress); then that is asked
// instead, and its false answer means that no browser could be opened.
// GUI thread.
#pragma once

#include <wx/string.h>

#include <functional>

void OpenWebAddress(const wxString& address);

using WebAddressOpener = std::function<bool(const wxString& address)>;

// The launcher's verdict counts only this long after its start: one that
// ends later with a failure was a browser that ran and then failed or was
// killed, not a browser that could not be opened.
constexpr int kBrowserVerdictMs = 20000;

// Starts `program address` (the desktop's launcher, xdg-open) without a
// shell and without waiting; `failed` runs on the GUI thread when it cannot
// be started or ends with a failure within kBrowserVerdictMs.
void LaunchWithProgram(const wxString& program, const wxString& address, std::function<void()> failed);

// The notice that no browser could be opened for `address`, over the page
// the main window shows.
void TellNoBrowser(const wxString& address);
