#include "procnet/ActivePortsPage.h"

#include <wx/log.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "app/EmbeddedImages.h"
#include "app/ListCopy.h"
#include "app/Notice.h"
#include "app/MainFrame.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "lookup/NsLookupPage.h"
#include "procnet/ProcessListPage.h"

ActivePortsPage* activePortsPage = nullptr;

wxWindow* CreateActivePortsPage(wxWindow* book) { return CreateToolPage(book, activePortsPage); }

namespace {
const wxColour kKillColour(255, 0, 0);
const wxColour kKillProcessColour(255, 128, 128);
const wxColour kPlainColour(0, 0, 0);

// Shows the page's rows; asked only for the rows on screen.
class EndpointListCtrl : public wxListCtrl {
public:
    EndpointListCtrl(wxWindow* parent, const std::vector<ActivePortsPage::Row>& rows)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL), rows_(rows) {}

    wxString OnGetItemText(long item, long column) const override {
        if (item < 0 || static_cast<size_t>(item) >= rows_.size() || column < 0 || column >= 6) return wxString();
        return ToWx(rows_[static_cast<size_t>(item)].cells[static_cast<size_t>(column)]);
    }
    int OnGetItemImage(long item) const override {
        if (item < 0 || static_cast<size_t>(item) >= rows_.size()) return -1;
        return rows_[static_cast<size_t>(item)].image;
    }
    wxItemAttr* OnGetItemAttr(long item) const override {
        if (item < 0 || static_cast<size_t>(item) >= rows_.size()) return nullptr;
        attr_.SetTextColour(rows_[static_cast<size_t>(item)].colour);
        return &attr_;
    }

private:
    const std::vector<ActivePortsPage::Row>& rows_;
    mutable wxItemAttr attr_;
};
}  // namespace

wxBEGIN_EVENT_TABLE(ActivePortsPage, ToolPage)
    EVT_BUTTON(ActivePortsPage::kKillConnectionButtonId, ActivePortsPage::OnKillConnection)
    EVT_BUTTON(ActivePortsPage::kKillProcessButtonId, ActivePortsPage::OnKillProcess)
    EVT_BUTTON(ActivePortsPage::kHostnameButtonId, ActivePortsPage::OnGetHostname)
    EVT_TIMER(ToolPage::kPollTimerId, ActivePortsPage::OnTimer)
wxEND_EVENT_TABLE()

ActivePortsPage::ActivePortsPage(wxWindow* book) : ToolPage(book) {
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

    list_ = new EndpointListCtrl(this, rows_);
    list_->AssignImageList(MakeEmbeddedImageList(16, 16, {102, 103}), wxIMAGE_LIST_SMALL);
    list_->InsertColumn(kProcessColumn, "Process", wxLIST_FORMAT_LEFT, 150);
    list_->InsertColumn(kPidColumn, "PID", wxLIST_FORMAT_LEFT, 50);
    list_->InsertColumn(kLocalColumn, "Local IP:Port", wxLIST_FORMAT_LEFT, 150);
    list_->InsertColumn(kRemoteColumn, "Remote IP:Port", wxLIST_FORMAT_LEFT, 150);
    list_->InsertColumn(kStatusColumn, "Status", wxLIST_FORMAT_LEFT, 100);
    list_->InsertColumn(kPathColumn, "Process Path", wxLIST_FORMAT_LEFT, 400);
    EnableListCopy(list_);
    root->Add(list_, 1, wxEXPAND | wxALL, 5);

    SetSizer(root);
    Layout();
}

void ActivePortsPage::OnTimer(wxTimerEvent&) { RefreshList(); }

bool ActivePortsPage::IsSelected(long row) const {
    return list_->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED;
}

void ActivePortsPage::SetRowColour(long row, const wxColour& colour) {
    rows_[static_cast<size_t>(row)].colour = colour;
    list_->RefreshItem(row);
}

