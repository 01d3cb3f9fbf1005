#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <memory>

#include "app/ToolPage.h"
#include "icmp/MapWindow.h"

// Traces the route to a host on a worker thread: one row per hop as the hops
// complete, then each hop's country, and the hops on the world map. The
// trace button starts a trace ("Trace") and stops it ("Stop"); a 500 ms
// timer gives the button back when the worker has ended.
class TraceRoutePage : public ToolPage {
public:
    explicit TraceRoutePage(wxWindow* book);
    ~TraceRoutePage() override;

    wxTextCtrl* TargetField() const { return target_; }
    wxButton* TraceButton() const { return traceButton_; }
    wxButton* WebButton() const { return webButton_; }
    wxNotebook* ViewBook() const { return views_; }
    wxListCtrl* HopList() const { return hops_; }
    // Null when the country data could not be loaded (no Map Mode).
    MapWindow* Map() const { return map_; }
    std::shared_ptr<OperationState> CurrentTrace() const { return operation_; }

    // Time-out of each probe: 10000 ms; tests shorten it.
    static void SetProbeTimeoutForTests(unsigned ms);

    // The web page the "WebRoute" button opens.
    static const char* const kWebRouteAddress;

private:
    friend class TraceRowWriter;
    friend class TraceOperation;

    void OnTrace(wxCommandEvent& event);
    void OnWebRoute(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxTextCtrl* target_;
    wxButton* traceButton_;
    wxButton* webButton_;
    wxNotebook* views_;
    wxListCtrl* hops_;
    MapWindow* map_ = nullptr;

    std::shared_ptr<OperationState> operation_;
    // What a trace writes reaches the list only while it is the latest.
    unsigned runNumber_ = 0;

    wxDECLARE_EVENT_TABLE();
};

extern TraceRoutePage* traceRoutePage;
