#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/listbook.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/Browser.h"
#include "app/EmbeddedImages.h"
#include "app/HeaderPanel.h"
#include "app/InfoPage.h"
#include "app/MainFrame.h"
#include "app/Startup.h"
#include "app/ToolApp.h"
#include "lookup/NsLookupPage.h"
#include "sys/Worker.h"
#include "tests/support/GuiTest.h"

using guitest::Frame;

// Runs first: nothing has switched pages yet.
TEST(MainWindow, OpensCentredWithInformationShown) {
    MainFrame* frame = Frame();
    EXPECT_EQ("Tarvelo Professional 2.20", frame->GetTitle());
    EXPECT_EQ(wxSize(730, 540), frame->GetSize());
    EXPECT_EQ(CentredOrigin(wxGetDisplaySize()), frame->GetPosition());
    EXPECT_EQ(0, guitest::Frame()->PageBook()->GetSelection());
    EXPECT_EQ(guitest::Frame()->PageBook()->GetPage(kInformationPage), guitest::Frame()->PageBook()->GetCurrentPage());
    EXPECT_EQ(50, frame->Header()->GetSize().GetHeight());
    EXPECT_GE(frame->Header()->GetSize().GetWidth(), 640);
    EXPECT_EQ(nullptr, frame->GetMenuBar());
    EXPECT_TRUE(frame->GetIcon().IsOk());
}

TEST(MainWindow, OriginIsAFunctionOfTheScreen) {
    struct Case {
        wxSize screen;
        wxPoint origin;
    } cases[] = {
        {{1024, 768}, {147, 114}}, {{729, 768}, {0, 114}}, {{700, 500}, {-15, -20}}, {{1920, 1080}, {595, 270}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.origin, CentredOrigin(c.screen)) << c.screen.x << "x" << c.screen.y;
}

TEST(MainWindow, PagesStandInOrderWithTheirIcons) {
    struct Page {
        const char* label;
        int image;
    } expected[] = {{"Information", 0}, {"Pinger", 1},       {"Port Scanner", 2}, {"TCP Send", 3},
                    {"Whois", 4},       {"Process List", 7}, {"Active Ports", 8}, {"NSLookup", 5},
                    {"Adapters", 6},    {"Sniffer", 9},      {"Trace Route", 10}, {"Proxy Catcher", 11}};
    ASSERT_EQ(12u, guitest::Frame()->PageBook()->GetPageCount());
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(expected[i].label, guitest::Frame()->PageBook()->GetPageText(i)) << i;
        EXPECT_EQ(expected[i].image, guitest::Frame()->PageBook()->GetPageImage(i)) << i;
    }
    EXPECT_EQ(guitest::Page<NsLookupPage>(), guitest::Frame()->PageBook()->GetPage(kNsLookupPage));
    ASSERT_NE(nullptr, guitest::Frame()->PageImages());
    EXPECT_EQ(12, guitest::Frame()->PageImages()->GetImageCount());
    // List position 5 holds image 7, position 7 image 100.
    const int ids[] = {0, 3, 4, 5, 6, 7, 8, 100, 101, 300, 106, 303};
    for (int pos = 0; pos < 12; ++pos) {
        wxImage fromList = guitest::Frame()->PageImages()->GetBitmap(pos).ConvertToImage();
        wxImage direct = LoadEmbeddedBitmap(ids[pos]).ConvertToImage();
        ASSERT_TRUE(fromList.IsOk() && direct.IsOk()) << pos;
        EXPECT_EQ(0, std::memcmp(fromList.GetData(), direct.GetData(), 32 * 32 * 3)) << "list position " << pos;
    }
}

