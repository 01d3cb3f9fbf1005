// The Sniffer page and capture files, in a network namespace of its own:
// a live capture against tshark's capture of the same traffic, frames saved
// by the page read by tshark, damaged and foreign files, copy from the
// frame list, and the device a capture starts on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/listctrl.h>
#include <wx/menu.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/ListCopy.h"
#include "app/MainFrame.h"
#include "app/Notice.h"
#include "app/Text.h"
#include "capture/SnifferPage.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Shell.h"

using guitest::Click;
using guitest::Pump;
using guitest::WaitUntil;
using testsupport::RunShell;
using testsupport::ShellOutput;

namespace {

SnifferPage* Page() { return guitest::Page<SnifferPage>(); }
wxListCtrl* List() { return Page()->FrameList(); }
long Rows() { return List()->GetItemCount(); }

std::vector<std::string>& Shown() {
    static std::vector<std::string> shown;
    return shown;
}
void Record(wxWindow*, const wxString& text) { Shown().push_back(FromWx(text)); }

bool Idle() {
    return FromWx(Page()->StartButton()->GetToolTipText()) == "Start capture a network" && !Page()->Running();
}

void SendUdp(int count, uint16_t port) {
    int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    for (int i = 0; i < count; ++i) {
        sendto(u, "payload", 7, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        usleep(2000);
    }
    close(u);
}

// Every column of every row, one line per row.
std::vector<std::string> AllRows() {
    std::vector<std::string> rows;
    for (long r = 0; r < Rows(); ++r) {
        std::string line;
        for (int c = 0; c < 8; ++c) line += FromWx(List()->GetItemText(r, c)) + "|";
        rows.push_back(line);
    }
    return rows;
}

class SnifferFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Bound receivers: the datagrams draw no port-unreachable answers.
        for (uint16_t port : {47041, 47049}) {
            int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(port);
            ASSERT_EQ(bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        }
    }
    void SetUp() override {
        ASSERT_NE(Page(), nullptr);
        guitest::Frame()->PageBook()->SetSelection(kSnifferPage);
        ASSERT_TRUE(WaitUntil(Idle, 3000));
        Click(Page()->ClearButton());
        guitest::SetNoticeRecorder(&Record);
        Shown().clear();
        dir_ = "/tmp/tarvelo-sniffer-files-" + std::to_string(getpid());
        RunShell("rm -rf " + dir_ + " && mkdir -p " + dir_);
    }
    void TearDown() override {
        if (!Idle()) Click(Page()->StartButton());
        SendUdp(1, 47049);
        WaitUntil(Idle, 3000);
        guitest::SetNoticeRecorder(nullptr);
        RunShell("rm -rf " + dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Opens a file in the page and waits for the load to end.
    void Open(const std::string& path) {
        ASSERT_TRUE(Page()->OpenPcapFile(ToWx(path)));
        ASSERT_TRUE(WaitUntil(Idle, 10000));
        Pump(50);
        // Beside the device choice: how many frames, from which file.
        const std::string name = path.substr(path.rfind('/') + 1);
        const long rows = Page()->FrameList()->GetItemCount();
        EXPECT_EQ(std::to_string(rows) + (rows == 1 ? " frame" : " frames") + " from " + name,
                  Page()->CountLabel()->GetLabel().ToStdString());
    }

    std::string dir_;
};

TEST_F(SnifferFiles, ALiveCaptureAndTsharksFileOfItShowTheSameRowsAndSavedFramesMatchInTshark) {
    // tshark captures the same traffic, all but the datagram that ends the
    // page's capture.
    const std::string theirs = Path("tshark.pcap");
    RunShell("tshark -i lo -F pcap -w " + theirs + " -f 'not udp port 47049' >" + Path("tshark.log") +
             " 2>&1 & echo $! > " + Path("tshark.pid"));
    // (tshark takes a while to start on a busy machine.)
    ASSERT_TRUE(WaitUntil([&] { return ShellOutput("cat " + Path("tshark.log")).find("Capturing on") != std::string::npos; },
                          30000))
        << ShellOutput("cat " + Path("tshark.log"));
    Pump(300);

    Click(Page()->StartButton());
    ASSERT_TRUE(WaitUntil([] { return Page()->Capturing(); }, 2000));
    Pump(100);
    ASSERT_EQ(RunShell("ping -n -q -c 2 -i 0.05 -W 1 127.0.0.1 >/dev/null"), 0);
    SendUdp(3, 47041);
    ASSERT_TRUE(WaitUntil([] { return Rows() >= 7; }, 5000)) << Rows();
    Pump(200);
    Click(Page()->StartButton());
    SendUdp(1, 47049);
    ASSERT_TRUE(WaitUntil(Idle, 3000));
    Pump(300);
    std::string pid = ShellOutput("cat " + Path("tshark.pid"));
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    ASSERT_EQ(RunShell("kill -INT " + pid), 0);
    // Ended once it is gone or a zombie (its parent shell is gone already).
    ASSERT_TRUE(WaitUntil([&] { return RunShell("ps -o stat= -p " + pid + " | grep -qv Z") != 0; }, 10000));

    const std::vector<std::string> live = AllRows();
    ASSERT_EQ(live.size(), 7u);

    // The page's frames as tshark reads them: count, times and lengths.
    const std::string ours = Path("ours.pcap");
    // Captured frames are kept in the program's own file, which is told
    // beside the count.
    const std::string spool = Page()->Stores().frames.SpoolPath();
    ASSERT_FALSE(spool.empty());
    EXPECT_EQ(RunShell("test -f " + spool), 0);
    EXPECT_TRUE(Page()->DiskLabel()->IsShown());
    EXPECT_NE(FromWx(Page()->DiskLabel()->GetLabel()).find(" MiB on disk"), std::string::npos);
    ASSERT_TRUE(Page()->SaveFramesAsPcap(ToWx(ours)));
    ASSERT_TRUE(WaitUntil([] { return !Page()->Saving(); }, 10000));
    std::string want;
    for (std::size_t i = 0; i < live.size(); ++i) {
        StoredFrame f;
        ASSERT_TRUE(Page()->Stores().frames.Frame(i, &f));
        char line[64];
        std::snprintf(line, sizeof line, "%lld.%06d000\t%u\n", static_cast<long long>(f.seconds), f.micros,
                      f.length);
        want += line;
    }
    EXPECT_EQ(ShellOutput("tshark -r " + ours + " -T fields -e frame.time_epoch -e frame.cap_len 2>/dev/null"), want);
    // Bytes: tshark finds the same frames in both files.
    EXPECT_EQ(ShellOutput("tshark -r " + ours + " -x 2>/dev/null"), ShellOutput("tshark -r " + theirs + " -x 2>/dev/null"));

    // tshark's file opened in the page gives the rows of the live capture;
    // the Clear before removes the program's file.
    Click(Page()->ClearButton());
    EXPECT_NE(RunShell("test -e " + spool), 0) << spool << " left after Clear";
    EXPECT_FALSE(Page()->DiskLabel()->IsShown());
    Open(theirs);
    EXPECT_EQ(AllRows(), live);
    EXPECT_TRUE(Shown().empty());

    // Several rows selected: only those are saved.
    List()->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    List()->SetItemState(5, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(Page()->SaveFramesAsPcap(ToWx(Path("two.pcap"))));
    ASSERT_TRUE(WaitUntil([] { return !Page()->Saving(); }, 10000));
    EXPECT_EQ(ShellOutput("tshark -r " + Path("two.pcap") + " -T fields -e frame.number 2>/dev/null"), "1\n2\n");
    EXPECT_EQ(ShellOutput("tshark -r " + Path("two.pcap") + " -x 2>/dev/null"),
              ShellOutput("tshark -r " + theirs + " -Y 'frame.number == 3 || frame.number == 6' -x 2>/dev/null"));
}

TEST_F(SnifferFiles, ForeignDamagedAndUnreadableFilesAreReportedAndWholeFramesKept) {
    // Five frames of loopback traffic written by libpcap, then spoiled.
    const std::string good = Path("good.pcap");
    {
        pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65536);
        pcap_dumper_t* d = pcap_dump_open(dead, good.c_str());
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < 5; ++i) {
            unsigned char frame[60] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x06};
            pcap_pkthdr h{};
            h.ts.tv_sec = 1700000000 + i;
            h.caplen = h.len = sizeof frame;
            pcap_dump(reinterpret_cast<u_char*>(d), &h, frame);
        }
        pcap_dump_close(d);
        pcap_close(dead);
    }
    ASSERT_EQ(RunShell("head -c -5 " + good + " > " + Path("cut.pcap")), 0);
    ASSERT_EQ(RunShell("editcap -T rawip " + good + " " + Path("raw.pcap")), 0);
    ASSERT_EQ(RunShell("echo 'not a capture' > " + Path("text.pcap")), 0);
    // One pcapng file of an Ethernet and a raw IP interface: the Ethernet
    // frames are listed, the others counted.
    ASSERT_EQ(RunShell("mergecap -a -F pcapng -w " + Path("two.pcapng") + " " + good + " " + Path("raw.pcap")), 0);
    struct Case {
        std::string file;
        long rows;
        std::string message;
    } cases[] = {
        {Path("cut.pcap"), 4, "4 frames of " + Path("cut.pcap") + " were read; the rest of the file is damaged ("},
        {Path("raw.pcap"), 0,
         "Cannot open " + Path("raw.pcap") +
             ": its frames are of the link type \"Raw IP\", and the Sniffer decodes Ethernet frames only."},
        {Path("text.pcap"), 0,
         "Cannot open " + Path("text.pcap") + " as a pcap or pcapng capture file: unknown file format."},
        {Path("two.pcapng"), 5,
         "5 frames of " + Path("two.pcapng") +
             " were read. 5 frames of interfaces that are not Ethernet were skipped."},
        {Path("missing.pcap"), 0,
         "Cannot open " + Path("missing.pcap") + " as a pcap or pcapng capture file: No such file or directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Click(Page()->ClearButton());
        Shown().clear();
        Open(c.file);
        EXPECT_EQ(Rows(), c.rows);
        ASSERT_EQ(Shown().size(), 1u);
        EXPECT_EQ(Shown()[0].rfind(c.message, 0), 0u) << Shown()[0];
    }
    // The rows a damaged file gave are whole frames, decoded as captured.
    Click(Page()->ClearButton());
    Open(Path("cut.pcap"));
    ASSERT_EQ(Rows(), 4);
    EXPECT_EQ(FromWx(List()->GetItemText(3, 3)), "ARP");
    EXPECT_EQ(FromWx(List()->GetItemText(3, 2)), "60");

    // During a capture a file is not opened.
    Shown().clear();
    Click(Page()->StartButton());
    ASSERT_TRUE(WaitUntil([] { return Page()->Capturing(); }, 2000));
    EXPECT_FALSE(Page()->OpenPcapFile(ToWx(good)));
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], "Stop the capture before opening a capture file.");
}

