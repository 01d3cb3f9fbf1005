#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "app/RunLink.h"
#include "app/ToolPage.h"
#include "icmp/MapWindow.h"
#include "icmp/TraceRun.h"
#include "sys/Worker.h"

// What a Trace Route page is built with besides its parent.
struct TraceRoutePageOptions {
    unsigned probeTimeoutMs = 10000;  // each probe's wait
    // Starts each trace's worker; empty: StartWorker.
    WorkerStarter startWorker;
};

// Traces the route to a host on a worker thread: one row per hop as the hops
// complete, then each hop's country, and the hops on the world map. The
// trace button starts a trace ("Trace") and stops it ("Stop"), and is
// given back when the trace ends.
class TraceRoutePage : public ToolPage {
public:
    explicit TraceRoutePage(wxWindow* book, const TraceRoutePageOptions& options = TraceRoutePageOptions());
    ~TraceRoutePage() override;

    wxTextCtrl* TargetField() const { return target_; }
    wxButton* TraceButton() const { return traceButton_; }
    wxButton* WebButton() const { return webButton_; }
    wxNotebook* ViewBook() const { return views_; }
    wxListCtrl* HopList() const { return hops_; }
    // Null when the country data could not be loaded (no Map Mode).
    MapWindow* Map() const { return map_; }
    // A trace was started and has neither ended nor been asked to stop.
    bool Tracing() const { return tracing_; }

    // The web page the "WebRoute" button opens.
    static const char* const kWebRouteAddress;

private:
    class Sink;

    void OnTrace(wxCommandEvent& event);
    void OnWebRoute(wxCommandEvent& event);
    void TraceEnded();

    wxTextCtrl* target_;
    wxButton* traceButton_;
    wxButton* webButton_;
    wxNotebook* views_;
    wxListCtrl* hops_;
    MapWindow* map_ = nullptr;

    TraceSettings settings_;
    RunLink run_;
    bool tracing_ = false;

    wxDECLARE_EVENT_TABLE();
};

