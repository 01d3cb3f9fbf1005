// Closes the real main window while its pages are busy, one case a run:
//   close_while_busy CASE
//   lookups  NSLookup's look-up and the host look-ups of TCP Send and Whois
//            blocked in the resolver (a name server here that never answers)
//   banner   the banner's request held by a server that never answers
//   trace    a trace waiting for probes that vanish on a veth pair
//   sockets  TCP Send with a 1 MB send under way to a peer that reads
//            nothing, and Whois waiting for a server that says nothing
//   proxy    a Proxy Catcher run in full swing: a page still trickling in,
//            checks waiting on a silent address behind a veth pair
// The program must end at once and cleanly: exit status 0, no sanitizer
// report, no worker touching a destroyed control afterwards. A case whose
// work was not under way at the close fails with exit status 3.
//
// Runs in a network namespace of its own (with-display.sh --netns), whose
// resolver is 127.0.0.1.
#include <sys/stat.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/AdBanner.h"
#include "app/MainFrame.h"
#include "app/ToolApp.h"
#include "app/ToolPageBook.h"
#include "icmp/TraceRoutePage.h"
#include "lookup/NsLookupPage.h"
#include "proxy/ProxyCatcherPage.h"
#include "sys/Worker.h"
#include "tcpsend/TcpSendPage.h"
#include "tests/support/GuiTest.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SilentNameServer.h"
#include "whois/WhoisPage.h"

namespace {

using testsupport::HttpTestServer;
using testsupport::LoopbackServer;

// Workers of either kind still running.
int Live() { return LiveWorkers(); }

std::string Readlink(const char* path) {
    char target[256] = {};
    ssize_t n = readlink(path, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

void Silent(int, LoopbackServer& s) {
    while (!s.stopping()) s.Pause(20);
}

// 198.18.0.2 on a veth pair made here: frames to it leave through one end
// and die at the other.
bool MakeSilentAddress() {
    return std::system("ip link add tpbh0 type veth peer name tpbh1 && ip addr add 198.18.0.1/24 dev tpbh0"
                       " && ip link set tpbh0 up && ip link set tpbh1 up && ip neigh replace 198.18.0.2"
                       " lladdr $(cat /sys/class/net/tpbh1/address) dev tpbh0 nud permanent") == 0;
}

// What a case does: Prepare before the window exists (servers, links; false
// stops the program), Start once it does, Ready polled every 20 ms until
// the work is under way (the window is then closed), and the least count
// of live workers when the window closes (-1: not checked).
struct Case {
    std::function<bool()> prepare;
    std::function<void()> start;
    std::function<bool()> ready;
    int leastLive = -1;
};

}  // namespace

class CloseWhileBusyApp : public ToolApp {
public:
    bool OnInit() override {
        alarm(60);  // never hang the test run
        name_ = argc > 1 ? std::string(wxString(argv[1]).utf8_str()) : "";
        if (!Choose()) {
            std::printf("usage: close_while_busy lookups|banner|trace|sockets|proxy\n");
            return false;
        }
        if (Readlink("/proc/self/ns/net") == Readlink("/proc/1/ns/net")) {
            Say("run it through with-display.sh --netns (ctest does)");
            return false;
        }
        if (!case_.prepare()) return false;
        if (!ToolApp::OnInit()) return false;
        CallAfter([this] {
            case_.start();
            poller_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
                if (!case_.ready()) return;
                poller_.Stop();
                sawBusy_ = true;
                liveAtClose_ = Live();
                Say("under way, closing");
                GetTopWindow()->Close();
            });
            poller_.Start(20);
        });
        return true;
    }

    int OnExit() override {
        const int live = Live();
        std::printf("close_while_busy %s: %d worker(s) running at the close, %d when the main loop ended\n",
                    name_.c_str(), liveAtClose_, live);
        // Workers are asked to stop when the window closes: what counts is
        // that they were busy at that moment, and that the program ends.
        if (!sawBusy_ || liveAtClose_ < case_.leastLive) {
            Say("FAILED, the work was not under way at the close");
            std::fflush(nullptr);
            std::_Exit(3);
        }
        const int status = ToolApp::OnExit();
        if (!config_.empty()) (void)std::system(("rm -rf '" + config_ + "'").c_str());
        return status;
    }

private:
    void Say(const char* what) {
        std::printf("close_while_busy %s: %s\n", name_.c_str(), what);
        std::fflush(stdout);
    }

