// The advertisement strip against an HTTP server inside the test.
#include <gtest/gtest.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/AdBanner.h"
#include "banner/BannerHtml.h"
#include "app/Browser.h"
#include "app/MainFrame.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/GuiTest.h"

using guitest::Frame;

namespace {
std::vector<std::string> opened;
void RecordOpen(const wxString& address) { opened.push_back(std::string(address.utf8_str())); }

// A strip of its own under the main window, set up as the main window's.
AdBannerWindow* NewStrip(const std::string& address) {
    AdBannerOptions options;
    options.requestAddress = address;
    auto* strip = new AdBannerWindow(Frame(), wxID_ANY, options);
    strip->SetCheckContent(true);
    strip->SetSize(0, 0, 1728, 90);
    strip->LoadUrl(address);
    return strip;
}

bool Settled(AdBannerWindow* strip) {
    return guitest::WaitUntil([strip] { return !strip->FirstLoad(); }, 10000);
}

bool Near(const wxImage& img, int x, int y, int r, int g, int b) {
    const int t = 24;  // a JPEG's colours
    return std::abs(img.GetRed(x, y) - r) <= t && std::abs(img.GetGreen(x, y) - g) <= t &&
           std::abs(img.GetBlue(x, y) - b) <= t;
}

const char kBanner[] =
    "<html><head><title>ad</title></head><body><!-- tarvelo ads --><a href=\"/click?id=3\">Buy now</a> "
    "<a href=\"http://shop.example/\">Shop</a> <a href=\"javascript:alert(1)\">Run</a></body></html>";
// The same as the view gets it: every tag written anew, the title and the
// comment left out.
const char kBannerShown[] =
    "<html><head></head><body><a href=\"/click?id=3\">Buy now</a> "
    "<a href=\"http://shop.example/\">Shop</a> <a href=\"javascript:alert(1)\">Run</a></body></html>";

std::string Repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::string Encoded(const wxImage& image, wxBitmapType type) {
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, type)) return {};
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(&bytes[0], bytes.size());
    return bytes;
}

wxImage Filled(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    wxImage image(w, h);
    image.SetRGB(wxRect(0, 0, w, h), r, g, b);
    return image;
}

// The whole screen read back off the X server once `window` is drawn
// (not Ok when it cannot be read).
wxImage Screen(wxWindow* window) {
    Frame()->Raise();
    window->Refresh();
    window->Update();
    guitest::Pump(300);
    std::string file = "/tmp/tarvelo-banner-" + std::to_string(getpid()) + ".png";
    if (std::system(("import -window root " + file + " 2>/dev/null").c_str()) != 0) return {};
    wxImage screen(file, wxBITMAP_TYPE_PNG);
    std::remove(file.c_str());
    return screen;
}

// What the screen shows of the strip.
wxImage Shown(AdBannerWindow* strip) {
    const wxImage screen = Screen(strip);
    if (!screen.IsOk()) return {};
    return screen.GetSubImage(wxRect(strip->GetScreenPosition(), wxSize(Frame()->GetClientSize().x, 90)));
}
}  // namespace

// The main window's strip: 1728 x 90 at the left below the page book. Its
// server (a closed port here) gives no answer, so it shows the built-in
// picture, read back off the screen.
TEST(Banner, TheMainWindowsStripShowsTheBuiltInPictureWithoutAnAnswer) {
    auto* strip = dynamic_cast<AdBannerWindow*>(Frame()->Banner());
    ASSERT_NE(nullptr, strip);
    ASSERT_TRUE(Settled(strip));
    EXPECT_TRUE(strip->ShowsBuiltInBanner());
    EXPECT_EQ(wxSize(1728, 90), strip->GetSize());
    EXPECT_EQ(0, strip->GetPosition().x);
    EXPECT_EQ(Frame()->PageBook()->GetRect().GetBottom() + 1, strip->GetPosition().y);

    wxImage shown = Shown(strip);
    ASSERT_TRUE(shown.IsOk());
    // The picture's gradient: dark blue at its left edge, light at its right.
    EXPECT_TRUE(Near(shown, 3, 3, 0, 51, 208));
    EXPECT_TRUE(Near(shown, 724, 3, 14, 182, 252));
}

