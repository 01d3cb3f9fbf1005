#include "portscan/PortScannerPage.h"

#include <wx/sizer.h>
#include <wx/statbox.h>

#include <cstdio>
#include <string>

#include "app/ListCopy.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "portscan/PortList.h"
#include "portscan/WellKnownPorts.h"

PortScannerPage* portScannerPage = nullptr;

namespace {

const wxColour kAliveColour(0, 0, 200);
const wxColour kOfflineColour(200, 0, 0);

}  // namespace

// Hands what a scan reports to the page, on the GUI thread.
class PortScanPageSink : public ScanSink {
public:
    PortScanPageSink(PortScannerPage* page, RunPost post) : page_(page), post_(std::move(post)) {}

    void AddressNotFound() override {
        post_([page = page_] { page->unresolved_ = true; });
    }
    void ProbeBegun(int index, int port) override {
        post_([page = page_, index, port] { page->ShowProbeBegun(index, port); });
    }
    void ProbeEnded(int index, int port, PortState state) override {
        post_([page = page_, index, port, state] { page->ShowProbeEnded(index, port, state); });
    }
    void ScanEnded() {
        post_([page = page_] { page->ShowScanEnded(); });
    }

private:
    PortScannerPage* page_;  // touched only in posts, which the page receives only while it lives
    RunPost post_;
};

wxBEGIN_EVENT_TABLE(PortScannerPage, ToolPage)
    EVT_BUTTON(PortScannerPage::kScanButtonId, PortScannerPage::OnScan)
    EVT_TIMER(ToolPage::kPollTimerId, PortScannerPage::OnTimer)
wxEND_EVENT_TABLE()

PortScannerPage::PortScannerPage(wxWindow* book) : ToolPage(book, wxSize(572, 490)) {
    auto* root = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    addressField_ = new wxTextCtrl(this, wxID_ANY, "scanme.nmap.org", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE,
                                   wxDefaultValidator, "text");
    addressField_->SetMaxLength(100);
    addressField_->SetToolTip("Choose Address for scanning!");
    top->Add(addressField_, 10, wxALL, 5);

    portsField_ = new wxTextCtrl(this, wxID_ANY, "130-140,20-22,80", wxDefaultPosition, wxSize(160, -1), 0,
                                 wxDefaultValidator, "text");
    portsField_->SetToolTip("Enter here ports, which should check.\nExample: 130-139,80,20-21");
    top->Add(portsField_, 0, wxALL, 5);

    scanButton_ = new wxButton(this, kScanButtonId, "Scan Now!");
    scanButton_->SetToolTip("Scan All these ports!");
    top->Add(scanButton_, 0, wxALL, 5);
    progress_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(120, -1),
                                 wxST_NO_AUTORESIZE);
    top->Add(progress_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    root->Add(top, 0, wxEXPAND | wxTOP, 5);

    auto* options = new wxBoxSizer(wxHORIZONTAL);
    onlyAliveOption_ = new wxCheckBox(this, wxID_ANY, "Show Only Alive Ports");
    onlyAliveOption_->SetToolTip("Click here to enable/disable option");
    options->Add(onlyAliveOption_, 0, wxALL, 5);
    root->Add(options, 0, wxEXPAND);

    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, "Results");
    results_ = new wxListCtrl(box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxLC_REPORT | wxLC_SINGLE_SEL | wxSUNKEN_BORDER);
    results_->InsertColumn(0, "Stat.", wxLIST_FORMAT_LEFT, 50);
    results_->InsertColumn(1, "Port Number", wxLIST_FORMAT_LEFT, 100);
    results_->InsertColumn(2, "Port Name", wxLIST_FORMAT_LEFT, 100);
    results_->InsertColumn(3, "Description", wxLIST_FORMAT_LEFT, 300);
    EnableListCopy(results_);
    box->Add(results_, 1, wxEXPAND);
    root->Add(box, 1, wxEXPAND | wxALL, 5);

    StartPolling(kRefreshMs);
    SetSizer(root);
    Layout();
}

PortScannerPage::~PortScannerPage() { PollTimer().Stop(); }

