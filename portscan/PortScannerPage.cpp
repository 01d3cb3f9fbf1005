#include "portscan/PortScannerPage.h"

#include "app/Notice.h"

#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "app/ListLook.h"
#include "app/PageKeys.h"
#include "app/ListCopy.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "portscan/PortList.h"
#include "portscan/WellKnownPorts.h"


namespace {

const wxColour kAliveColour(0, 0, 200);
const wxColour kOfflineColour(200, 0, 0);
// The list is written when the event loop is idle, in slices of this many
// milliseconds: between two slices the loop runs whatever else waits
// (input, timers, painting, other pages' calls).
constexpr int kShowSliceMs = 8;

}  // namespace

// Hands what a scan reports to the page, on the GUI thread. Reports that
// come while the page has not yet taken the earlier ones go with them, in
// one post.
class PortScanPageSink : public ScanSink {
public:
    PortScanPageSink(PortScannerPage* page, RunPost post) : page_(page), post_(std::move(post)) {}

    void AddressNotFound() override { Post({Report::AddressNotFound}); }
    void ProbeBegun(int index, int port) override { Post({Report::ProbeBegun, index, port}); }
    void ProbeEnded(int index, int port, PortState state) override { Post({Report::ProbeEnded, index, port, state}); }
    void ScanEnded() { Post({Report::ScanEnded}); }

private:
    using Report = PortScannerPage::Report;
    struct Mailbox {
        std::mutex mutex;
        std::vector<Report> reports;
    };

    void Post(const Report& report) {
        bool first;
        {
            std::lock_guard<std::mutex> lock(mailbox_->mutex);
            first = mailbox_->reports.empty();
            mailbox_->reports.push_back(report);
        }
        if (!first) return;  // the post under way takes this one too
        post_([page = page_, mailbox = mailbox_] {
            std::vector<Report> reports;
            {
                std::lock_guard<std::mutex> lock(mailbox->mutex);
                reports.swap(mailbox->reports);
            }
            page->Queue(reports);
        });
    }

    PortScannerPage* page_;  // touched only in posts, which the page receives only while it lives
    RunPost post_;
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
};

wxBEGIN_EVENT_TABLE(PortScannerPage, ToolPage)
    EVT_BUTTON(PortScannerPage::kScanButtonId, PortScannerPage::OnScan)
    EVT_TIMER(ToolPage::kPollTimerId, PortScannerPage::OnTimer)
wxEND_EVENT_TABLE()

PortScannerPage::PortScannerPage(wxWindow* book) : ToolPage(book, wxSize(572, 490)) {
    // After the reports already queued, as a scan's end comes.
    scan_.OnOutOfMemory(this, [this] { Queue({Report{Report::ScanEnded}}); });
    Bind(wxEVT_IDLE, &PortScannerPage::OnIdle, this);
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
    BindActionKeys(this, {addressField_, portsField_}, scanButton_, "Stop!");
    top->Add(scanButton_, 0, wxALL, 5);
    progress_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(120, -1),
                                 wxST_NO_AUTORESIZE);
    top->Add(progress_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    root->Add(top, 0, wxEXPAND | wxTOP, 5);

    auto* options = new wxBoxSizer(wxHORIZONTAL);
    onlyAliveOption_ = new wxCheckBox(this, wxID_ANY, "Show Only Alive Ports");
    onlyAliveOption_->SetToolTip("Click here to enable/disable option");
    options->Add(onlyAliveOption_, 0, wxALL, 5);
    fastOption_ = new wxCheckBox(this, wxID_ANY, "Fast scan");
    fastOption_->SetToolTip("Wait for each port as long as the host's answers take, with many ports at once");
    options->Add(fastOption_, 0, wxALL, 5);
    root->Add(options, 0, wxEXPAND);

    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, "Results");
    results_ = new wxListCtrl(box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxLC_REPORT | wxLC_SINGLE_SEL | wxSUNKEN_BORDER);
    results_->InsertColumn(0, "Stat.", wxLIST_FORMAT_LEFT, 50);
    results_->InsertColumn(1, "Port Number", wxLIST_FORMAT_LEFT, 100);
    results_->InsertColumn(2, "Port Name", wxLIST_FORMAT_LEFT, 100);
    results_->InsertColumn(3, "Description", wxLIST_FORMAT_LEFT, 300);
    PresentList(results_, "port-scanner", {SortKind::Text, SortKind::Number, SortKind::Text, SortKind::Text});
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
    // Rows are named by the order they arrived in; the list may show them
    // sorted.
    const long row = results_->GetItemCount();
    AppendListRow(results_, wxEmptyString);
    UpdateRow(row, alive, port, name, description);
    return row;
}

