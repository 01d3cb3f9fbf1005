// The lists, the keys and the window's size, driven through the real main
// window: a heading click sorts (and keeps rows and selection), Enter starts
// a page's action and Escape stops it, and no page loses a control at the
// window's least size.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/srchctrl.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/ListLook.h"
#include "app/MainFrame.h"
#include "app/ToolPageBook.h"
#include "icmp/PingerPage.h"
#include "portscan/PortScannerPage.h"
#include "procnet/ActivePortsPage.h"
#include "procnet/ProcessListPage.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Listener.h"

namespace {
std::vector<std::string> Column(wxListCtrl* list, int column) {
    std::vector<std::string> cells;
    for (long i = 0; i < list->GetItemCount(); ++i) cells.push_back(list->GetItemText(i, column).ToStdString());
    return cells;
}

// A click on a heading, as the list reports it.
void ClickHeading(wxListCtrl* list, int column) {
    wxListEvent click(wxEVT_LIST_COL_CLICK, list->GetId());
    click.SetEventObject(list);
    click.m_col = column;
    list->GetEventHandler()->ProcessEvent(click);
    guitest::Pump(20);
}

long Number(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }

template <class Page>
Page* Refreshed(int position) {
    auto* page = guitest::Page<Page>();
    guitest::Frame()->ShowPage(position);
    EXPECT_TRUE(guitest::WaitUntil([page] { return !page->Refreshing(); }, 20000));
    page->RefreshList();
    EXPECT_TRUE(guitest::WaitUntil([page] { return !page->Refreshing(); }, 20000));
    return page;
}
}  // namespace

TEST(Lists, PortScannerSortsByStateAndPortAndReturnsToArrival) {
    testsupport::Listener alive("127.0.0.1", 0, 16);
    ASSERT_TRUE(alive.ok());
    auto* page = guitest::Page<PortScannerPage>();
    guitest::Frame()->ShowPage(kPortScannerPage);
    const int p = alive.port();
    // Arrival order is the order of the port list: the live port last.
    page->AddressField()->SetValue("127.0.0.1");
    page->PortsField()->SetValue(wxString::Format("%d,%d,%d", p + 2, p + 1, p));
    page->OnlyAliveOption()->SetValue(false);
    guitest::Click(page->ScanButton());
    wxListCtrl* list = page->Results();
    ASSERT_TRUE(guitest::WaitUntil([&] {
        auto state = Column(list, 0);
        return !page->IsScanning() && state.size() == 3 && std::count(state.begin(), state.end(), "Checking...") == 0;
    }, 20000));
    const auto arrival = Column(list, 1);

    ClickHeading(list, 0);
    EXPECT_EQ(0, ListSortColumn(list));
    EXPECT_EQ(0, list->GetSortIndicator());
    EXPECT_EQ((std::vector<std::string>{"Alive", "Offline", "Offline"}), Column(list, 0));
    EXPECT_EQ(std::to_string(p), Column(list, 1)[0]);
    EXPECT_EQ(wxColour(0, 0, 200), list->GetItemTextColour(0)) << "the row keeps its colour";

    ClickHeading(list, 1);
    ClickHeading(list, 1);
    EXPECT_FALSE(ListSortAscending(list));
    auto ports = Column(list, 1);
    EXPECT_TRUE(std::is_sorted(ports.rbegin(), ports.rend(),
                               [](const std::string& a, const std::string& b) { return Number(a) < Number(b); }));
    ClickHeading(list, 1);
    EXPECT_EQ(-1, ListSortColumn(list));
    EXPECT_EQ(-1, list->GetSortIndicator());
    EXPECT_EQ(arrival, Column(list, 1));

    // Sorted while a scan fills it: rows arrive, keep their identity and
    // end up in order.
    ClickHeading(list, 1);
    page->PortsField()->SetValue(wxString::Format("%d,%d,%d,%d", p + 3, p, p + 1, p + 2));
    guitest::Click(page->ScanButton());
    ASSERT_TRUE(guitest::WaitUntil([&] {
        auto state = Column(list, 0);
        return !page->IsScanning() && state.size() == 4 && std::count(state.begin(), state.end(), "Checking...") == 0;
    }, 20000));
    guitest::Pump(400);
    EXPECT_EQ((std::vector<std::string>{std::to_string(p), std::to_string(p + 1), std::to_string(p + 2),
                                        std::to_string(p + 3)}),
              Column(list, 1));
    EXPECT_EQ("Alive", Column(list, 0)[0]);
    SortList(list, -1, true);
}

