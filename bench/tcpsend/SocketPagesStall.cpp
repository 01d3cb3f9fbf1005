// Measures how long the GUI thread's event loop stalls while the Whois and
// TCP Send pages work, in the real main window with its real event loop.
// Run through measure-socket-pages.sh (a display and a network namespace of
// its own).
//
// A watcher thread posts a stamped call to the GUI thread every millisecond;
// the delay with which each call runs is the loop's stall at that moment.
// Reported per scenario: the longest delay, the 99th percentile and the
// count of calls.
//
// 1. Whois against a slow server: it waits 1 s, then sends a 64 KB answer
//    in 64 pieces 50 ms apart, then closes.
// 2. TCP Send receiving a 1 MB reply at once (then the server closes).
// 3. TCP Send sending 1 MB to a slow reader.
// 4. Whois for example.org with "[Auto]" while the name server never
//    answers: until the query's time-out.
// 5. TCP Send to example.org while the name server never answers: 3 s of
//    trying, then a click on Connect abandons the look-up.
// 6. TCP Send receiving 20 MB of short lines (then the server closes).
// 7. Whois receiving a 50 MB answer (then the server closes).
// 8. TCP Send receiving 200 MB of bare line feeds (the output's row bound
//    cuts them; the rest is read and dropped).
// 9. Whois receiving a 200 MB answer, then Ctrl+A, Ctrl+C in its output and
//    another program (xclip) reading the clipboard; the stall is reported
//    for the arrival and for the copy apart.
// Scenarios 6 to 9 also report the process's resident memory before and
// after (VmRSS), and each may take up to 200 s. Arguments pick scenarios by
// number (none: all of them), e.g. `measure-socket-pages.sh 8 9`.
#include <time.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/listbook.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/LinesView.h"
#include "app/MainFrame.h"
#include "app/ToolApp.h"
#include "tcpsend/TcpSendPage.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/StallWatch.h"
#include "tests/support/GuiTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SilentNameServer.h"
#include "whois/WhoisPage.h"