// What the server answers decides what the strip shows.
TEST(Banner, AnswersDecideWhatTheStripShows) {
    testsupport::HttpTestServer server;
    server.Set("/ads.php?client=tarvelo&version=20&x=728&y=90", {200, kBanner});
    server.Set("/mixed", {200, "<HTML><BODY><!-- TARVELO Ads --><b>Mixed case banner</b></BODY></HTML>"});
    server.Set("/bare", {200, "<!-- Tarvelo ADS --><i>Banner without a body tag</i>"});
    server.Set("/portal", {200, "<html><body><h1>Welcome to the hotel portal</h1>Log in first.</body></html>"});
    server.Set("/gone", {404, "<html><body><!-- tarvelo ads --> looks right but is an error</body></html>"});
    server.Set("/servererror", {500, ""});
    server.Set("/short", {200, "<b>tiny</b>"});
    std::string refused;
    {
        testsupport::HttpTestServer gone;  // its port is closed once it goes
        refused = gone.Url("/ads.php");
    }

    struct Case {
        std::string address;
        bool builtIn;
        const char* shownHtml;  // exact, where given
    } cases[] = {
        {server.Url("/ads.php?client=tarvelo&version=20&x=728&y=90"), false, kBannerShown},
        {server.Url("/mixed"), false, nullptr},
        {server.Url("/bare"), false, nullptr},
        {server.Url("/portal"), true, nullptr},
        {server.Url("/gone"), true, nullptr},
        {server.Url("/servererror"), true, nullptr},
        {refused, true, nullptr},
        {server.Url("/short"), false, "<b>tiny</b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        AdBannerWindow* strip = NewStrip(c.address);
        ASSERT_TRUE(Settled(strip));
        EXPECT_EQ(c.builtIn, strip->ShowsBuiltInBanner());
        if (c.builtIn) {
            EXPECT_NE(wxNOT_FOUND, strip->ShownHtml().Find("memory:")) << strip->ShownHtml();
            EXPECT_EQ(wxString(AdBannerWindow::kBuiltInAddress), strip->CurrentUrl());
        } else {
            EXPECT_EQ(wxString(c.address), strip->CurrentUrl());
            EXPECT_EQ(wxNOT_FOUND, strip->ShownHtml().Find("memory:"));
        }
        if (c.shownHtml) {
            EXPECT_EQ(wxString(c.shownHtml), strip->ShownHtml());
        }
        strip->Destroy();
    }
    guitest::Pump(20);
    // Each was asked once: nothing retries.
    EXPECT_EQ(7u, server.Requests().size());
}

// After the first load, every link goes to the user's browser and the strip
// keeps its page; the built-in picture links to the maker's site.
// When no worker can be started the strip shows the built-in picture at
// once, as for a request that failed, and asks nobody.
TEST(Banner, AFetchThatCannotStartShowsTheBuiltInPicture) {
    testsupport::HttpTestServer server;
    server.Set("/ads.php", {200, kBanner});
    AdBannerOptions options;
    options.requestAddress = server.Url("/ads.php");
    options.startWorker = [](std::function<void(const StopToken&)>, StopToken) { return false; };
    auto* strip = new AdBannerWindow(Frame(), wxID_ANY, options);
    strip->SetCheckContent(true);
    strip->LoadRequest();
    EXPECT_FALSE(strip->FirstLoad());
    EXPECT_TRUE(strip->ShowsBuiltInBanner());
    EXPECT_EQ(wxString(AdBannerWindow::kBuiltInAddress), strip->CurrentUrl());
    guitest::Pump(50);
    EXPECT_TRUE(server.Requests().empty());
    strip->Destroy();
    guitest::Pump(20);
}

TEST(Banner, LinksAfterTheFirstLoadGoToTheBrowser) {
    testsupport::HttpTestServer server;
    server.Set("/ads.php", {200, kBanner});
    AdBannerWindow* strip = NewStrip(server.Url("/ads.php"));
    ASSERT_TRUE(Settled(strip));
    ASSERT_FALSE(strip->ShowsBuiltInBanner());
    const wxString page = strip->ShownHtml();
    const wxString text = strip->ToText();
    EXPECT_NE(wxNOT_FOUND, text.Find("Buy now"));

    guitest::SetWebOpenRecorder(&RecordOpen);
    opened.clear();
    for (const char* href : {"/click?id=3", "http://shop.example/", "javascript:alert(1)", "file:///etc/passwd"})
        strip->OnLinkClicked(wxHtmlLinkInfo(href));
    guitest::Pump(50);
    ASSERT_EQ(2u, opened.size());
    EXPECT_EQ(server.Url("/click?id=3"), opened[0]);
    EXPECT_EQ("http://shop.example/", opened[1]);
    EXPECT_EQ(page, strip->ShownHtml());
    EXPECT_EQ(text, strip->ToText());
    EXPECT_EQ(1u, server.Requests().size());
    strip->Destroy();

    // The built-in picture.
    AdBannerWindow* fallback = NewStrip(AdBannerWindow::kBuiltInAddress);
    ASSERT_TRUE(Settled(fallback));
    opened.clear();
    fallback->OnLinkClicked(wxHtmlLinkInfo(AdBannerWindow::kMakerSite));
    guitest::SetWebOpenRecorder(nullptr);
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(AdBannerWindow::kMakerSite, opened[0]);
    EXPECT_TRUE(fallback->ShowsBuiltInBanner());
    fallback->Destroy();
    guitest::Pump(20);
}

// A banner's pictures come through the worker, each capped in size; the view
// itself opens nothing.
TEST(Banner, PicturesComeThroughTheWorkerWithACap) {
    wxImage red(8, 4);
    red.SetRGB(wxRect(0, 0, 8, 4), 255, 0, 0);
    wxMemoryOutputStream png;
    ASSERT_TRUE(red.SaveFile(png, wxBITMAP_TYPE_PNG));
    std::string pngBytes(png.GetSize(), '\0');
    png.CopyTo(&pngBytes[0], pngBytes.size());

    testsupport::HttpTestServer server;
    server.Set("/ads.php",
               {200, "<html><body><!-- tarvelo ads --><img src=\"/red.png\"><img src='" + server.Url("/huge.png") +
                         "'><img src=/notapicture.png><img src=\"file:///etc/hostname\"></body></html>"});
    server.Set("/red.png", {200, pngBytes});
    server.Set("/huge.png", {200, std::string(600 * 1024, 'x')});
    server.Set("/notapicture.png", {200, "<html>no</html>"});
    AdBannerWindow* strip = NewStrip(server.Url("/ads.php"));
    ASSERT_TRUE(Settled(strip));
    ASSERT_FALSE(strip->ShowsBuiltInBanner());
    std::vector<std::string> asked = server.Requests();
    EXPECT_EQ((std::vector<std::string>{"/ads.php", "/red.png", "/huge.png", "/notapicture.png"}), asked);

    wxString to;
    EXPECT_EQ(wxHTML_REDIRECT, strip->OnHTMLOpeningURL(wxHTML_URL_IMAGE, "/red.png", &to));
    EXPECT_TRUE(to.StartsWith("memory:"));
    EXPECT_EQ(wxHTML_OPEN, strip->OnHTMLOpeningURL(wxHTML_URL_IMAGE, to, nullptr));
    for (const wxString& blocked : {wxString(server.Url("/huge.png")), wxString("/notapicture.png"),
                                    wxString("file:///etc/hostname"), wxString("http://elsewhere.example/x.png")})
        EXPECT_EQ(wxHTML_BLOCK, strip->OnHTMLOpeningURL(wxHTML_URL_IMAGE, blocked, &to)) << blocked;
    EXPECT_EQ(wxHTML_BLOCK, strip->OnHTMLOpeningURL(wxHTML_URL_PAGE, server.Url("/ads.php"), &to));
    strip->Destroy();
    guitest::Pump(20);
}

// Pages shaped to bring the view down: 10,000 nested tags (the view's
// parser recursed once per level until the stack ran out), a megabyte of
// picture tags, a flood of text. The strip shows what fits its bounds and
// the program goes on.
TEST(Banner, HostilePagesAreShownWithinBounds) {
    const std::size_t kDeep = 10000;
    const std::string marker = "<html><body><!-- tarvelo ads -->";
    testsupport::HttpTestServer server;
    const std::vector<std::string> shapes = {
        Repeat("<font>", kDeep) + "deep" + Repeat("</font>", kDeep),
        Repeat("<div>", kDeep) + "deep" + Repeat("</div>", kDeep),
        Repeat("<table><tr><td>", kDeep) + "deep" + Repeat("</td></tr></table>", kDeep),
        Repeat("<blockquote>", kDeep) + "deep" + Repeat("</blockquote>", kDeep),
        Repeat("<center><a href=/x>", kDeep) + "deep",
        Repeat("<img src=a.png ", 60000) + ">deep",
        Repeat("deep words ", 90000),
    };
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(shapes[i].substr(0, 40));
        const std::string path = "/shape" + std::to_string(i);
        server.Set(path, {200, marker + shapes[i] + "</body></html>"});
        AdBannerWindow* strip = NewStrip(server.Url(path));
        ASSERT_TRUE(Settled(strip));
        EXPECT_FALSE(strip->ShowsBuiltInBanner());
        EXPECT_LE(strip->ShownHtml().length(), banner::kMaxShownBytes);
        EXPECT_NE(wxNOT_FOUND, strip->ToText().Find("deep"));
        strip->Refresh();
        strip->Update();
        guitest::Pump(20);
        strip->Destroy();
        guitest::Pump(20);
    }
}

