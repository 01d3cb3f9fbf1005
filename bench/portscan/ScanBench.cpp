// Runs one scan on the real Port Scanner page, in the real main window and
// its real event loop, and reports how long the loop was ever kept from
// running (StallWatch) and how long the scan took.
//   portscan_scan_bench ADDRESS PORTS [LISTEN_PORT...]
//   portscan_scan_bench --idle SECONDS [REFRESH_MS]
//                                          the same watch with no scan, as a
//                                          yardstick of the machine's own
//                                          delays; with REFRESH_MS, 1000 rows
//                                          repainted at that period
// Listeners are opened for the given ports on ::1 when ADDRESS is an IPv6
// literal (brackets allowed), otherwise on 127.0.0.1. Run it through
// run-scan-bench.sh, which gives it a display and a network namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/StallWatch.h"
#include "portscan/PortScannerPage.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Listener.h"

namespace {

using benchsupport::Clock;
using benchsupport::Ms;

// Clicks Scan Now! (unless idle) and follows the page every 5 ms until the
// scan has ended and the button is back, or the idle time has passed.
class Driver : public wxEvtHandler {
public:
    static constexpr int kPollMs = 5;

    Driver() : timer_(this) { Bind(wxEVT_TIMER, &Driver::OnTick, this); }

    void Begin(double idleSeconds) {
        start_ = Clock::now();
        timer_.Start(kPollMs);
        idleSeconds_ = idleSeconds;
        if (idleSeconds > 0) return;
        wxCommandEvent click(wxEVT_BUTTON, guitest::Page<PortScannerPage>()->ScanButton()->GetId());
        click.SetEventObject(guitest::Page<PortScannerPage>()->ScanButton());
        guitest::Page<PortScannerPage>()->ScanButton()->GetEventHandler()->ProcessEvent(click);
    }

    void OnTick(wxTimerEvent&) {
        auto now = Clock::now();
        if (idleSeconds_ > 0) {
            if (Ms(now - start_) >= idleSeconds_ * 1000) {
                scanEnd_ = idleAgain_ = now;
                timer_.Stop();
                wxTheApp->ExitMainLoop();
            }
            return;
        }
        bool scanning = guitest::Page<PortScannerPage>()->IsScanning();
        if (scanning) seenBusy_ = true;
        if (seenBusy_ && !scanning && !ended_) {
            ended_ = true;
            scanEnd_ = now;
        }
        if (ended_ && guitest::Page<PortScannerPage>()->ScanButton()->GetLabel() == "Scan Now!") {
            idleAgain_ = now;
            timer_.Stop();
            wxTheApp->ExitMainLoop();
        }
    }

    void Report(std::size_t portCount) {
        wxListCtrl* list = guitest::Page<PortScannerPage>()->Results();
        int alive = 0, final = 0;
        std::string alivePorts;
        for (long i = 0; i < list->GetItemCount(); ++i) {
            const wxString stat = list->GetItemText(i, 0);
            final += stat == "Alive" || stat == "Offline";
            if (stat != "Alive") continue;
            ++alive;
            alivePorts += " " + list->GetItemText(i, 1).ToStdString();
        }
        double total = Ms(scanEnd_ - start_) / 1000.0;
        std::printf("ports %zu, rows %d, final rows %d, alive %d:%s\n", portCount, list->GetItemCount(), final, alive,
                    alivePorts.c_str());
        std::printf("progress beside the button: \"%s\"\n", guitest::Page<PortScannerPage>()->Progress()->GetLabel().ToStdString().c_str());
        std::printf("scan time %.2f s (click to last probe end), %.2f ports/s; page idle again after %.0f ms more\n",
                    total, portCount / total, Ms(idleAgain_ - scanEnd_));
    }

private:
    wxTimer timer_;
    Clock::time_point start_, scanEnd_, idleAgain_;
    bool seenBusy_ = false, ended_ = false;
    double idleSeconds_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ADDRESS PORTS [LISTEN_PORT...]\n", argv[0]);
        return 2;
    }
    std::string address = argv[1], ports = argv[2];
    // The open ports: the test kit's listeners (nobody accepts; a
    // connection completes into the backlog).
    std::vector<std::unique_ptr<testsupport::Listener>> listeners;
    const char* listenOn = address.find(':') != std::string::npos ? "::1" : "127.0.0.1";
    if (std::string(argv[1]) != "--idle")
        for (int i = 3; i < argc; ++i) {
            listeners.push_back(
                std::make_unique<testsupport::Listener>(listenOn, static_cast<uint16_t>(std::atoi(argv[i])), 64));
            if (!listeners.back()->ok()) {
                std::fprintf(stderr, "cannot listen on %s port %s\n", listenOn, argv[i]);
                return 1;
            }
        }

    MainFrame* frame = benchsupport::StartMainWindow(argv);
    if (!frame) return 1;
    frame->PageBook()->SetSelection(kPortScannerPage);  // the list is on screen and painted

    guitest::Page<PortScannerPage>()->AddressField()->SetValue(address);
    guitest::Page<PortScannerPage>()->PortsField()->SetValue(ports);
    double idleSeconds = address == "--idle" ? std::atof(ports.c_str()) : 0;
    if (idleSeconds > 0 && argc > 3) {
        // --idle SECONDS REFRESH_MS: repaint the full list at that period,
        // to weigh what one repaint of the list costs on this display.
        // The rows come from a scan of 1000 closed ports of this machine.
        guitest::Page<PortScannerPage>()->AddressField()->SetValue("127.0.0.1");
        guitest::Page<PortScannerPage>()->PortsField()->SetValue("1000-1999");
        guitest::Click(guitest::Page<PortScannerPage>()->ScanButton());
        guitest::WaitUntil([] { return !guitest::Page<PortScannerPage>()->IsScanning(); }, 60000);
        auto* repaint = new wxTimer();
        repaint->Bind(wxEVT_TIMER, [](wxTimerEvent&) { guitest::Page<PortScannerPage>()->Results()->Refresh(); });
        repaint->Start(std::atoi(argv[3]));
    }
    Driver driver;
    benchsupport::StallWatch stalls;
    stalls.Start();
    wxTheApp->CallAfter([&] {
        stalls.Begin();
        driver.Begin(idleSeconds);
    });
    const auto started = Clock::now();
    wxTheApp->OnRun();
    // The calls posted while the loop ran, then the report.
    wxTheApp->ProcessPendingEvents();
    stalls.Report(idleSeconds > 0 ? "Port Scanner, idle" : "Port Scanner, scan", Ms(Clock::now() - started) / 1000);
    stalls.Stop();
    // The progress words follow the page's timer: one more tick.
    wxMilliSleep(PortScannerPage::kRefreshMs + 50);
    wxTheApp->Yield();
    driver.Report(static_cast<std::size_t>(guitest::Page<PortScannerPage>()->Results()->GetItemCount()));
    stalls.PrintSpread("event loop");

    listeners.clear();
    std::fflush(stdout);
    std::_Exit(0);
}
