#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

#include "app/ToolPage.h"

// Sends a number of ICMP echo requests to one host, one after the other, on
// a worker thread, and lists each reply or loss as it comes, then a summary.
// The one button starts a run ("Ping Now!") and stops it ("Stop!").
class PingerPage : public ToolPage {
public:
    explicit PingerPage(wxWindow* book);

    wxTextCtrl* TargetField() const { return target_; }
    wxButton* PingButton() const { return pingButton_; }
    wxTextCtrl* LoopsField() const { return loops_; }
    wxTextCtrl* DataSizeField() const { return dataSize_; }
    wxListCtrl* ResultsList() const { return results_; }
    wxStaticText* AddressLabel() const { return addressLabel_; }
    wxStaticText* ResultsLabel() const { return resultsLabel_; }

    // The shared record of the current run; null when the page has let go of
    // it (none started, or stopped).
    std::shared_ptr<OperationState> CurrentRun() const { return operation_; }

private:
    friend class PingPageSink;

    void OnPing(wxCommandEvent& event);

    wxTextCtrl* target_;
    wxButton* pingButton_;
    wxTextCtrl* loops_;
    wxTextCtrl* dataSize_;
    wxListCtrl* results_;
    wxStaticText* addressLabel_;
    wxStaticText* resultsLabel_;

    std::shared_ptr<OperationState> operation_;
    // Number of the latest run started. What a run writes reaches the
    // controls only while it is the latest, so a stopped worker that is
    // still finishing cannot write into the next run.
    unsigned runNumber_ = 0;

    wxDECLARE_EVENT_TABLE();
};

extern PingerPage* pingerPage;