// Pictures are offered to the view only when they decode within the pixel
// limit: a 35-byte GIF that claims 65535 x 65535 pixels (the view's decoder
// stopped on an assertion in a modal box), a PNG that claims 100000 x 1, a
// PNG header over broken data. Sound pictures show, under the address the
// page gives them, character references and all.
TEST(Banner, PicturesMustDecodeWithinLimits) {
    std::string hugeGif = std::string("GIF89a\xff\xff\xff\xff\x80\x00\x00", 13) + std::string("\0\0\0\xff\xff\xff", 6) +
                          std::string("\x2c\0\0\0\0\xff\xff\xff\xff\x00\x02\x02\x44\x01\x00\x3b", 16);
    std::string widePng = Encoded(Filled(8, 4, 255, 0, 0), wxBITMAP_TYPE_PNG);
    ASSERT_GT(widePng.size(), 24u);
    widePng[16] = '\0', widePng[17] = '\x01', widePng[18] = '\x86', widePng[19] = '\xA0';  // width 100000
    std::string brokenPng = Encoded(Filled(8, 4, 255, 0, 0), wxBITMAP_TYPE_PNG).substr(0, 40);
    // A JPEG of 2,000 scans (its one scan again and again): each scan is a
    // pass over the picture, so it is refused before any decoding.
    std::string manyScans = Encoded(Filled(16, 16, 0, 0, 255), wxBITMAP_TYPE_JPEG);
    {
        const std::size_t sos = manyScans.find("\xFF\xDA"), eoi = manyScans.rfind("\xFF\xD9");
        ASSERT_NE(sos, std::string::npos);
        ASSERT_NE(eoi, std::string::npos);
        const std::string scan = manyScans.substr(sos, eoi - sos);
        std::string scans;
        for (int i = 0; i < 2000; ++i) scans += scan;
        manyScans = manyScans.substr(0, sos) + scans + "\xFF\xD9";
    }

    testsupport::HttpTestServer server;
    server.Set("/ads.php",
               {200, "<html><body><!-- tarvelo ads --><img src=\"/red.png?a=1&amp;b=2\" width=100 height=60>"
                     "<img src=/green.jpg width=100 height=60><img src=/huge.gif><img src=/wide.png>"
                     "<img src=/broken.png><img src=/scans.jpg></body></html>"});
    server.Set("/red.png?a=1&b=2", {200, Encoded(Filled(8, 4, 255, 0, 0), wxBITMAP_TYPE_PNG)});
    server.Set("/green.jpg", {200, Encoded(Filled(16, 16, 0, 255, 0), wxBITMAP_TYPE_JPEG)});
    server.Set("/huge.gif", {200, hugeGif});
    server.Set("/wide.png", {200, widePng});
    server.Set("/broken.png", {200, brokenPng});
    server.Set("/scans.jpg", {200, manyScans});
    AdBannerWindow* strip = NewStrip(server.Url("/ads.php"));
    ASSERT_TRUE(Settled(strip));
    ASSERT_FALSE(strip->ShowsBuiltInBanner());
    EXPECT_EQ(7u, server.Requests().size());

    wxString to;
    for (const char* offered : {"/red.png?a=1&b=2", "/green.jpg"}) {
        EXPECT_EQ(wxHTML_REDIRECT, strip->OnHTMLOpeningURL(wxHTML_URL_IMAGE, offered, &to)) << offered;
        // The view is handed the decoded picture (an uncompressed PPM),
        // never the bytes from the network.
        wxFileSystem fs;
        std::unique_ptr<wxFSFile> file(fs.OpenFile(to));
        ASSERT_TRUE(file) << to;
        char magic[2] = {};
        file->GetStream()->Read(magic, 2);
        EXPECT_EQ(std::string("P6"), std::string(magic, 2)) << offered;
    }
    for (const char* refused : {"/huge.gif", "/wide.png", "/broken.png", "/scans.jpg"})
        EXPECT_EQ(wxHTML_BLOCK, strip->OnHTMLOpeningURL(wxHTML_URL_IMAGE, refused, &to)) << refused;

    // The view found both: red, then green, each 100 x 60.
    wxImage shown = Shown(strip);
    ASSERT_TRUE(shown.IsOk());
    EXPECT_TRUE(Near(shown, 50, 30, 255, 0, 0));
    EXPECT_TRUE(Near(shown, 150, 30, 0, 255, 0));
    strip->Destroy();
    guitest::Pump(20);
}

