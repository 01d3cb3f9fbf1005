#include "procnet/ProcessListPage.h"

#include <wx/sizer.h>

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "app/EmbeddedImages.h"
#include "app/ListCopy.h"
#include "app/ListLook.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "procnet/KillPrompt.h"
#include "procnet/RowFilter.h"
#include "app/RowListCtrl.h"
#include "sys/ThreadPriority.h"

wxWindow* CreateProcessListPage(wxWindow* book) { return new ProcessListPage(book); }

namespace {
const wxColour kKillColour(255, 0, 0);
const wxColour kPlainColour(0, 0, 0);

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

wxString ProcessListPage::HeadingTip(int column) {
    switch (column) {
        case kSizeColumn:
            return "Size: the bytes of the program file as it lies in memory (its executable image), not the "
                   "memory the process uses";
        case kMemoryColumn:
            return "Memory: the resident memory of the process, in KiB (as ps shows it as RSS)";
        case kUserColumn:
            return "User: the user the process runs as";
        default:
            return wxString();
    }
}

wxWindow* HeadingWindow(wxListCtrl* list) {
    // Two windows: the headings on top, the rows below them.
    wxWindow *top = nullptr, *below = nullptr;
    for (wxWindow* child : list->GetChildren()) {
        if (child->GetPosition().y == 0)
            top = child;
        else
            below = child;
    }
    return top && below ? top : nullptr;
}

namespace {
// The generic list draws its headings in a window of its own; the tip
// follows the pointer from heading to heading.
void ExplainHeadings(wxListCtrl* list) {
    if (wxWindow* headings = HeadingWindow(list)) {
        headings->Bind(wxEVT_MOTION, [list, headings](wxMouseEvent& event) {
            event.Skip();
            // The headings scroll with the rows.
            int viewX = 0, column = -1;
            list->CalcUnscrolledPosition(event.GetX(), 0, &viewX, nullptr);
            for (int c = 0, left = 0; c < list->GetColumnCount(); ++c) {
                left += list->GetColumnWidth(c);
                if (viewX < left) {
                    column = c;
                    break;
                }
            }
            const wxString tip = ProcessListPage::HeadingTip(column);
            if (headings->GetToolTipText() != tip) headings->SetToolTip(tip);
        });
    }
}
}  // namespace

wxBEGIN_EVENT_TABLE(ProcessListPage, ToolPage)
    EVT_BUTTON(ProcessListPage::kKillButtonId, ProcessListPage::OnKillProcess)
    EVT_TIMER(ToolPage::kPollTimerId, ProcessListPage::OnTimer)
    EVT_SHOW(ProcessListPage::OnShow)
wxEND_EVENT_TABLE()

ProcessListPage::ProcessListPage(wxWindow* book) : ToolPage(book) {
    refresh_.OnOutOfMemory(this, [this] { RefreshEnded(); });
    StartPolling(kRefreshMs);

    auto* root = new wxBoxSizer(wxVERTICAL);
    list_ = new RowListCtrl<ProcessRows>(this, rows_);
    list_->AssignImageList(MakeEmbeddedImageList(16, 16, {104, 105}), wxIMAGE_LIST_SMALL);
    list_->InsertColumn(kNameColumn, "Process Name", wxLIST_FORMAT_LEFT, 100);
    list_->InsertColumn(kPidColumn, "PID", wxLIST_FORMAT_LEFT, 70);
    list_->InsertColumn(kSizeColumn, "Size", wxLIST_FORMAT_LEFT, 90);
    list_->InsertColumn(kPathColumn, "Path", wxLIST_FORMAT_LEFT, 300);
    list_->InsertColumn(kMemoryColumn, "Memory", wxLIST_FORMAT_LEFT, 90);
    list_->InsertColumn(kUserColumn, "User", wxLIST_FORMAT_LEFT, 80);
    ExplainHeadings(list_);
    EnableListCopy(list_);
    const std::vector<SortKind> kinds = {SortKind::Text, SortKind::Number, SortKind::Number,
                                         SortKind::Text, SortKind::Number, SortKind::Text};
    PresentList(list_, "process-list", kinds,
                [list = list_, kinds](int column, bool ascending) { list->SetOrder(column, ascending, kinds); });
    filter_ = AddRowFilter(this, list_);
    filter_->MoveBeforeInTabOrder(list_);  // it stands above the list
    root->Add(filter_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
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
    const bool started = refresh_.Start([this, base = rows_.Table()](const StopToken& stop, const RunPost& post) {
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
    std::vector<ProcessRow>& rows = rows_.Rows();
    std::unordered_map<uint32_t, uint64_t> selected;
    for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
         row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        if (const size_t r = list_->RowOf(row); r < rows.size()) selected.emplace(rows[r].key.pid, rows[r].key.startTime);

    const ProcessRows::Applied applied = rows_.Apply(std::move(change));
    if (!applied.changed) return;  // nothing to repaint
    list_->ShowRows();
    if (!selected.empty()) {
        // Rows move (a removed one above, the sort order): the selection
        // moves with its processes.
        list_->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        for (size_t i = 0; i < rows.size(); ++i) {
            auto it = selected.find(rows[i].key.pid);
            if (it != selected.end() && it->second == rows[i].key.startTime && list_->ItemOf(i) >= 0)
                list_->SetItemState(list_->ItemOf(i), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
    }
}

void ProcessListPage::ClearRows() {
    rows_.Clear();
    list_->ShowRows();
}

void ProcessListPage::SetRowColour(long row, const wxColour& colour) {
    const size_t r = list_->RowOf(row);
    if (r >= rows_.Rows().size()) return;
    rows_.Rows()[r].colour = ColourRgb(colour);
    list_->RefreshItem(row);
}

void ProcessListPage::OnKillProcess(wxCommandEvent&) {
    // The processes the selected rows show, taken before the question: the
    // list may refresh while it is asked.
    std::vector<KillTarget> targets;
    const std::vector<ProcessRow>& rows = rows_.Rows();
    for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
         row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (list_->RowOf(row) >= rows.size()) continue;
        const ProcessRow& r = rows[list_->RowOf(row)];
        targets.push_back({r.key.pid, r.key.startTime, r.cells[kNameColumn]});
    }
    if (!targets.empty() && !ConfirmKill(this, targets)) return;

    // The rows may have changed while the question was asked: the chosen
    // processes are found again by pid and start time.
    std::unordered_map<uint32_t, uint64_t> chosen;
    for (const KillTarget& t : targets) chosen.emplace(t.pid, t.startTime);
    for (ProcessRow& row : rows_.Rows()) {
        auto it = chosen.find(row.key.pid);
        const bool target = it != chosen.end() && it->second == row.key.startTime;
        row.colour = ColourRgb(target ? kKillColour : kPlainColour);
    }
    list_->Refresh();
    // Only the process a row showed: if its pid names another process by
    // now, KillProcess leaves that one alone. A refused kill leaves the row
    // red; the user is told once why.
    for (const KillTarget& t : targets)
        if (KillProcess(t.pid, t.startTime) == SignalOutcome::NotPermitted) NotifyKillRefused(this, t.pid);
}
