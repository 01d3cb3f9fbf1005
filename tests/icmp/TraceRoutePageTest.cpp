// The Trace Route page in the real main window, tracing real routes through
// namespaces of the test's own (the binary runs in a network namespace of
// its own, whose resolver is 127.0.0.1), and its Map Mode view.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/listctrl.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/Browser.h"
#include "app/EmbeddedImages.h"
#include "app/MainFrame.h"
#include "icmp/TraceRoutePage.h"
#include "tests/icmp/IcmpTestSupport.h"
#include "sys/Worker.h"
#include "tests/support/GuiTest.h"

using guitest::Click;
using guitest::WaitUntil;

namespace {

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

// The page the helpers look at: the main window's, unless a test built one
// of its own.
TraceRoutePage* page = nullptr;
TraceRoutePage* Page() { return page ? page : guitest::Page<TraceRoutePage>(); }

// A page of the test's own, with its options, in place of the main
// window's for as long as it lives.
class OwnPage {
public:
    explicit OwnPage(const TraceRoutePageOptions& options) { page = new TraceRoutePage(guitest::Frame(), options); }
    ~OwnPage() {
        page->Destroy();
        page = nullptr;
    }
};

std::string Cell(long row, int column) { return Text(Page()->HopList()->GetItemText(row, column)); }

long Rows() { return Page()->HopList()->GetItemCount(); }

std::string Label() { return Text(Page()->TraceButton()->GetLabel()); }

// Idle again: the trace ended and gave the button back.
bool Idle() {
    return !Page()->Tracing() && Label() == "Trace" && Page()->TraceButton()->IsEnabled() && LiveWorkers() == 0;
}

void StartTrace(const std::string& target) {
    Page()->TargetField()->ChangeValue(target);
    Click(Page()->TraceButton());
}

TEST(TraceRoutePage, StandsInTheBookWithItsControlsAndBothViews) {
    ASSERT_NE(guitest::Page<TraceRoutePage>(), nullptr);
    EXPECT_EQ(guitest::Frame()->PageBook()->GetPage(kTraceRoutePage), guitest::Page<TraceRoutePage>());
    EXPECT_EQ(guitest::Page<TraceRoutePage>()->TraceButton()->GetId(), 10001);
    EXPECT_EQ(guitest::Page<TraceRoutePage>()->WebButton()->GetId(), 10002);
    EXPECT_EQ(Label(), "Trace");
    EXPECT_EQ(Text(guitest::Page<TraceRoutePage>()->WebButton()->GetLabel()), "WebRoute");
    EXPECT_EQ(Text(guitest::Page<TraceRoutePage>()->TargetField()->GetToolTipText()), "enter here a address for traceroute");
    // The tooltip names the keys on a line of its own.
    EXPECT_EQ(Text(guitest::Page<TraceRoutePage>()->TraceButton()->GetToolTipText()),
              "Click here to TraceRoute\n(Enter in the address field starts it; Escape stops it)");
    EXPECT_EQ(Text(guitest::Page<TraceRoutePage>()->WebButton()->GetToolTipText()), "Click here to open VisualRoute from web");
    wxNotebook* views = guitest::Page<TraceRoutePage>()->ViewBook();
    ASSERT_EQ(views->GetPageCount(), 2u) << "the data files beside the binary were not loaded";
    EXPECT_EQ(Text(views->GetPageText(0)), "List Mode");
    EXPECT_EQ(Text(views->GetPageText(1)), "Map Mode");
    EXPECT_EQ(views->GetSelection(), 0);
    EXPECT_EQ(views->GetPage(1), guitest::Page<TraceRoutePage>()->Map());
    wxListCtrl* list = guitest::Page<TraceRoutePage>()->HopList();
    ASSERT_EQ(list->GetColumnCount(), 4);
    const char* headings[] = {"IP Address [HostName]", "Min/Avg/Max Time (ms)", "Code", "Country Name or Description"};
    const int widths[] = {250, 150, 50, 250};
    for (int c = 0; c < 4; ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT);
        ASSERT_TRUE(list->GetColumn(c, column));
        EXPECT_EQ(Text(column.GetText()), headings[c]);
        // At least the designed width (wider for a heading that needs it; the
        // last column fills the list).
        EXPECT_GE(list->GetColumnWidth(c), widths[c]);
        EXPECT_GT(list->GetColumnWidth(c), list->GetTextExtent(column.GetText()).x);
    }
    guitest::Page<TraceRoutePage>()->TargetField()->ChangeValue("");
    for (int i = 0; i < 250; ++i) guitest::Page<TraceRoutePage>()->TargetField()->WriteText("a");
    EXPECT_EQ(guitest::Page<TraceRoutePage>()->TargetField()->GetValue().length(), 200u);
}