// A banner page cannot make the program ask this machine for anything:
// pictures at another loopback address, at a name of this machine, behind
// a redirect, or the banner request redirected there. The banner server's
// own host (127.0.0.1 in these tests) is still asked. Judged by the
// servers' own records.
TEST(Banner, ThePageCannotSteerRequestsToThisMachine) {
    testsupport::HttpTestServer server;
    testsupport::HttpTestServer other("127.0.0.99");
    const std::string otherPort = other.Url("/").substr(other.Url("/").rfind(':') + 1);
    const std::string red = Encoded(Filled(8, 4, 255, 0, 0), wxBITMAP_TYPE_PNG);
    server.Set("/ads.php",
               {200, "<html><body><!-- tarvelo ads --><img src=\"" + other.Url("/p.png") +
                         "\"><img src=\"http://localhost:" + server.Url("").substr(server.Url("").rfind(':') + 1) +
                         "/by-name.png\"><img src=/away.png><img src=/own.png></body></html>"});
    server.Set("/away.png", testsupport::HttpTestServer::Redirect(other.Url("/p.png")));
    server.Set("/own.png", {200, red});
    server.Set("/redirected", testsupport::HttpTestServer::Redirect(other.Url("/ads.php")));
    other.Set("/p.png", {200, red});
    other.Set("/ads.php", {200, "<html><body><!-- tarvelo ads -->local</body></html>"});

    AdBannerWindow* strip = NewStrip(server.Url("/ads.php"));
    ASSERT_TRUE(Settled(strip));
    EXPECT_FALSE(strip->ShowsBuiltInBanner());
    wxString to;
    EXPECT_EQ(wxHTML_REDIRECT, strip->OnHTMLOpeningURL(wxHTML_URL_IMAGE, "/own.png", &to));
    EXPECT_EQ(wxHTML_BLOCK, strip->OnHTMLOpeningURL(wxHTML_URL_IMAGE, "/away.png", &to));
    strip->Destroy();

    AdBannerWindow* redirected = NewStrip(server.Url("/redirected"));
    ASSERT_TRUE(Settled(redirected));
    EXPECT_TRUE(redirected->ShowsBuiltInBanner());
    redirected->Destroy();
    guitest::Pump(20);

    EXPECT_EQ((std::vector<std::string>{"/ads.php", "/away.png", "/own.png", "/redirected"}), server.Requests());
    EXPECT_TRUE(other.Requests().empty());
    (void)otherPort;
}

