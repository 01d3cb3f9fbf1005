#include "procnet/ProcessListPage.h"

#include <wx/sizer.h>

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "app/EmbeddedImages.h"
#include "app/ListCopy.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "procnet/KillPrompt.h"
#include "sys/ThreadPriority.h"


wxWindow* CreateProcessListPage(wxWindow* book) { return new ProcessListPage(book); }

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

// Hands the run's snapshot to the page on the GUI thread.
class SnapshotPoster : public ProcessListSink {
public:
    SnapshotPoster(ProcessListPage* page, const RunPost& post) : page_(page), post_(post) {}
    void Snapshot(ProcessListChange change) override {
        auto shared = std::make_shared<ProcessListChange>(std::move(change));
        ProcessListPage* page = page_;
        post_([page, shared] { page->ApplySnapshot(std::move(*shared)); });
    }

private:
    ProcessListPage* page_;
    RunPost post_;
};
}  // namespace

wxBEGIN_EVENT_TABLE(ProcessListPage, ToolPage)
    EVT_BUTTON(ProcessListPage::kKillButtonId, ProcessListPage::OnKillProcess)
    EVT_TIMER(ToolPage::kPollTimerId, ProcessListPage::OnTimer)
    EVT_SHOW(ProcessListPage::OnShow)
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

// A hidden page takes no snapshots: nobody sees them, and on a busy machine
// each costs a walk of /proc. Shown again, it refreshes at once.
void ProcessListPage::OnTimer(wxTimerEvent&) {
    if (IsShownOnScreen() && !refreshing_) StartRefresh();
}

void ProcessListPage::OnShow(wxShowEvent& event) {
    event.Skip();
    if (event.IsShown()) RefreshList();
}

void ProcessListPage::RefreshList() {
    if (refreshing_)
        again_ = true;
    else
        StartRefresh();
}

void ProcessListPage::StartRefresh() {
    refreshing_ = true;
    const bool started = refresh_.Start([this, base = table_](const StopToken& stop, const RunPost& post) {
        // Background work: the window comes first.
        LowerThisThreadsPriority(kSnapshotNice);
        SnapshotPoster sink(this, post);
        RunProcessListSnapshot(base, stop, sink);
        post([this] { RefreshEnded(); });
    });
    if (!started) refreshing_ = false;  // the next tick tries again
}

void ProcessListPage::RefreshEnded() {
    refreshing_ = false;
    if (again_) {
        again_ = false;
        StartRefresh();
    }
}

void ProcessListPage::ApplySnapshot(ProcessListChange change) {
    if (!change.table) return;
    if (change.base != table_) change = DiffProcesses(table_, change.table);
    LazyFreeze freeze(list_);

    // Rows carry their pid as item data (the number of their "PID" cell).
    std::unordered_set<uint32_t> gone;
    for (const ProcessKey& k : change.gone) {
        auto it = rowStart_.find(k.pid);
        if (it != rowStart_.end() && it->second == k.startTime) gone.insert(k.pid);
    }
    for (long row = 0; !gone.empty() && row < list_->GetItemCount();) {
        auto pid = static_cast<uint32_t>(list_->GetItemData(row));
        if (gone.erase(pid)) {
            freeze.Now();
            list_->DeleteItem(row);
            rowStart_.erase(pid);
        } else {
            ++row;
        }
    }

    char text[32];
    const std::vector<ProcessRecord>& records = change.table->Records();
    for (size_t i : change.added) {
        const ProcessRecord& r = records[i];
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
    table_ = std::move(change.table);
}

void ProcessListPage::ClearRows() {
    list_->DeleteAllItems();
    rowStart_.clear();
    table_.reset();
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
