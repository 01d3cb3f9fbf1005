// The Adapters page in a network namespace of its own, against what `ip`
// says of the interfaces the test makes there.
#include <gtest/gtest.h>
#include <wx/listbook.h>

#include <string>
#include <vector>

#include "app/Browser.h"
#include "app/MainFrame.h"
#include "lookup/AdapterReport.h"
#include "lookup/AdaptersPage.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Shell.h"

using testsupport::RunShell;
using testsupport::ShellOutput;

namespace {
// The page under test: the main window's, or one a test builds with a
// reader of its own.
AdaptersPage* ownPage = nullptr;
AdaptersPage* Page() { return ownPage ? ownPage : guitest::Page<AdaptersPage>(); }

std::vector<std::string> Choices() {
    std::vector<std::string> names;
    for (unsigned i = 0; i < Page()->DeviceChoice()->GetCount(); ++i)
        names.push_back(std::string(Page()->DeviceChoice()->GetString(i).utf8_str()));
    return names;
}

std::vector<std::string> IpLinks() {
    std::vector<std::string> names;
    std::string out = ShellOutput("ip -j link show | jq -r '.[].ifname'");
    std::size_t at = 0, nl;
    while ((nl = out.find('\n', at)) != std::string::npos) {
        names.push_back(out.substr(at, nl - at));
        at = nl + 1;
    }
    return names;
}

void Refresh() {
    guitest::Click(Page()->RefreshButton());
    guitest::Pump(20);
}

// As the user chooses: the selection, then the choice's event.
void Choose(int at) {
    wxChoice* choice = Page()->DeviceChoice();
    choice->SetSelection(at);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(at);
    choice->GetEventHandler()->ProcessEvent(event);
    guitest::Pump(20);
}

std::string Shown() { return std::string(Page()->ReportView()->ToText().utf8_str()); }

std::vector<std::string> opened;
void RecordOpen(const wxString& address) { opened.push_back(std::string(address.utf8_str())); }
}  // namespace

TEST(AdaptersPage, ListsEveryInterfaceAndRefreshKeepsTheChosenOne) {
    guitest::Frame()->PageBook()->SetSelection(kAdaptersPage);
    guitest::Pump(30);
    ASSERT_NE(nullptr, guitest::Page<AdaptersPage>());
    EXPECT_EQ(guitest::Page<AdaptersPage>(), guitest::Frame()->PageBook()->GetCurrentPage());
    EXPECT_EQ(IpLinks(), Choices());
    EXPECT_EQ(0, guitest::Page<AdaptersPage>()->DeviceChoice()->GetSelection());

    ASSERT_EQ(0, RunShell("ip link add tgfirst type veth peer name tgfirstp && "
                          "ip link add 'tg<&1' type veth peer name tgpeer && "
                          "ip addr add 10.66.0.2/24 dev 'tg<&1' && ip addr add 10.66.0.9/24 dev 'tg<&1' && "
                          "ip link set 'tg<&1' up && ip link set tgpeer up && "
                          "ip route add default via 10.66.0.1 dev 'tg<&1'"));
    // Nothing changes until Refresh reads the interfaces again.
    EXPECT_EQ(1u, Choices().size());
    Refresh();
    EXPECT_EQ(IpLinks(), Choices());

    const int odd = guitest::Page<AdaptersPage>()->DeviceChoice()->FindString("tg<&1");
    ASSERT_NE(wxNOT_FOUND, odd);
    // Choosing shows the chosen adapter's report at once, as Refresh does.
    Choose(odd);
    EXPECT_NE(std::string::npos, Shown().find("10.66.0.2")) << Shown();
    Refresh();
    const std::string shown = Shown();
    EXPECT_NE(std::string::npos, shown.find("tg<&1")) << shown;
    EXPECT_NE(std::string::npos, shown.find("10.66.0.2\n10.66.0.9")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Gateway Address:\n10.66.0.1")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Wins Server Address:\nN/A")) << shown;
    EXPECT_NE(std::string::npos, guitest::Page<AdaptersPage>()->ReportHtml().find("<BR>tg&lt;&amp;1<BR>"));

    // An interface before the chosen one goes away: the choice follows the
    // name, not the position.
    ASSERT_EQ(0, RunShell("ip link del tgfirst"));
    Refresh();
    EXPECT_EQ(IpLinks(), Choices());
    EXPECT_EQ("tg<&1", guitest::Page<AdaptersPage>()->DeviceChoice()->GetStringSelection());
    EXPECT_NE(std::string::npos, Shown().find("10.66.0.2"));

    // The chosen one goes away: back to the first.
    ASSERT_EQ(0, RunShell("ip link del 'tg<&1'"));
    Refresh();
    EXPECT_EQ(IpLinks(), Choices());
    EXPECT_EQ(0, guitest::Page<AdaptersPage>()->DeviceChoice()->GetSelection());
    EXPECT_EQ(std::string::npos, Shown().find("10.66.0.2"));
}

TEST(AdaptersPage, AFailedReadShowsTheZeroedRecord) {
    bool fail = true;
    AdaptersPageOptions options;
    options.readAdapters = [&fail](std::vector<netadapters::AdapterFacts>& out) {
        return !fail && netadapters::ReadAdapters(out);
    };
    ownPage = new AdaptersPage(guitest::Frame(), options);
    ownPage->Hide();
    EXPECT_EQ(0u, Page()->DeviceChoice()->GetCount());
    EXPECT_EQ("Failed to get information", Page()->DeviceChoice()->GetLabel());
    EXPECT_EQ("<HTML><BODY><BR><B>Adapter Name:</B><BR><BR><B>Adapter ID:</B><BR><BR>"
              "<B>Adapter Type:</B><BR>Unknown<BR><B>MAC Address:</B><BR>00:00:00:00:00:00<BR>"
              "<B>Net Address(es):</B><BR><BR><B>IP Mask Address:</B><BR>"
              "<BR><B>Gateway Address:</B><BR>N/A<BR><B>Wins Server Address:</B><BR>N/A"
              "<BR><B>DHCP Server:</B><BR>N/A</BODY></HTML>",
              Page()->ReportHtml());
    EXPECT_NE(std::string::npos, Shown().find("00:00:00:00:00:00"));

    // The next Refresh that can read lists the interfaces again.
    fail = false;
    Refresh();
    EXPECT_EQ(IpLinks(), Choices());
    EXPECT_NE(std::string::npos, Shown().find("Software Loopback"));
    ownPage->Destroy();
    ownPage = nullptr;
}

TEST(AdaptersPage, GetIpOpensTheAddressPageEachTime) {
    guitest::SetWebOpenRecorder(&RecordOpen);
    opened.clear();
    const std::string before = guitest::Page<AdaptersPage>()->ReportHtml();
    guitest::Click(guitest::Page<AdaptersPage>()->GetIpButton());
    guitest::Click(guitest::Page<AdaptersPage>()->GetIpButton());
    guitest::SetWebOpenRecorder(nullptr);
    ASSERT_EQ(2u, opened.size());
    for (const std::string& address : opened) {
        EXPECT_EQ(0u, address.rfind("http://", 0)) << address;
        EXPECT_EQ('/', address.back()) << address;
        EXPECT_EQ(address.size() - 1, address.find('/', 7)) << address;  // the path is "/"
    }
    EXPECT_EQ(before, guitest::Page<AdaptersPage>()->ReportHtml());
    EXPECT_EQ("Select a device", guitest::Page<AdaptersPage>()->DeviceChoice()->GetToolTipText());
    EXPECT_EQ("Click here to get your external IP", guitest::Page<AdaptersPage>()->GetIpButton()->GetToolTipText());
}