namespace {
// A picture of four flat quarters, so that any way of scaling it gives the
// same colours away from the quarters' edges.
wxImage Quarters(int w, int h) {
    wxImage image(w, h);
    image.SetRGB(wxRect(0, 0, w / 2, h / 2), 255, 0, 0);
    image.SetRGB(wxRect(w / 2, 0, w - w / 2, h / 2), 0, 160, 0);
    image.SetRGB(wxRect(0, h / 2, w / 2, h - h / 2), 0, 0, 255);
    image.SetRGB(wxRect(w / 2, h / 2, w - w / 2, h - h / 2), 240, 240, 0);
    return image;
}

// The size of the PPM the view is handed under a memory address.
wxSize HandedSize(const wxString& address) {
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile(address));
    if (!file) return {};
    char header[32] = {};
    file->GetStream()->Read(header, sizeof header - 1);
    int w = 0, h = 0;
    if (std::sscanf(header, "P6 %d %d", &w, &h) != 2) return {};
    return wxSize(w, h);
}

// Every cell of a laid-out page, as "x,y wxh" in document order.
void Cells(const wxHtmlCell* cell, std::vector<std::string>& out) {
    for (; cell != nullptr; cell = cell->GetNext()) {
        out.push_back(std::to_string(cell->GetPosX()) + "," + std::to_string(cell->GetPosY()) + " " +
                      std::to_string(cell->GetWidth()) + "x" + std::to_string(cell->GetHeight()));
        Cells(cell->GetFirstChild(), out);
    }
}

