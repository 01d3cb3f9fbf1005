// A click on a Sniffer heading sorts its rows: the stall of the GUI event
// loop while 100,000 rows (or N) are sorted by Source, reversed, and put
// back in capture order. The columns are decoded from the frames on disk
// on a worker; the page only shows the order.
//   tests/support/with-display.sh build/bench/capture/sniffer_sort [ROWS]
#include <wx/app.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "app/MainFrame.h"
#include "app/Pages.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/StallWatch.h"
#include "capture/SnifferPage.h"
#include "tests/support/GuiTest.h"

namespace {

// Frames from many sources: UDP from 10.x.y.z, ports varied.
void Fill(SnifferPage* page, long rows) {
    unsigned char f[60] = {};
    f[12] = 0x08, f[14] = 0x45, f[22] = 64, f[23] = 17, f[30] = 10, f[33] = 1;
    FrameStore::Batch batch;
    for (long i = 0; i < rows; ++i) {
        const uint32_t mixed = uint32_t(i + 1) * 2654435761u;
        f[26] = 10, f[27] = uint8_t(mixed >> 24), f[28] = uint8_t(mixed >> 16), f[29] = uint8_t(mixed >> 8);
        f[34] = uint8_t(mixed >> 4), f[35] = uint8_t(mixed), f[37] = 53;
        batch.Add(CapturedFrame{f, 60, 60, 1700000000 + i / 1000, int32_t(i % 1000)});
        if (batch.Size() == 1024) page->Stores().frames.AppendAll(batch);
    }
    page->Stores().frames.AppendAll(batch);
    page->SyncRows();
}

void ClickHeading(wxListCtrl* list, int column) {
    wxListEvent e(wxEVT_LIST_COL_CLICK, list->GetId());
    e.SetEventObject(list);
    e.m_col = column;
    list->GetEventHandler()->ProcessEvent(e);
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::max(1000L, std::atol(argv[1])) : 100000;
    MainFrame* frame = benchsupport::StartMainWindow(argv);
    if (!frame) return 1;
    frame->PageBook()->SetSelection(kSnifferPage);
    guitest::Pump(300);
    auto* page = guitest::Page<SnifferPage>();
    Fill(page, rows);
    guitest::Pump(300);
    wxListCtrl* list = page->FrameList();
    std::printf("%d rows listed\n", list->GetItemCount());

    benchsupport::StallWatch watch;
    watch.Start();
    bool ok = list->GetItemCount() == rows;
    long firstAscending = -1;
    const struct {
        const char* what;
        int column;
        std::function<bool()> done;
    } steps[] = {
        {"sort by Source", 5, [&] { return (firstAscending = page->FrameShownAt(0)) != 0; }},
        {"sort by Source, reversed", 5, [&] { return page->FrameShownAt(0) != firstAscending; }},
        {"back to capture order (No.)", 0, [&] { return page->FrameShownAt(0) == 0; }},
    };
    for (const auto& s : steps) {
        const auto t0 = benchsupport::Clock::now();
        watch.Begin();
        ClickHeading(list, s.column);
        const bool done = guitest::WaitUntil(s.done, 60000);
        guitest::Pump(200);  // and the rows drawn after
        watch.Report(s.what, benchsupport::Seconds(benchsupport::Clock::now() - t0));
        if (!done) std::printf("  (the order was NOT shown)\n");
        ok = ok && done;
    }
    watch.Stop();
    frame->Destroy();
    guitest::Pump(50);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return ok ? 0 : 1;
}
