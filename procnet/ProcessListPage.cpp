#include "procnet/ProcessListPage.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <cstdio>

#include "app/EmbeddedImages.h"
#include "app/ListCopy.h"
#include "app/Notice.h"
#include "app/Pages.h"
#include "app/Text.h"

ProcessListPage* processListPage = nullptr;

wxWindow* CreateProcessListPage(wxWindow* book) { return CreateToolPage(book, processListPage); }

namespace {
const wxColour kKillColour(255, 0, 0);
const wxColour kPlainColour(0, 0, 0);

// Freezes a window at the first change and thaws it at the end, so a
// refresh that changes nothing costs no repaint.
class LazyFreeze {
public:
    explicit LazyFreeze(wxWindow* w) : window_(w) {}
    ~LazyFreeze() {
        if (frozen_) window_->Thaw();
    }
    void Now() {
        if (!frozen_) window_->Freeze();
        frozen_ = true;
    }

private:
    wxWindow* window_;
    bool frozen_ = false;
};
}  // namespace

wxBEGIN_EVENT_TABLE(ProcessListPage, ToolPage)
    EVT_BUTTON(ProcessListPage::kKillButtonId, ProcessListPage::OnKillProcess)
    EVT_TIMER(ToolPage::kPollTimerId, ProcessListPage::OnTimer)
wxEND_EVENT_TABLE()

ProcessListPage::ProcessListPage(wxWindow* book) : ToolPage(book) {
    StartPolling(kRefreshMs);

    auto* root = new wxBoxSizer(wxVERTICAL);
    list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    list_->AssignImageList(MakeEmbeddedImageList(16, 16, {104, 105}), wxIMAGE_LIST_SMALL);
    list_->InsertColumn(kNameColumn, "Process Name", wxLIST_FORMAT_LEFT, 100);
    list_->InsertColumn(kPidColumn, "PID", wxLIST_FORMAT_LEFT, 70);
    list_->InsertColumn(kSizeColumn, "Size", wxLIST_FORMAT_LEFT, 90);
    list_->InsertColumn(kPathColumn, "Path", wxLIST_FORMAT_LEFT, 300);
    EnableListCopy(list_);
    root->Add(list_, 1, wxEXPAND | wxALL, 5);

    killButton_ = new wxButton(this, kKillButtonId, "Kill Process");
    killButton_->SetToolTip("Click here to kill selected process");
    root->Add(killButton_, 0, wxEXPAND | wxALL, 5);

    SetSizer(root);
    Layout();
}

void ProcessListPage::OnTimer(wxTimerEvent&) { RefreshList(); }

void ProcessListPage::RefreshList() {
    if (!table_) table_ = std::make_unique<ProcessTable>();
    table_->Refresh();
    const std::vector<ProcessRecord>& records = table_->Records();
    LazyFreeze freeze(list_);

    // Rows carry their pid as item data (the number of their "PID" cell); a
    // row stays while the snapshot still has its pid with the same start
    // time.
    std::unordered_map<uint32_t, uint64_t> live;
    live.reserve(records.size());
    for (const ProcessRecord& r : records) live.emplace(r.pid, r.startTime);
    for (long row = 0; row < list_->GetItemCount();) {
        auto pid = static_cast<uint32_t>(list_->GetItemData(row));
        auto it = live.find(pid);
        if (it == live.end() || it->second != rowStart_[pid]) {
            freeze.Now();
            list_->DeleteItem(row);
            rowStart_.erase(pid);
        } else {
            ++row;
        }
    }

    char text[32];
    for (const ProcessRecord& r : records) {
        if (!rowStart_.emplace(r.pid, r.startTime).second) continue;
        freeze.Now();
        const bool hasPath = !r.path.empty();
        long row = list_->InsertItem(list_->GetItemCount(), ToWx(r.exeName), hasPath ? 1 : 0);
        list_->SetItemPtrData(row, r.pid);
        std::snprintf(text, sizeof text, "%d", static_cast<int>(r.pid));
        list_->SetItem(row, kPidColumn, text);
        if (r.imageSize) {
            std::snprintf(text, sizeof text, "%d", static_cast<int>(r.imageSize));
            list_->SetItem(row, kSizeColumn, text);
        } else {
            list_->SetItem(row, kSizeColumn, "-");
        }
        const std::string& path = r.imageSize && hasPath ? r.path : r.exeName;
        list_->SetItem(row, kPathColumn, ToWx(path));
    }
}

void NotifyKillRefused(wxWindow* page, uint32_t pid) {
    // The group of the installed package grants no cap_kill: the advice
    // names what does work.
    NotifyRefused(page, Refusal::KillProcess,
                  wxString::Format("Linux refused to end process %u: it belongs to another user, and ending "
                                   "other users' processes needs the capability cap_kill.",
                                   static_cast<unsigned>(pid)),
                  KillPrivilegeHowTo(pid));
}

bool ConfirmKill(wxWindow* page, const std::vector<KillTarget>& targets) {
    if (targets.empty()) return false;
    wxString question;
    if (targets.size() == 1)
        question = wxString::Format("End the process %s (PID %u)?\n\nIt ends at once, without a chance to save "
                                    "its work.",
                                    ToWx(targets[0].name), static_cast<unsigned>(targets[0].pid));
    else
        question = wxString::Format("End %zu processes?\n\nThey end at once, without a chance to save their work.",
                                    targets.size());
    wxMessageDialog dialog(page, question, "Kill Process", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    return dialog.ShowModal() == wxID_YES;
}

void ProcessListPage::OnKillProcess(wxCommandEvent&) {
    // The processes the selected rows show, taken before the question: the
    // list may refresh while it is asked.
    std::vector<KillTarget> targets;
    for (long row = 0; row < list_->GetItemCount(); ++row) {
        if (!(list_->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)) continue;
        auto pid = static_cast<uint32_t>(list_->GetItemData(row));
        targets.push_back({pid, rowStart_[pid], std::string(list_->GetItemText(row, kNameColumn).utf8_str())});
    }
    if (!targets.empty() && !ConfirmKill(this, targets)) return;

    std::unordered_map<uint32_t, uint64_t> chosen;
    for (const KillTarget& t : targets) chosen.emplace(t.pid, t.startTime);
    for (long row = 0; row < list_->GetItemCount(); ++row) {
        auto pid = static_cast<uint32_t>(list_->GetItemData(row));
        auto it = chosen.find(pid);
        const bool target = it != chosen.end() && it->second == rowStart_[pid];
        list_->SetItemTextColour(row, target ? kKillColour : kPlainColour);
    }
    // Only the process a row showed: if its pid names another process by
    // now, KillProcess leaves that one alone. A refused kill leaves the row
    // red; the user is told once why.
    for (const KillTarget& t : targets)
        if (KillProcess(t.pid, t.startTime) == SignalOutcome::NotPermitted) NotifyKillRefused(this, t.pid);
}
