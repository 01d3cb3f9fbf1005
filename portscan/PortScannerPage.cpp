#include "portscan/PortScannerPage.h"

#include <wx/sizer.h>
#include <wx/statbox.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <string>

#include "app/ListCopy.h"
#include "app/GuiThread.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "portscan/PortList.h"
#include "portscan/WellKnownPorts.h"
#include "sys/Resolver.h"
#include "sys/TcpProbe.h"

PortScannerPage* portScannerPage = nullptr;
PortScanState portScanState;

namespace {

const wxColour kAliveColour(0, 0, 200);
const wxColour kOfflineColour(200, 0, 0);
constexpr int kMasterSleepMs = 50;

// One connection attempt to one port, with its row.
class PortProbeOperation : public Operation {
public:
    PortProbeOperation(PortScannerPage* page, std::optional<uint32_t> address, int port, bool onlyAlive,
                       std::promise<void> begun)
        : page_(page), address_(address), port_(port), onlyAlive_(onlyAlive), begun_(std::move(begun)) {}

private:
    bool StopRequested() { return portScanState.stopRequested.load() || ShouldStop(); }

    void Work() override {
        struct Ended {
            ~Ended() { portScanState.ProbeEnded(); }
        } ended;
        PortScannerPage* page = page_;
        const int port = port_;

        long row = -1;
        if (!onlyAlive_) {
            bool open = gui::CallOnGui([&] { row = page->AddRow(false, port, "-", nullptr); });
            if (!open) {
                begun_.set_value();
                return;
            }
        }
        begun_.set_value();

        TcpProbe probe;
        if (address_) probe.Start(*address_, static_cast<uint16_t>(port));  // truncated to 16 bits
        // Woken by the connection, its refusal or the stop: a refused or
        // unreachable port is offline at once, silence waits the full time.
        ProbeTiming timing;
        timing.leaveOnFailure = true;
        timing.wakeFd = portScanState.stopSignal.Fd();
        ProbeResult result = WaitForConnection(probe, [this] { return StopRequested(); }, timing);
        bool rowFinal = false;
        if (!onlyAlive_ && result == ProbeResult::Stopped) {
            rowFinal = gui::CallOnGui([&] { page->UpdateRow(row, false, port, "-Break-", "Stopped!"); });
        }
        bool connected = probe.IsEstablished();
        PortNaming naming = LookUpPort(port);

        if (!StopRequested()) {
            if (onlyAlive_) {
                if (connected) gui::CallOnGui([&] { page->AddRow(true, port, naming.name, naming.description); });
            } else {
                gui::CallOnGui([&] { page->UpdateRow(row, connected, port, naming.name, naming.description); });
            }
        } else if (!onlyAlive_ && !rowFinal) {
            // Stopped in the moment the connection came up: the row must not
            // be left "Checking..." after the scan.
            gui::CallOnGui([&] { page->UpdateRow(row, false, port, "-Break-", "Stopped!"); });
        }
    }

    PortScannerPage* page_;
    std::optional<uint32_t> address_;
    int port_;
    bool onlyAlive_;
    std::promise<void> begun_;
};

// Walks the port list and starts one probe per port, keeping about ten at
// a time. Writes nothing to the window itself.
class PortScanOperation : public Operation {
public:
    PortScanOperation(PortScannerPage* page, std::string address, std::shared_ptr<const std::vector<int>> ports,
                      bool onlyAlive)
        : page_(page), address_(std::move(address)), ports_(std::move(ports)), onlyAlive_(onlyAlive) {}

private:
    bool StopRequested() { return portScanState.stopRequested.load() || ShouldStop(); }

    void Work() override {
        // The address is resolved once for the whole scan, here on the
        // master's thread. When it does not resolve, the page says so and
        // no port is tried.
        std::optional<uint32_t> address;
        if (std::optional<HostEntry> host = ResolveHostName(address_);
            host && host->addressLength == 4 && !host->addresses.empty()) {
            uint32_t a;
            std::memcpy(&a, host->addresses.front().data(), 4);
            address = a;
        }
        if (!address) {
            portScanState.unresolved = true;
            return;
        }

        for (int port : *ports_) {
            if (StopRequested()) return;
            std::promise<void> begun;
            std::future<void> hasBegun = begun.get_future();
            ++portScanState.activeProbes;
            if (!StartOperation(new PortProbeOperation(page_, address, port, onlyAlive_, std::move(begun)))) {
                portScanState.ProbeEnded();  // dropped: this port is not tried
                continue;
            }
            // Rows follow the list: the next probe starts once this one has
            // begun (and written its pending row).
            while (hasBegun.wait_for(std::chrono::milliseconds(kMasterSleepMs)) != std::future_status::ready) {
                if (StopRequested()) return;
            }
            if (!portScanState.WaitForSlot([this] { return StopRequested(); })) return;
        }
    }

    PortScannerPage* page_;
    std::string address_;
    std::shared_ptr<const std::vector<int>> ports_;
    bool onlyAlive_;
};

}  // namespace

void PortScanState::RequestStop() {
    stopRequested = true;
    stopSignal.Raise();
    std::lock_guard<std::mutex> lock(mutex_);
    slotFreed_.notify_all();
}

void PortScanState::Begin(int ports) {
    stopSignal.Reset();
    stopRequested = false;
    unresolved = false;
    portsDone = 0;
    portsTotal = ports;
}

void PortScanState::ProbeEnded() {
    ++portsDone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --activeProbes;
    }
    slotFreed_.notify_all();
}

bool PortScanState::WaitForSlot(const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The slices only catch a stop that did not come through RequestStop
    // (the program closing).
    while (activeProbes.load() > kProbeLimit) {
        if (stop()) return false;
        slotFreed_.wait_for(lock, std::chrono::milliseconds(kMasterSleepMs));
    }
    return !stop();
}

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

PortScannerPage::~PortScannerPage() {
    PollTimer().Stop();
    portScanState.RequestStop();
}

bool PortScannerPage::IsScanning() const {
    return portScanState.activeProbes.load() > 0 || (master_ && !master_->finished.load());
}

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
        portScanState.RequestStop();
        return;
    }
    results_->DeleteAllItems();
    ports_ = std::make_shared<const std::vector<int>>(ParsePortList(FromWx(portsField_->GetValue())));
    std::string address = FromWx(addressField_->GetValue());
    bool onlyAlive = onlyAliveOption_->GetValue();
    master_.reset();
    portScanState.Begin(static_cast<int>(ports_->size()));
    ShowProgress();
    if (ports_->empty()) return;  // nothing to try: the page stays idle

    auto* op = new PortScanOperation(this, address, ports_, onlyAlive);
    std::shared_ptr<OperationState> state = op->State();
    if (StartOperation(op)) master_ = state;
}

void PortScannerPage::ShowProgress() {
    wxString text;
    if (portScanState.unresolved)
        text = "Address not found";
    else if (portScanState.portsTotal > 0)
        text = wxString::Format("%d of %d ports", portScanState.portsDone.load(), portScanState.portsTotal.load());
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