namespace {
using benchsupport::StallWatch;
using testsupport::LoopbackServer;
using benchsupport::Clock;
using guitest::Click;

std::string Readlink(const char* path) {
    char target[256] = {};
    ssize_t n = readlink(path, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The process's resident memory in MB.
double ResidentMb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Processor time of `clock` in ms (a machine shared with other work
// stretches the stalls, not this).
double CpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Lines of 6 to 12 bytes ("line N\n") up to `bytes`.
std::string ShortLines(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 16);
    for (int i = 0; text.size() < bytes; ++i) text += "line " + std::to_string(i % 1000000) + "\n";
    return text;
}
}  // namespace

// Notices (the copy's bound) are written on standard output, never shown
// in a box that would wait for a click.
MainFrameOptions PrintedNotices() {
    MainFrameOptions options;
    options.presentNotice = [](wxWindow*, const Notice& notice) {
        std::printf("%-44s notice: %s\n", "", static_cast<const char*>(notice.text.utf8_str()));
    };
    return options;
}

class StallApp : public ToolApp {
public:
    StallApp() : ToolApp(PrintedNotices()) {}
    bool OnInit() override {
        alarm(900);
        if (Readlink("/proc/self/ns/net") == Readlink("/proc/1/ns/net")) {
            std::printf("run through with-display.sh --netns\n");
            return false;
        }
        // Send buffers of at most 64 KB (in this namespace only), as towards
        // a slow peer on a real network: the 1 MB send takes many writes.
        if (FILE* f = std::fopen("/proc/sys/net/ipv4/tcp_wmem", "w")) {
            std::fputs("4096 16384 65536\n", f);
            std::fclose(f);
        }
        for (int i = 1; i < argc; ++i) {
            long n = 0;
            if (argv[i].ToLong(&n)) only_.push_back(static_cast<int>(n));
        }
        // The scenarios' numbers are not the program's arguments.
        argc = 1;
        if (!ToolApp::OnInit()) return false;
        // Each page is built when first shown.
        Frame()->PageBook()->SetSelection(4);
        Frame()->PageBook()->SetSelection(3);
        watch_.Start();
        CallAfter([this] { Next(); });
        return true;
    }
    int OnExit() override {
        watch_.Stop();
        if (xclip_.joinable()) xclip_.join();
        server_.reset();
        return ToolApp::OnExit();
    }

private:
    // Runs the scenarios one after the other; each ends when done() holds.
    void Next() {
        // The copy (step 9) belongs to scenario 9.
        while (!only_.empty() && step_ < 10 &&
               std::find(only_.begin(), only_.end(), std::min(step_ + 1, 9)) == only_.end())
            ++step_;
        switch (step_++) {
            case 0: WhoisSlowServer(); break;
            case 1: OneMegabyteReply(); break;
            case 2: OneMegabyteToSlowReader(); break;
            case 3: WhoisSilentNameServer(); break;
            case 4: TcpSendSilentNameServer(); break;
            case 5: TwentyMegabytesOfShortLines(); break;
            case 6: FiftyMegabyteWhoisAnswer(); break;
            case 7: TwoHundredMegabytesOfLineFeeds(); break;
            case 8: TwoHundredMegabyteWhoisAnswer(); break;
            case 9: CopyTheWholeAnswer(); break;
            default: GetTopWindow()->Close(); return;
        }
    }

    void Measure(const char* what, std::function<bool()> done, int limitSeconds = 60) {
        limit_ = std::chrono::seconds(limitSeconds);
        start_ = Clock::now();
        watch_.Begin();
        poller_.Unbind(wxEVT_TIMER, &StallApp::OnPoll, this);
        done_ = std::move(done);
        what_ = what;
        poller_.Bind(wxEVT_TIMER, &StallApp::OnPoll, this);
        poller_.Start(20);
    }

    void OnPoll(wxTimerEvent&) {
        bool finished = done_();
        if (!finished && Clock::now() - start_ < limit_) return;
        poller_.Stop();
        const double seconds = benchsupport::Seconds(Clock::now() - start_);
        const char* what = finished ? what_ : "(did not finish)";
        // The calls the watcher posted while the loop was held are queued
        // ahead of this one: report once they have run.
        CallAfter([this, what, seconds] {
            watch_.Report(what, seconds);
            if (rssBefore_ > 0) {
                std::printf("%-44s resident memory %.0f MB before, %.0f MB after\n", "", rssBefore_, ResidentMb());
                rssBefore_ = 0;
            }
            if (!clip_.empty()) {
                std::ifstream count(clip_);
                std::string bytes;
                std::getline(count, bytes);
                std::printf("%-44s xclip read %s bytes; processor time: %.1f ms on the GUI thread for Ctrl+A, "
                            "Ctrl+C, %.1f ms for the process until xclip had it all\n",
                            "", bytes.c_str(), copyGuiCpu_, CpuMs(CLOCK_PROCESS_CPUTIME_ID) - copyCpuStart_);
                clip_.clear();
            }
            if (guitest::Page<TcpSendPage>()->HasSocket()) Click(guitest::Page<TcpSendPage>()->ConnectButton());
            server_.reset();
            names_.reset();
            CallAfter([this] { Next(); });
        });
    }

    void WhoisSlowServer() {
        server_ = std::make_unique<LoopbackServer>("127.0.0.45", 43, [](int fd, LoopbackServer& s) {
            if (!s.ReadUntil(fd, "\r\n")) return;
            s.Pause(1000);
            for (int i = 0; i < 64 && !s.stopping(); ++i) {
                s.SendAll(fd, std::string(1023, 'a' + i % 26) + "\n");
                s.Pause(50);
            }
        });
        guitest::Page<WhoisPage>()->AddressField()->SetValue("example.org");
        guitest::Page<WhoisPage>()->ServerBox()->SetValue("127.0.0.45");
        Measure("Whois, slow server (64 KB over 4 s)", [] { return !guitest::Page<WhoisPage>()->QueryOpen(); });
        Click(guitest::Page<WhoisPage>()->WhoisButton());
    }

    void OneMegabyteReply() {
        if (getenv("SHOW_PAGE")) Frame()->PageBook()->SetSelection(3);
        server_ = std::make_unique<LoopbackServer>("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
            std::string reply;
            for (int i = 0; reply.size() < 1024 * 1024; ++i) reply += "reply line " + std::to_string(i) + "\n";
            s.SendAll(fd, reply);
        });
        guitest::Page<TcpSendPage>()->AddressField()->SetValue("127.0.0.1");
        guitest::Page<TcpSendPage>()->PortField()->SetValue(std::to_string(server_->port()));
        Measure("TCP Send, 1 MB reply", [] { return !guitest::Page<TcpSendPage>()->HasSocket(); });
        Click(guitest::Page<TcpSendPage>()->ConnectButton());
    }

    void OneMegabyteToSlowReader() {
        server_ = std::make_unique<LoopbackServer>("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
            int small = 32768;
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            char buf[8192];
            std::size_t total = 0;
            while (total < 1024 * 1024 && s.WaitReadable(fd, 20000)) {
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) return;
                total += static_cast<std::size_t>(n);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        guitest::Page<TcpSendPage>()->AddressField()->SetValue("127.0.0.1");
        guitest::Page<TcpSendPage>()->PortField()->SetValue(std::to_string(server_->port()));
        Click(guitest::Page<TcpSendPage>()->ConnectButton());
        wxString text;
        for (int i = 0; text.length() < 1024 * 1024; ++i) text += wxString::Format("line %d of the text sent\n", i);
        guitest::Page<TcpSendPage>()->Input()->SetValue(text);
        sendClicked_ = false;
        // Filling the input (and its layout, done while idle) is no part of
        // the measurement.
        settle_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { MeasureSend(); });
        settle_.StartOnce(3000);
    }

    void MeasureSend() {
        Measure("TCP Send, 1 MB sent to a slow reader", [this] {
            if (!guitest::Page<TcpSendPage>()->IsConnected()) return false;
            if (!sendClicked_) {
                sendClicked_ = true;
                Click(guitest::Page<TcpSendPage>()->SendButton());
            }
            return !guitest::Page<TcpSendPage>()->IsSending();
        });
    }

    void WhoisSilentNameServer() {
        names_ = std::make_unique<testsupport::SilentNameServer>();
        guitest::Page<WhoisPage>()->AddressField()->SetValue("example.org");
        guitest::Page<WhoisPage>()->ServerBox()->SetValue("[Auto]");
        Measure("Whois, name server never answers", [] { return !guitest::Page<WhoisPage>()->QueryOpen(); });
        Click(guitest::Page<WhoisPage>()->WhoisButton());
    }

    void TcpSendSilentNameServer() {
        names_ = std::make_unique<testsupport::SilentNameServer>();
        guitest::Page<TcpSendPage>()->AddressField()->SetValue("example.org");
        guitest::Page<TcpSendPage>()->PortField()->SetValue("80");
        Measure("TCP Send, name server never answers", [this] {
            if (guitest::Page<TcpSendPage>()->HasSocket() && Clock::now() - start_ >= std::chrono::seconds(3))
                Click(guitest::Page<TcpSendPage>()->ConnectButton());
            return !guitest::Page<TcpSendPage>()->HasSocket();
        });
        Click(guitest::Page<TcpSendPage>()->ConnectButton());
    }

    void TwentyMegabytesOfShortLines() {
        server_ = std::make_unique<LoopbackServer>("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
            s.SendAll(fd, ShortLines(20 * 1000 * 1000));
        });
        guitest::Page<TcpSendPage>()->AddressField()->SetValue("127.0.0.1");
        guitest::Page<TcpSendPage>()->PortField()->SetValue(std::to_string(server_->port()));
        rssBefore_ = ResidentMb();
        Measure("TCP Send, 20 MB of short lines", [] { return !guitest::Page<TcpSendPage>()->HasSocket(); }, 200);
        Click(guitest::Page<TcpSendPage>()->ConnectButton());
    }