TEST(Lists, ProcessListSortsByPidNumericallyAndKeepsTheSelection) {
    auto* page = Refreshed<ProcessListPage>(kProcessListPage);
    wxListCtrl* list = page->List();
    ASSERT_GT(list->GetItemCount(), 3);
    ClickHeading(list, ProcessListPage::kPidColumn);
    auto pids = Column(list, ProcessListPage::kPidColumn);
    EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end(),
                               [](const std::string& a, const std::string& b) { return Number(a) < Number(b); }));
    // This test's own process, selected, stays selected across a refresh
    // while the list is sorted the other way.
    const std::string self = std::to_string(getpid());
    ClickHeading(list, ProcessListPage::kPidColumn);
    pids = Column(list, ProcessListPage::kPidColumn);
    const long at = std::find(pids.begin(), pids.end(), self) - pids.begin();
    ASSERT_LT(at, static_cast<long>(pids.size()));
    list->SetItemState(at, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    page->RefreshList();
    ASSERT_TRUE(guitest::WaitUntil([page] { return !page->Refreshing(); }, 20000));
    const long selected = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    ASSERT_GE(selected, 0);
    EXPECT_EQ(self, list->GetItemText(selected, ProcessListPage::kPidColumn).ToStdString());
    EXPECT_EQ(-1, list->GetNextItem(selected, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
    list->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    SortList(list, -1, true);
}

TEST(Lists, ActivePortsSortsAddressesNumerically) {
    std::vector<std::unique_ptr<testsupport::Listener>> listeners;
    for (const char* a : {"127.0.0.10", "127.0.0.9", "127.0.0.2"}) {
        listeners.push_back(std::make_unique<testsupport::Listener>(a, 0, 4));
        ASSERT_TRUE(listeners.back()->ok()) << a;
    }
    auto* page = Refreshed<ActivePortsPage>(kActivePortsPage);
    wxListCtrl* list = page->List();
    ClickHeading(list, ActivePortsPage::kLocalColumn);
    std::vector<std::string> ours;
    for (const std::string& local : Column(list, ActivePortsPage::kLocalColumn))
        for (const auto& l : listeners)
            if (local == l->Endpoint()) ours.push_back(l->address());
    EXPECT_EQ((std::vector<std::string>{"127.0.0.2", "127.0.0.9", "127.0.0.10"}), ours);
    SortList(list, -1, true);

    // Ctrl+F, then typing: only the rows that hold the text stay.
    guitest::PressControlKey(list, 'F');
    wxWindow* focus = wxWindow::FindFocus();
    EXPECT_TRUE(focus == page->FilterBox() || (focus && focus->GetParent() == page->FilterBox()));
    page->FilterBox()->SetValue(listeners[1]->Endpoint());
    EXPECT_EQ((std::vector<std::string>{listeners[1]->Endpoint()}), Column(list, ActivePortsPage::kLocalColumn));
    // A refresh keeps the filter.
    page->RefreshList();
    ASSERT_TRUE(guitest::WaitUntil([page] { return !page->Refreshing(); }, 20000));
    EXPECT_EQ(1, list->GetItemCount());
    page->FilterBox()->SetValue("");
    EXPECT_GE(list->GetItemCount(), 3);
}

TEST(Lists, ProcessListFilterNarrowsByNameAndPid) {
    auto* page = Refreshed<ProcessListPage>(kProcessListPage);
    wxListCtrl* list = page->List();
    const std::string self = std::to_string(getpid());
    page->FilterBox()->SetValue(self);
    auto pids = Column(list, ProcessListPage::kPidColumn);
    ASSERT_FALSE(pids.empty());
    EXPECT_NE(pids.end(), std::find(pids.begin(), pids.end(), self));
    for (long i = 0; i < list->GetItemCount(); ++i) {
        bool holds = false;
        for (int c = 0; c < list->GetColumnCount(); ++c)
            holds = holds || list->GetItemText(i, c).find(self) != wxString::npos;
        EXPECT_TRUE(holds) << i;
    }
    page->FilterBox()->SetValue("DESKTOP_LISTS");  // the process name, case ignored
    EXPECT_EQ((std::vector<std::string>{self}), Column(list, ProcessListPage::kPidColumn));
    page->FilterBox()->SetValue("");
    EXPECT_GT(list->GetItemCount(), 3);
}

TEST(Lists, LastColumnFillsAndHeadingsFit) {
    guitest::Frame()->ShowPage(kPortScannerPage);
    wxListCtrl* list = guitest::Page<PortScannerPage>()->Results();
    guitest::Pump(100);
    int sum = 0;
    for (int c = 0; c < list->GetColumnCount(); ++c) {
        sum += list->GetColumnWidth(c);
        wxListItem heading;
        heading.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(c, heading);
        EXPECT_GT(list->GetColumnWidth(c), list->GetTextExtent(heading.GetText()).x) << c;
    }
    EXPECT_NEAR(list->GetClientSize().x, sum, 4) << "the last column takes what is left";
    // Fitting a column to a long text widens it.
    FitListColumn(list, 2);
    EXPECT_GE(list->GetColumnWidth(2), list->GetTextExtent("Port Name").x);
}

TEST(Keys, EnterPingsAndEscapeStops) {
    auto* page = guitest::Page<PingerPage>();
    guitest::Frame()->ShowPage(kPingerPage);
    page->TargetField()->SetValue("127.0.0.1");
    page->LoopsField()->SetValue("4");
    page->ResultsList()->DeleteAllItems();
    guitest::PressKey(page->TargetField(), WXK_RETURN, wxMOD_NONE);
    ASSERT_TRUE(guitest::WaitUntil([&] { return page->ResultsList()->GetItemCount() == 4; }, 10000))
        << "Enter started no ping";
    EXPECT_EQ("127.0.0.1", page->ResultsList()->GetItemText(0, 0));
    ASSERT_TRUE(guitest::WaitUntil([&] { return page->PingButton()->GetLabel() == "Ping Now!"; }, 10000));

    // A long run: Escape stops it as "Stop!" would.
    page->LoopsField()->SetValue("500");
    guitest::PressKey(page->TargetField(), WXK_RETURN, wxMOD_NONE);
    ASSERT_TRUE(guitest::WaitUntil([&] { return page->PingButton()->GetLabel() == "Stop!"; }, 5000));
    guitest::PressKey(page->ResultsList(), WXK_ESCAPE, wxMOD_NONE);
    EXPECT_EQ("Final Results: -Break-", page->ResultsLabel()->GetLabel());
    ASSERT_TRUE(guitest::WaitUntil([&] { return page->PingButton()->GetLabel() == "Ping Now!"; }, 10000));
    EXPECT_LT(page->ResultsList()->GetItemCount(), 500);
    EXPECT_NE(wxString::npos, page->PingButton()->GetToolTipText().find("Escape"));
}

TEST(Window, EveryControlStaysReachableAtTheLeastSize) {
    MainFrame* frame = guitest::Frame();
    const wxSize before = frame->GetSize();
    frame->SetSize(300, 200);
    guitest::Pump(100);
    EXPECT_GE(frame->GetClientSize().x, frame->LeastClientSize().x);
    EXPECT_GE(frame->GetClientSize().y, frame->LeastClientSize().y);
    for (size_t n = 0; n < frame->PageBook()->GetPageCount(); ++n) {
        frame->ShowPage(static_cast<int>(n));
        wxWindow* page = frame->PageBook()->GetPage(n);
        page->Layout();
        guitest::Pump(30);
        const wxRect area = page->GetScreenRect();
            std::vector<wxWindow*> todo(page->GetChildren().begin(), page->GetChildren().end());
        while (!todo.empty()) {
            wxWindow* w = todo.back();
            todo.pop_back();
            if (!w->IsShown()) continue;
            // A static box is a frame drawn around controls (GTK reports it
            // a little taller than its place); the controls inside count.
            auto* c = dynamic_cast<wxControl*>(w);
            if (c && !dynamic_cast<wxStaticBox*>(w)) {
                const wxRect r = c->GetScreenRect();
                EXPECT_TRUE(area.Contains(r) && r.width > 4 && r.height > 4)
                    << frame->PageBook()->GetPageText(n) << ": " << c->GetClassInfo()->GetClassName() << " \""
                    << c->GetLabel() << "\" at " << r.x << "," << r.y << " " << r.width << "x" << r.height << " in "
                    << area.x << "," << area.y << " " << area.width << "x" << area.height;
            }
            if (!dynamic_cast<wxListCtrl*>(w)) todo.insert(todo.end(), w->GetChildren().begin(), w->GetChildren().end());
        }
    }
    frame->SetSize(before);
    frame->ShowPage(0);
    guitest::Pump(50);
}
