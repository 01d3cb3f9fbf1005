#include "icmp/TraceRoutePage.h"

#include <wx/sizer.h>

#include "app/ListLook.h"
#include "app/PageKeys.h"
#include "app/ListCopy.h"
#include "app/Browser.h"
#include "app/Notice.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "icmp/TraceRoute.h"
#include "icmp/TraceRun.h"
#include "sys/IcmpSocket.h"


const char* const TraceRoutePage::kWebRouteAddress = "http://www.visualroute.com/";

namespace {
constexpr int kTraceButtonId = 10001;
constexpr int kWebButtonId = 10002;
const char* const kIdleLabel = "Trace";
const char* const kBusyLabel = "Stop";
}  // namespace

// Carries what a trace writes to the page, on the GUI thread.
class TraceRoutePage::Sink : public TraceSink {
public:
    Sink(TraceRoutePage* page, RunPost post) : page_(page), post_(std::move(post)) {}

    // Once the page has asked the run to stop, no further row is shown.
    void AddRow(const TraceRow& row) override {
        post_([page = page_, row, post = post_] {
            if (post.StopRequested()) return;
            wxListCtrl* list = page->hops_;
            const long at = AppendListRow(list, ToWx(row.address));
            list->SetItem(at, 1, ToWx(row.times));
            list->SetItem(at, 2, ToWx(row.code));
            list->SetItem(at, 3, ToWx(row.country));
        });
    }

    void SetCountry(std::size_t row, const HopCountry& country) override {
        post_([page = page_, row = static_cast<long>(row), code = ToWx(country.code), name = ToWx(country.name)] {
            wxListCtrl* list = page->hops_;
            const long at = ListRowAt(list, row);
            if (at < 0) return;
            list->SetItem(at, 2, code);
            list->SetItem(at, 3, name);
            ListRowsChanged(list);
        });
    }

    // Linux allowed this user no ICMP socket: told once, with the remedy.
    void SocketRefused() override {
        post_([page = page_] {
            NotifyRefused(page, Refusal::RawSocket,
                          ToWx("Linux refused this user an ICMP socket: " + IcmpSocketRefusedReason() +
                               ", so no route can be traced."));
        });
    }

private:
    TraceRoutePage* page_;  // reached only through posts, which the link drops once the page is gone
    RunPost post_;
};

wxBEGIN_EVENT_TABLE(TraceRoutePage, ToolPage)
    EVT_BUTTON(kTraceButtonId, TraceRoutePage::OnTrace)
    EVT_BUTTON(kWebButtonId, TraceRoutePage::OnWebRoute)
wxEND_EVENT_TABLE()

TraceRoutePage::TraceRoutePage(wxWindow* book, const TraceRoutePageOptions& options)
    : ToolPage(book, wxSize(469, 272)), run_(options.startWorker) {
    settings_.probeTimeoutMs = options.probeTimeoutMs;
    run_.OnOutOfMemory(this);  // the trace's end gives the button back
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
    BindActionKeys(this, {target_}, traceButton_, kBusyLabel);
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
    PresentList(hops_, "trace-route", {SortKind::Address, SortKind::Number, SortKind::Text, SortKind::Text});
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

    SetSizer(root);
    Layout();
}

TraceRoutePage::~TraceRoutePage() {
    run_.Abandon();
    UnloadIcmpService();
}

void TraceRoutePage::OnTrace(wxCommandEvent&) {
    if (tracing_) {
        // Every wait of the worker wakes at once; its rows are no longer
        // shown, only the countries of the hops already listed.
        run_.Stop();
        tracing_ = false;
        traceButton_->SetLabel(kIdleLabel);
        return;
    }
    traceButton_->SetLabel(kBusyLabel);
    hops_->DeleteAllItems();
    std::shared_ptr<WorldMapData> data = map_ ? map_->Data() : nullptr;
    if (data) data->ClearMapPoints();
    tracing_ = run_.Start(
        [this, target = FromWx(target_->GetValue()), settings = settings_, data](const StopToken& stop,
                                                                                 const RunPost& post) {
            Sink sink(this, post);
            RunTrace(target, settings, data.get(), sink, stop);
        },
        [this](RunEnd) { TraceEnded(); });
    // Nothing runs when no worker could be started: the button must not
    // offer a stop.
    if (!tracing_) traceButton_->SetLabel(kIdleLabel);
}

void TraceRoutePage::OnWebRoute(wxCommandEvent&) { OpenWebAddress(kWebRouteAddress); }

void TraceRoutePage::TraceEnded() {
    tracing_ = false;
    traceButton_->SetLabel(kIdleLabel);
    traceButton_->Enable(true);
}

wxWindow* CreateTraceRoutePage(wxWindow* book) { return new TraceRoutePage(book); }