long PortScannerPage::AddRow(bool alive, int port, const char* name, const char* description) {
    if (!results_) return -1;
    long index = results_->InsertItem(results_->GetItemCount(), wxEmptyString);
    UpdateRow(index, alive, port, name, description);
    return index;
}

void PortScannerPage::UpdateRow(long index, bool alive, int port, const char* name, const char* description) {
    if (!results_ || index < 0 || index >= results_->GetItemCount()) return;
    char number[16];
    std::snprintf(number, sizeof number, "%d", port);
    results_->SetItem(index, 1, number);
    if (!description) {
        results_->SetItem(index, 0, "Checking...");
        results_->SetItem(index, 2, "-");
        results_->SetItem(index, 3, "-");
        return;
    }
    results_->SetItem(index, 0, alive ? "Alive" : "Offline");
    results_->SetItem(index, 2, ToWx(name ? name : ""));
    results_->SetItem(index, 3, ToWx(description));
    results_->SetItemTextColour(index, alive ? kAliveColour : kOfflineColour);
}

void PortScannerPage::OnScan(wxCommandEvent&) {
    if (IsScanning()) {
        // The timer gives the button back once every probe has ended.
        scanButton_->Enable(false);
        scan_.Stop();
        return;
    }
    results_->DeleteAllItems();
    rows_.clear();
    std::vector<int> ports = ParsePortList(FromWx(portsField_->GetValue()));
    std::string address = FromWx(addressField_->GetValue());
    onlyAlive_ = onlyAliveOption_->GetValue();
    activeProbes_ = 0;
    portsDone_ = 0;
    portsTotal_ = static_cast<int>(ports.size());
    unresolved_ = false;
    ShowProgress();
    if (ports.empty()) return;  // nothing to try: the page stays idle

    scanning_ = scan_.Start([this, address = std::move(address), ports = std::move(ports)](
                                const StopToken& stop, const RunPost& post) {
        PortScanPageSink sink(this, post);
        RunScan(address, ports, sink, stop);
        sink.ScanEnded();
    });
}

void PortScannerPage::ShowProbeBegun(int index, int port) {
    ++activeProbes_;
    if (static_cast<std::size_t>(index) >= rows_.size()) rows_.resize(index + 1, -1);
    if (!onlyAlive_) rows_[index] = AddRow(false, port, "-", nullptr);
}

void PortScannerPage::ShowProbeEnded(int index, int port, PortState state) {
    --activeProbes_;
    ++portsDone_;
    const bool alive = state == PortState::Alive;
    if (onlyAlive_) {
        if (alive) {
            PortNaming naming = LookUpPort(port);
            AddRow(true, port, naming.name, naming.description);
        }
        return;
    }
    const long row = static_cast<std::size_t>(index) < rows_.size() ? rows_[index] : -1;
    if (state == PortState::Stopped) {
        UpdateRow(row, false, port, "-Break-", "Stopped!");
        return;
    }
    PortNaming naming = LookUpPort(port);
    UpdateRow(row, alive, port, naming.name, naming.description);
}

void PortScannerPage::ShowScanEnded() { scanning_ = false; }

void PortScannerPage::ShowProgress() {
    wxString text;
    if (unresolved_)
        text = "Address not found";
    else if (portsTotal_ > 0)
        text = wxString::Format("%d of %d ports", portsDone_, portsTotal_);
    if (progress_->GetLabel() != text) progress_->SetLabel(text);
}

void PortScannerPage::OnTimer(wxTimerEvent&) {
    ShowProgress();
    if (IsScanning()) {
        onlyAliveOption_->Enable(false);
        if (scanButton_->GetLabel() != "Stop!") scanButton_->SetLabel("Stop!");
        return;
    }
    onlyAliveOption_->Enable(true);
    if (scanButton_->GetLabel() != "Scan Now!") scanButton_->SetLabel("Scan Now!");
    scanButton_->Enable(true);
}

wxWindow* CreatePortScannerPage(wxWindow* book) { return CreateToolPage(book, portScannerPage); }
