#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <deque>
#include <string>
#include <vector>

#include "app/RunLink.h"
#include "app/ToolPage.h"
#include "portscan/ScanRun.h"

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
    int ActiveProbes() const { return activeProbes_; }

    // Row writers, on the GUI thread. With no description the row is
    // written pending ("Checking...", "-", "-"); otherwise "Alive" in blue or
    // "Offline" in red with the given name and description. AddRow appends
    // and returns the new row's index.
    long AddRow(bool alive, int port, const char* name, const char* description);
    void UpdateRow(long index, bool alive, int port, const char* name, const char* description);

private:
    friend class PortScanPageSink;

    void OnScan(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void ShowProgress();

    // What the running scan reported, kept until the page shows it. A scan
    // of closed ports on this machine reports thousands of times a second:
    // the page takes each report in at once and writes the list when the
    // event loop is idle, a few milliseconds at a time, so the window stays
    // live.
    struct Report {
        enum Kind { AddressNotFound, ProbeBegun, ProbeEnded, ScanEnded } kind;
        int index = 0;
        int port = 0;
        PortState state = PortState::Offline;
    };
    void Queue(const std::vector<Report>& reports);
    void OnIdle(wxIdleEvent& event);
    void Show(const Report& report);

    wxTextCtrl* addressField_;
    wxTextCtrl* portsField_;
    wxButton* scanButton_;
    wxStaticText* progress_;
    wxCheckBox* onlyAliveOption_;
    wxCheckBox* fastOption_;
    wxListCtrl* results_;

    RunLink scan_;
    bool scanning_ = false;
    bool stopAsked_ = false;   // of the running scan: its later probes get no row
    std::string listProblem_;  // why the port text was refused, shown instead of progress
    bool onlyAlive_ = false;  // of the running scan: read once, at the click
    int activeProbes_ = 0;
    int portsDone_ = 0;
    int portsTotal_ = 0;
    bool unresolved_ = false;
    // The pending row of each begun probe, by its index in the port list.
    std::vector<long> rows_;
    std::deque<Report> reports_;

    wxDECLARE_EVENT_TABLE();
};

