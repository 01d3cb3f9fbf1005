#include "procnet/ActivePortsPage.h"

#include <wx/sizer.h>

#include <algorithm>
#include <vector>

#include "app/HostnameRequests.h"
#include "app/Notice.h"
#include "app/Pages.h"
#include "procnet/KillPrompt.h"

wxWindow* CreateActivePortsPage(wxWindow* book, HostnameRequests& hostnames) {
    return new ActivePortsPage(book, hostnames);
}

namespace {
constexpr uint32_t kKillColour = 0xFF0000;
constexpr uint32_t kKillProcessColour = 0xFF8080;
constexpr uint32_t kPlainColour = 0x000000;

wxButton* NewButton(wxWindow* page, int id, const char* label, const char* tip) {
    auto* button = new wxButton(page, id, label);
    button->SetToolTip(tip);
    return button;
}
}  // namespace

wxBEGIN_EVENT_TABLE(ActivePortsPage, ToolPage)
    EVT_BUTTON(ActivePortsPage::kKillConnectionButtonId, ActivePortsPage::OnKillConnection)
    EVT_BUTTON(ActivePortsPage::kKillProcessButtonId, ActivePortsPage::OnKillProcess)
    EVT_BUTTON(ActivePortsPage::kHostnameButtonId, ActivePortsPage::OnGetHostname)
wxEND_EVENT_TABLE()

// The buttons stand above the list, and come before it in the tab order.
ActivePortsPage::ActivePortsPage(wxWindow* book, HostnameRequests& hostnames)
    : ToolPage(book),
      hostnames_(hostnames),
      hostnameButton_(NewButton(this, kHostnameButtonId, "Get Hostname",
                                "Click here to get Hostname from IP\n(this button using NSLookup tool)")),
      killConnectionButton_(NewButton(this, kKillConnectionButtonId, "Kill Connection",
                                      "Click here to trying shutdown selected connection")),
      killProcessButton_(NewButton(this, kKillProcessButtonId, "Kill Process", "Click here to kill process")),
      list_(this, RunEndpointSnapshot, "active-ports", {102, 103},
            {{"Process", 150, SortKind::Text},
             {"PID", 50, SortKind::Number},
             {"Local IP:Port", 150, SortKind::Address},
             {"Remote IP:Port", 150, SortKind::Address},
             {"Status", 100, SortKind::Text},
             {"Process Path", 400, SortKind::Text}}) {
    StartPolling(kRefreshMs);

    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(hostnameButton_, 1, wxEXPAND | wxALL, 5);
    buttons->Add(killConnectionButton_, 1, wxALL, 5);
    buttons->Add(killProcessButton_, 1, wxALL, 5);
    root->Add(buttons, 0, wxEXPAND);
    list_.AddTo(root);

    SetSizer(root);
    Layout();
}

void ActivePortsPage::OnKillConnection(wxCommandEvent&) {
    const EndpointTable* table = list_.Snapshot().get();
    wxListCtrl* list = list_.List();
    // However many rows a press fails on, the user is told once.
    bool failed = false, refused = false;
    auto tell = [&] {
        if (failed) ShowNotice(this, "Cannot kill this connection\nYou may use 'Kill process' to kill application");
        if (refused)
            NotifyRefused(this, Refusal::CutConnection,
                          "Linux refused to cut this connection: cutting connections needs the "
                          "capability cap_net_admin, which only the helper tarvelo-privd may hold.");
    };
    for (long item = 0; item < list->GetItemCount(); ++item) {
        if (!list_.IsSelected(item)) {
            list_.SetColour(item, kPlainColour);
            continue;
        }
        list_.SetColour(item, kKillColour);
        const EndpointRow* row = list_.RowAt(item);
        if (const EndpointRecord* r = table && row ? table->FindByKey(row->key) : nullptr) {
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
        list_.SetColour(item, kPlainColour);
    }
    tell();
}

void ActivePortsPage::OnKillProcess(wxCommandEvent&) {
    // The owners the selected rows showed (each once), taken before the
    // question: the list may refresh while it is asked. A row names its
    // owner by pid and start time, so a row kept from an earlier refresh
    // never ends a newer process that took over the pid.
    std::vector<KillTarget> targets;
    for (std::size_t i : list_.SelectedRows()) {
        const EndpointRow& r = list_.Rows()[i];
        if (!r.ownerListed) continue;
        auto same = [&r](const KillTarget& t) { return t.pid == r.key.pid && t.startTime == r.ownerStart; };
        if (std::none_of(targets.begin(), targets.end(), same))
            targets.push_back({r.key.pid, r.ownerStart, r.cells[kProcessColumn]});
    }
    if (!targets.empty() && !ConfirmKill(this, targets)) return;

    for (long item = 0; item < list_.List()->GetItemCount(); ++item)
        list_.SetColour(item, list_.IsSelected(item) ? kKillProcessColour : kPlainColour);
    for (const KillTarget& t : targets)
        if (KillProcess(t.pid, t.startTime) == SignalOutcome::NotPermitted) NotifyKillRefused(this, t.pid);
}

void ActivePortsPage::OnGetHostname(wxCommandEvent&) {
    const std::vector<std::size_t> selected = list_.SelectedRows();
    if (selected.empty() || !list_.Snapshot()) return;
    const EndpointRecord* r = list_.Snapshot()->FindByKey(list_.Rows()[selected.front()].key);
    if (!r) return;
    const std::string address = HostnameAddress(*r);
    if (!address.empty()) hostnames_.ShowLookUp(address);
}
