// Copy from the result lists of the real main window: rows made by real
// runs (a ping of the kernel's responder, a scan of a listener on
// 127.0.0.1), real keystrokes through the X server, and the clipboard read
// back by another X client (xclip).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/listctrl.h>
#include <wx/menu.h>

#include <string>

#include "app/CommandLine.h"
#include "app/ListCopy.h"
#include "app/MainFrame.h"
#include "app/Startup.h"
#include "icmp/PingerPage.h"
#include "portscan/PortScannerPage.h"
#include "sys/Worker.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Listener.h"
#include "tests/support/Shell.h"

using guitest::Click;
using guitest::Pump;
using guitest::WaitUntil;
using testsupport::RunShell;

namespace {

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

using guitest::ClipboardSeenByXclip;

void PressOnList(wxListCtrl* list, int key) { guitest::PressControlKey(list, key); }

std::string Row(wxListCtrl* list, long row) {
    std::string line;
    for (int c = 0; c < list->GetColumnCount(); ++c) line += (c ? "\t" : "") + Text(list->GetItemText(row, c));
    return line + "\n";
}

void SelectOnly(wxListCtrl* list, std::initializer_list<long> rows) {
    for (long i = 0; i < list->GetItemCount(); ++i) list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
    for (long r : rows) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

TEST(ListCopy, PingerRowsGoToTheClipboardWithTheirHeadings) {
    guitest::Frame()->PageBook()->SetSelection(kPingerPage);
    guitest::Page<PingerPage>()->TargetField()->ChangeValue("127.0.0.1");
    guitest::Page<PingerPage>()->LoopsField()->ChangeValue("4");
    guitest::Page<PingerPage>()->DataSizeField()->ChangeValue("32");
    Click(guitest::Page<PingerPage>()->PingButton());
    wxListCtrl* list = guitest::Page<PingerPage>()->ResultsList();
    ASSERT_TRUE(WaitUntil([&] { return list->GetItemCount() == 4 && LiveWorkers() == 0; }, 15000));
    Pump(100);

    // Two rows of four: the headings, then those rows in list order.
    SelectOnly(list, {3, 1});
    PressOnList(list, 'C');
    EXPECT_EQ(ClipboardSeenByXclip(), "Reply from\tBytes\tTime\tTTL\n" + Row(list, 1) + Row(list, 3));
    EXPECT_EQ(Row(list, 1).substr(0, 13), "127.0.0.1\t32\t");

    // Ctrl+A selects them all; the copy then holds every row.
    PressOnList(list, 'A');
    EXPECT_EQ(list->GetSelectedItemCount(), 4);
    PressOnList(list, 'C');
    EXPECT_EQ(ClipboardSeenByXclip(),
              "Reply from\tBytes\tTime\tTTL\n" + Row(list, 0) + Row(list, 1) + Row(list, 2) + Row(list, 3));
}

TEST(ListCopy, PortScannerRowsThroughTheContextMenu) {
    // One listener among three ports, scanned for real.
    testsupport::Listener listener("127.0.0.1", 47102, 4);
    ASSERT_TRUE(listener.ok());
    guitest::Frame()->PageBook()->SetSelection(kPortScannerPage);
    guitest::Page<PortScannerPage>()->AddressField()->ChangeValue("127.0.0.1");
    guitest::Page<PortScannerPage>()->PortsField()->ChangeValue("47101-47103");
    wxListCtrl* list = guitest::Page<PortScannerPage>()->Results();
    list->DeleteAllItems();
    Click(guitest::Page<PortScannerPage>()->ScanButton());
    ASSERT_TRUE(WaitUntil([&] { return list->GetItemCount() == 3 && LiveWorkers() == 0; }, 15000));
    Pump(300);
    listener.Close();

    SelectOnly(list, {});
    std::unique_ptr<wxMenu> menu(CreateListMenu(list));
    ASSERT_EQ(menu->GetMenuItemCount(), 2u);  // no items of the page's own here
    EXPECT_EQ(Text(menu->FindItemByPosition(0)->GetItemLabelText()), "Copy");
    EXPECT_EQ(Text(menu->FindItemByPosition(1)->GetItemLabelText()), "Select all");
    EXPECT_FALSE(menu->IsEnabled(wxID_COPY));  // nothing selected yet
    menu->SendEvent(wxID_SELECTALL);
    EXPECT_EQ(list->GetSelectedItemCount(), 3);
    menu.reset(CreateListMenu(list));
    EXPECT_TRUE(menu->IsEnabled(wxID_COPY));
    menu->SendEvent(wxID_COPY);
    const std::string copied = ClipboardSeenByXclip();
    EXPECT_EQ(copied, "Stat.\tPort Number\tPort Name\tDescription\n" + Row(list, 0) + Row(list, 1) + Row(list, 2));
    EXPECT_EQ(copied.find("\t47102\t") != std::string::npos, true) << copied;
}

// A cell's own tabs and line breaks cannot break the table apart.
TEST(ListCopy, CellsKeepTheTableShape) {
    wxListCtrl list(guitest::Frame(), wxID_ANY, wxDefaultPosition, wxSize(200, 100), wxLC_REPORT | wxLC_SINGLE_SEL);
    list.InsertColumn(0, "A\tB");
    list.InsertColumn(1, "C");
    list.InsertItem(0, "one\ttwo");
    list.SetItem(0, 1, "line\nbreak\r");
    EnableListCopy(&list);
    EXPECT_FALSE(list.HasFlag(wxLC_SINGLE_SEL));
    EXPECT_EQ(list.GetColumnCount(), 2);  // the style change keeps columns and rows
    EXPECT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(Text(ListRowsText(&list, false)), "A B\tC\none two\tline break \n");
    EXPECT_EQ(Text(ListRowsText(&list, true)), "A B\tC\n");  // nothing selected
}

TEST(LaunchPage, TheNamedPageIsShown) {
    for (const char* name : {"sniffer", "TRACE ROUTE", "information"}) {
        OpenOnPage(guitest::Frame(), PageByName(name));
        EXPECT_EQ(guitest::Frame()->PageBook()->GetSelection(), PageByName(name)) << name;
    }
    OpenOnPage(guitest::Frame(), -1);  // no page named: the book stays
    EXPECT_EQ(guitest::Frame()->PageBook()->GetSelection(), kInformationPage);
}

}  // namespace