TEST(TraceRoutePage, TracesARealRouteRowByRowThenAnnotates) {
    icmptest::TwoHopRoute route;
    ASSERT_TRUE(route.ok());
    // Nothing of the previous trace stays.
    guitest::Page<TraceRoutePage>()->Map()->Data()->AppendMapPoint();
    StartTrace(route.Target());
    EXPECT_EQ(Label(), "Stop");
    EXPECT_TRUE(guitest::Page<TraceRoutePage>()->Map()->Data()->MapPoints().empty());
    ASSERT_TRUE(WaitUntil(Idle, 20000));
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Cell(0, 0), route.Router() + " [???]");
    EXPECT_EQ(Cell(1, 0), route.Target() + " [???]");
    for (long r = 0; r < 2; ++r) {
        unsigned hop = 0, min = 0, avg = 0, max = 0;
        ASSERT_EQ(std::sscanf(Cell(r, 1).c_str(), "%u: %ums/%ums/%ums", &hop, &min, &avg, &max), 4) << Cell(r, 1);
        EXPECT_EQ(hop, static_cast<unsigned>(r + 1));
        EXPECT_TRUE(min <= avg && avg <= max && max < 1000) << Cell(r, 1);
        // Private addresses are in no country's range.
        EXPECT_EQ(Cell(r, 2), "-");
        EXPECT_EQ(Cell(r, 3), "-");
    }
    EXPECT_TRUE(guitest::Page<TraceRoutePage>()->Map()->Data()->MapPoints().empty());
}

TEST(TraceRoutePage, SilentHopsTimeOutAndStopEndsTheTraceAtOnceWithNoFurtherRow) {
    // Neither router nor target answers: every hop times out. Probes of
    // 400 ms, 16 in flight: rows come in bursts, and a stop lands while
    // probes are in flight.
    icmptest::TwoHopRoute route;
    ASSERT_TRUE(route.ok());
    ASSERT_EQ(route.ExecRouter("nft add table ip quiet && nft add chain ip quiet out \"{ type filter hook output "
                               "priority 0 ; }\" && nft add rule ip quiet out icmp type time-exceeded drop"),
              0);
    ASSERT_EQ(route.ExecTarget("sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
    TraceRoutePageOptions options;
    options.probeTimeoutMs = 400;
    OwnPage own(options);
    StartTrace(route.Target());
    ASSERT_TRUE(WaitUntil([] { return Rows() >= 2; }, 10000));
    Click(Page()->TraceButton());  // stop
    // The button is back at once, before any event of the worker's.
    EXPECT_TRUE(Page()->TraceButton()->IsEnabled());
    EXPECT_EQ(Label(), "Trace");
    const long rows = Rows();
    ASSERT_TRUE(WaitUntil(Idle, 10000));
    guitest::Pump(600);
    ASSERT_EQ(Rows(), rows) << "no row after the stop";
    for (long r = 0; r < rows; ++r) {
        EXPECT_EQ(Cell(r, 0), "0.0.0.0 [???]");
        EXPECT_EQ(Cell(r, 1), std::to_string(r + 1) + ": time-out");
    }
    // Only the first hop is annotated; the others keep their stars.
    EXPECT_EQ(Cell(0, 2) + Cell(0, 3), "--");
    for (long r = 1; r < rows; ++r) EXPECT_EQ(Cell(r, 2) + Cell(r, 3), "**") << "row " << r;

    // A trace started while the stopped one is still ending keeps its
    // button: the stopped trace's end is not heard.
    StartTrace(route.Target());
    ASSERT_TRUE(WaitUntil([] { return Rows() >= 1; }, 10000));
    Click(Page()->TraceButton());  // stop
    StartTrace(route.Target());
    ASSERT_TRUE(WaitUntil([] { return LiveWorkers() <= 1; }, 10000));
    guitest::Pump(50);
    EXPECT_EQ(Label(), "Stop");
    EXPECT_TRUE(Page()->Tracing());
    Click(Page()->TraceButton());
    ASSERT_TRUE(WaitUntil(Idle, 10000));
}

TEST(TraceRoutePage, AnUnknownHostOrAWorkerThatCannotStartLeaveTheButtonIdle) {
    StartTrace("no-such-host.invalid");
    ASSERT_TRUE(WaitUntil(Idle, 10000));
    EXPECT_EQ(Rows(), 0);

    bool refuse = true;
    TraceRoutePageOptions options;
    options.startWorker = [&refuse](std::function<void(const StopToken&)> work, StopToken token) {
        return !refuse && StartWorker(std::move(work), std::move(token));
    };
    OwnPage own(options);
    StartTrace("127.0.0.1");
    EXPECT_EQ(Label(), "Trace");
    EXPECT_FALSE(Page()->Tracing());
    // And the next click starts a trace.
    refuse = false;
    StartTrace("127.0.0.1");
    ASSERT_TRUE(WaitUntil(Idle, 10000));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 0).rfind("127.0.0.1 [", 0), 0u) << Cell(0, 0);
}

