// Closes the real main window while look-ups are blocked in the resolver:
// NSLookup's, and the host look-ups of TCP Send and Whois.
// The program must end at once and cleanly: exit status 0, no sanitizer
// report, no worker touching a destroyed control afterwards.
//
// Runs in a network namespace whose resolver is 127.0.0.1; this program
// listens there on UDP port 53 and never answers, so the lookup blocks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstdio>

#include "app/AdBanner.h"
#include "app/MainFrame.h"
#include "app/Operation.h"
#include "sys/Worker.h"
#include "app/ToolApp.h"
#include "lookup/NsLookupPage.h"
#include "tcpsend/TcpSendPage.h"
#include "whois/WhoisPage.h"

namespace {
int silentResolver = -1;

bool QueryArrived() {
    pollfd p{silentResolver, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}
}  // namespace

class CloseWhileBusyApp : public ToolApp {
public:
    bool OnInit() override {
        alarm(60);  // never hang the test run
        silentResolver = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(53);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (silentResolver < 0 || bind(silentResolver, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            std::perror("close_while_busy: bind 127.0.0.1:53");
            return false;
        }
        // The banner asks a closed local port, so the only query the silent
        // resolver sees is the lookup's.
        frameOptions_.banner.requestAddress = "http://127.0.0.1:9/ads.php";
        if (!ToolApp::OnInit()) return false;
        // As a user would: each page is built when first shown.
        Frame()->PageBook()->SetSelection(4);
        Frame()->PageBook()->SetSelection(3);
        CallAfter([this] { StartLookup(); });
        return true;
    }

    int OnExit() override {
        int live = Operation::LiveCount() + LiveWorkers();
        std::printf("close_while_busy: main loop ended with %d worker(s) running\n", live);
        if (live < 3) {
            std::printf("close_while_busy: FAILED, the look-ups were not all running at close\n");
            std::fflush(nullptr);
            std::_Exit(3);
        }
        return ToolApp::OnExit();
    }

private:
    static void Click(wxButton* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    void StartLookup() {
        nsLookupPage->AddressField()->SetValue("slow-name.test");
        Click(nsLookupPage->LookupButton());
        tcpSendPage->AddressField()->SetValue("slow-peer.test");
        Click(tcpSendPage->ConnectButton());
        whoisPage->ServerBox()->SetValue("slow-whois.test");
        Click(whoisPage->WhoisButton());
        poller_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // Close once the worker is waiting for the resolver's answer.
            if (!QueryArrived()) return;
            poller_.Stop();
            std::printf("close_while_busy: lookup is blocked in the resolver, closing\n");
            GetTopWindow()->Close();
        });
        poller_.Start(20);
    }

    wxTimer poller_;
};

wxIMPLEMENT_APP(CloseWhileBusyApp);
