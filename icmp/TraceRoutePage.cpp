#include "icmp/TraceRoutePage.h"

#include <wx/sizer.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/ListCopy.h"
#include "app/Browser.h"
#include "app/GuiThread.h"
#include "app/Notice.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "icmp/TraceRoute.h"
#include "sys/IcmpSocket.h"

TraceRoutePage* traceRoutePage = nullptr;

const char* const TraceRoutePage::kWebRouteAddress = "http://www.visualroute.com/";

namespace {
constexpr int kTraceButtonId = 10001;
constexpr int kWebButtonId = 10002;
constexpr int kRefreshMs = 500;
constexpr uint8_t kMaxHops = 30;
constexpr int kProbesPerHop = 6;
std::atomic<unsigned> probeTimeoutMs{10000};
const char* const kIdleLabel = "Trace";
const char* const kBusyLabel = "Stop";
}  // namespace

void TraceRoutePage::SetProbeTimeoutForTests(unsigned ms) { probeTimeoutMs = ms ? ms : 10000; }

// Carries what a trace writes to the page, on the GUI thread; writes of a
// trace that is no longer the page's latest are dropped.
class TraceRowWriter : public TraceRouteEngine {
public:
    TraceRowWriter(TraceRoutePage* page, unsigned run, Operation* operation)
        : page_(page), run_(run), operation_(operation) {}

    bool OnProbeResult(int, const TraceProbeReply&) override { return true; }

    bool OnHopResult(int hop, const TraceHopReport& report) override {
        if (report.status != 0) {
            AddRow({HopStatusText(report.status), "", "", ""});
            return false;
        }
        AddRow({HopAddressText(report.address), HopTimesText(hop, report), "*", "*"});
        return !operation_->ShouldStop();
    }

    // Linux allowed this user no ICMP socket: told once, with the remedy.
    void SocketRefused() {
        gui::PostToGui([page = page_] {
            NotifyRefused(page, Refusal::RawSocket,
                          ToWx("Linux refused this user an ICMP socket: " + IcmpSocketRefusedReason() +
                               ", so no route can be traced."));
        });
    }

    void SetCountry(long row, const HopCountry& country) {
        Post([row, code = ToWx(country.code), name = ToWx(country.name)](TraceRoutePage* page) {
            wxListCtrl* list = page->hops_;
            if (row >= list->GetItemCount()) return;
            list->SetItem(row, 2, code);
            list->SetItem(row, 3, name);
        });
    }

private:
    void AddRow(std::vector<std::string> columns) {
        Post([columns = std::move(columns)](TraceRoutePage* page) {
            wxListCtrl* list = page->hops_;
            const long at = list->InsertItem(list->GetItemCount(), ToWx(columns[0]));
            for (int c = 1; c < 4; ++c) list->SetItem(at, c, ToWx(columns[static_cast<std::size_t>(c)]));
        });
    }

    template <class Fn>
    void Post(Fn fn) {
        gui::PostToGui([page = page_, run = run_, fn = std::move(fn)] {
            if (page->runNumber_ == run) fn(page);
        });
    }

    TraceRoutePage* page_;
    unsigned run_;
    Operation* operation_;
};

class TraceOperation : public Operation {
public:
    TraceOperation(TraceRoutePage* page, unsigned run, std::string target, std::shared_ptr<WorldMapData> data)
        : writer_(page, run, this), target_(std::move(target)), data_(std::move(data)) {}

private:
    void Work() override {
        std::vector<TraceHopReport> hops;
        if (!writer_.Trace(target_, hops, kMaxHops, probeTimeoutMs.load(), kProbesPerHop) &&
            TraceLastError() == kIcmpErrorNoSocket)
            writer_.SocketRefused();
        for (std::size_t i = 0; i < hops.size(); ++i) {
            const bool stop = ShouldStop();
            writer_.SetCountry(static_cast<long>(i), AnnotateHop(data_.get(), hops[i].address, stop));
            if (stop) break;
        }
    }

