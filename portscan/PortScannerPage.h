#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/ToolPage.h"
#include "sys/StopSignal.h"

// The state of the one scan that can run, shared by the page, the master
// and the probes for the life of the process.
struct PortScanState {
    // The master waits while more probes than this are running.
    static constexpr int kProbeLimit = 10;

    // Probes started and not yet ended (raised by the master when it starts
    // one, lowered by the probe as its last step, through ProbeEnded).
    std::atomic<int> activeProbes{0};
    std::atomic<bool> stopRequested{false};
    // Raised with stopRequested: wakes every waiting probe at once.
    StopSignal stopSignal;

    // Ports of the running (or latest) scan whose probe has ended, of how
    // many; the address of that scan did not resolve.
    std::atomic<int> portsDone{0};
    std::atomic<int> portsTotal{0};
    std::atomic<bool> unresolved{false};

    void RequestStop();
    // A new scan: clears the stop request and the progress.
    void Begin(int ports);
    // A probe's last step: lowers the count and wakes the master.
    void ProbeEnded();
    // The master's wait until no more than kProbeLimit probes run; false
    // when a stop came first.
    bool WaitForSlot(const std::function<bool()>& stop);

private:
    std::mutex mutex_;
    std::condition_variable slotFreed_;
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
    // "n of N ports" while and after a scan; "Address not found" when the
    // address of the scan did not resolve.
    wxStaticText* Progress() const { return progress_; }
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
    void ShowProgress();

    wxTextCtrl* addressField_;
    wxTextCtrl* portsField_;
    wxButton* scanButton_;
    wxStaticText* progress_;
    wxCheckBox* onlyAliveOption_;
    wxListCtrl* results_;

    // The list of the latest scan, rebuilt at each start; the master reads
    // it while it runs.
    std::shared_ptr<const std::vector<int>> ports_;
    std::shared_ptr<OperationState> master_;

    wxDECLARE_EVENT_TABLE();
};

extern PortScannerPage* portScannerPage;
