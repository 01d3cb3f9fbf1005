// The main window as the program starts it: most pages wait as placeholders
// until they are first shown, and the user still sees twelve pages.
#include <gtest/gtest.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/InfoPage.h"
#include "app/MainFrame.h"
#include "app/ToolPageBook.h"
#include "capture/SnifferPage.h"
#include "icmp/PingerPage.h"
#include "lookup/NsLookupPage.h"
#include "portscan/PortScannerPage.h"
#include "tests/support/GuiTest.h"

using guitest::Frame;

namespace {
// Clicks a page's entry in the icon list with the pointer, as a user does.
void ClickPageEntry(size_t n) {
    wxListView* list = guitest::Frame()->PageBook()->GetListView();
    wxRect item;
    ASSERT_TRUE(list->GetItemRect(static_cast<long>(n), item));
    list->EnsureVisible(static_cast<long>(n));
    guitest::Pump(30);
    list->GetItemRect(static_cast<long>(n), item);
    wxPoint at = list->ClientToScreen(wxPoint(item.x + item.width / 2, item.y + item.height / 2));
    wxUIActionSimulator mouse;
    mouse.MouseMove(at);
    guitest::Pump(30);
    mouse.MouseClick();
}

// Each case starts from a new main window, as the program builds it: no
// page but the first has been shown, whatever ran before.
class PagesAsStarted : public testing::Test {
protected:
    void SetUp() override { guitest::FreshFrame(); }
};
}  // namespace

TEST_F(PagesAsStarted, OnlyThePagesNeededAtStartAreBuilt) {
    ToolPageBook* book = Frame()->Book();
    ASSERT_EQ(static_cast<wxListbook*>(book), guitest::Frame()->PageBook());
    const char* labels[] = {"Information", "Pinger",  "Port Scanner", "TCP Send", "Whois",       "Process List",
                            "Active Ports", "NSLookup", "Adapters",     "Sniffer",  "Trace Route", "Proxy Catcher"};
    ASSERT_EQ(12u, book->GetPageCount());
    EXPECT_EQ(12, book->GetListView()->GetItemCount());
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(labels[i], book->GetPageText(i)) << i;

    const bool builtAtStart[] = {true, false, false, false, false, false, false, false, false, false, false, false};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(builtAtStart[i], book->IsBuilt(i)) << labels[i];

    EXPECT_EQ(guitest::Frame()->PageBook()->GetPage(kInformationPage), book->GetCurrentPage());
    EXPECT_EQ(nullptr, guitest::Page<NsLookupPage>());
    EXPECT_EQ(nullptr, guitest::Page<PingerPage>());
    EXPECT_EQ(nullptr, guitest::Page<PortScannerPage>());
    EXPECT_EQ(nullptr, guitest::Page<SnifferPage>());
}

// What Get Hostname on Active Ports asks of the main window: fill the
// address field and switch to NSLookup, which is built then: it has never
// been shown.
TEST_F(PagesAsStarted, TheLookupFieldCanBeFilledFromAnotherPage) {
    ASSERT_FALSE(Frame()->Book()->IsBuilt(kNsLookupPage));
    guitest::Frame()->ShowLookUp("192.0.2.7");
    guitest::Pump(30);
    EXPECT_EQ(guitest::Page<NsLookupPage>(), guitest::Frame()->PageBook()->GetCurrentPage());
    EXPECT_TRUE(guitest::Page<NsLookupPage>()->AddressField()->IsShownOnScreen());
    EXPECT_EQ("192.0.2.7", guitest::Page<NsLookupPage>()->AddressField()->GetValue());
    guitest::Frame()->PageBook()->SetSelection(kInformationPage);
    guitest::Pump(30);
}