    TraceRowWriter writer_;
    std::string target_;
    std::shared_ptr<WorldMapData> data_;  // null without country data
};

wxBEGIN_EVENT_TABLE(TraceRoutePage, ToolPage)
    EVT_BUTTON(kTraceButtonId, TraceRoutePage::OnTrace)
    EVT_BUTTON(kWebButtonId, TraceRoutePage::OnWebRoute)
    EVT_TIMER(ToolPage::kPollTimerId, TraceRoutePage::OnTimer)
wxEND_EVENT_TABLE()

TraceRoutePage::TraceRoutePage(wxWindow* book) : ToolPage(book, wxSize(469, 272)) {
    LoadIcmpService();
    auto* root = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    target_ = new wxTextCtrl(this, wxID_ANY, "www.debian.org", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE,
                             wxDefaultValidator, "text");
    target_->SetMaxLength(200);
    target_->SetToolTip("enter here a address for traceroute");
    top->Add(target_, 1, wxALL, 5);
    traceButton_ = new wxButton(this, kTraceButtonId, kIdleLabel);
    traceButton_->SetToolTip("Click here to TraceRoute");
    top->Add(traceButton_, 0, wxALL, 5);
    webButton_ = new wxButton(this, kWebButtonId, "WebRoute");
    webButton_->SetToolTip("Click here to open VisualRoute from web");
    top->Add(webButton_, 0, wxALL, 5);
    root->Add(top, 0, wxEXPAND);

    views_ = new wxNotebook(this, wxID_ANY);
    hops_ = new wxListCtrl(views_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
    hops_->InsertColumn(0, "IP Address [HostName]", wxLIST_FORMAT_LEFT, 250);
    hops_->InsertColumn(1, "Min/Avg/Max Time (ms)", wxLIST_FORMAT_LEFT, 150);
    hops_->InsertColumn(2, "Code", wxLIST_FORMAT_LEFT, 50);
    hops_->InsertColumn(3, "Country Name or Description", wxLIST_FORMAT_LEFT, 250);
    EnableListCopy(hops_);
    views_->AddPage(hops_, "List Mode", true);
    map_ = new MapWindow(views_);
    if (map_->Loaded()) {
        views_->AddPage(map_, "Map Mode", false);
    } else {
        map_->Destroy();
        map_ = nullptr;
    }
    root->Add(views_, 1, wxEXPAND | wxALL, 5);

    StartPolling(kRefreshMs);
    SetSizer(root);
    Layout();
}

TraceRoutePage::~TraceRoutePage() {
    PollTimer().Stop();
    if (operation_) operation_->stopRequest = true;
    if (traceRoutePage == this) traceRoutePage = nullptr;
    UnloadIcmpService();
}

void TraceRoutePage::OnTrace(wxCommandEvent&) {
    if (operation_) {
        // The worker ends after the current hop; the timer gives the
        // button back.
        operation_->stopRequest = true;
        traceButton_->Enable(false);
        return;
    }
    traceButton_->SetLabel(kBusyLabel);
    hops_->DeleteAllItems();
    std::shared_ptr<WorldMapData> data = map_ ? map_->Data() : nullptr;
    if (data) data->ClearMapPoints();
    const unsigned run = ++runNumber_;
    auto* op = new TraceOperation(this, run, FromWx(target_->GetValue()), data);
    std::shared_ptr<OperationState> state = op->State();
    if (!StartOperation(op)) {
        // Nothing runs: the button must not offer a stop.
        traceButton_->SetLabel(kIdleLabel);
        return;
    }
    operation_ = state;
}

void TraceRoutePage::OnWebRoute(wxCommandEvent&) { OpenWebAddress(kWebRouteAddress); }

void TraceRoutePage::OnTimer(wxTimerEvent&) {
    if (!operation_ || !operation_->finished.load()) return;
    operation_.reset();
    traceButton_->SetLabel(kIdleLabel);
    traceButton_->Enable(true);
}

wxWindow* CreateTraceRoutePage(wxWindow* book) { return CreateToolPage(book, traceRoutePage); }
