// Runs one scan on the real Port Scanner page, in the real main window and
// its real event loop, and reports how long the loop was ever kept from
// running (a 5 ms timer's largest gap between ticks) and how long the scan
// took.
//   portscan_scan_bench ADDRESS PORTS [LISTEN_PORT...]
//   portscan_scan_bench --idle SECONDS [REFRESH_MS]
//                                          the same watch with no scan, as a
//                                          yardstick of the machine's own
//                                          delays; with REFRESH_MS, 1000 rows
//                                          repainted at that period
// Listeners are opened on 127.0.0.1 for the given ports. Run it through
// run-scan-bench.sh, which gives it a display and a network namespace.
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/StallWatch.h"
#include "portscan/PortScannerPage.h"
#include "tests/support/Listener.h"

namespace {

using benchsupport::Clock;
using benchsupport::Ms;

class Watch : public wxEvtHandler {
public:
    static constexpr int kTickMs = 5;

    Watch() : timer_(this) {
        Bind(wxEVT_TIMER, &Watch::OnTick, this);
    }

    void Begin(double idleSeconds) {
        start_ = Clock::now();
        gaps_.Begin(start_);
        timer_.Start(kTickMs);
        idleSeconds_ = idleSeconds;
        if (idleSeconds > 0) return;
        wxCommandEvent click(wxEVT_BUTTON, portScannerPage->ScanButton()->GetId());
        click.SetEventObject(portScannerPage->ScanButton());
        portScannerPage->ScanButton()->GetEventHandler()->ProcessEvent(click);
    }

    void OnTick(wxTimerEvent&) {
        auto now = Clock::now();
        gaps_.Tick(now);
        if (idleSeconds_ > 0) {
            if (Ms(now - start_) >= idleSeconds_ * 1000) {
                scanEnd_ = idleAgain_ = now;
                timer_.Stop();
                wxTheApp->ExitMainLoop();
            }
            return;
        }
        bool scanning = portScannerPage->IsScanning();
        if (scanning) seenBusy_ = true;
        if (seenBusy_ && !scanning && !ended_) {
            ended_ = true;
            scanEnd_ = now;
        }
        if (ended_ && portScannerPage->ScanButton()->GetLabel() == "Scan Now!") {
            idleAgain_ = now;
            timer_.Stop();
            wxTheApp->ExitMainLoop();
        }
    }

    void Report(std::size_t portCount) {
        gaps_.PrintLargest();
        wxListCtrl* list = portScannerPage->Results();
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
        std::printf("progress beside the button: \"%s\"\n", portScannerPage->Progress()->GetLabel().ToStdString().c_str());
        std::printf("scan time %.2f s (click to last probe end), %.2f ports/s; page idle again after %.0f ms more\n",
                    total, portCount / total, Ms(idleAgain_ - scanEnd_));
        gaps_.PrintSummary("event loop");
    }

private:
    wxTimer timer_;
    Clock::time_point start_, scanEnd_, idleAgain_;
    benchsupport::TickGaps gaps_{kTickMs};
    bool seenBusy_ = false, ended_ = false;
    double idleSeconds_ = 0;
};

// The cost of one row write on the GUI thread with the list as the scan
// left it.
void TimeRowWriters() {
    PortScannerPage* page = portScannerPage;
    long rows = page->Results()->GetItemCount();
    double worst = 0, sum = 0;
    for (long i = 0; i < rows; ++i) {
        auto t = Clock::now();
        page->UpdateRow(i, i % 2 == 0, 1000 + static_cast<int>(i), "UNIQUE", "...");
        wxTheApp->ProcessPendingEvents();
        double ms = Ms(Clock::now() - t);
        worst = std::max(worst, ms);
        sum += ms;
    }
    std::printf("row update with %ld rows: mean %.3f ms, worst %.3f ms\n", rows, rows ? sum / rows : 0.0, worst);
    worst = sum = 0;
    for (int i = 0; i < 50; ++i) {
        auto t = Clock::now();
        page->AddRow(false, 1, "-", nullptr);
        double ms = Ms(Clock::now() - t);
        worst = std::max(worst, ms);
        sum += ms;
    }
    std::printf("row append after %ld rows: mean %.3f ms, worst %.3f ms\n", rows, sum / 50, worst);
}

int Listen(int port) {
    testsupport::Listener listener("127.0.0.1", static_cast<uint16_t>(port), 64);
    if (!listener.ok()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        std::exit(1);
    }
    return listener.Release();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ADDRESS PORTS [LISTEN_PORT...]\n", argv[0]);
        return 2;
    }
    std::string address = argv[1], ports = argv[2];
    std::vector<int> listeners;
    if (std::string(argv[1]) != "--idle")
        for (int i = 3; i < argc; ++i) listeners.push_back(Listen(std::atoi(argv[i])));

    if (benchsupport::StartMainWindow(argv) == nullptr) return 1;
    pageBook->SetSelection(kPortScannerPage);  // the list is on screen and painted

    portScannerPage->AddressField()->SetValue(address);
    portScannerPage->PortsField()->SetValue(ports);
    double idleSeconds = address == "--idle" ? std::atof(ports.c_str()) : 0;
    if (idleSeconds > 0 && argc > 3) {
        // --idle SECONDS REFRESH_MS: repaint the full list at that period,
        // to weigh what one repaint of the list costs on this display.
        for (int i = 0; i < 1000; ++i) portScannerPage->AddRow(false, 1000 + i, "UNIQUE", "...");
        auto* repaint = new wxTimer();
        repaint->Bind(wxEVT_TIMER, [](wxTimerEvent&) { portScannerPage->Results()->Refresh(); });
        repaint->Start(std::atoi(argv[3]));
    }
    Watch watch;
    benchsupport::StallWatch stalls;
    stalls.Start();
    wxTheApp->CallAfter([&] {
        stalls.Begin();
        watch.Begin(idleSeconds);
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
    watch.Report(static_cast<std::size_t>(portScannerPage->Results()->GetItemCount()));
    if (idleSeconds == 0) TimeRowWriters();


    for (int fd : listeners) close(fd);
    std::fflush(stdout);
    std::_Exit(0);
}
