// The Sniffer page under a flood on loopback, in the real main window and
// its real event loop. Two loads:
//
//   sniffer_flood [SECONDS]      UDP datagrams as fast as one thread sends
//                                them, for SECONDS (default 10): the frames a
//                                second the page lists.
//   sniffer_flood --ping COUNT   a flood ping of 127.0.0.1 (ping -f -c COUNT,
//                                2 x COUNT frames): how many of those frames
//                                the page lists once the ping has ended.
//   sniffer_flood --idle SECONDS the capture running with no load: the
//                                yardstick of the window's own stalls (the
//                                other pages' timers) on this machine.
//
// Both report the longest stall of the GUI event loop meanwhile (the bench
// support's watcher), the frames the page says the kernel lost, and the
// resident memory the listed frames took.
//
// Run as root in a namespace of its own, so that the flood stays private:
//   tests/support/with-display.sh --netns build/bench/capture/sniffer_flood 10
//   tests/support/with-display.sh --netns build/bench/capture/sniffer_flood --ping 20000
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <cxxabi.h>

#include <algorithm>
#include <typeinfo>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "app/MainFrame.h"
#include "bench/support/BenchSupport.h"
#include "app/Startup.h"
#include "bench/support/StallWatch.h"
#include "capture/SnifferPage.h"
#include "tests/support/GuiTest.h"

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Stored frames of ICMP echo requests and replies between 127.0.0.1 and
// itself.
long StoredEchoFrames(FrameStore& store) {
    long n = 0;
    const std::size_t count = store.Count();
    for (std::size_t i = 0; i < count; ++i) {
        StoredFrame f;
        if (!store.Frame(i, &f) || f.length < 42) continue;
        const unsigned char* b = f.bytes;
        if (b[12] == 0x08 && b[13] == 0x00 && b[23] == 1 && (b[34] == 0 || b[34] == 8)) ++n;
    }
    return n;
}

// Times every event handler the loop runs, to tell which handler a long
// stall came from: the slowest calls, by handler class and event type.
class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }

    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override {
        const auto start = Clock::now();
        wxApp::CallEventHandler(handler, functor, event);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!timing_ || ms < 5) return;
        int status = 0;
        char* name = abi::__cxa_demangle(typeid(*handler).name(), nullptr, nullptr, &status);
        slow_.push_back({ms, std::string(status == 0 && name ? name : typeid(*handler).name()) + ", event type " +
                                 std::to_string(event.GetEventType()) + ", id " + std::to_string(event.GetId())});
        std::free(name);
    }

    void TimeHandlers(bool on) const { timing_ = on; }
    // The slowest handler calls since timing began, longest first.
    void ReportSlowHandlers(std::size_t count) const {
        std::sort(slow_.begin(), slow_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < slow_.size() && i < count; ++i)
            std::printf("  slow handler %6.1f ms  %s\n", slow_[i].first, slow_[i].second.c_str());
        if (slow_.empty()) std::printf("  no handler took 5 ms or more\n");
    }

private:
    mutable bool timing_ = false;
    mutable std::vector<std::pair<double, std::string>> slow_;
};

// Runs the event loop until done() holds or `limit` has passed, asking
// every 20 ms.
// The longest gap between two ticks of RunLoopUntil's timer. Timers run
// at the main loop's default priority, posted calls only when it is idle:
// a long stall with short timer gaps is a loop kept busy, not a blocked one.
double longestTickGapMs = 0;

void RunLoopUntil(const std::function<bool()>& done, Clock::duration limit) {
    const auto start = Clock::now();
    auto lastTick = start;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const auto now = Clock::now();
        longestTickGapMs = std::max(longestTickGapMs, std::chrono::duration<double, std::milli>(now - lastTick).count());
        lastTick = now;
        if (done() || now - start > limit) wxTheApp->ExitMainLoop();
    });
    poll.Start(20);
    wxTheApp->OnRun();
    poll.Stop();
}
}  // namespace

