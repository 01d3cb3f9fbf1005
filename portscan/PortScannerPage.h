#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "app/RowListCtrl.h"
#include "app/RunLink.h"
#include "app/ToolPage.h"
#include "portscan/ScanRows.h"

// Tries a TCP connection to each port of a list on one host, with up to
// about eleven probes at once, and lists each port as "Alive" or "Offline"
// with its well-known name.
class PortScannerPage : public ToolPage {
public:
    static constexpr int kScanButtonId = 10001;
    static constexpr int kRefreshMs = 250;

    explicit PortScannerPage(wxWindow* book);
    ~PortScannerPage() override;

    wxTextCtrl* AddressField() const { return addressField_; }
    wxTextCtrl* PortsField() const { return portsField_; }
    wxButton* ScanButton() const { return scanButton_; }
    // "n of N ports" while and after a scan; "Address not found" when the
    // address of the scan did not resolve.
    wxStaticText* Progress() const { return progress_; }
    wxCheckBox* OnlyAliveOption() const { return onlyAliveOption_; }
    wxCheckBox* FastOption() const { return fastOption_; }
    wxListCtrl* Results() const { return results_; }

    // Whether a scan is running: from the click that starts it until the
    // page has shown the last thing it reported.
    bool IsScanning() const { return scanning_; }
    // Probes of the running scan that have begun and not yet ended, as far
    // as the page has been told.
    int ActiveProbes() const { return shown_.ActiveProbes(); }

private:
    void OnScan(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void StartScan();
    void StopScan();
    // The scan's rows and counts now, on the list (once a tick at most).
    void ShowLatest();
    void Show(ScanRowsView latest);
    void ScanEnded();
    void ShowProgress();

    wxTextCtrl* addressField_;
    wxTextCtrl* portsField_;
    wxButton* scanButton_;
    wxStaticText* progress_;
    wxCheckBox* onlyAliveOption_;
    wxCheckBox* fastOption_;
    // The rows of the scan shown last (before the list, which shows them).
    ScanRowsView shown_;
    RowListCtrl<ScanRowsView>* results_;

    RunLink scan_;
    // The running scan's rows, written by its threads.
    std::shared_ptr<ScanRows> rows_;
    bool scanning_ = false;
    std::string listProblem_;  // why the port text was refused, shown instead of progress
    int portsTotal_ = 0;

    wxDECLARE_EVENT_TABLE();
};