    void FiftyMegabyteWhoisAnswer() {
        server_ = std::make_unique<LoopbackServer>("127.0.0.45", 43, [](int fd, LoopbackServer& s) {
            if (!s.ReadUntil(fd, "\r\n")) return;
            std::string line = "% a line of a long whois answer, padded to sixty-four bytes..\r\n";
            std::string block;
            while (block.size() < 1000 * 1000) block += line;
            for (int i = 0; i < 50 && !s.stopping(); ++i)
                if (!s.SendAll(fd, block)) return;
        });
        guitest::Page<WhoisPage>()->AddressField()->SetValue("example.org");
        guitest::Page<WhoisPage>()->ServerBox()->SetValue("127.0.0.45");
        rssBefore_ = ResidentMb();
        Measure("Whois, 50 MB answer", [] { return !guitest::Page<WhoisPage>()->QueryOpen(); }, 200);
        Click(guitest::Page<WhoisPage>()->WhoisButton());
    }

    void TwoHundredMegabytesOfLineFeeds() {
        server_ = std::make_unique<LoopbackServer>("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
            const std::string block(1000 * 1000, '\n');
            for (int i = 0; i < 200 && !s.stopping(); ++i)
                if (!s.SendAll(fd, block)) return;
        });
        guitest::Page<TcpSendPage>()->AddressField()->SetValue("127.0.0.1");
        guitest::Page<TcpSendPage>()->PortField()->SetValue(std::to_string(server_->port()));
        rssBefore_ = ResidentMb();
        Measure("TCP Send, 200 MB of bare line feeds", [] { return !guitest::Page<TcpSendPage>()->HasSocket(); },
                200);
        Click(guitest::Page<TcpSendPage>()->ConnectButton());
    }

    void TwoHundredMegabyteWhoisAnswer() {
        Frame()->PageBook()->SetSelection(4);
        server_ = std::make_unique<LoopbackServer>("127.0.0.45", 43, [](int fd, LoopbackServer& s) {
            if (!s.ReadUntil(fd, "\r\n")) return;
            std::string line = "% a line of a long whois answer,\tpadded to sixty-four bytes..\r\n";
            std::string block;
            while (block.size() < 1000 * 1000) block += line;
            for (int i = 0; i < 200 && !s.stopping(); ++i)
                if (!s.SendAll(fd, block)) return;
        });
        guitest::Page<WhoisPage>()->AddressField()->SetValue("example.org");
        guitest::Page<WhoisPage>()->ServerBox()->SetValue("127.0.0.45");
        rssBefore_ = ResidentMb();
        Measure("Whois, 200 MB answer", [] { return !guitest::Page<WhoisPage>()->QueryOpen(); }, 200);
        Click(guitest::Page<WhoisPage>()->WhoisButton());
    }

    // Ctrl+A, Ctrl+C in the answer of scenario 9, then xclip reads the
    // clipboard (in the background: the event loop serves it meanwhile).
    void CopyTheWholeAnswer() {
        LinesView* view = guitest::Page<WhoisPage>()->Output();
        rssBefore_ = ResidentMb();
        clip_ = "/tmp/tarvelo-bench-clip-" + std::to_string(getpid());
        std::remove((clip_ + ".done").c_str());
        Measure("Whois, Ctrl+A, Ctrl+C of the answer, xclip reads", [this] {
            return access((clip_ + ".done").c_str(), F_OK) == 0;
        });
        copyCpuStart_ = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
        CallAfter([this, view] {
            const double start = CpuMs(CLOCK_THREAD_CPUTIME_ID);
            view->SelectAll();
            view->CopySelection();
            copyGuiCpu_ = CpuMs(CLOCK_THREAD_CPUTIME_ID) - start;
            // Started from a thread of its own: the fork and the shell are
            // no part of the GUI thread's work.
            const std::string command = "timeout 60 xclip -o -selection clipboard | wc -c > " + clip_ +
                                        "; touch " + clip_ + ".done";
            if (xclip_.joinable()) xclip_.join();
            xclip_ = std::thread([command] {
                if (std::system(command.c_str()) != 0) std::printf("xclip failed\n");
            });
        });
    }

    std::vector<int> only_;
    std::thread xclip_;
    double copyCpuStart_ = 0, copyGuiCpu_ = 0;
    std::string clip_;
    double rssBefore_ = 0;
    Clock::duration limit_ = std::chrono::seconds(60);
    StallWatch watch_;
    std::unique_ptr<testsupport::SilentNameServer> names_;
    std::unique_ptr<LoopbackServer> server_;
    wxTimer poller_, settle_;
    int step_ = 0;
    Clock::time_point start_;
    std::function<bool()> done_;
    const char* what_ = "";
    bool sendClicked_ = false;
};

wxIMPLEMENT_APP(StallApp);