TEST(EmbeddedImages, EveryIdDecodesAtItsFormatAndSize) {
    struct Entry {
        int id;
        const char* format;
        int w, h;
    } table[] = {
        {0, "PNG", 32, 32},    {3, "PNG", 32, 32},    {4, "PNG", 32, 32},    {5, "PNG", 32, 32},
        {6, "PNG", 32, 32},    {7, "PNG", 32, 32},    {8, "PNG", 32, 32},    {100, "PNG", 32, 32},
        {101, "PNG", 32, 32},  {102, "GIF", 16, 16},  {103, "GIF", 16, 16},  {104, "PNG", 16, 16},
        {105, "PNG", 16, 16},  {106, "PNG", 32, 32},  {201, "PNG", 16, 16},  {202, "PNG", 16, 16},
        {203, "PNG", 16, 16},  {204, "PNG", 16, 16},  {205, "PNG", 16, 16},  {206, "PNG", 16, 16},
        {207, "PNG", 16, 16},  {300, "PNG", 32, 32},  {301, "PNG", 16, 16},  {302, "PNG", 16, 16},
        {303, "PNG", 32, 32},  {500, "PNG", 809, 503}, {600, "JPG", 728, 90}, {1000, "GIF", 32, 32},
    };
    EXPECT_EQ(sizeof table / sizeof table[0], kEmbeddedImageCount);
    for (const Entry& e : table) {
        const unsigned char* bytes = EmbeddedImageData(e.id);
        ASSERT_NE(nullptr, bytes) << e.id;
        ASSERT_GT(EmbeddedImageSize(e.id), 8u) << e.id;
        if (std::strcmp(e.format, "PNG") == 0)
            EXPECT_EQ(0, std::memcmp(bytes, "\x89PNG", 4)) << e.id;
        else if (std::strcmp(e.format, "JPG") == 0)
            EXPECT_EQ(0, std::memcmp(bytes, "\xFF\xD8\xFF", 3)) << e.id;
        else
            EXPECT_EQ(0, std::memcmp(bytes, "GIF8", 4)) << e.id;
        wxBitmap bitmap = LoadEmbeddedBitmap(e.id);
        ASSERT_TRUE(bitmap.IsOk()) << e.id;
        EXPECT_EQ(wxSize(e.w, e.h), bitmap.GetSize()) << e.id;
    }
    for (int unknown : {-1, 1, 2, 9, 107, 200, 208, 304, 501, 999, 1001}) {
        EXPECT_EQ(nullptr, EmbeddedImageData(unknown)) << unknown;
        EXPECT_EQ(0u, EmbeddedImageSize(unknown)) << unknown;
        EXPECT_FALSE(LoadEmbeddedBitmap(unknown).IsOk()) << unknown;
    }
    EXPECT_TRUE(LoadEmbeddedIcon(1000).IsOk());
}

namespace {
bool Near(const wxImage& img, int x, int y, int r, int g, int b, int tolerance) {
    return std::abs(img.GetRed(x, y) - r) <= tolerance && std::abs(img.GetGreen(x, y) - g) <= tolerance &&
           std::abs(img.GetBlue(x, y) - b) <= tolerance;
}

// Counts pixels of one colour in a rectangle of img.
int Count(const wxImage& img, const wxRect& r, int red, int green, int blue) {
    int n = 0;
    for (int y = r.y; y < r.GetBottom(); ++y)
        for (int x = r.x; x < r.GetRight(); ++x)
            if (Near(img, x, y, red, green, blue, 8)) ++n;
    return n;
}
}  // namespace