void ActivePortsPage::RefreshList() {
    // Rows are matched by key alone. A row goes when the previous refresh
    // no longer had its key, so an ended connection leaves at the second
    // refresh after its end.
    bool removed = false;
    std::unordered_set<EndpointKey, EndpointKeyHash> selected;
    if (!table_.Records().empty()) {
        for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
             row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            if (static_cast<size_t>(row) < rows_.size()) selected.insert(rows_[static_cast<size_t>(row)].key);
        const size_t before = rows_.size();
        rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const Row& r) { return !table_.FindByKey(r.key); }),
                    rows_.end());
        removed = rows_.size() != before;
    }

    table_.Refresh();

    std::unordered_set<EndpointKey, EndpointKeyHash> shown;
    shown.reserve(rows_.size() + table_.Records().size());
    for (const Row& r : rows_) shown.insert(r.key);
    const size_t oldCount = rows_.size();
    char text[32];
    for (const EndpointRecord& r : table_.Records()) {
        EndpointKey key = KeyOf(r);
        if (!shown.insert(key).second) continue;
        const bool owned = r.pid != EndpointRecord::kNoOwner;
        const ProcessName* process = owned ? table_.FindProcess(r.pid) : nullptr;
        Row row;
        row.key = std::move(key);
        row.image = r.protocol == EndpointRecord::kUdp ? 1 : 0;
        row.cells[kProcessColumn] = process ? process->name : "-";
        if (owned) {
            std::snprintf(text, sizeof text, "%d", static_cast<int>(r.pid));
            row.cells[kPidColumn] = text;
        } else {
            row.cells[kPidColumn] = "-";
        }
        row.cells[kLocalColumn] = FormatLocalEnd(r);
        row.cells[kRemoteColumn] = FormatRemoteEnd(r);
        row.cells[kStatusColumn] = TcpStateName(r.state);
        row.cells[kPathColumn] = process ? process->path : "-";
        rows_.push_back(std::move(row));
    }

    if (!removed && rows_.size() == oldCount) return;  // nothing to repaint
    list_->SetItemCount(static_cast<long>(rows_.size()));
    if (removed) {
        // The rows below a removed one moved up: their selection moves
        // with them.
        list_->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        for (size_t i = 0; i < rows_.size() && !selected.empty(); ++i)
            if (selected.count(rows_[i].key))
                list_->SetItemState(static_cast<long>(i), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    list_->Refresh();
}

void ActivePortsPage::ClearRows() {
    rows_.clear();
    list_->SetItemCount(0);
    list_->Refresh();
}

void ActivePortsPage::OnKillConnection(wxCommandEvent&) {
    for (long row = 0; row < static_cast<long>(rows_.size()); ++row) {
        if (!IsSelected(row)) {
            SetRowColour(row, kPlainColour);
            continue;
        }
        SetRowColour(row, kKillColour);
        if (const EndpointRecord* r = table_.FindByKey(rows_[static_cast<size_t>(row)].key)) {
            // The outcome says why a cut failed (no CAP_NET_ADMIN, gone);
            // the user gets the same message for each.
            const CutOutcome outcome = CutConnection(*r);
            if (outcome == CutOutcome::Cut) return;  // the row stays red
            wxLogError("Cannot kill this connection\nYou may use 'Kill process' to kill application");
            if (outcome == CutOutcome::NotPermitted)
                NotifyRefused(this, Refusal::CutConnection,
                              "Linux refused to cut this connection: cutting connections needs the "
                              "capability cap_net_admin.");
        }
        SetRowColour(row, kPlainColour);
    }
}

void ActivePortsPage::OnKillProcess(wxCommandEvent&) {
    // The owners of the selected rows as this refresh saw them (each once),
    // taken before the question: the list may refresh while it is asked.
    std::vector<KillTarget> targets;
    std::unordered_set<uint32_t> seen;
    for (long row = 0; row < static_cast<long>(rows_.size()); ++row) {
        if (!IsSelected(row)) continue;
        // "-" reads as 0, which names no process.
        const unsigned long pid = std::strtoul(rows_[static_cast<size_t>(row)].cells[kPidColumn].c_str(), nullptr, 10);
        if (pid == 0 || pid > 0xFFFFFFFFul) continue;
        const ProcessName* p = table_.FindProcess(static_cast<uint32_t>(pid));
        if (p && seen.insert(p->pid).second) targets.push_back({p->pid, p->startTime, p->name});
    }
    if (!targets.empty() && !ConfirmKill(this, targets)) return;

    for (long row = 0; row < static_cast<long>(rows_.size()); ++row)
        SetRowColour(row, IsSelected(row) ? kKillProcessColour : kPlainColour);
    for (const KillTarget& t : targets)
        if (KillProcess(t.pid, t.startTime) == SignalOutcome::NotPermitted) NotifyKillRefused(this, t.pid);
}

void ActivePortsPage::OnGetHostname(wxCommandEvent&) {
    long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
    const EndpointRecord* r = table_.FindByKey(rows_[static_cast<size_t>(row)].key);
    if (!r) return;
    std::string address = HostnameAddress(*r);
    auto* frame = dynamic_cast<MainFrame*>(wxGetTopLevelParent(this));
    if (address.empty() || !lookupAddressField || !frame) return;
    lookupAddressField->SetValue(address);
    frame->ShowPage(kNsLookupPage);
}
