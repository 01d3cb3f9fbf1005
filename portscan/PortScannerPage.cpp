#include "portscan/PortScannerPage.h"

#include "app/Notice.h"

#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/ListLook.h"
#include "app/PageKeys.h"
#include "app/ListCopy.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "portscan/PortList.h"
#include "sys/ThreadPriority.h"


static_assert(kPendingRowColour == kListTextColour, "a pending row keeps the list's colour");

namespace {

// How far below the window a scan's threads run.
constexpr int kScanNice = 10;

// Writes what a scan reports into its rows, and has the page show the
// rows' newest state (at most once a tick: a scan of closed ports on this
// machine reports thousands of times a second).
class PortScanPageSink : public ScanSink {
public:
    PortScanPageSink(ScanRows& rows, RunPost post, std::function<void()> show)
        : rows_(rows), post_(std::move(post)), show_(std::move(show)) {}

    void AddressNotFound() override {
        rows_.AddressNotFound();
        post_.Latest(show_);
    }
    void ProbeBegun(int index, int port) override {
        rows_.ProbeBegun(index, port);
        post_.Latest(show_);
    }
    void ProbeEnded(int index, int port, PortState state) override {
        rows_.ProbeEnded(index, port, state);
        post_.Latest(show_);
    }

private:
    ScanRows& rows_;
    RunPost post_;
    std::function<void()> show_;
};

}  // namespace

wxBEGIN_EVENT_TABLE(PortScannerPage, ToolPage)
    EVT_BUTTON(PortScannerPage::kScanButtonId, PortScannerPage::OnScan)
    EVT_TIMER(ToolPage::kPollTimerId, PortScannerPage::OnTimer)
wxEND_EVENT_TABLE()

PortScannerPage::PortScannerPage(wxWindow* book) : ToolPage(book, wxSize(572, 490)) {
    scan_.OnOutOfMemory(this);  // the scan's end puts the page back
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
    results_ = new RowListCtrl<ScanRowsView>(box->GetStaticBox(), shown_, wxLC_SINGLE_SEL | wxSUNKEN_BORDER);
    results_->InsertColumn(0, "Stat.", wxLIST_FORMAT_LEFT, 50);
    results_->InsertColumn(1, "Port Number", wxLIST_FORMAT_LEFT, 100);
    results_->InsertColumn(2, "Port Name", wxLIST_FORMAT_LEFT, 100);
    results_->InsertColumn(3, "Description", wxLIST_FORMAT_LEFT, 300);
    const std::vector<SortKind> kinds = {SortKind::Text, SortKind::Number, SortKind::Text, SortKind::Text};
    PresentList(results_, "port-scanner", kinds,
                [list = results_, kinds](int column, bool ascending) { list->SetOrder(column, ascending, kinds); });
    EnableListCopy(results_);
    box->Add(results_, 1, wxEXPAND);
    root->Add(box, 1, wxEXPAND | wxALL, 5);

    StartPolling(kRefreshMs);
    SetSizer(root);
    Layout();
}

PortScannerPage::~PortScannerPage() { PollTimer().Stop(); }

void PortScannerPage::OnScan(wxCommandEvent&) {
    if (IsScanning())
        StopScan();
    else
        StartScan();
}

void PortScannerPage::StopScan() {
    // Every waiting probe wakes at once and its row says so; no port begun
    // after this gets a row, nor one whose row is not on screen yet. The
    // button is back now.
    scan_.Stop();
    if (rows_) rows_->Stop(shown_.size());
    scanning_ = false;
    onlyAliveOption_->Enable(true);
    fastOption_->Enable(true);
    scanButton_->SetLabel("Scan Now!");
}

void PortScannerPage::StartScan() {
    scan_.Abandon();
    rows_.reset();
    shown_ = ScanRowsView();
    results_->ShowRows();
    const std::string portText = FromWx(portsField_->GetValue());
    std::string problem = PortListProblem(portText);
    std::vector<int> ports = problem.empty() ? ParsePortList(portText) : std::vector<int>();
    if (problem.empty() && ports.empty()) problem = "No ports to scan: the port list is empty";
    std::string address = FromWx(addressField_->GetValue());
    ScanOptions scanOptions;
    scanOptions.fast = fastOption_->GetValue();
    portsTotal_ = static_cast<int>(ports.size());
    listProblem_ = problem;
    ShowProgress();
    if (!problem.empty()) ShowNotice(this, ToWx(problem));
    if (ports.empty()) return;  // nothing to try: the page stays idle

    // The option is read once, at the click.
    rows_ = std::make_shared<ScanRows>(onlyAliveOption_->GetValue());
    scanning_ = scan_.Start(
        [this, rows = rows_, address = std::move(address), ports = std::move(ports), scanOptions](
            const StopToken& stop, const RunPost& post) {
            // A scan of this machine's own ports keeps its probes (threads of
            // this one) busy: they run below the window, which comes first.
            LowerThisThreadsPriority(kScanNice);
            PortScanPageSink sink(*rows, post, [this] { ShowLatest(); });
            RunScan(address, ports, sink, stop, scanOptions);
        },
        [this](RunEnd) { ScanEnded(); });
}

void PortScannerPage::ShowLatest() {
    if (!rows_) return;
    ScanRowsView latest;
    if (!rows_->TrySnapshot(latest)) {
        // A probe holds the rows this moment (and may wait for the
        // processor, running below the window): again when the loop is free.
        CallAfter([this] { ShowLatest(); });
        return;
    }
    Show(std::move(latest));
}

void PortScannerPage::Show(ScanRowsView latest) {
    // The selected row stays selected where the sort order moves it.
    const long selected = results_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    const std::size_t row = results_->RowOf(selected);
    shown_ = std::move(latest);
    results_->ShowRows();
    const long now = results_->ItemOf(row);
    if (selected >= 0 && now != selected) {
        results_->SetItemState(selected, 0, wxLIST_STATE_SELECTED);
        if (now >= 0) results_->SetItemState(now, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    ShowProgress();
}

void PortScannerPage::ScanEnded() {
    scanning_ = false;
    // Its threads have ended: the rows are free, and this is their last state.
    if (rows_)
        Show(rows_->Snapshot());
    else
        ShowProgress();
}

void PortScannerPage::ShowProgress() {
    wxString text;
    if (!listProblem_.empty())
        text = ToWx(listProblem_);
    else if (shown_.AddressNotFound())
        text = "Address not found";
    else if (portsTotal_ > 0)
        text = wxString::Format("%d of %d ports", shown_.PortsDone(), portsTotal_);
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
