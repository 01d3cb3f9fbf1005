// The real window as a member of the helper's group, without a capability
// of its own, in a network namespace whose ICMP datagram sockets allow no
// group (run by with-display.sh --netns and as-group-member.sh): the
// Pinger, the Trace Route page and the Sniffer work through the helper
// tarvelo-privd, and no page shows a refusal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/listctrl.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "capture/SnifferPage.h"
#include "icmp/PingerPage.h"
#include "icmp/TraceRoutePage.h"
#include "sys/Worker.h"
#include "tests/support/GuiTest.h"

using guitest::Click;
using guitest::Pump;
using guitest::WaitUntil;

namespace {

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

std::vector<std::string>& Shown() {
    static std::vector<std::string> shown;
    return shown;
}

void Record(wxWindow*, const wxString& text) { Shown().push_back(Text(text)); }

class ThroughHelper : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getuid(), 0u) << "this test must run as an ordinary user";
        guitest::SetNoticeRecorder(&Record);
        Shown().clear();
    }
    void TearDown() override {
        guitest::SetNoticeRecorder(nullptr);
        EXPECT_TRUE(Shown().empty()) << Shown().front();
    }
};

TEST_F(ThroughHelper, TheWindowHoldsNoCapability) {
    std::ifstream status("/proc/self/status");
    std::string line;
    int seen = 0;
    while (std::getline(status, line))
        if (line.rfind("CapPrm:", 0) == 0 || line.rfind("CapEff:", 0) == 0 || line.rfind("CapAmb:", 0) == 0) {
            EXPECT_EQ(line.substr(line.size() - 16), "0000000000000000") << line;
            ++seen;
        }
    EXPECT_EQ(seen, 3);
}

TEST_F(ThroughHelper, PingerRepliesWithTheTtlOfARawSocket) {
    guitest::Frame()->PageBook()->SetSelection(kPingerPage);
    PingerPage* page = guitest::Page<PingerPage>();
    page->TargetField()->ChangeValue("127.0.0.1");
    page->LoopsField()->ChangeValue("2");
    Click(page->PingButton());
    ASSERT_TRUE(WaitUntil([page] { return page->ResultsList()->GetItemCount() >= 2 && LiveWorkers() == 0; }, 8000));
    EXPECT_EQ(Text(page->ResultsList()->GetItemText(0, 0)), "127.0.0.1");
    EXPECT_EQ(Text(page->ResultsList()->GetItemText(0, 3)), "64");
}

TEST_F(ThroughHelper, TraceRouteReachesLoopback) {
    guitest::Frame()->PageBook()->SetSelection(kTraceRoutePage);
    TraceRoutePage* page = guitest::Page<TraceRoutePage>();
    page->TargetField()->ChangeValue("127.0.0.1");
    Click(page->TraceButton());
    ASSERT_TRUE(WaitUntil([page] { return page->HopList()->GetItemCount() >= 1 && LiveWorkers() == 0; }, 10000));
    EXPECT_NE(Text(page->HopList()->GetItemText(0, 0)).find("127.0.0.1"), std::string::npos)
        << Text(page->HopList()->GetItemText(0, 0));
}

TEST_F(ThroughHelper, SnifferListsFramesOnLoopback) {
    guitest::Frame()->PageBook()->SetSelection(kSnifferPage);
    SnifferPage* page = guitest::Page<SnifferPage>();
    Click(page->StartButton());
    ASSERT_TRUE(WaitUntil([page] { return page->Capturing(); }, 3000));
    Pump(100);
    const int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(47021);
    for (int i = 0; i < 10; ++i) sendto(u, "x", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(u);
    EXPECT_TRUE(WaitUntil([page] { return page->FrameList()->GetItemCount() >= 10; }, 5000))
        << page->FrameList()->GetItemCount();
    Click(page->StartButton());
    EXPECT_TRUE(WaitUntil([page] { return !page->Capturing() && LiveWorkers() == 0; }, 3000));
}

}  // namespace
