// Messages a page shows the user outside its own controls, and the notice
// that Linux refused a privilege the page needed.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <set>
#include <utility>

class wxWindow;

// What a notice says. Every notice has a title: the page's name, or what
// the notice is about.
struct Notice {
    wxString title;
    wxString text;
    // Set: shown below the text in a field of its own, where the user can
    // select and copy it (an address no browser could open), with a button
    // that copies it.
    wxString copyable;
};

// Every message the user sees outside a page's own controls comes through
// here: a message box over the page with the notice's title and one OK
// button, or what the page's main window was built to show notices with
// (MainFrameOptions::presentNotice). GUI thread.
void ShowNotice(wxWindow* page, const Notice& notice);
// The same titled with the page's name ("Port Scanner").
void ShowNotice(wxWindow* page, const wxString& text);

// The name of the page `window` lies on, as its icon is labelled; for a
// page in a window of its own, that window's title; else the program's
// name.
wxString PageTitle(wxWindow* window);

using NoticePresenter = std::function<void(wxWindow* page, const Notice& notice)>;

// What Linux refused.
enum class Refusal { Capture, RawSocket, KillProcess, CutConnection };

// The refusals already told, per page and kind; the main window keeps one.
class RefusalRecord {
public:
    // True the first time a page tells of this kind of refusal.
    bool FirstTime(wxWindow* page, Refusal kind) { return told_.insert({page, kind}).second; }
    // Every page may tell again.
    void Clear() { told_.clear(); }

private:
    std::set<std::pair<wxWindow*, Refusal>> told_;
};

// Shows `what` (the page's own words: what was refused), followed by how to
// get the privilege, once per page and kind of refusal for the life of the
// main window, titled "<page>: Privilege Needed". GUI thread. True when it
// was shown now.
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
