#include "procnet/ActivePortsPage.h"

#include <wx/log.h>
#include <wx/sizer.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "app/EmbeddedImages.h"
#include "app/MainFrame.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "lookup/NsLookupPage.h"

ActivePortsPage* activePortsPage = nullptr;

wxWindow* CreateActivePortsPage(wxWindow* book) { return CreateToolPage(book, activePortsPage); }

// A row's item data carries its whole key (IPv6 keys use the upper half).
static_assert(sizeof(wxUIntPtr) >= sizeof(uint64_t), "list item data must hold a 64-bit key");

namespace {
const wxColour kKillColour(255, 0, 0);
const wxColour kKillProcessColour(255, 128, 128);
const wxColour kPlainColour(0, 0, 0);

bool Selected(wxListCtrl* list, long row) {
    return list->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED;
}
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

    list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    list_->AssignImageList(MakeEmbeddedImageList(16, 16, {102, 103}), wxIMAGE_LIST_SMALL);
    list_->InsertColumn(kProcessColumn, "Process", wxLIST_FORMAT_LEFT, 150);
    list_->InsertColumn(kPidColumn, "PID", wxLIST_FORMAT_LEFT, 50);
    list_->InsertColumn(kLocalColumn, "Local IP:Port", wxLIST_FORMAT_LEFT, 150);
    list_->InsertColumn(kRemoteColumn, "Remote IP:Port", wxLIST_FORMAT_LEFT, 150);
    list_->InsertColumn(kStatusColumn, "Status", wxLIST_FORMAT_LEFT, 100);
    list_->InsertColumn(kPathColumn, "Process Path", wxLIST_FORMAT_LEFT, 400);
    root->Add(list_, 1, wxEXPAND | wxALL, 5);

    SetSizer(root);
    Layout();
}

void ActivePortsPage::OnTimer(wxTimerEvent&) { RefreshList(); }

void ActivePortsPage::RefreshList() {
    bool frozen = false;
    auto freeze = [&] {
        if (!frozen) list_->Freeze();
        frozen = true;
    };

    // Rows are matched by key alone. A row goes when the previous refresh
    // no longer had its key, so an ended connection leaves at the second
    // refresh after its end.
    if (!table_.Records().empty()) {
        for (long row = 0; row < list_->GetItemCount();) {
            if (!table_.FindByKey(list_->GetItemData(row))) {
                freeze();
                list_->DeleteItem(row);
            } else {
                ++row;
            }
        }
    }

    table_.Refresh();

    std::unordered_set<uint64_t> shown;
    shown.reserve(static_cast<size_t>(list_->GetItemCount()) + table_.Records().size());
    for (long row = 0; row < list_->GetItemCount(); ++row) shown.insert(list_->GetItemData(row));

    char text[32];
    for (const EndpointRecord& r : table_.Records()) {
        const uint64_t key = EndpointKey(r);
        if (!shown.insert(key).second) continue;
        freeze();
        const bool owned = r.pid != EndpointRecord::kNoOwner;
        const ProcessName* process = owned ? table_.FindProcess(r.pid) : nullptr;
        long row = list_->InsertItem(list_->GetItemCount(), process ? ToWx(process->name) : wxString("-"),
                                     r.protocol == EndpointRecord::kUdp ? 1 : 0);
        list_->SetItemPtrData(row, static_cast<wxUIntPtr>(key));
        if (owned) {
            std::snprintf(text, sizeof text, "%d", static_cast<int>(r.pid));
            list_->SetItem(row, kPidColumn, text);
        } else {
            list_->SetItem(row, kPidColumn, "-");
        }
        list_->SetItem(row, kLocalColumn, FormatLocalEnd(r));
        list_->SetItem(row, kRemoteColumn, FormatRemoteEnd(r));
        list_->SetItem(row, kStatusColumn, TcpStateName(r.state));
        list_->SetItem(row, kPathColumn, process ? ToWx(process->path) : wxString("-"));
    }
    if (frozen) list_->Thaw();
}

void ActivePortsPage::OnKillConnection(wxCommandEvent&) {
    for (long row = 0; row < list_->GetItemCount(); ++row) {
        if (!Selected(list_, row)) {
            list_->SetItemTextColour(row, kPlainColour);
            continue;
        }
        list_->SetItemTextColour(row, kKillColour);
        if (const EndpointRecord* r = table_.FindByKey(list_->GetItemData(row))) {
            // The outcome says why a cut failed (no CAP_NET_ADMIN, gone);
            // the user gets the same message for each.
            if (CutConnection(*r) == CutOutcome::Cut) return;  // the row stays red
            wxLogError("Cannot kill this connection\nYou may use 'Kill process' to kill application");
        }
        list_->SetItemTextColour(row, kPlainColour);
    }
}

void ActivePortsPage::OnKillProcess(wxCommandEvent&) {
    for (long row = 0; row < list_->GetItemCount(); ++row) {
        if (!Selected(list_, row)) {
            list_->SetItemTextColour(row, kPlainColour);
            continue;
        }
        list_->SetItemTextColour(row, kKillProcessColour);
        // "-" reads as 0, which names no process.
        const unsigned long pid = std::strtoul(list_->GetItemText(row, kPidColumn).utf8_str(), nullptr, 10);
        if (pid == 0 || pid > 0xFFFFFFFFul) continue;
        // Only the process this refresh saw under that pid.
        if (const ProcessName* p = table_.FindProcess(static_cast<uint32_t>(pid))) KillProcess(p->pid, p->startTime);
    }
}

void ActivePortsPage::OnGetHostname(wxCommandEvent&) {
    long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0) return;
    const EndpointRecord* r = table_.FindByKey(list_->GetItemData(row));
    if (!r) return;
    std::string address = HostnameAddress(*r);
    if (address.empty() || !lookupAddressField || !pageBook) return;
    lookupAddressField->SetValue(address);
    pageBook->SetSelection(kNsLookupPage);
}