// A trace whose allocation fails (once the trace has reported) ends
// there: its row stays, the button comes back and the page tells why, once.
TEST(TraceRoutePage, ARunThatRunsOutOfMemoryKeepsItsRowsAndSaysSo) {
    static std::vector<std::pair<wxWindow*, std::string>> notices;
    notices.clear();
    guitest::SetNoticeRecorder([](wxWindow* at, const wxString& text) { notices.emplace_back(at, Text(text)); });
    TraceRoutePageOptions options;
    options.startWorker = guitest::OutOfMemoryAfterWork();
    OwnPage own(options);
    StartTrace("127.0.0.1");
    ASSERT_TRUE(WaitUntil([] { return Idle() && notices.size() == 1; }, 10000));
    guitest::SetNoticeRecorder(nullptr);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 0).rfind("127.0.0.1 [", 0), 0u) << Cell(0, 0);
    EXPECT_EQ(notices[0].first, Page());
    EXPECT_EQ(notices[0].second, kRunOutOfMemoryNotice);
}

TEST(TraceRoutePage, TracesIpv6Loopback) {
    StartTrace("::1");
    ASSERT_TRUE(WaitUntil(Idle, 10000));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 0).rfind("::1 [", 0), 0u) << Cell(0, 0);
    EXPECT_THAT(Cell(0, 1), testing::MatchesRegex("1: [0-9]+ms/[0-9]+ms/[0-9]+ms"));
    EXPECT_EQ(Cell(0, 2) + Cell(0, 3), "--");
}

std::vector<std::string> opened;

TEST(TraceRoutePage, WebRouteOpensTheServiceEachTime) {
    guitest::SetWebOpenRecorder([](const wxString& address) { opened.push_back(Text(address)); });
    Click(guitest::Page<TraceRoutePage>()->WebButton());
    Click(guitest::Page<TraceRoutePage>()->WebButton());
    guitest::SetWebOpenRecorder(nullptr);
    EXPECT_THAT(opened, testing::ElementsAre("http://www.visualroute.com/", "http://www.visualroute.com/"));
}

// ---------------------------------------------------------------------------
// The map.

wxColour Pixel(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

bool IsRed(const wxColour& c) { return c == wxColour(255, 0, 0); }
// Drawing is anti-aliased: the ring's pixels are navy blended a little with
// what lies under them.
bool IsNavy(const wxColour& c) { return c.Blue() >= 100 && c.Blue() <= 160 && c.Red() < 60 && c.Green() < 60; }

// Paints the view of `points` into a bitmap of the given size.
wxImage Painted(const std::vector<MapPoint>& points, int panX, int panY, wxSize size = wxSize(900, 600)) {
    wxBitmap target(size, 24);
    {
        wxMemoryDC dc(target);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        PaintWorldMap(dc, size, LoadEmbeddedBitmap(500), panX, panY, points);
    }
    return target.ConvertToImage();
}

int Count(const wxImage& image, bool (*is)(const wxColour&)) {
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) n += is(Pixel(image, x, y));
    return n;
}