TEST_F(SnifferFiles, TheFrameListCopiesEveryRowAndCarriesTheFileItems) {
    // A hundred frames from a file fill the virtual list.
    const std::string file = Path("many.pcap");
    {
        pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65536);
        pcap_dumper_t* d = pcap_dump_open(dead, file.c_str());
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < 100; ++i) {
            unsigned char frame[42] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x06, 0, 1, 8, 0, 6, 4, 0, 1};
            frame[31] = static_cast<unsigned char>(i);  // sender 0.0.0.i
            pcap_pkthdr h{};
            h.ts.tv_sec = 1700000000;
            h.caplen = h.len = sizeof frame;
            pcap_dump(reinterpret_cast<u_char*>(d), &h, frame);
        }
        pcap_dump_close(d);
        pcap_close(dead);
    }
    Open(file);
    ASSERT_EQ(Rows(), 100);

    std::unique_ptr<wxMenu> menu(CreateListMenu(List()));
    std::vector<std::string> labels;
    for (wxMenuItem* item : menu->GetMenuItems())
        labels.push_back(item->IsSeparator() ? "-" : FromWx(item->GetItemLabelText()));
    EXPECT_EQ(labels, (std::vector<std::string>{"Copy", "Select all", "-", "Save frames as pcap...", "Open pcap..."}));

    guitest::PressControlKey(List(), 'A');
    EXPECT_EQ(List()->GetSelectedItemCount(), 100);
    guitest::PressControlKey(List(), 'C');
    const std::string copied = guitest::ClipboardSeenByXclip();
    std::string want = "No.\tTime\tLength\tFrame Type\tProtocol\tSource\tDestination\tInformation\n";
    for (long r = 0; r < 100; ++r) {
        for (int c = 0; c < 8; ++c) want += (c ? "\t" : "") + FromWx(List()->GetItemText(r, c));
        want += "\n";
    }
    EXPECT_EQ(copied, want);
    EXPECT_NE(copied.find("\n99\t"), std::string::npos);
}