wxImage ShownAt(wxWindow* window) {
    const wxImage screen = Screen(window);
    if (!screen.IsOk()) return {};
    const wxRect shown = wxRect(window->GetScreenPosition(), window->GetClientSize()).Intersect(wxRect(screen.GetSize()));
    return shown.IsEmpty() ? wxImage() : screen.GetSubImage(shown);
}
}  // namespace

// Large pictures reach the view at the size the page draws them, small ones
// as they are, and the strip looks as the view showed the pictures
// themselves: its layout cell by cell, and what is drawn, against a plain
// HTML view handed the original pictures of the same page. A side a tag
// leaves out is the picture's own, as before.
TEST(Banner, PicturesReachTheViewAtTheSizeTheyAreDrawn) {
    const std::string small = Encoded(Quarters(30, 20), wxBITMAP_TYPE_PNG);
    const std::string big = Encoded(Quarters(1448, 1448), wxBITMAP_TYPE_PNG);
    const std::string wide = Encoded(Quarters(800, 60), wxBITMAP_TYPE_PNG);
    const std::string tall = Encoded(Quarters(60, 800), wxBITMAP_TYPE_PNG);
    const std::string page =
        "<html><body><!-- tarvelo ads -->A<img src=/small.png> <img src=/small.png width=60 height=40>"
        "<img src=/big.png width=91 height=90><img src=/wide.png width=100><img src=/tall.png height=50>"
        "<img src=/wide.png width=0 height=5>end</body></html>";
    testsupport::HttpTestServer server;
    server.Set("/ads.php", {200, page});
    server.Set("/small.png", {200, small});
    server.Set("/big.png", {200, big});
    server.Set("/wide.png", {200, wide});
    server.Set("/tall.png", {200, tall});
    AdBannerWindow* strip = NewStrip(server.Url("/ads.php"));
    ASSERT_TRUE(Settled(strip));
    ASSERT_FALSE(strip->ShowsBuiltInBanner());

    const struct {
        const char* src;
        const std::string* bytes;
        wxSize handed;
    } expected[] = {{"/small.png", &small, {30, 20}},
                    {"/big.png", &big, {91, 90}},
                    {"/wide.png", &wide, {100, 60}},
                    {"/tall.png", &tall, {60, 50}}};
    wxString shownHtml = strip->ShownHtml();
    for (const auto& e : expected) {
        wxString to;
        ASSERT_EQ(wxHTML_REDIRECT, strip->OnHTMLOpeningURL(wxHTML_URL_IMAGE, e.src, &to)) << e.src;
        EXPECT_EQ(e.handed, HandedSize(to)) << e.src;
        // The same page for the plain view, with the original pictures.
        const wxString original = wxString("tarvelo-original") + e.src;
        wxMemoryFSHandler::AddFile(original, e.bytes->data(), e.bytes->size());
        shownHtml.Replace(wxString::Format("src=\"%s\"", e.src), "src=\"memory:" + original + "\"");
    }
    auto* plain = new wxHtmlWindow(Frame(), wxID_ANY, wxPoint(0, 90), wxSize(1728, 90), wxHW_SCROLLBAR_NEVER);
    plain->SetBorders(0);
    plain->SetPage(shownHtml);
    for (const auto& e : expected) wxMemoryFSHandler::RemoveFile(wxString("tarvelo-original") + e.src);

    std::vector<std::string> stripCells, plainCells;
    Cells(strip->GetInternalRepresentation(), stripCells);
    Cells(plain->GetInternalRepresentation(), plainCells);
    EXPECT_GT(stripCells.size(), 8u);
    EXPECT_EQ(plainCells, stripCells);

    const wxImage a = ShownAt(strip), b = ShownAt(plain);
    ASSERT_TRUE(a.IsOk());
    ASSERT_TRUE(b.IsOk());
    ASSERT_EQ(b.GetSize(), a.GetSize());
    // Pixels apart by more than a scaling's rounding: only along the edges
    // of the quarters in the three scaled pictures (451 pixels of edge, a
    // row or two each; about 290 here), never a quarter or a picture.
    int apart = 0, coloured = 0;
    for (int y = 0; y < a.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth(); ++x) {
            const int d = std::max({std::abs(a.GetRed(x, y) - b.GetRed(x, y)),
                                    std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)),
                                    std::abs(a.GetBlue(x, y) - b.GetBlue(x, y))});
            apart += d > 40;
            coloured += a.GetRed(x, y) != a.GetGreen(x, y) || a.GetGreen(x, y) != a.GetBlue(x, y);
        }
    }
    EXPECT_LT(apart, 1000);
    // The pictures are there: 30 x 20 + 60 x 40 + 91 x 90 + 100 x 60 +
    // 60 x 50 coloured pixels.
    EXPECT_GT(coloured, 19000);
    plain->Destroy();
    strip->Destroy();
    guitest::Pump(20);
}
