// Closes the real main window while the banner's request hangs: a server on
// 127.0.0.1 takes the request and never answers. The program must end at
// once and cleanly: exit status 0, no sanitizer report, no update reaching
// the destroyed strip.
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/AdBanner.h"
#include "app/Operation.h"
#include "app/ToolApp.h"
#include "tests/support/HttpTestServer.h"

namespace {
testsupport::HttpTestServer* server = nullptr;
}

class BannerCloseApp : public ToolApp {
public:
    bool OnInit() override {
        alarm(60);  // never hang the test run
        server = new testsupport::HttpTestServer;
        testsupport::HttpTestServer::Answer hang;
        hang.hang = true;
        server->Set("/ads.php?client=tarvelo&version=20&x=728&y=90", hang);
        SetAdRequestAddressForTests(server->Url("/ads.php?client=tarvelo&version=20&x=728&y=90"));
        if (!ToolApp::OnInit()) return false;
        poller_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // Close once the server holds the request.
            if (server->Requests().empty()) return;
            poller_.Stop();
            std::printf("banner_close_test: the request hangs, closing\n");
            GetTopWindow()->Close();
        });
        poller_.Start(20);
        return true;
    }

    int OnExit() override {
        // The strip's going away stops the transfer: the worker may have
        // ended already or still be unwinding; either way the program ends
        // now, without waiting for the server.
        std::printf("banner_close_test: main loop ended with %d worker(s) running\n", Operation::LiveCount());
        return ToolApp::OnExit();
    }

private:
    wxTimer poller_;
};

wxIMPLEMENT_APP(BannerCloseApp);
