// Closes the real main window while the TCP Send page holds a connection
// with a send under way and the Whois page waits for an answer. The program
// must end at once and cleanly: exit status 0, no sanitizer report.
//
// Runs in a network namespace of its own; the peers are servers of this
// program on loopback that accept and then say nothing.
#include <unistd.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/MainFrame.h"
#include "app/ToolApp.h"
#include "tcpsend/TcpSendPage.h"
#include "tests/support/LoopbackServer.h"
#include "whois/WhoisPage.h"

namespace {
using testsupport::LoopbackServer;

void Silent(int, LoopbackServer& s) {
    while (!s.stopping()) s.Pause(20);
}

std::string Readlink(const char* path) {
    char target[256] = {};
    ssize_t n = readlink(path, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

void Click(wxButton* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}
}  // namespace

class CloseWithSocketsApp : public ToolApp {
public:
    bool OnInit() override {
        alarm(60);  // never hang the test run
        // Small send buffers (in this namespace only), so that a send of
        // 1 MB to a silent peer stays under way.
        if (Readlink("/proc/self/ns/net") == Readlink("/proc/1/ns/net")) {
            std::printf("close_with_sockets: run through with-display.sh --netns\n");
            return false;
        }
        if (FILE* f = std::fopen("/proc/sys/net/ipv4/tcp_wmem", "w")) {
            std::fputs("4096 16384 65536\n", f);
            std::fclose(f);
        }
        tcpServer_ = std::make_unique<LoopbackServer>("127.0.0.1", 0, &Silent);
        whoisServer_ = std::make_unique<LoopbackServer>("127.0.0.44", 43, &Silent);
        if (!tcpServer_->ok() || !whoisServer_->ok()) {
            std::printf("close_with_sockets: cannot listen\n");
            return false;
        }
        if (!ToolApp::OnInit()) return false;
        // As a user would: each page is built when first shown.
        Frame()->PageBook()->SetSelection(4);
        Frame()->PageBook()->SetSelection(3);
        CallAfter([this] { Start(); });
        return true;
    }

    int OnExit() override {
        std::printf("close_with_sockets: main loop ended\n");
        if (!sawOpen_) {
            std::printf("close_with_sockets: FAILED, the sockets were not open at close\n");
            std::fflush(nullptr);
            std::_Exit(3);
        }
        int rc = ToolApp::OnExit();
        tcpServer_.reset();
        whoisServer_.reset();
        return rc;
    }

private:
    void Start() {
        tcpSendPage->AddressField()->SetValue("127.0.0.1");
        tcpSendPage->PortField()->SetValue(std::to_string(tcpServer_->port()));
        Click(tcpSendPage->ConnectButton());
        whoisPage->AddressField()->SetValue("example.org");
        whoisPage->ServerBox()->SetValue("127.0.0.44");
        Click(whoisPage->WhoisButton());
        poller_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (!tcpSendPage->IsConnected() || !whoisPage->QueryOpen() || whoisServer_->Connections() == 0) return;
            if (!sentBig_) {
                // More than the peer will ever take: the send stays under way.
                sentBig_ = true;
                tcpSendPage->Input()->SetValue(wxString('x', 1024 * 1024));
                Click(tcpSendPage->SendButton());
                return;
            }
            if (!tcpSendPage->IsSending()) return;
            poller_.Stop();
            sawOpen_ = true;
            std::printf("close_with_sockets: both pages hold open sockets, closing\n");
            GetTopWindow()->Close();
        });
        poller_.Start(20);
    }

    std::unique_ptr<LoopbackServer> tcpServer_, whoisServer_;
    wxTimer poller_;
    bool sentBig_ = false;
    bool sawOpen_ = false;
};

wxIMPLEMENT_APP(CloseWithSocketsApp);
