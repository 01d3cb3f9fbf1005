// Failures that once said nothing say so, titled, in the real main window:
// no web browser for an address (with the address to copy), the desktop's
// launcher failing; and Tab walks every page's controls in the order they
// are laid out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/listbook.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/AdBanner.h"
#include "app/Browser.h"
#include "app/InfoPage.h"
#include "app/MainFrame.h"
#include "app/Notice.h"
#include "app/PageOrder.h"
#include "icmp/TraceRoutePage.h"
#include "lookup/AdaptersPage.h"
#include "tests/support/GuiTest.h"
#include "whois/WhoisPage.h"

namespace {

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

std::vector<std::string> opened;
void RecordOpen(const wxString& address) { opened.push_back(Text(address)); }

InfoHtmlWindow* InfoView() {
    for (wxWindow* child : guitest::Frame()->PageBook()->GetPage(kInformationPage)->GetChildren())
        if (auto* view = dynamic_cast<InfoHtmlWindow*>(child)) return view;
    return nullptr;
}

TEST(NoBrowser, EveryPlaceThatOpensAnAddressSaysSoWithTheAddress) {
    const struct {
        const char* place;
        std::function<void()> press;
    } places[] = {
        {"Information link", [] { InfoView()->OnLinkClicked(wxHtmlLinkInfo("http://www.tarvelo.example/thanks")); }},
        {"banner", [] {
             static_cast<AdBannerWindow*>(guitest::Frame()->Banner())
                 ->OnLinkClicked(wxHtmlLinkInfo(AdBannerWindow::kMakerSite));
         }},
        {"GetIP", [] { guitest::Click(guitest::Page<AdaptersPage>()->GetIpButton()); }},
        {"WebCheck", [] {
             guitest::Page<WhoisPage>()->AddressField()->ChangeValue("example.com");
             guitest::Click(guitest::Page<WhoisPage>()->WebButton());
         }},
        {"WebRoute", [] { guitest::Click(guitest::Page<TraceRoutePage>()->WebButton()); }},
    };
    ASSERT_NE(InfoView(), nullptr);
    auto* banner = static_cast<AdBannerWindow*>(guitest::Frame()->Banner());
    ASSERT_NE(banner, nullptr);
    // Links go to the browser once the strip's first page has loaded (here
    // the built-in one: the test's banner server does not answer).
    ASSERT_TRUE(guitest::WaitUntil([banner] { return banner->ShowsBuiltInBanner() && !banner->FirstLoad(); }, 10000));
    guitest::SetWebOpenRecorder(&RecordOpen);
    guitest::SetNoBrowser(true);
    for (const auto& place : places) {
        SCOPED_TRACE(place.place);
        opened.clear();
        const std::size_t before = guitest::NoticesShown().size();
        place.press();
        guitest::Pump(20);
        ASSERT_EQ(opened.size(), 1u);
        ASSERT_EQ(guitest::NoticesShown().size(), before + 1);
        const Notice& told = guitest::NoticesShown().back();
        EXPECT_EQ(Text(told.title), "No Web Browser");
        EXPECT_NE(told.text.Find("No web browser could be opened"), wxNOT_FOUND) << Text(told.text);
        EXPECT_EQ(Text(told.copyable), opened[0]);
    }
    // With a browser, nothing is said.
    guitest::SetNoBrowser(false);
    const std::size_t before = guitest::NoticesShown().size();
    guitest::Click(guitest::Page<AdaptersPage>()->GetIpButton());
    guitest::Pump(20);
    EXPECT_EQ(guitest::NoticesShown().size(), before);
    guitest::SetWebOpenRecorder(nullptr);
}

// The desktop's launcher (xdg-open) is judged by how it ends: at once with
// a failure means no browser; success, or a failure after the verdict
// time, does not.
class Launcher : public testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/tarvelo-launcher-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        for (const std::string& f : files_) std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    // A launcher that writes its arguments to a file and ends with `status`.
    std::string Script(const std::string& name, int status) {
        const std::string path = dir_ + "/" + name, args = path + ".args";
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fprintf(f, "#!/bin/sh\nprintf '%%s|' \"$@\" > '%s'\nexit %d\n", args.c_str(), status);
        std::fclose(f);
        chmod(path.c_str(), 0755);
        files_.push_back(path);
        files_.push_back(args);
        return path;
    }
    static std::string Read(const std::string& path) {
        std::string text;
        if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            char buf[512];
            text.assign(buf, std::fread(buf, 1, sizeof buf, f));
            std::fclose(f);
        }
        return text;
    }
    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(Launcher, FailsOnlyWhenTheLauncherCannotOpenABrowser) {
    // An address with spaces and quotes stays one argument.
    const wxString address = "http://example.test/a b?q='x'&r=\"y\"";
    const struct {
        const char* name;
        int status;  // -1: no such program
        bool failed;
    } cases[] = {{"opens", 0, false}, {"no-browser", 3, true}, {"fails", 4, true}, {"missing", -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = c.status < 0 ? dir_ + "/absent" : Script(c.name, c.status);
        int failures = 0;
        bool ended = false;
        LaunchWithProgram(program, address, [&] { ++failures; });
        // The verdict comes through the event loop, once the launcher ended.
        if (c.status >= 0) {
            ASSERT_TRUE(guitest::WaitUntil([&] { return !Read(program + ".args").empty(); }, 5000));
            EXPECT_EQ(Read(program + ".args"), Text(address) + "|");
        }
        ended = guitest::WaitUntil([&] { return failures > 0; }, c.failed ? 5000 : 500);
        EXPECT_EQ(ended, c.failed);
        guitest::Pump(50);
        EXPECT_EQ(failures, c.failed ? 1 : 0);
    }
}

// ---- Tab order ----

// The controls Tab stops at on `window`, in the order it visits them:
// children in their order, containers entered.
void TabStops(wxWindow* window, std::vector<wxWindow*>* stops) {
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel()) continue;
        const bool container = !child->IsKindOf(wxCLASSINFO(wxControl)) || child->IsKindOf(wxCLASSINFO(wxStaticBox));
        if (container && !child->GetChildren().empty())
            TabStops(child, stops);
        else if (child->AcceptsFocusFromKeyboard())
            stops->push_back(child);
    }
}

