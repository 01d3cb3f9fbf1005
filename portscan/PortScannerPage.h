#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <atomic>
#include <memory>
#include <vector>

#include "app/ToolPage.h"

// The state of the one scan that can run, shared by the page, the master
// and the probes for the life of the process.
struct PortScanState {
    // The master waits while more probes than this are running.
    static constexpr int kProbeLimit = 10;

    // Probes started and not yet ended (raised by the master when it starts
    // one, lowered by the probe as its last step).
    std::atomic<int> activeProbes{0};
    std::atomic<bool> stopRequested{false};
};
extern PortScanState portScanState;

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
    wxCheckBox* OnlyAliveOption() const { return onlyAliveOption_; }
    wxListCtrl* Results() const { return results_; }

    // Whether a scan is running: its master has not ended or a probe is
    // still active.
    bool IsScanning() const;

    // Row writers, on the GUI thread. With no description the row is
    // written pending ("Checking...", "-", "-"); otherwise "Alive" in blue or
    // "Offline" in red with the given name and description. AddRow appends
    // and returns the new row's index.
    long AddRow(bool alive, int port, const char* name, const char* description);
    void UpdateRow(long index, bool alive, int port, const char* name, const char* description);

private:
    void OnScan(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxTextCtrl* addressField_;
    wxTextCtrl* portsField_;
    wxButton* scanButton_;
    wxCheckBox* onlyAliveOption_;
    wxListCtrl* results_;

    // The list of the latest scan, rebuilt at each start; the master reads
    // it while it runs.
    std::shared_ptr<const std::vector<int>> ports_;
    std::shared_ptr<OperationState> master_;

    wxDECLARE_EVENT_TABLE();
};

extern PortScannerPage* portScannerPage;
