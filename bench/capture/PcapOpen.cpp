// Opens a capture file of N frames (default 100,000) in the Sniffer page and
// reports the time from the open to the list showing every row, the longest
// stall of the GUI event loop meanwhile, and resident memory before and after
// (the frames stay in the file: the page keeps an index entry a frame); then
// the time and peak memory of capinfos and tshark reading the same file.
//   tests/support/with-display.sh build/bench/capture/pcap_open [FRAMES]
#include <pcap/pcap.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/MainFrame.h"
#include "bench/support/BenchSupport.h"
#include "app/Startup.h"
#include "capture/FrameStore.h"
#include "capture/SnifferPage.h"
#include "tests/support/GuiTest.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A mix like a busy LAN's: TCP segments of varied size, UDP and ARP.
void WriteFile(const std::string& path, long frames, double* averageBytes) {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65536);
    pcap_dumper_t* d = pcap_dump_open(dead, path.c_str());
    unsigned char f[1514] = {};
    long total = 0;
    for (long i = 0; i < frames; ++i) {
        std::fill(f, f + 64, 0);
        f[0] = 0x02, f[5] = 1, f[6] = 0x02, f[11] = 2;
        std::size_t len;
        if (i % 10 == 9) {  // ARP
            f[12] = 0x08, f[13] = 0x06;
            f[14] = 0, f[15] = 1, f[16] = 8, f[17] = 0, f[18] = 6, f[19] = 4, f[21] = 1;
            f[28] = 10, f[31] = static_cast<unsigned char>(i);
            f[38] = 10, f[41] = 1;
            len = 60;
        } else {
            const bool tcp = i % 3 != 0;
            f[12] = 0x08, f[13] = 0x00, f[14] = 0x45, f[22] = 64, f[23] = tcp ? 6 : 17;
            f[26] = 192, f[27] = 168, f[28] = 1, f[29] = static_cast<unsigned char>(i % 250 + 1);
            f[30] = 192, f[31] = 168, f[32] = 1, f[33] = 1;
            f[34] = static_cast<unsigned char>(i >> 8), f[35] = static_cast<unsigned char>(i);
            f[36] = 0, f[37] = tcp ? 80 : 53;
            if (tcp) f[46] = 0x50, f[47] = 0x18;
            len = tcp ? (i % 7 == 0 ? 1514 : 54 + static_cast<std::size_t>(i % 400)) : 90;
        }
        pcap_pkthdr h{};
        h.ts.tv_sec = 1700000000 + i / 1000;
        h.ts.tv_usec = static_cast<suseconds_t>((i % 1000) * 1000);
        h.caplen = h.len = static_cast<bpf_u_int32>(len);
        pcap_dump(reinterpret_cast<u_char*>(d), &h, f);
        total += static_cast<long>(len);
    }
    pcap_dump_close(d);
    pcap_close(dead);
    *averageBytes = double(total) / double(frames);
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
    const long frames = argc > 1 ? std::max(1L, std::atol(argv[1])) : 100000;
    const std::string path = "/tmp/tarvelo-pcap-open-" + std::to_string(getpid()) + ".pcap";
    double average = 0;
    WriteFile(path, frames, &average);

    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) return 1;
    wxTheApp->CallOnInit();
    InitLibraries();
    MainFrame* frame = CreateMainWindow();
    wxTheApp->SetTopWindow(frame);
    frame->PageBook()->SetSelection(kSnifferPage);
    guitest::Pump(300);
    SnifferPage* page = guitest::Page<SnifferPage>();

    const long rss0 = benchsupport::RssKb();
    TickWatch ticks;
    ticks.Start(10);
    const auto t0 = Clock::now();
    page->OpenPcapFile(path);
    const bool shown = guitest::WaitUntil(
        [&] { return page->FrameList()->GetItemCount() == frames && !page->Running(); }, 60000);
    page->FrameList()->Refresh();
    page->FrameList()->Update();
    const double ms = Ms(Clock::now() - t0);
    ticks.Stop();
    const long rss1 = benchsupport::RssKb();

    std::printf("file: %ld frames, %.0f bytes a frame on average\n", frames, average);
    std::printf("open to every row listed: %.0f ms%s\n", ms, shown ? "" : " (NOT all rows shown)");
    std::printf("event loop: longest gap between 10 ms ticks %.1f ms\n", ticks.maxGap);
    std::printf("resident memory: %.1f MiB before, %.1f MiB after (%.1f bytes a frame)\n", rss0 / 1024.0,
                rss1 / 1024.0, double(rss1 - rss0) * 1024.0 / double(frames));
    // The same file through Wireshark's tools, for comparison.
    for (const char* tool : {"capinfos", "tshark -T fields -e frame.number -r"}) {
        const std::string command = std::string("/usr/bin/time -f '%e s, peak %M KiB' ") + tool + " " + path +
                                    " 2>&1 >/dev/null | tail -1";
        std::printf("%s: ", tool);
        std::fflush(stdout);
        if (std::system(command.c_str()) != 0) std::printf("(did not run)\n");
    }

    unlink(path.c_str());
    frame->Destroy();
    guitest::Pump(50);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return shown ? 0 : 1;
}