// An opened file is read where it lies: cut short while its rows are
// shown, the rows it lost show nothing, selecting one says why on the page
// (once), and the rows it still holds keep their hex dump.
TEST_F(SnifferFiles, AFileCutShortWhileShownIsToldNeverCrashes) {
    const std::string file = Path("shown.pcap");
    {
        pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65536);
        pcap_dumper_t* d = pcap_dump_open(dead, file.c_str());
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < 400; ++i) {
            unsigned char frame[60] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x06};
            frame[59] = static_cast<unsigned char>(i);
            pcap_pkthdr h{};
            h.ts.tv_sec = 1700000000 + i;
            h.caplen = h.len = sizeof frame;
            pcap_dump(reinterpret_cast<u_char*>(d), &h, frame);
        }
        pcap_dump_close(d);
        pcap_close(dead);
    }
    Open(file);
    ASSERT_EQ(Rows(), 400);
    ASSERT_EQ(RunShell("truncate -s " + std::to_string(24 + 200 * 76) + " " + file), 0);
    List()->EnsureVisible(399);
    Pump(100);
    for (long row : {300L, 350L}) {
        List()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        Pump(50);
        EXPECT_TRUE(Page()->DetailView()->GetValue().empty());
        EXPECT_EQ(List()->GetItemText(row, 3), "");
    }
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], "The capture file " + file +
                              " was cut short or changed since it was opened: its frames can no longer be read.");
    List()->SetItemState(199, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(WaitUntil([] { return !Page()->DetailView()->GetValue().empty(); }, 2000));
    EXPECT_EQ(List()->GetItemText(199, 3), "ARP");
}