std::string Describe(wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    wxString label = w->GetLabel().empty() ? w->GetName() : w->GetLabel();
    return Text(label) + " (" + Text(w->GetClassInfo()->GetClassName()) + " at " + std::to_string(r.x) +
           "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" + std::to_string(r.height) + ")";
}

// b is read after a: it stands lower, or on the same line further right.
bool ReadAfter(const wxRect& a, const wxRect& b) {
    constexpr int kSlack = 2;  // borders may touch
    const bool sameLine = b.GetTop() < a.GetBottom() - kSlack && a.GetTop() < b.GetBottom() - kSlack;
    if (!sameLine) return b.GetTop() >= a.GetBottom() - kSlack;
    return b.GetLeft() >= a.GetRight() - kSlack;
}

TEST(TabOrder, FollowsTheLayoutOnEveryPage) {
    MainFrame* frame = guitest::Frame();
    frame->SetSize(frame->FromDIP(wxSize(1000, 760)));
    for (std::size_t n = 0; n < kPageCount; ++n) {
        SCOPED_TRACE(std::string(kPageOrder[n].label));
        frame->ShowPage(static_cast<int>(n));
        guitest::Pump(50);
        wxWindow* page = frame->PageBook()->GetPage(n);
        std::vector<wxWindow*> stops;
        TabStops(page, &stops);
        EXPECT_GE(stops.size(), n == kInformationPage ? 1u : 2u);
        for (std::size_t i = 1; i < stops.size(); ++i)
            EXPECT_TRUE(ReadAfter(stops[i - 1]->GetScreenRect(), stops[i]->GetScreenRect()))
                << Describe(stops[i - 1]) << " is followed by " << Describe(stops[i]);
    }
    frame->ShowPage(kInformationPage);
}

}  // namespace
