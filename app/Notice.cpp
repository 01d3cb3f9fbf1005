#include "app/Notice.h"

#include <wx/msgdlg.h>
#include <wx/window.h>

#include "app/MainFrame.h"
#include "sys/ProgramDir.h"
#include "sys/PrivHelper.h"

namespace {
MainFrame* FrameOf(wxWindow* page) { return page ? dynamic_cast<MainFrame*>(wxGetTopLevelParent(page)) : nullptr; }

// The program as installed by the package: its privileged helper sits
// beside it, executable by the members of the group only.
constexpr const char* kGroup = "tarvelo";
}  // namespace

void ShowNotice(wxWindow* page, const wxString& text) {
    MainFrame* frame = FrameOf(page);
    if (frame && frame->Options().presentNotice) {
        frame->Options().presentNotice(page, text);
        return;
    }
    wxMessageBox(text, wxEmptyString, wxOK | wxICON_INFORMATION, page);
}

wxString PrivilegeHowTo(const wxString& program) {
    // The program never holds the capabilities: its helper beside it does.
    wxString helper = program;
    const int slash = helper.Find('/', true);
    helper = (slash == wxNOT_FOUND ? wxString() : helper.Left(static_cast<size_t>(slash) + 1)) + kPrivHelperName;
    wxString text;
    text << "The program asks its helper " << kPrivHelperName
         << " for these, and it could not help. Installed from the package: members of the group \"" << kGroup
         << "\" may run the helper, which captures and sends raw packets once the package has been told so "
            "(sudo dpkg-reconfigure tarvelo). Join it with:\n\n    sudo adduser $USER "
         << kGroup
         << "\n\nthen log in again.\n\nBuilt yourself: grant the capabilities to the helper only "
            "(see \"Network privileges\" in the README):\n\n    sudo setcap cap_net_raw,cap_net_admin+ep "
         << helper;
    return text;
}

namespace {
// The real executable, not the launcher that may have started it.
wxString Program() { return wxString::FromUTF8(ProgramDirPath("tarvelo")); }
}  // namespace

wxString KillPrivilegeHowTo(uint32_t pid) {
    wxString text;
    text << "The group \"" << kGroup
         << "\" of the installed package does not grant it. End the process as its owner, or as root:\n\n"
            "    sudo kill "
         << pid
         << "\n\nBuilt yourself: grant cap_kill with the other capabilities (see \"Network privileges\" in the "
            "README); every user who runs this program may then end any process:\n\n"
            "    sudo setcap cap_net_raw,cap_net_admin,cap_kill+eip "
         << Program();
    return text;
}

bool NotifyRefused(wxWindow* page, Refusal kind, const wxString& what) {
    return NotifyRefused(page, kind, what, PrivilegeHowTo(Program()));
}

bool NotifyRefused(wxWindow* page, Refusal kind, const wxString& what, const wxString& howTo) {
    MainFrame* frame = FrameOf(page);
    if (frame && !frame->Refusals().FirstTime(page, kind)) return false;
    ShowNotice(page, what + "\n\n" + howTo);
    return true;
}