// A cache folder on a file system that fills (a tmpfs of 1 MiB, a reserve
// of 256 KiB): the capture stops by itself, says why, and every row listed
// still shows its frame.
TEST_F(SnifferFiles, ALowDiskStopsTheCaptureWithItsWordsAndKeepsEveryRow) {
    const std::string cache = Path("cache");
    ASSERT_EQ(RunShell("mkdir -p " + cache + " && mount -t tmpfs -o size=1m tarvelo-page-test " + cache), 0);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("TARVELO_CAPTURE_RESERVE", "262144", 1);
    SnifferPageOptions options;
    options.devices = std::vector<CaptureDevice>{{"lo", ""}};
    auto* page = new SnifferPage(guitest::Frame(), options);
    page->Hide();
    unsetenv("XDG_CACHE_HOME");
    Click(page->StartButton());
    ASSERT_TRUE(WaitUntil([page] { return page->Capturing(); }, 2000));
    int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(47041);
    const std::vector<char> payload(1000, 'd');
    for (int i = 0; i < 3000 && page->Running(); ++i) {
        sendto(u, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (i % 50 == 49) Pump(5);
    }
    close(u);
    EXPECT_TRUE(WaitUntil([page] { return !page->Running(); }, 5000));
    Pump(300);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].rfind("The capture stopped: the file system of " + cache + "/tarvelo has ", 0), 0u)
        << Shown()[0];
    EXPECT_NE(Shown()[0].find(" free, and the capture leaves 256 KiB to the rest of the system. The frames captured "
                              "so far are kept."),
              std::string::npos)
        << Shown()[0];
    EXPECT_EQ(FromWx(page->StartButton()->GetToolTipText()), "Start capture a network");
    const long rows = page->FrameList()->GetItemCount();
    EXPECT_GT(rows, 100);
    EXPECT_EQ(static_cast<std::size_t>(rows), page->Stores().frames.Count());
    for (long i = 0; i < rows; ++i) {
        FrameRecord r;
        ASSERT_TRUE(page->Stores().frames.Record(static_cast<std::size_t>(i), r)) << "row " << i;
    }
    unsetenv("TARVELO_CAPTURE_RESERVE");
    page->Destroy();
    Pump(50);
    EXPECT_EQ(ShellOutput("ls -A " + cache + "/tarvelo"), "");
    RunShell("umount -l " + cache);
}

