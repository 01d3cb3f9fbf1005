// Messages a page shows the user outside its own controls, and the notice
// that Linux refused a privilege the page needed.
#pragma once

#include <wx/string.h>

#include <cstdint>

class wxWindow;

// A message box over the page, with an empty caption and one OK button.
// GUI thread.
void ShowNotice(wxWindow* page, const wxString& text);

// Tests replace the presenter to see what would be shown.
using NoticePresenter = void (*)(wxWindow* page, const wxString& text);
void SetNoticePresenterForTests(NoticePresenter presenter);

// What Linux refused.
enum class Refusal { Capture, RawSocket, KillProcess, CutConnection };

// Shows `what` (the page's own words: what was refused), followed by how to
// get the privilege, once per page and kind of refusal for the life of the
// process. GUI thread. True when it was shown now.
bool NotifyRefused(wxWindow* page, Refusal kind, const wxString& what);
// The same with the page's own way to get the privilege.
bool NotifyRefused(wxWindow* page, Refusal kind, const wxString& what, const wxString& howTo);

// How a user gets the privileges: the group of the installed package, or
// the setcap line for the executable at `program`.
wxString PrivilegeHowTo(const wxString& program);
// How a user gets to end another user's process `pid`: the group of the
// package does not grant cap_kill, so as root, or with a setcap line that
// adds it for a build of one's own.
wxString KillPrivilegeHowTo(uint32_t pid);

// Tests only: every page may tell again.
void ResetRefusalNoticesForTests();