    MainFrame* Frame() { return static_cast<MainFrame*>(GetTopWindow()); }

    // The page at position, built if it waits; shown first when asked, as a
    // user would (pages are built when first shown).
    template <class P>
    P* Page(int position, bool show) {
        if (show) Frame()->PageBook()->SetSelection(position);
        return dynamic_cast<P*>(Frame()->Book()->BuildPage(position));
    }

    bool Choose() {
        if (name_ == "lookups") return Lookups();
        if (name_ == "banner") return Banner();
        if (name_ == "trace") return Trace();
        if (name_ == "sockets") return Sockets();
        if (name_ == "proxy") return Proxy();
        return false;
    }

    bool Lookups() {
        case_.prepare = [this] {
            names_ = std::make_unique<testsupport::SilentNameServer>();
            if (!names_->ok()) {
                Say("cannot take 127.0.0.1:53");
                return false;
            }
            // The banner asks a closed local port, so the only queries the
            // silent name server sees are the look-ups'.
            frameOptions_.banner.requestAddress = "http://127.0.0.1:9/ads.php";
            return true;
        };
        case_.start = [this] {
            auto* whois = Page<WhoisPage>(kWhoisPage, true);
            auto* tcpSend = Page<TcpSendPage>(kTcpSendPage, true);
            auto* nsLookup = Page<NsLookupPage>(kNsLookupPage, false);
            nsLookup->AddressField()->SetValue("slow-name.test");
            guitest::Click(nsLookup->LookupButton());
            tcpSend->AddressField()->SetValue("slow-peer.test");
            guitest::Click(tcpSend->ConnectButton());
            whois->ServerBox()->SetValue("slow-whois.test");
            guitest::Click(whois->WhoisButton());
        };
        // Once all three run and a look-up waits for the name server's
        // answer (on a loaded machine a worker may start after the first
        // query has come).
        case_.ready = [this] { return Live() >= 3 && names_->Queries() > 0; };
        case_.leastLive = 3;
        return true;
    }

    bool Banner() {
        case_.prepare = [this] {
            const std::string path = "/ads.php?client=tarvelo&version=20&x=728&y=90";
            web_ = std::make_unique<HttpTestServer>();
            HttpTestServer::Answer hang;
            hang.hang = true;
            web_->Set(path, hang);
            frameOptions_.banner.requestAddress = web_->Url(path);
            return web_->ok();
        };
        case_.start = [] {};
        // Once the server holds the request. The strip's going away stops
        // the transfer: its worker may have ended already or still be
        // unwinding at the end of the loop.
        case_.ready = [this] { return !web_->Requests().empty(); };
        return true;
    }

    bool Trace() {
        case_.prepare = [this] {
            if (std::system("ip link add tvtrace0 type veth peer name tvtrace1 && "
                            "ip addr add 10.215.0.1/24 dev tvtrace0 && ip link set tvtrace0 up && "
                            "ip link set tvtrace1 up") != 0) {
                Say("cannot make the dummy link");
                return false;
            }
            return true;
        };
        case_.start = [this] {
            auto* trace = Page<TraceRoutePage>(kTraceRoutePage, true);
            trace->TargetField()->SetValue("10.215.0.9");
            guitest::Click(trace->TraceButton());
            traceStarted_ = std::chrono::steady_clock::now();
        };
        // While the first probe waits out its 10 seconds.
        case_.ready = [this] {
            return Live() >= 1 && std::chrono::steady_clock::now() - traceStarted_ > std::chrono::milliseconds(300);
        };
        case_.leastLive = 1;
        return true;
    }

