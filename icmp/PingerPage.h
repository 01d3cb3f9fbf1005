#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/RunLink.h"
#include "app/ToolPage.h"
#include "sys/Worker.h"

// What a Pinger page is built with besides its parent.
struct PingerPageOptions {
    // Starts each run's worker; empty: StartWorker.
    WorkerStarter startWorker;
};

// Sends a number of ICMP echo requests to one host, one after the other, on
// a worker thread, and lists each reply or loss as it comes, then a summary.
// The one button starts a run ("Ping Now!") and stops it ("Stop!").
class PingerPage : public ToolPage {
public:
    explicit PingerPage(wxWindow* book, const PingerPageOptions& options = PingerPageOptions());

    wxTextCtrl* TargetField() const { return target_; }
    wxButton* PingButton() const { return pingButton_; }
    wxTextCtrl* LoopsField() const { return loops_; }
    wxTextCtrl* DataSizeField() const { return dataSize_; }
    wxListCtrl* ResultsList() const { return results_; }
    wxStaticText* AddressLabel() const { return addressLabel_; }
    wxStaticText* ResultsLabel() const { return resultsLabel_; }

    // A run is under way that the page has not asked to stop.
    bool RunUnderWay() const { return run_.Running() && !stopAsked_; }

private:
    class Sink;

    void OnPing(wxCommandEvent& event);
    void StartRun();

    wxTextCtrl* target_;
    wxButton* pingButton_;
    wxTextCtrl* loops_;
    wxTextCtrl* dataSize_;
    wxListCtrl* results_;
    wxStaticText* addressLabel_;
    wxStaticText* resultsLabel_;

    // The latest run. A new run abandons the one before: a stopped worker
    // that is still finishing cannot write into the next run.
    RunLink run_;
    bool stopAsked_ = false;

    wxDECLARE_EVENT_TABLE();
};