// The program's file goes with the page (as at the program's end).
TEST_F(SnifferFiles, TheProgramsFileGoesWithThePage) {
    auto* page = new SnifferPage(guitest::Frame());
    page->Hide();
    const unsigned char frame[60] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x06};
    ASSERT_TRUE(page->Stores().frames.Append(CapturedFrame{frame, 60, 60, 1700000000, 0}));
    const std::string spool = page->Stores().frames.SpoolPath();
    ASSERT_EQ(RunShell("test -f " + spool), 0) << spool;
    page->Destroy();
    Pump(50);
    EXPECT_NE(RunShell("test -e " + spool), 0) << spool << " left behind";
}

// The device chosen at start carries the default route; without one, the
// first interface that is up; with none up, the last one listed.
TEST_F(SnifferFiles, ACaptureStartsOnTheInterfaceOfTheDefaultRoute) {
    const std::string setup =
        "ip link add tvd-down type veth peer name tvd-down-p && ip link add tvd-up type veth peer name tvd-up-p && "
        "ip link add tvd-route type veth peer name tvd-route-p && "
        "ip link set tvd-up up && ip link set tvd-route up && ip addr add 10.77.0.1/24 dev tvd-route && "
        "ip route add default via 10.77.0.2 dev tvd-route";
    ASSERT_EQ(RunShell(setup), 0);
    // A page built now finds the devices as they are now, and chooses.
    auto chosen = [] {
        auto* page = new SnifferPage(guitest::Frame());
        page->Hide();
        const int n = page->DeviceChoice()->GetSelection();
        const std::vector<CaptureDevice> devices = ListCaptureDevices();
        page->Destroy();
        return n >= 0 && static_cast<std::size_t>(n) < devices.size() ? devices[static_cast<std::size_t>(n)].name
                                                                    : std::string("(none)");
    };
    EXPECT_EQ(chosen(), "tvd-route");

    ASSERT_EQ(RunShell("ip route del default"), 0);
    std::string firstUp;
    for (const CaptureDevice& d : ListCaptureDevices())
        if (firstUp.empty() && (d.name == "tvd-up" || d.name == "tvd-route")) firstUp = d.name;
    EXPECT_EQ(chosen(), firstUp);

    ASSERT_EQ(RunShell("ip link set tvd-up down && ip link set tvd-route down"), 0);
    EXPECT_EQ(chosen(), ListCaptureDevices().back().name);
    RunShell("ip link del tvd-down; ip link del tvd-up; ip link del tvd-route");
}

}  // namespace