    bool Sockets() {
        case_.prepare = [this] {
            // Small send buffers (in this namespace only), so that a send of
            // 1 MB to a silent peer stays under way.
            if (FILE* f = std::fopen("/proc/sys/net/ipv4/tcp_wmem", "w")) {
                std::fputs("4096 16384 65536\n", f);
                std::fclose(f);
            }
            tcpPeer_ = std::make_unique<LoopbackServer>("127.0.0.1", 0, &Silent);
            whoisPeer_ = std::make_unique<LoopbackServer>("127.0.0.44", 43, &Silent);
            if (!tcpPeer_->ok() || !whoisPeer_->ok()) {
                Say("cannot listen");
                return false;
            }
            return true;
        };
        case_.start = [this] {
            whois_ = Page<WhoisPage>(kWhoisPage, true);
            tcpSend_ = Page<TcpSendPage>(kTcpSendPage, true);
            tcpSend_->AddressField()->SetValue("127.0.0.1");
            tcpSend_->PortField()->SetValue(std::to_string(tcpPeer_->port()));
            guitest::Click(tcpSend_->ConnectButton());
            whois_->AddressField()->SetValue("example.org");
            whois_->ServerBox()->SetValue("127.0.0.44");
            guitest::Click(whois_->WhoisButton());
        };
        case_.ready = [this] {
            if (!tcpSend_->IsConnected() || !whois_->QueryOpen() || whoisPeer_->Connections() == 0) return false;
            if (!sentBig_) {
                // More than the peer will ever take: the send stays under way.
                sentBig_ = true;
                tcpSend_->Input()->SetValue(wxString('x', 1024 * 1024));
                guitest::Click(tcpSend_->SendButton());
                return false;
            }
            return tcpSend_->IsSending();
        };
        return true;
    }

    bool Proxy() {
        case_.prepare = [this] {
            if (!MakeSilentAddress()) {
                Say("cannot make the silent address");
                return false;
            }
            // /list names 20 silent proxies; /slow goes on one byte every 100 ms.
            web_ = std::make_unique<HttpTestServer>();
            std::string rows;
            for (int i = 0; i < 20; ++i)
                rows += "<tr><td>198.18.0.2</td><td>" + std::to_string(2000 + i) + "</td></tr>\n";
            web_->Set("/list", HttpTestServer::Page("<table>" + rows + "</table>"));
            HttpTestServer::Answer slow = HttpTestServer::Page(std::string(100000, 'x'));
            slow.trickleMs = 100;
            web_->Set("/slow", slow);
            // The page reads the user's own script: this run's configuration
            // folder holds one.
            char config[] = "/tmp/tarvelo-closerun-XXXXXX";
            if (!mkdtemp(config)) return false;
            config_ = config;
            setenv("XDG_CONFIG_HOME", config, 1);
            const std::string text = "CHECK_IP \"" + web_->Url("/list") + "\",0,1,-1,-1,-1\nCHECK_IP \"" +
                                     web_->Url("/slow") + "\",0,1,-1,-1,-1\n";
            FILE* script = mkdir((config_ + "/tarvelo").c_str(), 0700) == 0
                               ? std::fopen((config_ + "/tarvelo/ProxySiteList.dbc").c_str(), "w")
                               : nullptr;
            const bool written = script && std::fwrite(text.data(), 1, text.size(), script) == text.size();
            if (script) std::fclose(script);
            return web_->ok() && written;
        };
        case_.start = [this] {
            proxy_ = Page<ProxyCatcherPage>(kProxyCatcherPage, true);
            guitest::WaitUntil([this] { return !proxy_->LoadingSites(); });
            guitest::Click(proxy_->FindButton());
        };
        // Once checks wait (rows say so) and the second page trickles in.
        case_.ready = [this] {
            int checking = 0;
            for (long i = 0; i < proxy_->Proxies()->GetItemCount(); ++i)
                checking += proxy_->Proxies()->GetItemText(i, 2) == "Checking...";
            return checking >= 5 && web_->Requests("/slow") > 0 && Live() >= 1;
        };
        case_.leastLive = 1;
        return true;
    }

    std::string name_;
    Case case_;
    wxTimer poller_;
    bool sawBusy_ = false;
    int liveAtClose_ = 0;
    // The cases' peers live until the process ends: workers may still
    // talk to them while it does.
    std::unique_ptr<testsupport::SilentNameServer> names_;
    std::unique_ptr<HttpTestServer> web_;
    std::unique_ptr<LoopbackServer> tcpPeer_, whoisPeer_;
    std::string config_;  // the configuration folder of a case that needs its own
    std::chrono::steady_clock::time_point traceStarted_;
    WhoisPage* whois_ = nullptr;
    TcpSendPage* tcpSend_ = nullptr;
    ProxyCatcherPage* proxy_ = nullptr;
    bool sentBig_ = false;
};

wxIMPLEMENT_APP(CloseWhileBusyApp);
