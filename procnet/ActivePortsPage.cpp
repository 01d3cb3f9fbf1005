#include "procnet/ActivePortsPage.h"

#include <wx/sizer.h>

#include <algorithm>
#include <unordered_set>

#include "app/EmbeddedImages.h"
#include "app/ListCopy.h"
#include "app/ListLook.h"
#include "app/Notice.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "app/HostnameRequests.h"
#include "procnet/KillPrompt.h"
#include "procnet/RowFilter.h"
#include "app/RowListCtrl.h"
#include "sys/ThreadPriority.h"

wxWindow* CreateActivePortsPage(wxWindow* book, HostnameRequests& hostnames) {
    return new ActivePortsPage(book, hostnames);
}

namespace {
constexpr uint32_t kKillColour = 0xFF0000;
constexpr uint32_t kKillProcessColour = 0xFF8080;
constexpr uint32_t kPlainColour = 0x000000;

// Hands the run's snapshot to the page on the GUI thread.
class SnapshotPoster : public EndpointSink {
public:
    SnapshotPoster(ActivePortsPage* page, const RunPost& post) : page_(page), post_(post) {}
    void Snapshot(EndpointChange change) override {
        auto shared = std::make_shared<EndpointChange>(std::move(change));
        ActivePortsPage* page = page_;
        post_([page, shared] { page->ApplySnapshot(std::move(*shared)); });
    }

private:
    ActivePortsPage* page_;
    RunPost post_;
};
}  // namespace

wxBEGIN_EVENT_TABLE(ActivePortsPage, ToolPage)
    EVT_BUTTON(ActivePortsPage::kKillConnectionButtonId, ActivePortsPage::OnKillConnection)
    EVT_BUTTON(ActivePortsPage::kKillProcessButtonId, ActivePortsPage::OnKillProcess)
    EVT_BUTTON(ActivePortsPage::kHostnameButtonId, ActivePortsPage::OnGetHostname)
    EVT_TIMER(ToolPage::kPollTimerId, ActivePortsPage::OnTimer)
    EVT_SHOW(ActivePortsPage::OnShow)
wxEND_EVENT_TABLE()