TEST(MapView, LinesAndCirclesLandOnThePointsAndMoveWithThePan) {
    const std::vector<MapPoint> one = {{100, 100, true}};
    const std::vector<MapPoint> two = {{100.7f, 100.2f, true}, {300, 100, true}};
    for (const wxPoint pan : {wxPoint(0, 0), wxPoint(40, 25)}) {
        SCOPED_TRACE("pan " + std::to_string(pan.x) + "," + std::to_string(pan.y));
        const wxImage none = Painted(one, pan.x, pan.y);
        EXPECT_EQ(Count(none, IsRed) + Count(none, IsNavy), 0) << "one point draws nothing";
        const wxImage image = Painted(two, pan.x, pan.y);
        // The red line runs between the two (truncated) points.
        for (int x = 110; x < 290; x += 20) EXPECT_TRUE(IsRed(Pixel(image, pan.x + x, pan.y + 100))) << x;
        EXPECT_FALSE(IsRed(Pixel(image, pan.x + 200, pan.y + 110)));
        // A navy ring in the 4 x 4 box around each point.
        for (const wxPoint p : {wxPoint(100, 100), wxPoint(300, 100)}) {
            int navy = 0;
            for (int y = -3; y <= 3; ++y)
                for (int x = -3; x <= 3; ++x) navy += IsNavy(Pixel(image, pan.x + p.x + x, pan.y + p.y + y));
            EXPECT_GE(navy, 4) << p.x;
        }
        EXPECT_EQ(Count(image, IsNavy), Count(Painted(two, 0, 0), IsNavy));
        // Nothing of the black background shows: the picture and white.
        EXPECT_EQ(Pixel(image, 880, 580), *wxWHITE);
        if (pan.x > 0) {
            EXPECT_EQ(Pixel(image, pan.x - 5, pan.y + 10), *wxWHITE);
            EXPECT_EQ(Pixel(image, pan.x + 10, pan.y - 5), *wxWHITE);
        }
    }
    // A point without a position is left out, and so are its lines.
    const std::vector<MapPoint> gap = {{100, 100, true}, {0, 0, false}, {300, 100, true}};
    const wxImage image = Painted(gap, 0, 0);
    EXPECT_TRUE(IsRed(Pixel(image, 200, 100)));
    EXPECT_FALSE(IsRed(Pixel(image, 50, 50)));
    EXPECT_FALSE(IsNavy(Pixel(image, 0, 0)) || IsNavy(Pixel(image, 1, 1)));
}

void Mouse(wxWindow* w, wxEventType type, int x, int y) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    e.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(e);
}

TEST(MapView, DraggingPansAndARightClickPutsItBack) {
    MapWindow* map = guitest::Page<TraceRoutePage>()->Map();
    ASSERT_NE(map, nullptr);
    Mouse(map, wxEVT_MOTION, 10, 10);          // not dragging: no pan
    Mouse(map, wxEVT_MOTION, 30, 15);
    EXPECT_EQ(map->Pan(), wxPoint(0, 0));
    Mouse(map, wxEVT_LEFT_DOWN, 30, 15);
    Mouse(map, wxEVT_MOTION, 50, 5);
    Mouse(map, wxEVT_MOTION, 45, 25);
    EXPECT_EQ(map->Pan(), wxPoint(15, 10));
    Mouse(map, wxEVT_LEFT_UP, 45, 25);
    Mouse(map, wxEVT_MOTION, 100, 100);
    EXPECT_EQ(map->Pan(), wxPoint(15, 10));
    Mouse(map, wxEVT_RIGHT_UP, 100, 100);
    EXPECT_EQ(map->Pan(), wxPoint(0, 0));
}

TEST(MapView, CountryPositionsFallOnTheMapsLandAndSeaStaysSea) {
    WorldMapData data;
    ASSERT_TRUE(data.Load(TARVELO_DATA_DIR "/worldmap.dba", TARVELO_DATA_DIR "/worldmap.dbc"));
    const wxImage map = LoadEmbeddedBitmap(500).ConvertToImage();
    ASSERT_EQ(map.GetWidth(), 809);
    ASSERT_EQ(map.GetHeight(), 503);
    auto sea = [&](int x, int y) {
        const wxColour c = Pixel(map, x, y);
        return c.Blue() > c.Red() + 30;
    };
    // Inland capitals and cities.
    for (const char* code : {"DE", "RU", "ES", "FR", "UA", "MN", "KZ", "BO", "ZM", "CF", "TD", "ML", "AF", "CH"}) {
        uint32_t key = 0;
        std::memcpy(&key, code, 2);
        ASSERT_NE(data.CountryName(key), "[Unknown Location]") << code;
        data.AppendMapPoint();
        const MapPoint p = data.MapPoints().back();
        const wxColour c = Pixel(map, static_cast<int>(p.x), static_cast<int>(p.y));
        EXPECT_FALSE(sea(static_cast<int>(p.x), static_cast<int>(p.y)))
            << code << " at " << p.x << "," << p.y << " is sea: " << Text(c.GetAsString());
    }
    // Open ocean: the Atlantic, the Pacific, the Indian Ocean.
    for (const auto& lonLat : {std::make_pair(-30.0, 30.0), std::make_pair(-140.0, 0.0), std::make_pair(80.0, -20.0),
                               std::make_pair(-15.0, -30.0)}) {
        const int x = static_cast<int>((lonLat.first + 180) / 360 * 808);
        const int y = static_cast<int>((90 - lonLat.second) / 180 * 502);
        EXPECT_TRUE(sea(x, y)) << lonLat.first << "," << lonLat.second << ": " << Text(Pixel(map, x, y).GetAsString());
    }
}

}  // namespace
