// Floods loopback with UDP datagrams while the Sniffer page captures on it,
// and reports the frames a second the page lists and the longest stall of the
// GUI event loop (the largest gap between ticks of a 10 ms timer, and the
// longest wait of a call posted to the GUI thread).
//
// Run as root in a namespace of its own, so that the flood stays private:
//   tests/support/with-display.sh --netns build/bench/capture/sniffer_flood [SECONDS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "app/GuiThread.h"
#include "app/MainFrame.h"
#include "app/Startup.h"
#include "capture/FrameStore.h"
#include "capture/SnifferPage.h"
#include "tests/support/GuiTest.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

class TickWatch : public wxTimer {
public:
    void Notify() override {
        const auto now = Clock::now();
        if (last_ != Clock::time_point()) maxGap = std::max(maxGap, Ms(now - last_));
        last_ = now;
    }
    double maxGap = 0;

private:
    Clock::time_point last_;
};

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};
}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) return 1;
    wxTheApp->CallOnInit();
    InitLibraries();
    MainFrame* frame = CreateMainWindow();
    wxTheApp->SetTopWindow(frame);
    pageBook->SetSelection(kSnifferPage);
    guitest::Pump(300);

    SnifferPage* page = snifferPage;
    if (!page || page->DeviceChoice()->GetCount() == 0) {
        std::fprintf(stderr, "no capture device\n");
        return 1;
    }
    guitest::Click(page->StartButton());
    if (!guitest::WaitUntil([] { return !CaptureIdle(); }, 3000)) {
        std::fprintf(stderr, "capture did not start (root?)\n");
        return 1;
    }

    int sink = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(47031);
    bind(sink, reinterpret_cast<sockaddr*>(&a), sizeof a);

    std::atomic<bool> done{false};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        int u = socket(AF_INET, SOCK_DGRAM, 0);
        char payload[64] = "flood";
        while (!done) {
            if (sendto(u, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) > 0) ++sent;
        }
        close(u);
    });
    std::atomic<double> maxPostWait{0};
    std::thread prober([&] {
        while (!done) {
            const auto posted = Clock::now();
            auto shared = std::make_shared<std::atomic<bool>>(false);
            gui::PostToGui([&maxPostWait, posted, shared] {
                const double w = Ms(Clock::now() - posted);
                if (w > maxPostWait) maxPostWait = w;
                *shared = true;
            });
            while (!*shared && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    TickWatch ticks;
    ticks.Start(10);
    const long rss0 = RssKb();
    const long rows0 = page->FrameList()->GetItemCount();
    const auto t0 = Clock::now();
    wxTimer end;
    end.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxTheApp->ExitMainLoop(); });
    end.StartOnce(seconds * 1000);
    wxTheApp->OnRun();
    const double elapsed = Ms(Clock::now() - t0) / 1000.0;
    ticks.Stop();
    done = true;
    flood.join();
    prober.join();
    const long rows = page->FrameList()->GetItemCount() - rows0;
    const long rss1 = RssKb();

    std::printf("flood: %ld datagrams sent in %.1f s (%.0f/s)\n", sent.load(), elapsed, double(sent) / elapsed);
    std::printf("listed: %ld rows, %.0f frames/s\n", rows, double(rows) / elapsed);
    std::printf("event loop: longest gap between 10 ms ticks %.1f ms, longest wait of a posted call %.1f ms\n",
                ticks.maxGap, maxPostWait.load());
    if (rows > 0) std::printf("resident memory growth: %.0f bytes per listed frame\n", (rss1 - rss0) * 1024.0 / rows);

    guitest::Click(page->StartButton());
    guitest::WaitUntil([] { return CaptureIdle(); }, 5000);
    close(sink);
    frame->Destroy();
    guitest::Pump(50);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