// Reads the header's pixels off the X display, as a user sees them.
TEST(MainWindow, HeaderIsPaintedDarkToLightWithShadowedText) {
    HeaderPanel* header = Frame()->Header();
    Frame()->Raise();
    header->Refresh();
    header->Update();
    guitest::Pump(300);
    std::string file = "/tmp/tarvelo-header-" + std::to_string(getpid()) + ".png";
    std::string cmd = "import -window root " + file + " 2>/dev/null";
    ASSERT_EQ(0, system(cmd.c_str()));
    wxImage screen(file, wxBITMAP_TYPE_PNG);
    std::remove(file.c_str());
    ASSERT_TRUE(screen.IsOk());
    wxPoint at = header->GetScreenPosition();
    wxSize size = header->GetClientSize();
    ASSERT_EQ(50, size.GetHeight());
    wxImage strip = screen.GetSubImage(wxRect(at, size));

    int right = size.GetWidth() - 2;
    EXPECT_TRUE(Near(strip, right, 0, 0, 51, 208, 12)) << "top";
    EXPECT_TRUE(Near(strip, right, 49, 14, 182, 252, 12)) << "bottom";
    // Down the right edge, away from the text, each colour channel grows.
    for (int y = 5; y < 50; y += 5) {
        EXPECT_GE(strip.GetGreen(right, y), strip.GetGreen(right, y - 5)) << y;
        EXPECT_GE(strip.GetRed(right, y), strip.GetRed(right, y - 5)) << y;
    }
    // White text from (5, 5) and (5, 25), black shadow two pixels lower right.
    wxRect text(5, 5, 150, 40);
    EXPECT_GT(Count(strip, text, 255, 255, 255), 40);
    EXPECT_GT(Count(strip, text, 0, 0, 0), 40);
    EXPECT_EQ(0, Count(strip, wxRect(0, 0, 5, 50), 255, 255, 255));
    EXPECT_EQ(0, Count(strip, wxRect(0, 0, 7, 50), 0, 0, 0));
    EXPECT_EQ(0, Count(strip, wxRect(200, 0, right - 200, 50), 255, 255, 255));
}

namespace {
std::vector<std::string> opened;
void RecordOpen(const wxString& address) { opened.push_back(std::string(address.utf8_str())); }

InfoHtmlWindow* InfoView() {
    return dynamic_cast<InfoHtmlWindow*>(guitest::Frame()->PageBook()->GetPage(kInformationPage)->GetChildren().GetFirst()->GetData());
}
}  // namespace

TEST(InformationPage, HttpLinksGoToTheBrowserOthersLoadInTheView) {
    InfoHtmlWindow* view = InfoView();
    ASSERT_NE(nullptr, view);
    wxString about = view->ToText();
    EXPECT_NE(wxNOT_FOUND, about.Find("This product is BETA, because not tested enough."));
    EXPECT_NE(wxNOT_FOUND, about.Find("Version 2.20 (2008-03-11)"));
    EXPECT_NE(wxNOT_FOUND, about.Find("This product is FREE to use."));

    guitest::SetWebOpenRecorder(&RecordOpen);
    opened.clear();
    view->OnLinkClicked(wxHtmlLinkInfo("http://www.tarvelo.example/"));
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ("http://www.tarvelo.example/", opened[0]);
    EXPECT_EQ(about, view->ToText());

    // Any other link, even the same scheme in capitals, loads in the view.
    std::string file = "/tmp/tarvelo-link-" + std::to_string(getpid()) + ".html";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("<html><body>Linked page body</body></html>", f);
    fclose(f);
    view->OnLinkClicked(wxHtmlLinkInfo("file://" + file));
    guitest::Pump(50);
    EXPECT_EQ(1u, opened.size());
    EXPECT_NE(wxNOT_FOUND, view->ToText().Find("Linked page body"));
    view->OnLinkClicked(wxHtmlLinkInfo("HTTP://www.tarvelo.example/"));
    EXPECT_EQ(1u, opened.size());
    std::remove(file.c_str());
    guitest::SetWebOpenRecorder(nullptr);

    // Back to the about text for the tests that follow.
    view->SetPage("");
    view->AppendToPage("<html><body>restored</body></html>");
}

namespace {
wxString ClipboardText() {
    wxTextDataObject data;
    if (!wxTheClipboard->Open()) return "(clipboard not open)";
    bool got = wxTheClipboard->GetData(data);
    wxTheClipboard->Close();
    return got ? data.GetText() : wxString("(no text)");
}
}  // namespace

