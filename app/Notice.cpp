#include "app/Notice.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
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

namespace {
constexpr const char* kProgramName = "Tarvelo Professional";

// A message box whose copyable part sits in a read-only field (the labels
// of a GTK message box cannot be selected), with a button that copies it.
void ShowCopyableNotice(wxWindow* page, const Notice& notice) {
    wxDialog dialog(page ? wxGetTopLevelParent(page) : nullptr, wxID_ANY, notice.title);
    auto* root = new wxBoxSizer(wxVERTICAL);
    root->Add(new wxStaticText(&dialog, wxID_ANY, notice.text), 0, wxALL, 10);
    auto* field = new wxTextCtrl(&dialog, wxID_ANY, notice.copyable, wxDefaultPosition, wxSize(420, -1),
                                 wxTE_READONLY);
    root->Add(field, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* copy = new wxButton(&dialog, wxID_COPY, "&Copy");
    copy->Bind(wxEVT_BUTTON, [copyable = notice.copyable](wxCommandEvent&) {
        if (wxTheClipboard->Open()) {
            wxTheClipboard->SetData(new wxTextDataObject(copyable));
            wxTheClipboard->Close();
        }
    });
    buttons->Add(copy, 0, wxRIGHT, 5);
    buttons->Add(new wxButton(&dialog, wxID_OK), 0);
    root->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
    dialog.SetSizerAndFit(root);
    dialog.SetEscapeId(wxID_OK);
    field->SetFocus();
    field->SelectAll();
    dialog.ShowModal();
}
}  // namespace

wxString PageTitle(wxWindow* window) {
    MainFrame* frame = FrameOf(window);
    wxBookCtrlBase* book = frame ? frame->PageBook() : nullptr;
    for (wxWindow* w = window; book && w && w != frame; w = w->GetParent()) {
        const int n = book->FindPage(w);
        if (n != wxNOT_FOUND) return book->GetPageText(static_cast<size_t>(n));
    }
    // A page in a window of its own: that window's title.
    wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
    if (top && !frame && !top->GetLabel().empty()) return top->GetLabel();
    return kProgramName;
}

void ShowNotice(wxWindow* page, const Notice& notice) {
    // A page in a window of its own (a test's) tells through the program's
    // main window.
    MainFrame* frame = FrameOf(page);
    if (!frame) frame = dynamic_cast<MainFrame*>(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    if (frame && frame->Options().presentNotice) {
        frame->Options().presentNotice(page, notice);
        return;
    }
    if (!notice.copyable.empty()) {
        ShowCopyableNotice(page, notice);
        return;
    }
    wxMessageBox(notice.text, notice.title, wxOK | wxICON_INFORMATION, page);
}

void ShowNotice(wxWindow* page, const wxString& text) { ShowNotice(page, Notice{PageTitle(page), text, {}}); }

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
    ShowNotice(page, Notice{PageTitle(page) + ": Privilege Needed", what + "\n\n" + howTo, {}});
    return true;
}
