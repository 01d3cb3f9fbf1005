// Run as the ordinary user nobody (no capabilities, in a network namespace
// whose net.ipv4.ping_group_range allows no group): the pages that need a
// privilege say so once, in their own words, and otherwise work as for a privileged user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <wx/listctrl.h>

#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "app/Notice.h"
#include "capture/SnifferPage.h"
#include "icmp/PingerPage.h"
#include "icmp/TraceRoutePage.h"
#include "sys/PacketCapture.h"
#include "sys/Worker.h"
#include "tests/support/GuiTest.h"

using guitest::Click;
using guitest::Pump;
using guitest::WaitUntil;

namespace {

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

std::vector<std::pair<wxWindow*, std::string>>& Shown() {
    static std::vector<std::pair<wxWindow*, std::string>> shown;
    return shown;
}

void Record(wxWindow* page, const wxString& text) { Shown().emplace_back(page, Text(text)); }

class Refusals : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getuid(), 0u) << "this test must run as an ordinary user";
        guitest::SetNoticeRecorder(&Record);
        Shown().clear();
    }
    void TearDown() override { guitest::SetNoticeRecorder(nullptr); }
};

TEST_F(Refusals, SnifferSaysCaptureWasRefusedAtEveryStartAndStaysUsable) {
    guitest::Frame()->PageBook()->SetSelection(kSnifferPage);
    // The device list is still there for an ordinary user.
    ASSERT_GE(guitest::Page<SnifferPage>()->DeviceChoice()->GetCount(), 1u);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Click(guitest::Page<SnifferPage>()->StartButton());
        // As before: back to Start within a tick or two.
        ASSERT_TRUE(WaitUntil([] { return guitest::Page<SnifferPage>()->StartImage() == 205 && !guitest::Page<SnifferPage>()->Running(); }, 2000));
        Pump(100);
    }
    // Every press is told; the remedy is spelt out the first time only.
    ASSERT_EQ(Shown().size(), 2u);
    for (const auto& [page, text] : Shown()) {
        EXPECT_EQ(page, guitest::Page<SnifferPage>());
        EXPECT_EQ(text.rfind("Linux refused to capture on lo: this user may not capture network traffic", 0), 0u)
            << text;
    }
    const std::string& text = Shown()[0].second;
    EXPECT_NE(text.find("sudo adduser $USER tarvelo"), std::string::npos) << text;
    EXPECT_NE(text.find("sudo setcap cap_net_raw,cap_net_admin+ep /"), std::string::npos) << text;
    EXPECT_EQ(Shown()[1].second.find("sudo"), std::string::npos) << Shown()[1].second;
    const auto& titled = guitest::NoticesShown();
    ASSERT_GE(titled.size(), 2u);
    for (std::size_t i = titled.size() - 2; i < titled.size(); ++i)
        EXPECT_EQ(titled[i].title, "Sniffer: Privilege Needed");
    EXPECT_EQ(guitest::Page<SnifferPage>()->FrameList()->GetItemCount(), 0);
}

// The notice both ICMP pages give when Linux allows neither socket: why,
// what it means for the page, and the remedy.
void ExpectIcmpRefusal(const std::string& text, const std::string& consequence) {
    EXPECT_EQ(text.rfind("Linux refused this user an ICMP socket: neither a raw socket", 0), 0u) << text;
    EXPECT_NE(text.find("net.ipv4.ping_group_range"), std::string::npos) << text;
    EXPECT_NE(text.find(consequence), std::string::npos) << text;
    EXPECT_NE(text.find("sudo adduser $USER tarvelo"), std::string::npos) << text;
    EXPECT_NE(text.find("tarvelo-privd"), std::string::npos) << text;
    EXPECT_NE(text.find("sudo setcap cap_net_raw,cap_net_admin+ep /"), std::string::npos) << text;
}

TEST_F(Refusals, PingerSaysNoIcmpSocketWasAllowedOnce) {
    guitest::Frame()->PageBook()->SetSelection(kPingerPage);
    for (int attempt = 0; attempt < 2; ++attempt) {
        guitest::Page<PingerPage>()->TargetField()->ChangeValue("127.0.0.1");
        Click(guitest::Page<PingerPage>()->PingButton());
        ASSERT_TRUE(WaitUntil([] { return LiveWorkers() == 0; }, 5000));
        Pump(100);
        // Every run, not only the one that gave the notice, blames the
        // socket, not the name.
        EXPECT_EQ(Text(guitest::Page<PingerPage>()->ResultsLabel()->GetLabel()), "Final Results: Cannot open an ICMP socket!")
            << "attempt " << attempt;
    }
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].first, guitest::Page<PingerPage>());
    EXPECT_EQ(guitest::NoticesShown().back().title, "Pinger: Privilege Needed");
    ExpectIcmpRefusal(Shown()[0].second, "so nothing can be pinged.");
    EXPECT_EQ(guitest::Page<PingerPage>()->ResultsList()->GetItemCount(), 0);
}

TEST_F(Refusals, TraceRouteSaysNoIcmpSocketWasAllowedOnce) {
    guitest::Frame()->PageBook()->SetSelection(kTraceRoutePage);
    for (int attempt = 0; attempt < 2; ++attempt) {
        guitest::Page<TraceRoutePage>()->TargetField()->ChangeValue("127.0.0.1");
        Click(guitest::Page<TraceRoutePage>()->TraceButton());
        ASSERT_TRUE(WaitUntil([] {
            return LiveWorkers() == 0 && Text(guitest::Page<TraceRoutePage>()->TraceButton()->GetLabel()) == "Trace" &&
                   guitest::Page<TraceRoutePage>()->TraceButton()->IsEnabled();
        }, 5000));
        Pump(100);
    }
    ASSERT_EQ(Shown().size(), 1u) << "told once, not on every press";
    EXPECT_EQ(Shown()[0].first, guitest::Page<TraceRoutePage>());
    ExpectIcmpRefusal(Shown()[0].second, "so no route can be traced.");
    EXPECT_EQ(guitest::Page<TraceRoutePage>()->HopList()->GetItemCount(), 0);
}

}  // namespace