// The copy key on a selection puts the selected text on the clipboard.
TEST(InformationPage, CopiesTheSelectedText) {
    InfoHtmlWindow* view = InfoView();
    guitest::Frame()->PageBook()->SetSelection(kInformationPage);
    view->SetPage("<html><body>Copy me please</body></html>");
    guitest::Pump(50);
    view->SelectAll();
    view->SetFocus();
    Frame()->Raise();
    guitest::Pump(100);
    wxUIActionSimulator keys;
    keys.Char('c', wxMOD_CONTROL);
    ASSERT_TRUE(guitest::WaitUntil([] { return ClipboardText().Find("Copy me please") != wxNOT_FOUND; }, 3000))
        << ClipboardText();

    // With nothing selected the copy event leaves the clipboard alone.
    view->SetPage("<html><body>Other text</body></html>");
    wxClipboardTextEvent copy(wxEVT_TEXT_COPY, view->GetId());
    copy.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(copy);
    guitest::Pump(50);
    EXPECT_NE(wxNOT_FOUND, ClipboardText().Find("Copy me please"));
}

namespace {
bool FailToStart(std::function<void(const StopToken&)>, StopToken) { return false; }
}  // namespace

TEST(Operations, ARunFailureIsReportedAndLeavesTheButtonEnabled) {
    guitest::NoticesShown().clear();
    auto* page = new NsLookupPage(Frame(), {&FailToStart});
    page->Hide();
    page->Output()->SetValue("before");
    guitest::Click(page->LookupButton());
    guitest::Pump(50);
    EXPECT_TRUE(page->LookupButton()->IsEnabled());
    EXPECT_EQ("before", page->Output()->GetValue());
    ASSERT_EQ(guitest::NoticesShown().size(), 1u);
    EXPECT_EQ(guitest::NoticesShown()[0].text, "Cannot create operation for lookup!");
    EXPECT_FALSE(guitest::NoticesShown()[0].title.empty());
    page->Destroy();
}

// Every page lays out and shows without a wx assertion (an assertion fails
// the test through the harness's handler).
TEST(MainWindow, EveryPageShowsWithoutAssertions) {
    for (size_t i = 0; i < guitest::Frame()->PageBook()->GetPageCount(); ++i) {
        guitest::Frame()->PageBook()->SetSelection(i);
        guitest::Pump(30);
        EXPECT_TRUE(guitest::Frame()->PageBook()->GetPage(i)->IsShownOnScreen()) << i;
        EXPECT_GT(guitest::Frame()->PageBook()->GetPage(i)->GetSize().GetWidth(), 100) << i;
    }
    Frame()->SetSize(1800, 700);
    guitest::Pump(30);
    Frame()->SetSize(730, 540);
    guitest::Frame()->PageBook()->SetSelection(0);
    guitest::Pump(30);
}

// The program's assertion handler writes a failed assertion to standard
// error, from the GUI thread or a worker, and opens no window (the library's
// own opens a modal box that holds the program).
TEST(MainWindow, AssertionsGoToTheLogNotToABox) {
    const std::size_t windows = wxTopLevelWindows.GetCount();
    wxAssertHandler_t testHandler = wxSetAssertHandler(nullptr);
    ToolApp::LogAssertions();
    testing::internal::CaptureStderr();
    wxFAIL_MSG("banner picture of 65535 x 65535");
    std::thread worker([] { wxFAIL_MSG("from a worker"); });
    worker.join();
    guitest::Pump(100);
    const std::string logged = testing::internal::GetCapturedStderr();
    wxSetAssertHandler(testHandler);
    EXPECT_NE(std::string::npos, logged.find("assertion failed")) << logged;
    EXPECT_NE(std::string::npos, logged.find("banner picture of 65535 x 65535")) << logged;
    EXPECT_NE(std::string::npos, logged.find("from a worker")) << logged;
    EXPECT_EQ(windows, wxTopLevelWindows.GetCount());
}
