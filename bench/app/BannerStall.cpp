// How long the GUI thread is kept from its event loop while the banner
// strip loads a page of large progressive JPEGs: the pictures come from the
// test kit's HTTP server on 127.0.0.1, the strip fetches and decodes them on
// its worker, and StallWatch times the event loop from the click until the
// page is shown and painted. Run through run-banner-stall.sh, which makes
// the pictures.
//   banner_stall_bench [--natural] PICTURE... (at most eight, shown in page order)
// Each picture is asked for at 91 x 90 pixels, eight side by side; with
// --natural the tags give no size, and the view draws each at its own.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/filesys.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/AdBanner.h"
#include "app/Startup.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/StallWatch.h"
#include "tests/support/HttpTestServer.h"

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    using benchsupport::Clock;
    testsupport::HttpTestServer web;
    const bool natural = argc > 1 && std::string(argv[1]) == "--natural";
    const int first = natural ? 2 : 1;
    if (!web.ok() || argc <= first) return 2;
    std::string page = "<html><body>";
    std::size_t bytes = 0;
    int pictures = 0;
    for (int i = first; i < argc && pictures < 8; ++i, ++pictures) {
        const std::string name = "/p" + std::to_string(i) + ".jpg";
        testsupport::HttpTestServer::Answer picture = testsupport::HttpTestServer::Page(ReadFile(argv[i]));
        picture.headers = "Content-Type: image/jpeg\r\n";
        bytes += picture.body.size();
        web.Set(name, picture);
        page += "<img src=\"" + name + (natural ? "\">" : "\" width=91 height=90>");
    }
    web.Set("/ads", testsupport::HttpTestServer::Page(page + "</body></html>"));

    wxApp::SetInstance(new BenchApp);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) return 1;
    wxTheApp->CallOnInit();
    InitLibraries();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "banner stall", wxDefaultPosition, wxSize(760, 160));
    AdBannerOptions options;
    options.requestAddress = web.Url("/ads");
    auto* strip = new AdBannerWindow(frame, wxID_ANY, options);
    frame->Show();
    wxTheApp->SetTopWindow(frame);
    benchsupport::RunLoopUntil([] { return false; }, std::chrono::milliseconds(500));  // shown and painted

    benchsupport::StallWatch watch;
    watch.Start();
    watch.Begin();
    const auto began = Clock::now();
    strip->LoadRequest();
    Clock::time_point shown{};
    // Until the page is shown, then a second more for its layout and paints.
    benchsupport::RunLoopUntil(
        [&] {
            if (shown == Clock::time_point{} && !strip->ShownHtml().empty()) shown = Clock::now();
            return shown != Clock::time_point{} && Clock::now() - shown > std::chrono::seconds(1);
        },
        std::chrono::seconds(180));
    const double seconds = benchsupport::Seconds(Clock::now() - began);
    char what[96];
    std::snprintf(what, sizeof what, "banner, %d pictures of %zu KiB in all%s", pictures, bytes >> 10,
                  natural ? ", own size" : "");
    watch.Report(what, seconds);
    watch.Stop();
    // The strip names the pictures it keeps tarvelo-banner-1.img, -2, ...
    // in the memory file system, one name each.
    std::size_t kept = 0;
    wxFileSystem files;
    for (int i = 1; i <= 8; ++i) {
        std::unique_ptr<wxFSFile> file(files.OpenFile(wxString::Format("memory:tarvelo-banner-%d.img", i)));
        if (file) ++kept;
    }
    std::printf("page shown after %.0f ms; pictures kept for the view: %zu\n",
                shown == Clock::time_point{} ? -1.0 : benchsupport::Ms(shown - began), kept);
    std::fflush(stdout);
    std::_Exit(0);
}
