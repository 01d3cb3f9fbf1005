// The Sniffer page in the real main window, capturing on the loopback of a
// network namespace of its own while the test makes traffic there.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/listctrl.h>

#include <ctime>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "app/MainFrame.h"
#include <cstdlib>

#include "app/Text.h"
#include "capture/Filters.h"
#include "capture/FiltersDialog.h"
#include "capture/FrameDecoder.h"
#include "capture/FrameStore.h"
#include "capture/SnifferPage.h"
#include "tests/support/GuiTest.h"

using guitest::Click;
using guitest::Pump;
using guitest::WaitUntil;

namespace {

// The page under test: the main window's, or one a test builds with its
// own options.
SnifferPage* page = nullptr;
SnifferPage* Page() { return page; }
CaptureStores& Stores() { return Page()->Stores(); }
std::size_t Stored() { return Stores().frames.Count(); }
FrameRecord StoredRecord(std::size_t i) {
    FrameRecord r;
    EXPECT_TRUE(Stores().frames.Record(i, r)) << "no stored frame " << i;
    return r;
}

std::string Cell(long row, int column) { return FromWx(Page()->FrameList()->GetItemText(row, column)); }
long Rows() { return Page()->FrameList()->GetItemCount(); }
std::string StartTip() { return FromWx(Page()->StartButton()->GetToolTipText()); }

// Datagrams a little apart.
void SendUdp(int count, uint16_t port = 47021) {
    int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    for (int i = 0; i < count; ++i) {
        sendto(u, "x", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (count > 10) usleep(1000);
    }
    close(u);
}

void Ping(int count) {
    ASSERT_EQ(std::system(("ping -n -q -c " + std::to_string(count) + " -i 0.05 -W 1 127.0.0.1 >/dev/null").c_str()), 0);
}

bool Idle() { return StartTip() == "Start capture a network" && Page()->StartImage() == 205 && !Page()->Running(); }

void Start() {
    ASSERT_TRUE(WaitUntil(Idle, 3000));
    Click(Page()->StartButton());
    EXPECT_EQ(StartTip(), "Stop Now!");
    EXPECT_EQ(Page()->StartImage(), 206);
    // The loop is running once the device is open.
    ASSERT_TRUE(WaitUntil([] { return Page()->Capturing(); }, 2000));
    Pump(100);
}

void Stop() {
    Click(Page()->StartButton());
    // The button is back at once; the loop's wait ends with the request, and
    // nothing that comes after the click is listed.
    EXPECT_EQ(StartTip(), "Start capture a network");
    EXPECT_EQ(Page()->StartImage(), 205);
    const long rows = Rows();
    SendUdp(1, 47029);
    ASSERT_TRUE(WaitUntil(Idle, 3000));
    Pump(250);
    EXPECT_EQ(Rows(), rows) << "no row after the stop";
}

class SnifferPageTest : public testing::Test {
protected:
    // Bound receivers, so that the datagrams draw no ICMP port-unreachable.
    static void SetUpTestSuite() {
        for (uint16_t port : {47021, 47022, 47029}) {
            int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(port);
            ASSERT_EQ(bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            receivers().push_back(u);
        }
    }
    static void TearDownTestSuite() {
        for (int u : receivers()) close(u);
        receivers().clear();
    }
    static std::vector<int>& receivers() {
        static std::vector<int> r;
        return r;
    }
    void SetUp() override {
        page = guitest::Page<SnifferPage>();
        ASSERT_NE(Page(), nullptr);
        guitest::Frame()->PageBook()->SetSelection(kSnifferPage);
        ASSERT_TRUE(WaitUntil(Idle, 3000));
        Click(Page()->ClearButton());
    }
    void TearDown() override {
        if (Page()->Running()) Stop();
        Stores().filters.Clear();
        if (Page()->Filters()) Page()->Filters()->FilterList()->DeleteAllItems();
    }
};

TEST_F(SnifferPageTest, BuiltWithItsControlsAndTheLastDeviceSelected) {
    SnifferPage* p = Page();
    EXPECT_EQ(FromWx(p->DeviceChoice()->GetToolTipText()), "Select a device");
    EXPECT_EQ(FromWx(p->ClearButton()->GetToolTipText()), "Clear list");
    EXPECT_EQ(FromWx(p->ScrollButton()->GetToolTipText()), "Now are Always on bottom list");
    EXPECT_EQ(FromWx(p->FiltersButton()->GetToolTipText()), "Filters...");
    EXPECT_EQ(p->FrameList()->GetId(), 11000);
    EXPECT_EQ(p->StartButton()->GetId(), 10003);
    EXPECT_EQ(p->FrameList()->GetColumnCount(), 8);
    wxListItem col;
    col.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
    ASSERT_TRUE(p->FrameList()->GetColumn(7, col));
    EXPECT_EQ(FromWx(col.GetText()), "Information");
    EXPECT_GE(col.GetWidth(), 200);  // the last column fills the list
    // The hex dump: fixed-width, and no smaller than the list's text.
    EXPECT_TRUE(p->DetailView()->GetFont().IsFixedWidth());
    EXPECT_GE(p->DetailView()->GetFont().GetPointSize(), p->FrameList()->GetFont().GetPointSize());
    // In this namespace the only interface is lo; "any", nflog and the like
    // are left out.
    ASSERT_EQ(p->DeviceChoice()->GetCount(), 1u);
    EXPECT_EQ(p->DeviceChoice()->GetSelection(), 0);

    Click(p->ScrollButton());
    EXPECT_FALSE(p->AutoScroll());
    EXPECT_EQ(p->ScrollImage(), 202);
    EXPECT_EQ(FromWx(p->ScrollButton()->GetToolTipText()), "Now are Staying at current position in list");
    Click(p->ScrollButton());
    EXPECT_TRUE(p->AutoScroll());
    EXPECT_EQ(p->ScrollImage(), 201);
}

TEST_F(SnifferPageTest, ListsFramesWithTheirColumnsAndShowsTheHexDump) {
    Start();
    Ping(3);
    SendUdp(2);
    ASSERT_TRUE(WaitUntil([] { return Rows() >= 8; }, 5000)) << Rows();
    Stop();
    ASSERT_TRUE(WaitUntil([] { return static_cast<size_t>(Rows()) == Stored(); }, 1000));

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // H:MM:SS, the hour without a leading zero.
    auto isTime = [](const std::string& t) {
        int h = -1, m = -1, sec = -1, n = 0;
        if (std::sscanf(t.c_str(), "%d:%d:%d%n", &h, &m, &sec, &n) != 3 || n != int(t.size())) return false;
        char again[16];
        std::snprintf(again, sizeof again, "%d:%02d:%02d", h, m, sec);
        return t == again && h < 24 && m < 60 && sec < 60;
    };
    int pings = 0, udp = 0;
    for (long i = 0; i < Rows(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(Cell(i, 0), std::to_string(i));
        EXPECT_TRUE(isTime(Cell(i, 1))) << Cell(i, 1);
        EXPECT_EQ(Cell(i, 1).substr(0, Cell(i, 1).find(':')), std::to_string(local.tm_hour))
            << "hour without a leading zero (unless the hour turned during the test)";
        EXPECT_EQ(Cell(i, 3), "IP");
        if (Cell(i, 4) == "ICMP") {
            ++pings;
            EXPECT_EQ(Cell(i, 2), "98");
            EXPECT_EQ(Cell(i, 5), "127.0.0.1");
            EXPECT_TRUE(Cell(i, 7) == "Echo Request" || Cell(i, 7) == "Echo Reply") << Cell(i, 7);
        } else if (Cell(i, 4) == "UDP" && Cell(i, 6) == "127.0.0.1:47021") {
            ++udp;
            EXPECT_EQ(Cell(i, 2), "43");
            EXPECT_EQ(Cell(i, 5).rfind("127.0.0.1:", 0), 0u);
        }
    }
    EXPECT_EQ(pings, 6);
    EXPECT_EQ(udp, 2);

    // The selected row's hex dump is that frame's bytes.
    const long row = 1;
    Page()->FrameList()->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                      wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    ASSERT_TRUE(WaitUntil([] { return !Page()->DetailView()->GetValue().empty(); }, 2000));
    const FrameRecord stored = StoredRecord(row);
    const FrameRecord* r = &stored;
    ASSERT_NE(r->bytes, nullptr);
    EXPECT_EQ(std::to_string(r->length), Cell(row, 2));
    std::string shown = FromWx(Page()->DetailView()->GetValue());
    std::string want = *HexDump(r->bytes, size_t(r->length));
    // The text control keeps line ends its own way.
    auto dropCr = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
        return s;
    };
    EXPECT_EQ(dropCr(shown), dropCr(want));
    // Read back from the view, the bytes decode to the row's columns.
    std::vector<uint8_t> bytes;
    std::istringstream lines(shown);
    std::string line;
    while (std::getline(lines, line))
        for (int j = 0; j < 16 && 7 + 3 * j < int(line.size()); ++j) {
            std::string hex = line.substr(size_t(6 + 3 * j), 2);
            if (hex != "  ") bytes.push_back(uint8_t(std::stoi(hex, nullptr, 16)));
        }
    ASSERT_EQ(bytes.size(), size_t(r->length));
    FrameRecord back;
    DecodeFrame(bytes.data(), bytes.size(), back);
    EXPECT_EQ(std::string(back.source), Cell(row, 5));
    EXPECT_EQ(std::string(back.destination), Cell(row, 6));
    EXPECT_EQ(std::string(back.information), Cell(row, 7));

    // A later capture numbers on after the rows already listed.
    const long before = Rows();
    Start();
    SendUdp(1);
    ASSERT_TRUE(WaitUntil([&] { return Rows() > before; }, 3000));
    EXPECT_EQ(Cell(before, 0), std::to_string(before));
    EXPECT_EQ(Cell(before, 6), "127.0.0.1:47021");
}

TEST_F(SnifferPageTest, ClearDuringACaptureRestartsNumberingAtZero) {
    Start();
    SendUdp(5);
    ASSERT_TRUE(WaitUntil([] { return Rows() >= 5; }, 3000));
    Page()->FrameList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(WaitUntil([] { return !Page()->DetailView()->GetValue().empty(); }, 2000));
    // Clear while frames keep arriving: rows and stored frames stay paired.
    for (int round = 0; round < 3; ++round) {
        SendUdp(20);
        Pump(10);
        Click(Page()->ClearButton());
        EXPECT_EQ(Rows(), 0);
        EXPECT_TRUE(Page()->DetailView()->GetValue().empty());
        // Frames stored after the clear reach the list with their numbers.
        EXPECT_TRUE(WaitUntil([] { return static_cast<size_t>(Rows()) == Stored(); }, 1000));
    }
    EXPECT_TRUE(Page()->Capturing());
    // The loop reads in batches: the last round's frames may all have been
    // listed before its clear, so new frames show the numbering.
    SendUdp(3, 47022);
    ASSERT_TRUE(WaitUntil([] { return Rows() >= 3; }, 3000));
    EXPECT_EQ(Cell(0, 0), "0");
    Pump(100);
    EXPECT_TRUE(WaitUntil([] { return static_cast<size_t>(Rows()) == Stored(); }, 1000));
    for (long i = 0; i < Rows(); ++i) EXPECT_EQ(Cell(i, 6), StoredRecord(size_t(i)).destination);
}

TEST_F(SnifferPageTest, AForbidFilterAddedDuringACaptureAffectsOnlyLaterFrames) {
    Start();
    SendUdp(2);
    ASSERT_TRUE(WaitUntil([] { return Rows() >= 2; }, 3000));
    Pump(200);

    Click(Page()->FiltersButton());
    FiltersDialog* d = Page()->Filters();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->IsShown());
    EXPECT_EQ(FromWx(d->GetTitle()), "Filters");
    d->KindChoice()->SetSelection(1);
    d->FilterText()->ChangeValue("UDP");
    wxCommandEvent enter(wxEVT_TEXT_ENTER, d->FilterText()->GetId());
    enter.SetEventObject(d->FilterText());
    d->FilterText()->GetEventHandler()->ProcessEvent(enter);
    ASSERT_EQ(d->FilterList()->GetItemCount(), 1);
    EXPECT_EQ(FromWx(d->FilterList()->GetItemText(0)), "UDP");
    EXPECT_TRUE(d->FilterText()->GetValue().empty());
    ASSERT_EQ(Stores().filters.Count(), 1);
    Click(d->OkButton());
    EXPECT_FALSE(d->IsShown());

    const long listed = Rows();
    SendUdp(3);
    Ping(2);
    ASSERT_TRUE(WaitUntil([&] { return Rows() >= listed + 4; }, 3000));
    Pump(200);
    int udpBefore = 0;
    for (long i = 0; i < Rows(); ++i) {
        if (i < listed) udpBefore += Cell(i, 4) == "UDP";
        else EXPECT_EQ(Cell(i, 4), "ICMP") << "row " << i;
    }
    EXPECT_EQ(udpBefore, listed);  // rows listed before the filter stay

    // Deleting it lets UDP frames through again, from the next frame on.
    d->FilterList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Click(d->DeleteButton());
    EXPECT_EQ(d->FilterList()->GetItemCount(), 0);
    EXPECT_EQ(Stores().filters.Count(), 0);
    const long after = Rows();
    SendUdp(1);
    ASSERT_TRUE(WaitUntil([&] { return Rows() > after; }, 3000));
    EXPECT_EQ(Cell(after, 4), "UDP");
}

TEST_F(SnifferPageTest, FiltersDialogEdgeCases) {
    Click(Page()->FiltersButton());
    FiltersDialog* d = Page()->Filters();
    ASSERT_NE(d, nullptr);
    auto add = [d](const wxString& text, int kind) {
        d->KindChoice()->SetSelection(kind);
        d->FilterText()->ChangeValue(text);
        wxCommandEvent enter(wxEVT_TEXT_ENTER, d->FilterText()->GetId());
        enter.SetEventObject(d->FilterText());
        d->FilterText()->GetEventHandler()->ProcessEvent(enter);
    };
    // Deleting with nothing selected does nothing.
    Click(d->DeleteButton());
    const wxString longText = wxString('a', 99) + wxString('b', 101);
    add(longText, 0);
    add("", 1);
    ASSERT_EQ(d->FilterList()->GetItemCount(), 2);
    ASSERT_EQ(Stores().filters.Count(), 2);
    EXPECT_EQ(d->FilterList()->GetItemText(0), longText);  // the row shows it whole
    EXPECT_EQ(std::string(Stores().filters.Get(0).text), std::string(99, 'a'));
    Click(d->DeleteButton());
    EXPECT_EQ(d->FilterList()->GetItemCount(), 2);

    // Selecting a row loads it into the editor.
    d->FilterList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Pump(20);
    EXPECT_EQ(d->KindChoice()->GetSelection(), 0);
    EXPECT_EQ(d->FilterText()->GetValue(), wxString('a', 99));
    d->FilterList()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Pump(20);
    EXPECT_EQ(d->KindChoice()->GetSelection(), 1);
    EXPECT_TRUE(d->FilterText()->GetValue().empty());

    // The close box hides the dialog; it keeps its filters.
    d->Close();
    Pump(20);
    EXPECT_FALSE(d->IsShown());
    Click(Page()->FiltersButton());
    EXPECT_EQ(Page()->Filters(), d);
    EXPECT_EQ(d->FilterList()->GetItemCount(), 2);
    Click(d->OkButton());
}

TEST_F(SnifferPageTest, AutoScrollKeepsTheLastRowInViewAndOffLeavesTheViewAlone) {
    Start();
    SendUdp(60);
    ASSERT_TRUE(WaitUntil([] { return Rows() >= 60; }, 5000)) << Rows() << " " << Stored();
    wxListCtrl* list = Page()->FrameList();
    auto lastInView = [list] { return list->GetTopItem() + list->GetCountPerPage() >= list->GetItemCount(); };
    EXPECT_TRUE(WaitUntil(lastInView, 1000));
    EXPECT_GT(list->GetTopItem(), 0);

    Click(Page()->ScrollButton());
    list->EnsureVisible(0);
    Pump(50);
    const long top = list->GetTopItem();
    SendUdp(30);
    ASSERT_TRUE(WaitUntil([] { return Rows() >= 90; }, 5000));
    Pump(450);  // two ticks
    EXPECT_EQ(list->GetTopItem(), top);
    Click(Page()->ScrollButton());
    EXPECT_TRUE(WaitUntil(lastInView, 1000));

    // Stop followed at once by Start: the second click does nothing while
    // the loop is still ending.
    Click(Page()->StartButton());
    Click(Page()->StartButton());
    EXPECT_EQ(StartTip(), "Start capture a network");
    ASSERT_TRUE(WaitUntil(Idle, 3000));
    EXPECT_FALSE(Page()->Running());
    const long rows = Rows();
    SendUdp(2);
    Pump(300);
    EXPECT_EQ(Rows(), rows);
}

// As in Wireshark: with auto-scroll on, selecting an older row or scrolling
// up pauses it, and coming back to the end takes it up again.
TEST_F(SnifferPageTest, SelectingAnOlderRowOrScrollingUpPausesAutoScrollUntilBackAtTheEnd) {
    Start();
    SendUdp(60);
    ASSERT_TRUE(WaitUntil([] { return Rows() >= 60; }, 5000));
    wxListCtrl* list = Page()->FrameList();
    auto lastInView = [list] { return list->GetTopItem() + list->GetCountPerPage() >= list->GetItemCount(); };
    ASSERT_TRUE(WaitUntil(lastInView, 1000));
    ASSERT_TRUE(Page()->FollowingEnd());
    long sent = 60;
    struct Case {
        const char* what;
        std::function<void()> leave;
    } cases[] = {
        {"an older row selected",
         [list] {
             const long row = list->GetTopItem() + 1;
             list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
         }},
        {"scrolled up", [list] { list->EnsureVisible(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.leave();
        Pump(50);
        const long top = list->GetTopItem();
        SendUdp(30);
        sent += 30;
        ASSERT_TRUE(WaitUntil([sent] { return Rows() >= sent; }, 5000));
        Pump(450);  // two ticks
        EXPECT_EQ(list->GetTopItem(), top);
        EXPECT_FALSE(Page()->FollowingEnd());
        EXPECT_TRUE(Page()->AutoScroll());  // paused, not turned off
        // Back at the end: the view follows new rows again.
        list->EnsureVisible(Rows() - 1);
        EXPECT_TRUE(WaitUntil([] { return Page()->FollowingEnd(); }, 1000));
        SendUdp(30);
        sent += 30;
        ASSERT_TRUE(WaitUntil([sent] { return Rows() >= sent; }, 5000));
        EXPECT_TRUE(WaitUntil(lastInView, 1000));
        list->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    }
}

TEST_F(SnifferPageTest, NoDeviceOrAnUnopenableOneReturnsToStartAndCanBeRetried) {
    const std::vector<std::vector<CaptureDevice>> cases = {
        {},                                  // no device at all
        {{"tarvelo-no-such-device", ""}},    // cannot be opened
        {{"any", "not Ethernet-framed"}},    // opens, but its link type is refused
    };
    for (const auto& devices : cases) {
        SCOPED_TRACE(devices.empty() ? "none" : devices[0].name);
        SnifferPageOptions options;
        options.devices = devices;
        page = new SnifferPage(guitest::Frame(), options);
        page->Hide();
        EXPECT_EQ(Page()->DeviceChoice()->GetCount(), devices.size());
        for (int attempt = 0; attempt < 2; ++attempt) {
            Click(Page()->StartButton());
            EXPECT_EQ(StartTip(), "Stop Now!");
            // Back as soon as the run has ended.
            EXPECT_TRUE(WaitUntil(Idle, 1000));
        }
        EXPECT_EQ(Rows(), 0);
        page->Destroy();
        page = guitest::Page<SnifferPage>();
    }
}

// The frames of a burst to port 47023, each taken by a receiver before the
// next hundred are sent (so the network stack itself drops none).
long SendBurst(long count) {
    int sink = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(47023);
    timeval wait{1, 0};
    setsockopt(sink, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    long arrived = 0;
    if (bind(sink, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        char payload[56] = "burst";
        for (long done = 0; done < count; done += 100) {
            for (int i = 0; i < 100; ++i) sendto(sender, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
            for (int i = 0; i < 100 && recv(sink, payload, sizeof payload, 0) > 0; ++i) ++arrived;
        }
    }
    close(sink);
    close(sender);
    return arrived;
}

long StoredBurstFrames() {
    long n = 0;
    for (std::size_t i = 0; i < Stored(); ++i) {
        StoredFrame f;
        if (Stores().frames.Frame(i, &f) && f.length >= 42 && f.bytes[23] == 17 && f.bytes[36] == (47023 >> 8) &&
            f.bytes[37] == (47023 & 0xff))
            ++n;
    }
    return n;
}

long LostOnPage() {
    if (!Page()->LostLabel()->IsShown()) return 0;
    const std::string text = FromWx(Page()->LostLabel()->GetLabel());
    const long n = std::atol(text.c_str());
    return n > 0 && text == FramesLostText(static_cast<uint64_t>(n)) ? n : -1;
}

// A burst as fast as loopback carries it is listed whole: every frame a
// row, each row its own frame, none lost.
TEST_F(SnifferPageTest, ABurstIsListedWholeWithNoFrameLost) {
    Start();
    const long kFrames = 20000;
    ASSERT_EQ(SendBurst(kFrames), kFrames);
    ASSERT_TRUE(WaitUntil([] { return StoredBurstFrames() >= kFrames; }, 30000)) << StoredBurstFrames();
    ASSERT_TRUE(WaitUntil([] { return static_cast<size_t>(Rows()) == Stored(); }, 2000));
    Stop();
    EXPECT_EQ(StoredBurstFrames(), kFrames);
    EXPECT_FALSE(Page()->LostLabel()->IsShown());
    // The last row shows the last stored frame.
    const long last = Rows() - 1;
    EXPECT_EQ(Cell(last, 0), std::to_string(last));
    EXPECT_EQ(Cell(last, 6), StoredRecord(size_t(last)).destination);
}

TEST_F(SnifferPageTest, FramesTheKernelDropsAreToldOnThePageOncePerCapture) {
    // A page with a small kernel buffer, and a reader held back while a
    // burst arrives.
    SnifferPageOptions options;
    options.captureBufferBytes = 64 << 10;
    page = new SnifferPage(guitest::Frame(), options);
    page->Hide();
    Start();
    EXPECT_FALSE(Page()->LostLabel()->IsShown());
    const long kFrames = 3000;
    ASSERT_TRUE(Stores().lock.Lock());  // the capture thread waits at its next store
    const long arrived = SendBurst(kFrames);
    Stores().lock.Unlock();
    ASSERT_EQ(arrived, kFrames);
    // Every frame is listed or counted as lost, never dropped silently.
    EXPECT_TRUE(WaitUntil([] { return LostOnPage() > 0 && StoredBurstFrames() + LostOnPage() >= 3000; }, 5000))
        << "lost " << LostOnPage() << ", listed " << StoredBurstFrames();
    EXPECT_EQ(StoredBurstFrames() + LostOnPage(), kFrames);
    Stop();
    // It stays after the capture, and a new capture starts without it.
    EXPECT_TRUE(Page()->LostLabel()->IsShown());
    Start();
    EXPECT_FALSE(Page()->LostLabel()->IsShown());
    SendUdp(5);
    Pump(300);
    EXPECT_FALSE(Page()->LostLabel()->IsShown());
    Stop();
    page->Destroy();
    page = guitest::Page<SnifferPage>();
}

}  // namespace