void PortScannerPage::UpdateRow(long row, bool alive, int port, const char* name, const char* description) {
    if (!results_) return;
    const long index = ListRowAt(results_, row);
    if (index < 0) return;
    ListRowsChanged(results_);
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
        // Every waiting probe wakes at once and its row says so; no port
        // begun after this gets a row. The button is back now.
        scan_.Stop();
        scanning_ = false;
        stopAsked_ = true;
        onlyAliveOption_->Enable(true);
        fastOption_->Enable(true);
        scanButton_->SetLabel("Scan Now!");
        return;
    }
    results_->DeleteAllItems();
    rows_.clear();
    reports_.clear();
    const std::string portText = FromWx(portsField_->GetValue());
    std::string problem = PortListProblem(portText);
    std::vector<int> ports = problem.empty() ? ParsePortList(portText) : std::vector<int>();
    if (problem.empty() && ports.empty()) problem = "No ports to scan: the port list is empty";
    std::string address = FromWx(addressField_->GetValue());
    onlyAlive_ = onlyAliveOption_->GetValue();
    ScanOptions scanOptions;
    scanOptions.fast = fastOption_->GetValue();
    activeProbes_ = 0;
    portsDone_ = 0;
    portsTotal_ = static_cast<int>(ports.size());
    unresolved_ = false;
    stopAsked_ = false;
    listProblem_ = problem;
    ShowProgress();
    if (!problem.empty()) ShowNotice(this, ToWx(problem));
    if (ports.empty()) return;  // nothing to try: the page stays idle

    scanning_ = scan_.Start([this, address = std::move(address), ports = std::move(ports), scanOptions](
                                const StopToken& stop, const RunPost& post) {
        PortScanPageSink sink(this, post);
        RunScan(address, ports, sink, stop, scanOptions);
        sink.ScanEnded();
    });
}

void PortScannerPage::Queue(const std::vector<Report>& reports) {
    reports_.insert(reports_.end(), reports.begin(), reports.end());
    wxWakeUpIdle();
}

void PortScannerPage::OnIdle(wxIdleEvent& event) {
    event.Skip();
    if (reports_.empty()) return;
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(kShowSliceMs);
    while (!reports_.empty() && Clock::now() < end) {
        const Report report = reports_.front();
        reports_.pop_front();
        Show(report);
    }
    if (!reports_.empty()) event.RequestMore();
}

void PortScannerPage::Show(const Report& report) {
    switch (report.kind) {
    case Report::AddressNotFound:
        unresolved_ = true;
        return;
    case Report::ScanEnded:
        scanning_ = false;
        return;
    case Report::ProbeBegun:
        ++activeProbes_;
        if (static_cast<std::size_t>(report.index) >= rows_.size()) rows_.resize(report.index + 1, -1);
        if (!onlyAlive_ && !stopAsked_) rows_[report.index] = AddRow(false, report.port, "-", nullptr);
        return;
    case Report::ProbeEnded:
        break;
    }
    --activeProbes_;
    ++portsDone_;
    const bool alive = report.state == PortState::Alive;
    const PortNaming naming = LookUpPort(report.port);
    if (onlyAlive_) {
        if (alive) AddRow(true, report.port, naming.name, naming.description);
        return;
    }
    const long row = static_cast<std::size_t>(report.index) < rows_.size() ? rows_[report.index] : -1;
    if (report.state == PortState::Stopped)
        UpdateRow(row, false, report.port, "-Break-", "Stopped!");
    else
        UpdateRow(row, alive, report.port, naming.name, naming.description);
}

void PortScannerPage::ShowProgress() {
    wxString text;
    if (!listProblem_.empty())
        text = ToWx(listProblem_);
    else if (unresolved_)
        text = "Address not found";
    else if (portsTotal_ > 0)
        text = wxString::Format("%d of %d ports", portsDone_, portsTotal_);
    if (progress_->GetLabel() != text) progress_->SetLabel(text);
}

void PortScannerPage::OnTimer(wxTimerEvent&) {
    ShowProgress();
    if (IsScanning()) {
        onlyAliveOption_->Enable(false);
        fastOption_->Enable(false);
        if (scanButton_->GetLabel() != "Stop!") scanButton_->SetLabel("Stop!");
        return;
    }
    onlyAliveOption_->Enable(true);
    fastOption_->Enable(true);
    if (scanButton_->GetLabel() != "Scan Now!") scanButton_->SetLabel("Scan Now!");
    scanButton_->Enable(true);
}

wxWindow* CreatePortScannerPage(wxWindow* book) { return new PortScannerPage(book); }