TEST_F(PagesAsStarted, AClickOnAnEntryBuildsThePageInItsPlace) {
    Frame()->Raise();
    guitest::Pump(100);
    wxSize pageSize = guitest::Frame()->PageBook()->GetPage(kInformationPage)->GetSize();
    ClickPageEntry(kPingerPage);
    ASSERT_TRUE(guitest::WaitUntil([] { return guitest::Frame()->PageBook()->GetSelection() == kPingerPage; }, 3000));
    guitest::Pump(50);
    ASSERT_NE(nullptr, guitest::Page<PingerPage>());
    EXPECT_TRUE(Frame()->Book()->IsBuilt(kPingerPage));
    EXPECT_EQ(guitest::Page<PingerPage>(), guitest::Frame()->PageBook()->GetPage(kPingerPage));
    EXPECT_EQ(guitest::Page<PingerPage>(), guitest::Frame()->PageBook()->GetCurrentPage());
    EXPECT_EQ("Pinger", guitest::Frame()->PageBook()->GetPageText(kPingerPage));
    EXPECT_EQ(1, guitest::Frame()->PageBook()->GetPageImage(kPingerPage));
    EXPECT_EQ(12u, guitest::Frame()->PageBook()->GetPageCount());
    EXPECT_TRUE(guitest::Page<PingerPage>()->IsShownOnScreen());
    EXPECT_FALSE(guitest::Frame()->PageBook()->GetPage(kInformationPage)->IsShown());
    EXPECT_EQ(pageSize, guitest::Page<PingerPage>()->GetSize());
    // Laid out: its controls stand inside the page with a real size.
    wxRect field = guitest::Page<PingerPage>()->TargetField()->GetRect();
    EXPECT_GT(field.width, 50);
    EXPECT_TRUE(wxRect(guitest::Page<PingerPage>()->GetClientSize()).Contains(field));
    // Every other page still waits.
    EXPECT_EQ(nullptr, guitest::Page<PortScannerPage>());
    EXPECT_EQ(nullptr, guitest::Page<SnifferPage>());

    // Shown again, it is the same page, keeping what the user typed.
    guitest::Page<PingerPage>()->TargetField()->SetValue("kept.example");
    PingerPage* first = guitest::Page<PingerPage>();
    ClickPageEntry(kInformationPage);
    ASSERT_TRUE(guitest::WaitUntil([] { return guitest::Frame()->PageBook()->GetSelection() == kInformationPage; }, 3000));
    EXPECT_FALSE(first->IsShown());
    guitest::Frame()->PageBook()->SetSelection(kPingerPage);
    guitest::Pump(30);
    EXPECT_EQ(first, guitest::Page<PingerPage>());
    EXPECT_EQ(first, guitest::Frame()->PageBook()->GetCurrentPage());
    EXPECT_EQ("kept.example", guitest::Page<PingerPage>()->TargetField()->GetValue());
}

// Keyboard and program switches build pages the same way, and a page built
// while hidden (by BuildPage) appears laid out when shown.
TEST_F(PagesAsStarted, EveryRoadToAPageBuildsIt) {
    guitest::Frame()->PageBook()->ChangeSelection(kPortScannerPage);  // no events sent
    guitest::Pump(30);
    ASSERT_NE(nullptr, guitest::Page<PortScannerPage>());
    EXPECT_EQ(guitest::Page<PortScannerPage>(), guitest::Frame()->PageBook()->GetCurrentPage());
    EXPECT_TRUE(guitest::Page<PortScannerPage>()->IsShownOnScreen());

    ToolPageBook* book = Frame()->Book();
    wxWindow* sniffer = book->BuildPage(kSnifferPage);
    ASSERT_NE(nullptr, guitest::Page<SnifferPage>());
    EXPECT_EQ(static_cast<wxWindow*>(guitest::Page<SnifferPage>()), sniffer);
    EXPECT_FALSE(sniffer->IsShown());
    EXPECT_EQ(sniffer, book->BuildPage(kSnifferPage));
    EXPECT_EQ(nullptr, book->BuildPage(12));

    book->BuildEveryPage();
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_TRUE(book->IsBuilt(i)) << i;
        guitest::Frame()->PageBook()->SetSelection(i);
        guitest::Pump(20);
        EXPECT_TRUE(guitest::Frame()->PageBook()->GetPage(i)->IsShownOnScreen()) << i;
        EXPECT_EQ(guitest::Frame()->PageBook()->GetPage(kInformationPage)->GetParent(), guitest::Frame()->PageBook()->GetPage(i)->GetParent()) << i;
        EXPECT_EQ(guitest::Frame()->PageBook()->GetPage(kInformationPage)->GetSize(), guitest::Frame()->PageBook()->GetPage(i)->GetSize()) << i;
    }
    guitest::Frame()->PageBook()->SetSelection(kInformationPage);
    guitest::Pump(30);
}