int main(int argc, char** argv) {
    const bool ping = argc > 2 && std::strcmp(argv[1], "--ping") == 0;
    const bool idle = argc > 2 && std::strcmp(argv[1], "--idle") == 0;
    const long pings = ping ? std::max(1L, std::atol(argv[2])) : 0;
    const int seconds = idle ? std::max(1, std::atoi(argv[2])) : !ping && argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    int wxArgc = 1;
    auto* app = new BenchApp;
    wxApp::SetInstance(app);
    if (!wxEntryStart(wxArgc, argv)) return 1;
    wxTheApp->CallOnInit();
    InitLibraries();
    MainFrame* frame = CreateMainWindow();
    wxTheApp->SetTopWindow(frame);
    frame->PageBook()->SetSelection(kSnifferPage);
    guitest::Pump(300);

    SnifferPage* page = guitest::Page<SnifferPage>();
    if (!page || page->DeviceChoice()->GetCount() == 0) {
        std::fprintf(stderr, "no capture device\n");
        return 1;
    }
    // Loopback: in a namespace of its own the only device with traffic.
    for (unsigned i = 0; i < page->DeviceChoice()->GetCount(); ++i)
        if (page->DeviceChoice()->GetString(i) == "lo") page->DeviceChoice()->SetSelection(static_cast<int>(i));
    guitest::Click(page->StartButton());
    if (!guitest::WaitUntil([&] { return page->Capturing(); }, 3000)) {
        std::fprintf(stderr, "capture did not start (root?)\n");
        return 1;
    }
    guitest::Pump(300);

    benchsupport::StallWatch watch;
    watch.Start();
    watch.Begin();
    app->TimeHandlers(true);
    const long rss0 = benchsupport::RssKb();
    const long rows0 = page->FrameList()->GetItemCount();
    const auto t0 = Clock::now();
    std::atomic<bool> done{false};
    std::atomic<long> sent{0};
    std::thread load;
    if (ping) {
        load = std::thread([&] {
            const std::string command = "ping -f -q -c " + std::to_string(pings) + " 127.0.0.1 >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ping failed\n");
            sent = pings * 2;
            done = true;
        });
        RunLoopUntil([&] { return done.load(); }, std::chrono::minutes(5));
        // The frames still on their way to the list.
        long last = -1;
        auto settled = Clock::now();
        RunLoopUntil(
            [&] {
                const long now = page->FrameList()->GetItemCount();
                if (now != last) last = now, settled = Clock::now();
                return Clock::now() - settled > std::chrono::seconds(1);
            },
            std::chrono::seconds(30));
    } else if (idle) {
        RunLoopUntil([] { return false; }, std::chrono::seconds(seconds));
    } else {
        int sink = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(47031);
        bind(sink, reinterpret_cast<sockaddr*>(&a), sizeof a);
        load = std::thread([&, a, sink] {
            int u = socket(AF_INET, SOCK_DGRAM, 0);
            char payload[64] = "flood";
            while (!done) {
                if (sendto(u, payload, sizeof payload, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) > 0) ++sent;
            }
            close(u);
            close(sink);
        });
        RunLoopUntil([] { return false; }, std::chrono::seconds(seconds));
        done = true;
    }
    const double elapsed = Seconds(Clock::now() - t0);
    if (load.joinable()) load.join();
    guitest::Pump(100);
    watch.Report(ping ? "Sniffer, flood ping of 127.0.0.1" : idle ? "Sniffer, capturing, no load" : "Sniffer, UDP flood on lo",
                 elapsed);
    watch.Stop();
    app->TimeHandlers(false);
    app->ReportSlowHandlers(8);
    std::printf("  longest gap between the bench's 20 ms timer ticks: %.1f ms\n", longestTickGapMs);
    const long rows = page->FrameList()->GetItemCount() - rows0;
    const long rss1 = benchsupport::RssKb();
    const std::string lost = page->LostLabel()->IsShown() ? page->LostLabel()->GetLabel().ToStdString() : "none";

    if (idle) {
        std::printf("listed: %ld rows\n", rows);
    } else if (ping) {
        std::printf("flood ping: %ld requests, %ld frames; listed %ld echo frames of %ld (%.1f %%), %ld rows in all\n",
                    pings, sent.load(), StoredEchoFrames(page->Stores().frames), sent.load(), 100.0 * StoredEchoFrames(page->Stores().frames) / sent.load(),
                    rows);
    } else {
        std::printf("flood: %ld datagrams sent in %.1f s (%.0f/s)\n", sent.load(), elapsed, double(sent) / elapsed);
        std::printf("listed: %ld rows, %.0f frames/s\n", rows, double(rows) / elapsed);
    }
    std::printf("lost (the page's words): %s\n", lost.c_str());
    if (rows > 0) std::printf("resident memory growth: %.0f bytes per listed frame\n", (rss1 - rss0) * 1024.0 / rows);

    guitest::Click(page->StartButton());
    guitest::WaitUntil([&] { return !page->Running(); }, 5000);
    frame->Destroy();
    guitest::Pump(50);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