ActivePortsPage::ActivePortsPage(wxWindow* book, HostnameRequests& hostnames) : ToolPage(book), hostnames_(hostnames) {
    refresh_.OnOutOfMemory(this, [this] { RefreshEnded(); });
    StartPolling(kRefreshMs);

    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    hostnameButton_ = new wxButton(this, kHostnameButtonId, "Get Hostname");
    hostnameButton_->SetToolTip("Click here to get Hostname from IP\n(this button using NSLookup tool)");
    buttons->Add(hostnameButton_, 1, wxEXPAND | wxALL, 5);
    killConnectionButton_ = new wxButton(this, kKillConnectionButtonId, "Kill Connection");
    killConnectionButton_->SetToolTip("Click here to trying shutdown selected connection");
    buttons->Add(killConnectionButton_, 1, wxALL, 5);
    killProcessButton_ = new wxButton(this, kKillProcessButtonId, "Kill Process");
    killProcessButton_->SetToolTip("Click here to kill process");
    buttons->Add(killProcessButton_, 1, wxALL, 5);
    root->Add(buttons, 0, wxEXPAND);

    list_ = new RowListCtrl<EndpointRows>(this, rows_);
    list_->AssignImageList(MakeEmbeddedImageList(16, 16, {102, 103}), wxIMAGE_LIST_SMALL);
    list_->InsertColumn(kProcessColumn, "Process", wxLIST_FORMAT_LEFT, 150);
    list_->InsertColumn(kPidColumn, "PID", wxLIST_FORMAT_LEFT, 50);
    list_->InsertColumn(kLocalColumn, "Local IP:Port", wxLIST_FORMAT_LEFT, 150);
    list_->InsertColumn(kRemoteColumn, "Remote IP:Port", wxLIST_FORMAT_LEFT, 150);
    list_->InsertColumn(kStatusColumn, "Status", wxLIST_FORMAT_LEFT, 100);
    list_->InsertColumn(kPathColumn, "Process Path", wxLIST_FORMAT_LEFT, 400);
    EnableListCopy(list_);
    const std::vector<SortKind> kinds = {SortKind::Text,    SortKind::Number, SortKind::Address,
                                         SortKind::Address, SortKind::Text,   SortKind::Text};
    PresentList(list_, "active-ports", kinds,
                [list = list_, kinds](int column, bool ascending) { list->SetOrder(column, ascending, kinds); });
    filter_ = AddRowFilter(this, list_);
    filter_->MoveBeforeInTabOrder(list_);  // it stands above the list
    root->Add(filter_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    root->Add(list_, 1, wxEXPAND | wxALL, 5);

    SetSizer(root);
    Layout();
}

// A hidden page takes no snapshots: nobody sees them, and on a busy server
// each costs a walk of every process's descriptors. Shown again, it
// refreshes at once.
void ActivePortsPage::OnTimer(wxTimerEvent&) {
    if (IsShownOnScreen() && !refreshing_) StartRefresh();
}

void ActivePortsPage::OnShow(wxShowEvent& event) {
    event.Skip();
    if (event.IsShown()) RefreshList();
}

void ActivePortsPage::RefreshList() {
    if (refreshing_)
        again_ = true;
    else
        StartRefresh();
}

void ActivePortsPage::StartRefresh() {
    refreshing_ = true;
    const bool started = refresh_.Start([this, base = rows_.Table()](const StopToken& stop, const RunPost& post) {
        // Background work: the window comes first.
        LowerThisThreadsPriority(kSnapshotNice);
        SnapshotPoster sink(this, post);
        RunEndpointSnapshot(base, stop, sink);
        post([this] { RefreshEnded(); });
    });
    if (!started) refreshing_ = false;  // the next tick tries again
}

void ActivePortsPage::RefreshEnded() {
    refreshing_ = false;
    if (again_) {
        again_ = false;
        StartRefresh();
    }
}

bool ActivePortsPage::IsSelected(long row) const {
    return list_->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED;
}

void ActivePortsPage::SetRowColour(long row, uint32_t colour) {
    const size_t r = list_->RowOf(row);
    if (r >= rows_.Rows().size()) return;
    rows_.Rows()[r].colour = colour;
    list_->RefreshItem(row);
}

void ActivePortsPage::ApplySnapshot(EndpointChange change) {
    std::vector<EndpointRows::Row>& rows = rows_.Rows();
    std::unordered_set<EndpointKey, EndpointKeyHash> selected;
    for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
         row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        if (const size_t r = list_->RowOf(row); r < rows.size()) selected.insert(rows[r].key);

    const EndpointRows::Applied applied = rows_.Apply(std::move(change));
    if (!applied.changed) return;  // nothing to repaint
    list_->ShowRows();
    if (!selected.empty()) {
        // Rows move (a removed one above, the sort order): the selection
        // moves with its endpoints.
        list_->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        for (size_t i = 0; i < rows.size(); ++i)
            if (selected.count(rows[i].key) && list_->ItemOf(i) >= 0)
                list_->SetItemState(list_->ItemOf(i), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
}

void ActivePortsPage::ClearRows() {
    rows_.Clear();
    list_->ShowRows();
}

void ActivePortsPage::OnKillConnection(wxCommandEvent&) {
    const std::vector<EndpointRows::Row>& rows = rows_.Rows();
    const EndpointTable* table = rows_.Table().get();
    // However many rows a press fails on, the user is told once.
    bool failed = false, refused = false;
    auto tell = [&] {
        if (failed) ShowNotice(this, "Cannot kill this connection\nYou may use 'Kill process' to kill application");
        if (refused)
            NotifyRefused(this, Refusal::CutConnection,
                          "Linux refused to cut this connection: cutting connections needs the "
                          "capability cap_net_admin, which only the helper tarvelo-privd may hold.");
    };
    for (long row = 0; row < list_->GetItemCount(); ++row) {
        if (!IsSelected(row)) {
            SetRowColour(row, kPlainColour);
            continue;
        }
        SetRowColour(row, kKillColour);
        if (const EndpointRecord* r = table ? table->FindByKey(rows[list_->RowOf(row)].key) : nullptr) {
            // The outcome says why a cut failed (no CAP_NET_ADMIN, gone);
            // the user gets the same message for each.
            const CutOutcome outcome = CutConnection(*r);
            if (outcome == CutOutcome::Cut) {
                tell();
                return;  // the row stays red
            }
            failed = true;
            refused = refused || outcome == CutOutcome::NotPermitted;
        }
        SetRowColour(row, kPlainColour);
    }
    tell();
}

void ActivePortsPage::OnKillProcess(wxCommandEvent&) {
    // The owners the selected rows showed (each once), taken before the
    // question: the list may refresh while it is asked. A row names its
    // owner by pid and start time, so a row kept from an earlier refresh
    // never ends a newer process that took over the pid.
    const std::vector<EndpointRows::Row>& rows = rows_.Rows();
    std::vector<KillTarget> targets;
    for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
         row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (list_->RowOf(row) >= rows.size()) break;
        const EndpointRows::Row& r = rows[list_->RowOf(row)];
        if (!r.ownerListed) continue;
        auto same = [&r](const KillTarget& t) { return t.pid == r.key.pid && t.startTime == r.ownerStart; };
        if (std::none_of(targets.begin(), targets.end(), same))
            targets.push_back({r.key.pid, r.ownerStart, r.cells[kProcessColumn]});
    }
    if (!targets.empty() && !ConfirmKill(this, targets)) return;

    for (long row = 0; row < list_->GetItemCount(); ++row)
        SetRowColour(row, IsSelected(row) ? kKillProcessColour : kPlainColour);
    for (const KillTarget& t : targets)
        if (KillProcess(t.pid, t.startTime) == SignalOutcome::NotPermitted) NotifyKillRefused(this, t.pid);
}

void ActivePortsPage::OnGetHostname(wxCommandEvent&) {
    const std::vector<EndpointRows::Row>& rows = rows_.Rows();
    const long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (list_->RowOf(row) >= rows.size() || !rows_.Table()) return;
    const EndpointRecord* r = rows_.Table()->FindByKey(rows[list_->RowOf(row)].key);
    if (!r) return;
    const std::string address = HostnameAddress(*r);
    if (!address.empty()) hostnames_.ShowLookUp(address);
}
