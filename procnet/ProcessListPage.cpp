#include "procnet/ProcessListPage.h"

#include <wx/sizer.h>

#include <cstdio>
#include <unordered_set>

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

    // Rows carry their pid as item data (the number of their "PID" cell).
    std::unordered_set<uint32_t> live;
    live.reserve(records.size());
    for (const ProcessRecord& r : records) live.insert(r.pid);
    std::unordered_set<uint32_t> shown;
    shown.reserve(records.size());
    for (long row = 0; row < list_->GetItemCount();) {
        auto pid = static_cast<uint32_t>(list_->GetItemData(row));
        if (!live.count(pid)) {
            freeze.Now();
            list_->DeleteItem(row);
        } else {
            shown.insert(pid);
            ++row;
        }
    }

    char text[32];
    for (const ProcessRecord& r : records) {
        if (!shown.insert(r.pid).second) continue;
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
    NotifyRefused(page, Refusal::KillProcess,
                  wxString::Format("Linux refused to end process %u: it belongs to another user, and ending "
                                   "other users' processes needs the capability cap_kill.",
                                   static_cast<unsigned>(pid)));
}

void ProcessListPage::OnKillProcess(wxCommandEvent&) {
    for (long row = 0; row < list_->GetItemCount(); ++row) {
        if (!(list_->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)) {
            list_->SetItemTextColour(row, kPlainColour);
            continue;
        }
        list_->SetItemTextColour(row, kKillColour);
        auto pid = static_cast<uint32_t>(list_->GetItemData(row));
        // Only the process the list shows: its pid may name another one by
        // now, which KillProcess leaves alone. A refused kill leaves the row
        // red; the user is told once why.
        if (const ProcessRecord* r = table_ ? table_->Find(pid) : nullptr) {
            if (KillProcess(r->pid, r->startTime) == SignalOutcome::NotPermitted) NotifyKillRefused(this, r->pid);
        }
    }
}
