// The Process List and Active Ports pages in the real main window, driven
// through their controls. The binary runs in a network namespace and a pid
// namespace of its own, so the endpoints and processes listed are this
// test's, and it chooses which pid a new process gets.
#include <gtest/gtest.h>

#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/ListLook.h"
#include "app/MainFrame.h"
#include "app/Notice.h"
#include "lookup/NsLookupPage.h"
#include "procnet/ActivePortsPage.h"
#include "app/HostnameRequests.h"
#include "procnet/ProcessListPage.h"
#include "sys/Worker.h"
#include "tests/procnet/ProcnetTestSupport.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Shell.h"

using namespace procnettest;

namespace {

const wxColour kRed(255, 0, 0), kLightRed(255, 128, 128), kBlack(0, 0, 0);

std::string Cell(wxListCtrl* list, long row, int column) { return list->GetItemText(row, column).ToStdString(); }

// The first row whose cell matches, or -1.
long RowWith(wxListCtrl* list, int column, const std::string& text, int column2 = -1, const std::string& text2 = "") {
    for (long row = 0; row < list->GetItemCount(); ++row)
        if (Cell(list, row, column) == text && (column2 < 0 || Cell(list, row, column2) == text2)) return row;
    return -1;
}

int ImageOf(wxListCtrl* list, long row) {
    wxListItem item;
    item.SetId(row);
    item.SetMask(wxLIST_MASK_IMAGE);
    list->GetItem(item);
    return item.GetImage();
}

void SelectOnly(wxListCtrl* list, std::initializer_list<long> rows) {
    for (long row = 0; row < list->GetItemCount(); ++row) list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    for (long row : rows) list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

// The row of the end of a connection whose local end is a.
long ConnectionRow(wxListCtrl* list, const std::string& a, const std::string& b) { return RowWith(list, 2, a, 3, b); }

bool Selected(wxListCtrl* list, long row) { return list->GetItemState(row, wxLIST_STATE_SELECTED) != 0; }

std::string Comm() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string ReadComm(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string Pid(pid_t pid) { return std::to_string(pid); }
std::string End(const std::string& address, uint16_t port) { return address + ":" + std::to_string(port); }

// Takes a capability out of this thread's effective set while it lives
// (it stays permitted, so it can come back).
class WithoutCapability {
public:
    explicit WithoutCapability(int cap) : cap_(cap) { ok_ = Set(false); }
    ~WithoutCapability() { Set(true); }
    bool ok() const { return ok_; }

private:
    bool Set(bool on) const {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0) return false;
        const unsigned bit = 1u << cap_;
        if (on)
            data[0].effective |= bit;
        else
            data[0].effective &= ~bit;
        return syscall(SYS_capset, &header, data) == 0;
    }
    int cap_;
    bool ok_ = false;
};

std::vector<std::string>& Notices() {
    static std::vector<std::string> shown;
    return shown;
}
void RecordNotice(wxWindow*, const wxString& text) { Notices().push_back(std::string(text.utf8_str())); }

// The advice after a refused kill: cap_kill in the setcap line, the way
// for the installed package, and no group, which does not grant it.
void ExpectKillAdviceThatWorks(const std::string& notice, pid_t pid) {
    EXPECT_NE(notice.find("needs the capability cap_kill"), std::string::npos) << notice;
    EXPECT_NE(notice.find("sudo setcap cap_net_raw,cap_net_admin,cap_kill+eip /"), std::string::npos) << notice;
    EXPECT_NE(notice.find("sudo kill " + std::to_string(pid)), std::string::npos) << notice;
    EXPECT_EQ(notice.find("adduser"), std::string::npos) << notice;
}

// A child that holds five endpoints (TCP listeners on 127.0.0.1, ::1 and
// 0.0.0.0, UDP on 127.0.0.1 and ::1) and waits, as user nobody or as root;
// *ends gets their local ends as the page writes them.
pid_t ChildWithEndpoints(bool asNobody, std::vector<std::string>* ends) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
        uint16_t ports[5];
        Listen("127.0.0.1", &ports[0]);
        Listen("::1", &ports[1]);
        Listen("0.0.0.0", &ports[2]);
        BindUdp("127.0.0.1", &ports[3]);
        BindUdp("::1", &ports[4]);
        if (write(ready[1], ports, sizeof ports) != sizeof ports) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    uint16_t ports[5];
    const bool ok = read(ready[0], ports, sizeof ports) == static_cast<ssize_t>(sizeof ports);
    close(ready[0]);
    if (!ok) {
        Stop(child);
        return -1;
    }
    const char* addresses[] = {"127.0.0.1", "[::1]", "0.0.0.0", "127.0.0.1", "[::1]"};
    for (int i = 0; i < 5; ++i) ends->push_back(End(addresses[i], ports[i]));
    return child;
}

pid_t NobodyWithEndpoints(std::vector<std::string>* ends) { return ChildWithEndpoints(true, ends); }

// While it lives, the calling thread (and only it) runs as user nobody
// without effective capabilities, as the page would for an ordinary user;
// the saved ids stay root, so it can come back.
class NobodyOnThisThread {
public:
    NobodyOnThisThread() {
        ok_ = syscall(SYS_setresgid, 65534, 65534, 0) == 0 && syscall(SYS_setresuid, 65534, 65534, 0) == 0;
    }
    ~NobodyOnThisThread() {
        if (syscall(SYS_setresuid, 0, 0, 0) != 0 || syscall(SYS_setresgid, 0, 0, 0) != 0) std::abort();
    }
    bool ok() const { return ok_ && geteuid() == 65534; }

private:
    bool ok_ = false;
};

// The rows of the Active Ports page in the words of ss.
// Without owners, the pid is left out (-1).
std::multiset<ShownEndpoint> ShownRows(wxListCtrl* list, bool withOwners = true) {
    std::multiset<ShownEndpoint> rows;
    for (long row = 0; row < list->GetItemCount(); ++row) {
        const std::string pid = Cell(list, row, 1);
        rows.emplace(ImageOf(list, row) == 1 ? "udp" : "tcp", Cell(list, row, 4), Cell(list, row, 2),
                     Cell(list, row, 3), pid == "-" || !withOwners ? -1L : std::stol(pid));
    }
    return rows;
}

// One refresh as the timer makes it, taken after this call and applied.
template <class Page>
void Refreshed(Page* page) {
    ASSERT_TRUE(guitest::WaitUntil([page] { return !page->Refreshing(); }, 20000)) << "a refresh under way";
    page->RefreshList();
    ASSERT_TRUE(guitest::WaitUntil([page] { return !page->Refreshing(); }, 20000)) << "the refresh never came";
}

const char kCutFailed[] = "Cannot kill this connection\nYou may use 'Kill process' to kill application";

}  // namespace

// ---- Process List ----

TEST(ProcessListPage, Shape) {
    ProcessListPage* page = guitest::Page<ProcessListPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->KillButton()->GetId(), 10001);
    EXPECT_EQ(page->KillButton()->GetLabel(), "Kill Process");
    EXPECT_EQ(page->KillButton()->GetToolTipText(), "Click here to kill selected process");
    EXPECT_TRUE(page->PollTimer().IsRunning());
    EXPECT_EQ(page->PollTimer().GetInterval(), 2000);
    const char* headings[] = {"Process Name", "PID", "Size", "Path", "Memory", "User"};
    const int widths[] = {100, 70, 90, 300, 90, 80};
    ASSERT_EQ(page->List()->GetColumnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        wxListItem col;
        col.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
        page->List()->GetColumn(c, col);
        EXPECT_EQ(col.GetText(), headings[c]);
        // At least the designed width (wider for a heading that needs it; the
        // last column fills the list).
        EXPECT_GE(col.GetWidth(), widths[c]);
    }
}

TEST(ProcessListPage, TimerAppendsNewProcessesAndRemovesEndedOnes) {
    // Only a page that is shown refreshes on its timer.
    guitest::Frame()->PageBook()->SetSelection(kProcessListPage);
    // Shown, it refreshes at once: that snapshot must not catch the child
    // between its fork and its exec.
    ASSERT_TRUE(guitest::WaitUntil([] { return !guitest::Page<ProcessListPage>()->Refreshing(); }, 20000));
    wxListCtrl* list = guitest::Page<ProcessListPage>()->List();
    std::set<std::string> before;
    for (long r = 0; r < list->GetItemCount(); ++r) before.insert(Cell(list, r, 1));
    pid_t child = Spawn({"/bin/sleep", "30"});
    // Within one period of the timer (plus slack for a loaded machine).
    ASSERT_TRUE(guitest::WaitUntil([&] { return RowWith(list, 1, Pid(child)) >= 0; }, 6000));
    long row = RowWith(list, 1, Pid(child));
    // Appended: no row listed before the process started stands below it.
    for (long r = row + 1; r < list->GetItemCount(); ++r) EXPECT_EQ(before.count(Cell(list, r, 1)), 0u);
    EXPECT_EQ(Cell(list, row, 0), "sleep");
    EXPECT_EQ(ImageOf(list, row), 1);
    std::string path;
    uint32_t size = 0;
    ASSERT_TRUE(GetMainModuleInfo(child, &path, &size));
    EXPECT_EQ(Cell(list, row, 2), std::to_string(size));
    EXPECT_EQ(Cell(list, row, 3), path);

    std::set<std::string> pids;
    for (long r = 0; r < list->GetItemCount(); ++r) EXPECT_TRUE(pids.insert(Cell(list, r, 1)).second);

    // A process without an executable: size "-", path "-" (never its
    // name), image 0.
    long kthreadd = RowWith(list, 1, "2");
    if (kthreadd >= 0 && Cell(list, kthreadd, 0) == "kthreadd") {
        EXPECT_EQ(Cell(list, kthreadd, 2), "-");
        EXPECT_EQ(Cell(list, kthreadd, 3), "-");
        EXPECT_EQ(ImageOf(list, kthreadd), 0);
    }

    Stop(child);
    EXPECT_TRUE(guitest::WaitUntil([&] { return RowWith(list, 1, Pid(child)) < 0; }, 6000));
    guitest::Frame()->PageBook()->SetSelection(kInformationPage);
}

TEST(ProcessListPage, KillColoursSelectedRowsRedOthersBlackAndEndsThem) {
    ProcessListPage* page = guitest::Page<ProcessListPage>();
    wxListCtrl* list = page->List();
    pid_t children[3];
    for (pid_t& c : children) c = Spawn({"/bin/sleep", "30"});
    Refreshed(page);
    long rows[3];
    for (int i = 0; i < 3; ++i) ASSERT_GE(rows[i] = RowWith(list, 1, Pid(children[i])), 0);
    // A row left red by an earlier press turns black when not selected.
    long other = RowWith(list, 1, Pid(getpid()));
    ASSERT_GE(other, 0);
    page->SetRowColour(other, kRed);

    SelectOnly(list, {rows[0], rows[1], rows[2]});
    {
        guitest::ModalAnswers yes(wxID_YES);
        guitest::Click(page->KillButton());
        ASSERT_EQ(yes.Dialogs().size(), 1u) << "asked once for all three";
        EXPECT_EQ(yes.Dialogs()[0].message.rfind("End 3 processes?", 0), 0u) << yes.Dialogs()[0].message;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->GetItemTextColour(rows[i]), kRed);
        int signal = 0;
        EXPECT_TRUE(Reap(children[i], 5000, &signal));
        EXPECT_EQ(signal, SIGKILL);
    }
    EXPECT_EQ(list->GetItemTextColour(other), kBlack);
    EXPECT_EQ(kill(getpid(), 0), 0);  // the test itself was not selected

    // The next refresh takes the ended rows away.
    Refreshed(page);
    for (pid_t c : children) EXPECT_LT(RowWith(list, 1, Pid(c)), 0);
}

// Another user's process, without CAP_KILL: the kill is refused, the row
// stays red, and the page says why once.
TEST(ProcessListPage, RefusedKillIsExplainedOnce) {
    ProcessListPage* page = guitest::Page<ProcessListPage>();
    wxListCtrl* list = page->List();
    pid_t others[2];
    for (pid_t& c : others)
        c = Spawn({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sleep", "30"});
    // setpriv becomes sleep in the same process once it has changed user.
    for (pid_t c : others)
        ASSERT_TRUE(guitest::WaitUntil([c] { return ReadComm(c) == "sleep"; }, 5000));
    Refreshed(page);
    long rows[2];
    for (int i = 0; i < 2; ++i) ASSERT_GE(rows[i] = RowWith(list, 1, Pid(others[i])), 0);
    SelectOnly(list, {rows[0], rows[1]});
    guitest::Frame()->Refusals().Clear();
    guitest::SetNoticeRecorder(&RecordNotice);
    Notices().clear();
    {
        WithoutCapability unprivileged(CAP_KILL);
        ASSERT_TRUE(unprivileged.ok());
        guitest::ModalAnswers yes(wxID_YES);
        guitest::Click(page->KillButton());
    }
    guitest::SetNoticeRecorder(nullptr);
    ASSERT_EQ(Notices().size(), 1u);
    ExpectKillAdviceThatWorks(Notices()[0], others[0]);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list->GetItemTextColour(rows[i]), kRed);
        EXPECT_EQ(kill(others[i], 0), 0);  // still alive
        Stop(others[i]);
    }
}

// Memory and User say what ps says of the same process, and sort and
// filter as the other columns do.
TEST(ProcessListPage, MemoryAndUserAgreeWithPsAndSortAndFilter) {
    ProcessListPage* page = guitest::Page<ProcessListPage>();
    wxListCtrl* list = page->List();
    const pid_t mine = Spawn({"/bin/sleep", "30"});
    const pid_t nobody =
        Spawn({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sleep", "30"});
    ASSERT_TRUE(guitest::WaitUntil([nobody] { return ReadComm(nobody) == "sleep"; }, 5000));
    // A process that holds memory of its own, in use, so that its resident
    // size stands still while ps and the page read it.
    const pid_t big = Spawn({"/usr/bin/python3", "-c",
                             "import time\nb = bytearray(48 << 20)\nfor i in range(0, len(b), 4096): b[i] = 1\n"
                             "time.sleep(30)"});
    long lastRss = -1;
    ASSERT_TRUE(guitest::WaitUntil([&] {
        const std::string ps = testsupport::ShellOutput("ps -o rss= -p " + Pid(big));
        const long rss = ps.find_first_of("0123456789") == std::string::npos ? 0 : std::stol(ps);
        const bool still = rss > 40000 && rss == lastRss;
        lastRss = rss;
        guitest::Pump(200);
        return still;
    }, 15000));
    Refreshed(page);

    for (pid_t pid : {mine, nobody, big}) {
        SCOPED_TRACE(pid);
        const long row = RowWith(list, ProcessListPage::kPidColumn, Pid(pid));
        ASSERT_GE(row, 0);
        std::istringstream ps(testsupport::ShellOutput("ps -o rss=,user= -p " + Pid(pid)));
        std::string rss, user;
        ps >> rss >> user;
        EXPECT_EQ(Cell(list, row, ProcessListPage::kMemoryColumn), rss + " KiB");
        EXPECT_EQ(Cell(list, row, ProcessListPage::kUserColumn), user);
    }
    EXPECT_EQ(Cell(list, RowWith(list, 1, Pid(nobody)), ProcessListPage::kUserColumn), "nobody");
    EXPECT_EQ(Cell(list, RowWith(list, 1, Pid(mine)), ProcessListPage::kUserColumn), "root");
    // A kernel thread has no memory of its own (kthreadd: pid 2, when the
    // namespace shows it).
    const long kthreadd = RowWith(list, 0, "kthreadd");
    if (kthreadd >= 0) {
        EXPECT_EQ(Cell(list, kthreadd, ProcessListPage::kMemoryColumn), "-");
    }

    // Sorted by Memory: by the number, so 48 MiB stands after 900 KiB.
    SortList(list, ProcessListPage::kMemoryColumn, true);
    long previous = -1;
    for (long row = 0; row < list->GetItemCount(); ++row) {
        const std::string cell = Cell(list, row, ProcessListPage::kMemoryColumn);
        if (cell == "-") continue;
        const long kib = std::stol(cell);
        EXPECT_GE(kib, previous) << "row " << row;
        previous = kib;
    }
    EXPECT_LT(RowWith(list, 1, Pid(mine)), RowWith(list, 1, Pid(big)));
    SortList(list, -1, true);

    // Filtered by user: the rows of nobody's processes only.
    page->FilterBox()->SetValue("nobody");
    guitest::Pump(50);
    ASSERT_GE(list->GetItemCount(), 1);
    for (long row = 0; row < list->GetItemCount(); ++row)
        EXPECT_EQ(Cell(list, row, ProcessListPage::kUserColumn), "nobody");
    EXPECT_GE(RowWith(list, 1, Pid(nobody)), 0);
    EXPECT_LT(RowWith(list, 1, Pid(mine)), 0);
    page->FilterBox()->SetValue("");
    guitest::Pump(50);

    // The heading of Size says what the size is when the pointer rests on it.
    wxWindow* headings = HeadingWindow(list);
    ASSERT_NE(headings, nullptr);
    int x = 0;
    for (int c = 0; c < ProcessListPage::kSizeColumn; ++c) x += list->GetColumnWidth(c);
    wxMouseEvent motion(wxEVT_MOTION);
    motion.SetPosition(wxPoint(x + 5, 5));
    motion.SetEventObject(headings);
    headings->GetEventHandler()->ProcessEvent(motion);
    EXPECT_EQ(headings->GetToolTipText(), ProcessListPage::HeadingTip(ProcessListPage::kSizeColumn));
    EXPECT_NE(headings->GetToolTipText().Find("program file"), wxNOT_FOUND);

    for (pid_t pid : {mine, nobody, big}) Stop(pid);
}

TEST(ProcessListPage, RowsKeepSelectionAndColourWhenRowsAboveGo) {
    ProcessListPage* page = guitest::Page<ProcessListPage>();
    wxListCtrl* list = page->List();
    pid_t first = Spawn({"/bin/sleep", "30"});
    pid_t second = Spawn({"/bin/sleep", "30"});
    Refreshed(page);
    long a = RowWith(list, 1, Pid(first)), b = RowWith(list, 1, Pid(second));
    ASSERT_GE(a, 0);
    ASSERT_GT(b, a);
    SelectOnly(list, {b});
    page->SetRowColour(b, kRed);

    Stop(first);
    Refreshed(page);
    long moved = RowWith(list, 1, Pid(second));
    // Up by one at least (other processes of the machine may end too).
    ASSERT_GE(moved, 0);
    EXPECT_LE(moved, b - 1);
    EXPECT_TRUE(Selected(list, moved));
    EXPECT_EQ(list->GetItemTextColour(moved), kRed);
    Stop(second);
    Refreshed(page);
}

// Kill Process asks first, naming the process; No (the default) ends
// nothing and leaves the rows as they were.
TEST(ProcessListPage, KillAsksFirstAndNoEndsNothing) {
    ProcessListPage* page = guitest::Page<ProcessListPage>();
    wxListCtrl* list = page->List();
    pid_t child = Spawn({"/bin/sleep", "30"});
    Refreshed(page);
    long row = RowWith(list, 1, Pid(child));
    ASSERT_GE(row, 0);
    page->SetRowColour(row, kBlack);
    SelectOnly(list, {row});
    {
        guitest::ModalAnswers no(wxID_NO);
        guitest::Click(page->KillButton());
        ASSERT_EQ(no.Dialogs().size(), 1u);
        const guitest::ModalAnswers::Asked& asked = no.Dialogs()[0];
        EXPECT_EQ(asked.message.rfind("End the process sleep (PID " + Pid(child) + ")?", 0), 0u) << asked.message;
        EXPECT_EQ(asked.caption, "Kill Process");
        EXPECT_TRUE(asked.style & wxYES_NO);
        EXPECT_TRUE(asked.style & wxNO_DEFAULT) << "No is the default";
    }
    EXPECT_FALSE(Reap(child, 300));
    EXPECT_EQ(list->GetItemTextColour(row), kBlack);
    Stop(child);
    Refreshed(page);
}

// A selected process ends and a new one takes its pid. Kill Process on the
// old row ends nothing, before the next refresh (the question names what
// the row showed) and after it (the refresh replaces the row with an
// unselected one for the new process).
TEST(ProcessListPage, ReusedPidIsANewRowAndTheOldRowEndsNothing) {
    ASSERT_EQ(getpid(), 1) << "this test runs as the first process of a pid namespace of its own";
    ProcessListPage* page = guitest::Page<ProcessListPage>();
    wxListCtrl* list = page->List();
    pid_t old = Spawn({"/bin/sleep", "30"});
    Refreshed(page);
    long row = RowWith(list, 1, Pid(old));
    ASSERT_GE(row, 0);
    SelectOnly(list, {row});
    Stop(old);
    {
        std::ofstream next("/proc/sys/kernel/ns_last_pid");
        next << old - 1;
    }
    pid_t reused = Spawn({"/usr/bin/tail", "-f", "/dev/null"});
    ASSERT_EQ(reused, old) << "the pid was not reused";

    EXPECT_EQ(Cell(list, row, 0), "sleep") << "not refreshed yet";
    {
        guitest::ModalAnswers yes(wxID_YES);
        guitest::Click(page->KillButton());
        ASSERT_EQ(yes.Dialogs().size(), 1u);
        EXPECT_EQ(yes.Dialogs()[0].message.rfind("End the process sleep (PID " + Pid(old) + ")?", 0), 0u);
    }
    EXPECT_FALSE(Reap(reused, 300)) << "the new process was ended before the refresh";

    Refreshed(page);
    row = RowWith(list, 1, Pid(reused));
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(list, row, 0), "tail");
    EXPECT_EQ(Cell(list, row, 3), "/usr/bin/tail");
    EXPECT_FALSE(Selected(list, row)) << "a new row";
    EXPECT_NE(list->GetItemTextColour(row), kRed) << "a new row";
    {
        guitest::ModalAnswers yes(wxID_YES);
        guitest::Click(page->KillButton());
    }
    EXPECT_FALSE(Reap(reused, 300)) << "the new process was ended after the refresh";

    SelectOnly(list, {row});
    {
        guitest::ModalAnswers yes(wxID_YES);
        guitest::Click(page->KillButton());
    }
    int signal = 0;
    EXPECT_TRUE(Reap(reused, 5000, &signal));
    EXPECT_EQ(signal, SIGKILL);
    Refreshed(page);
}

// ---- Active Ports ----

class ActivePortsTest : public testing::Test {
protected:
    ActivePortsPage* page = guitest::Page<ActivePortsPage>();
    wxListCtrl* list = guitest::Page<ActivePortsPage>()->List();
    void SetUp() override {
        ASSERT_NE(page, nullptr);
        SelectOnly(list, {});
    }
};

TEST_F(ActivePortsTest, Shape) {
    const std::pair<wxButton*, std::pair<int, const char*>> buttons[] = {
        {page->KillConnectionButton(), {10001, "Kill Connection"}},
        {page->KillProcessButton(), {10002, "Kill Process"}},
        {page->HostnameButton(), {10003, "Get Hostname"}}};
    for (auto& [button, expected] : buttons) {
        EXPECT_EQ(button->GetId(), expected.first);
        EXPECT_EQ(button->GetLabel(), expected.second);
    }
    EXPECT_EQ(page->HostnameButton()->GetToolTipText(),
              "Click here to get Hostname from IP\n(this button using NSLookup tool)");
    EXPECT_EQ(page->KillConnectionButton()->GetToolTipText(), "Click here to trying shutdown selected connection");
    EXPECT_EQ(page->KillProcessButton()->GetToolTipText(), "Click here to kill process");
    EXPECT_TRUE(page->PollTimer().IsRunning());
    EXPECT_EQ(page->PollTimer().GetInterval(), 2000);
    const char* headings[] = {"Process", "PID", "Local IP:Port", "Remote IP:Port", "Status", "Process Path"};
    ASSERT_EQ(list->GetColumnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        wxListItem col;
        col.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(c, col);
        EXPECT_EQ(col.GetText(), headings[c]);
    }
}

TEST_F(ActivePortsTest, ListsTheTestsEndpointsWithTheirOwner) {
    // Only a page that is shown refreshes on its timer.
    guitest::Frame()->PageBook()->SetSelection(kActivePortsPage);
    uint16_t p4, p6, u4;
    int l4 = Listen("0.0.0.0", &p4), l6 = Listen("::1", &p6), udp = BindUdp("127.0.0.1", &u4);
    // A refresh on the timer may catch a listener between bind and listen:
    // that row says "Closed" and stays until the refresh after next, so rows
    // are found by their end and their status.
    ASSERT_TRUE(guitest::WaitUntil([&] { return RowWith(list, 2, End("0.0.0.0", p4), 4, "Listen") >= 0; }, 6000));
    Refreshed(page);

    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    struct Expect {
        std::string local, remote, status;
        int image;
    };
    for (const Expect& e : {Expect{End("0.0.0.0", p4), "-", "Listen", 0}, Expect{End("[::1]", p6), "-", "Listen", 0},
                            Expect{End("127.0.0.1", u4), "-", "-", 1}}) {
        SCOPED_TRACE(e.local);
        long row = RowWith(list, 2, e.local, 4, e.status);
        ASSERT_GE(row, 0);
        EXPECT_EQ(Cell(list, row, 0), Comm());
        EXPECT_EQ(Cell(list, row, 1), Pid(getpid()));
        EXPECT_EQ(Cell(list, row, 3), e.remote);
        EXPECT_EQ(Cell(list, row, 4), e.status);
        EXPECT_EQ(Cell(list, row, 5), exe);
        EXPECT_EQ(ImageOf(list, row), e.image);
    }
    for (int fd : {l4, l6, udp}) close(fd);
    guitest::Frame()->PageBook()->SetSelection(kInformationPage);
}

TEST_F(ActivePortsTest, TimeWaitIsANewRowAndTheOldOneGoesAtTheNextRefresh) {
    uint16_t port;
    int listener = Listen("127.0.0.1", &port);
    int client, server;
    Connect(listener, "127.0.0.1", port, &client, &server);
    const std::string clientEnd = End("127.0.0.1", LocalPort(client));
    Refreshed(page);
    auto established = [&] { return RowWith(list, 2, clientEnd, 4, "Established"); };
    ASSERT_GE(established(), 0);

    close(client);  // the client closes first and ends in time-wait
    close(server);
    std::string ss;
    for (int i = 0; i < 200; ++i) {
        ss = testsupport::ShellOutput("ss -tanH state time-wait");
        if (ss.find(clientEnd) != std::string::npos) break;
        guitest::Pump(10);
    }
    ASSERT_NE(ss.find(clientEnd), std::string::npos) << ss;

    Refreshed(page);
    long old = established(), timeWait = RowWith(list, 2, clientEnd, 4, "Time Wait");
    ASSERT_GE(timeWait, 0);
    EXPECT_GE(old, 0) << "the old row stays until the next refresh";
    EXPECT_GT(timeWait, old);
    EXPECT_EQ(Cell(list, timeWait, 1), "-");  // time-wait sockets have no owner
    EXPECT_EQ(Cell(list, timeWait, 0), "-");

    Refreshed(page);
    EXPECT_LT(established(), 0);
    EXPECT_GE(RowWith(list, 2, clientEnd, 4, "Time Wait"), 0);
    close(listener);
}

// Two selected connections: the first is cut (its peer sees a reset), and
// the press stops there, so the second still carries data.
TEST_F(ActivePortsTest, KillConnectionCutsTheFirstSelectedAndStops) {
    uint16_t port;
    int listener = Listen("127.0.0.1", &port);
    int client[2], server[2];
    long rows[2];
    for (int i = 0; i < 2; ++i) Connect(listener, "127.0.0.1", port, &client[i], &server[i]);
    Refreshed(page);
    for (int i = 0; i < 2; ++i) {
        rows[i] = ConnectionRow(list, End("127.0.0.1", LocalPort(client[i])), End("127.0.0.1", port));
        ASSERT_GE(rows[i], 0);
    }
    const int first = rows[0] < rows[1] ? 0 : 1, second = 1 - first;
    const size_t noticesBefore = guitest::NoticesShown().size();

    SelectOnly(list, {rows[0], rows[1]});
    {
        guitest::ModalAnswers no(wxID_NO);
        guitest::Click(page->KillConnectionButton());
        EXPECT_TRUE(no.Dialogs().empty()) << "a cut connection needs no question";
    }

    EXPECT_EQ(list->GetItemTextColour(rows[first]), kRed);
    EXPECT_NE(list->GetItemTextColour(rows[second]), kRed);
    EXPECT_EQ(guitest::NoticesShown().size(), noticesBefore);
    // Whichever end was cut, the other end sees the reset.
    char c;
    int errors = 0;
    for (int fd : {client[first], server[first]}) {
        if (recv(fd, &c, 1, MSG_DONTWAIT) < 0 && (errno == ECONNRESET || errno == ECONNABORTED)) ++errors;
    }
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(send(client[second], "x", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(recv(server[second], &c, 1, 0), 1);
    for (int fd : {listener, client[0], server[0], client[1], server[1]}) close(fd);
}

// Without CAP_NET_ADMIN every selected row is tried, each failure reported
// with the error box, and the rows turn black again.
TEST_F(ActivePortsTest, KillConnectionThatFailsReportsItForEachRow) {
    uint16_t port;
    int listener = Listen("127.0.0.1", &port);
    int client[2], server[2];
    long rows[2];
    for (int i = 0; i < 2; ++i) Connect(listener, "127.0.0.1", port, &client[i], &server[i]);
    Refreshed(page);
    for (int i = 0; i < 2; ++i) {
        rows[i] = ConnectionRow(list, End("127.0.0.1", LocalPort(client[i])), End("127.0.0.1", port));
        ASSERT_GE(rows[i], 0);
    }
    const size_t noticesBefore = guitest::NoticesShown().size();
    SelectOnly(list, {rows[0], rows[1]});
    guitest::Frame()->Refusals().Clear();
    guitest::SetNoticeRecorder(&RecordNotice);
    Notices().clear();
    {
        WithoutCapability unprivileged(CAP_NET_ADMIN);
        ASSERT_TRUE(unprivileged.ok());
        guitest::Click(page->KillConnectionButton());
    }
    guitest::SetNoticeRecorder(nullptr);
    // The failure is told once for the press, and the refusal explained
    // once, however many rows it hit.
    ASSERT_EQ(Notices().size(), 2u);
    EXPECT_EQ(Notices()[0], kCutFailed);
    EXPECT_EQ(guitest::NoticesShown()[guitest::NoticesShown().size() - 2].title, "Active Ports");
    EXPECT_NE(Notices()[1].find("cap_net_admin"), std::string::npos) << Notices()[1];
    EXPECT_NE(Notices()[1].find("setcap"), std::string::npos) << Notices()[1];
    EXPECT_EQ(guitest::NoticesShown().back().title, "Active Ports: Privilege Needed");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list->GetItemTextColour(rows[i]), kBlack);
        char c;
        EXPECT_EQ(send(client[i], "x", 1, MSG_NOSIGNAL), 1);
        EXPECT_EQ(recv(server[i], &c, 1, 0), 1);
    }
    // A connection that ended since the refresh (reset, so no time-wait is
    // left) cannot be cut either.
    linger reset{1, 0};
    setsockopt(client[0], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(client[0]);
    close(server[0]);
    SelectOnly(list, {rows[0]});
    guitest::Click(page->KillConnectionButton());
    EXPECT_EQ(std::string(guitest::NoticesShown().back().text.utf8_str()), kCutFailed);
    EXPECT_EQ(guitest::NoticesShown().size(), noticesBefore + 3);
    for (int fd : {listener, client[1], server[1]}) close(fd);
}

TEST_F(ActivePortsTest, GetHostnameHandsTheAddressToNsLookup) {
    wxTextCtrl* lookupAddressField = guitest::Page<NsLookupPage>()->AddressField();
    uint16_t any, p4, p6;
    int wildcard = Listen("0.0.0.0", &any);
    int l4 = Listen("127.0.0.1", &p4), l6 = Listen("::1", &p6);
    int c4, s4, c6, s6;
    Connect(l4, "127.0.0.1", p4, &c4, &s4);
    Connect(l6, "::1", p6, &c6, &s6);
    Refreshed(page);

    struct Case {
        std::string name;
        long row;
        std::string expected;  // empty: nothing happens
    };
    const Case cases[] = {
        {"listener on 0.0.0.0", RowWith(list, 2, End("0.0.0.0", any)), ""},
        {"listener on 127.0.0.1", RowWith(list, 2, End("127.0.0.1", p4), 4, "Listen"), "127.0.0.1"},
        {"IPv4 connection", ConnectionRow(list, End("127.0.0.1", LocalPort(c4)), End("127.0.0.1", p4)), "127.0.0.1"},
        {"IPv6 connection", RowWith(list, 3, End("[::1]", p6)), "::1"},
        {"no selection", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guitest::Frame()->PageBook()->SetSelection(kActivePortsPage);
        lookupAddressField->SetValue("untouched");
        if (c.name != "no selection") {
            ASSERT_GE(c.row, 0);
            SelectOnly(list, {c.row});
        } else {
            SelectOnly(list, {});
        }
        guitest::Click(page->HostnameButton());
        if (c.expected.empty()) {
            EXPECT_EQ(lookupAddressField->GetValue(), "untouched");
            EXPECT_EQ(guitest::Frame()->PageBook()->GetSelection(), kActivePortsPage);
        } else {
            EXPECT_EQ(lookupAddressField->GetValue(), c.expected);
            EXPECT_EQ(guitest::Frame()->PageBook()->GetSelection(), kNsLookupPage);
        }
    }
    guitest::Frame()->PageBook()->SetSelection(kInformationPage);
    for (int fd : {wildcard, l4, l6, c4, s4, c6, s6}) close(fd);
}

TEST_F(ActivePortsTest, KillProcessEndsTheOwnerAndMarksItsRowLightRed) {
    // A child of its own that holds a listener and waits.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        uint16_t p;
        int fd = Listen("127.0.0.1", &p);
        if (write(ready[1], &p, sizeof p) != sizeof p) _exit(1);
        for (;;) pause();
        (void)fd;
    }
    close(ready[1]);
    uint16_t port = 0;
    ASSERT_EQ(read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(ready[0]);

    Refreshed(page);
    long row = RowWith(list, 2, End("127.0.0.1", port));
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(list, row, 1), Pid(child));
    long mine = RowWith(list, 1, Pid(getpid()));
    SelectOnly(list, {row});
    {
        guitest::ModalAnswers yes(wxID_YES);
        guitest::Click(page->KillProcessButton());
        ASSERT_EQ(yes.Dialogs().size(), 1u);
        EXPECT_EQ(yes.Dialogs()[0].message.rfind("End the process " + Comm() + " (PID " + Pid(child) + ")?", 0), 0u)
            << yes.Dialogs()[0].message;
    }
    EXPECT_EQ(list->GetItemTextColour(row), kLightRed);
    if (mine >= 0) {
        EXPECT_EQ(list->GetItemTextColour(mine), kBlack);
    }
    int signal = 0;
    EXPECT_TRUE(Reap(child, 5000, &signal));
    EXPECT_EQ(signal, SIGKILL);
}

// Five endpoints of another user's process, two time-wait sockets without
// an owner and a loopback connection whose two ends this process holds:
// every endpoint is a row of its own, as ss lists them.
TEST_F(ActivePortsTest, EveryEndpointIsARowOfItsOwnAsSsListsThem) {
    std::vector<std::string> nobodysEnds;
    pid_t nobody = NobodyWithEndpoints(&nobodysEnds);
    ASSERT_GT(nobody, 0);
    uint16_t port;
    int listener = Listen("127.0.0.1", &port);
    for (int i = 0; i < 2; ++i) {
        int client, server;
        Connect(listener, "127.0.0.1", port, &client, &server);
        close(client);  // the client closes first and ends in time-wait
        close(server);
    }
    int client, server;
    Connect(listener, "127.0.0.1", port, &client, &server);
    ASSERT_TRUE(guitest::WaitUntil([] {
        const std::string timeWaits = testsupport::ShellOutput("ss -tanH state time-wait");
        return std::count(timeWaits.begin(), timeWaits.end(), '\n') >= 2;
    }, 5000));

    // The second refresh takes away rows of endpoints that ended before
    // the first.
    Refreshed(page);
    Refreshed(page);
    const std::multiset<ShownEndpoint> rows = ShownRows(list), judge = SsEndpoints(true);
    EXPECT_EQ(rows, judge);
    for (const std::string& end : nobodysEnds) {
        long row = RowWith(list, 2, end);
        ASSERT_GE(row, 0) << end;
        EXPECT_EQ(Cell(list, row, 1), Pid(nobody));
    }
    EXPECT_GE(rows.size(), 5u + 2 + 3);

    Stop(nobody);
    for (int fd : {listener, client, server}) close(fd);
}

// The same as user nobody, for whom root's sockets have no owner that can
// be read: root's endpoints are each a row of their own too.
TEST_F(ActivePortsTest, EveryEndpointIsARowOfItsOwnForAnOrdinaryUser) {
    // Root's five endpoints, in a child of their own.
    std::vector<std::string> rootsEnds;
    pid_t root = ChildWithEndpoints(false, &rootsEnds);
    ASSERT_GT(root, 0);
    uint16_t port;
    int listener = Listen("127.0.0.1", &port);
    for (int i = 0; i < 2; ++i) {
        int client, server;
        Connect(listener, "127.0.0.1", port, &client, &server);
        close(client);
        close(server);
    }
    int client, server;
    Connect(listener, "127.0.0.1", port, &client, &server);
    ASSERT_TRUE(guitest::WaitUntil([] {
        const std::string timeWaits = testsupport::ShellOutput("ss -tanH state time-wait");
        return std::count(timeWaits.begin(), timeWaits.end(), '\n') >= 2;
    }, 5000));

    {
        NobodyOnThisThread nobody;
        ASSERT_TRUE(nobody.ok());
        Refreshed(page);
        Refreshed(page);
    }
    EXPECT_EQ(ShownRows(list, false), SsEndpoints(false));
    for (size_t i = 0; i < rootsEnds.size(); ++i) {
        long row = RowWith(list, 2, rootsEnds[i]);
        ASSERT_GE(row, 0) << i;
        EXPECT_EQ(Cell(list, row, 1), "-") << "root's owner cannot be read";
    }
    Refreshed(page);
    Refreshed(page);
    Stop(root);
    for (int fd : {listener, client, server}) close(fd);
}

// Several rows of another user's process: one question names it once; the
// kill is refused without CAP_KILL and the advice is one that works.
TEST_F(ActivePortsTest, RefusedKillOfAnotherUsersProcessIsExplainedOnce) {
    std::vector<std::string> ends;
    pid_t nobody = NobodyWithEndpoints(&ends);
    ASSERT_GT(nobody, 0);
    Refreshed(page);
    long rows[2] = {RowWith(list, 2, ends[0]), RowWith(list, 2, ends[3])};
    ASSERT_GE(rows[0], 0);
    ASSERT_GE(rows[1], 0);
    SelectOnly(list, {rows[0], rows[1]});
    guitest::Frame()->Refusals().Clear();
    guitest::SetNoticeRecorder(&RecordNotice);
    Notices().clear();
    {
        WithoutCapability unprivileged(CAP_KILL);
        ASSERT_TRUE(unprivileged.ok());
        guitest::ModalAnswers yes(wxID_YES);
        guitest::Click(page->KillProcessButton());
        ASSERT_EQ(yes.Dialogs().size(), 1u);
        EXPECT_EQ(yes.Dialogs()[0].message.rfind("End the process " + Comm() + " (PID " + Pid(nobody) + ")?", 0), 0u)
            << yes.Dialogs()[0].message;
    }
    guitest::SetNoticeRecorder(nullptr);
    ASSERT_EQ(Notices().size(), 1u);
    ExpectKillAdviceThatWorks(Notices()[0], nobody);
    for (long row : rows) EXPECT_EQ(list->GetItemTextColour(row), kLightRed);
    EXPECT_EQ(kill(nobody, 0), 0) << "still alive";

    // No, the default, ends nothing.
    {
        guitest::ModalAnswers no(wxID_NO);
        guitest::Click(page->KillProcessButton());
        ASSERT_EQ(no.Dialogs().size(), 1u);
    }
    EXPECT_FALSE(Reap(nobody, 300));
    Stop(nobody);
}

// A row keeps its selection when rows above it go; an endpoint that ended
// leaves at the second refresh after its end.
TEST_F(ActivePortsTest, RowsKeepSelectionWhenRowsAboveGo) {
    uint16_t above, below;
    int first = BindUdp("127.0.0.1", &above);
    Refreshed(page);
    int second = BindUdp("127.0.0.1", &below);
    Refreshed(page);
    long a = RowWith(list, 2, End("127.0.0.1", above)), b = RowWith(list, 2, End("127.0.0.1", below));
    ASSERT_GE(a, 0);
    ASSERT_GT(b, a);
    SelectOnly(list, {b});

    close(first);
    Refreshed(page);
    EXPECT_GE(RowWith(list, 2, End("127.0.0.1", above)), 0) << "still there one refresh after its end";
    Refreshed(page);
    EXPECT_LT(RowWith(list, 2, End("127.0.0.1", above)), 0);
    long moved = RowWith(list, 2, End("127.0.0.1", below));
    ASSERT_GE(moved, 0);
    EXPECT_LT(moved, b);
    for (long row = 0; row < list->GetItemCount(); ++row) EXPECT_EQ(Selected(list, row), row == moved) << row;
    close(second);
}

// Kill Process on a row kept one refresh past the end of its endpoint,
// whose pid a new process has taken over since: the question names the
// process the row showed, and the new process lives on.
TEST_F(ActivePortsTest, KillProcessOnAKeptRowSparesTheNewOwnerOfItsPid) {
    ASSERT_EQ(getpid(), 1) << "this test runs as the first process of a pid namespace of its own";
    std::vector<std::string> ends;
    pid_t old = ChildWithEndpoints(false, &ends);
    ASSERT_GT(old, 0);
    Refreshed(page);
    ASSERT_GE(RowWith(list, 2, ends[0]), 0);

    Stop(old);
    {
        std::ofstream next("/proc/sys/kernel/ns_last_pid");
        next << old - 1;
    }
    pid_t reused = Spawn({"/usr/bin/tail", "-f", "/dev/null"});
    ASSERT_EQ(reused, old) << "the pid was not reused";
    Refreshed(page);
    const long row = RowWith(list, 2, ends[0]);
    ASSERT_GE(row, 0) << "the row stays until the next refresh";
    EXPECT_EQ(Cell(list, row, 1), Pid(old));
    SelectOnly(list, {row});
    {
        guitest::ModalAnswers yes(wxID_YES);
        guitest::Click(page->KillProcessButton());
        ASSERT_EQ(yes.Dialogs().size(), 1u);
        EXPECT_EQ(yes.Dialogs()[0].message.rfind("End the process " + Comm() + " (PID " + Pid(old) + ")?", 0), 0u)
            << yes.Dialogs()[0].message;
    }
    EXPECT_FALSE(Reap(reused, 300)) << "the new owner of the pid was ended";
    Stop(reused);
    Refreshed(page);
}

namespace {
struct NoHostnames : HostnameRequests {
    void ShowLookUp(const std::string&) override {}
};
}  // namespace

// Pages destroyed while their snapshots are taken: what the runs report
// later never reaches them (AddressSanitizer would see the freed page).
TEST(ProcnetPages, ASnapshotFinishingAfterItsPageIsGoneIsDropped) {
    NoHostnames hostnames;
    for (int round = 0; round < 3; ++round) {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "pages");
        auto* processes = new ProcessListPage(frame);
        auto* ports = new ActivePortsPage(frame, hostnames);
        processes->RefreshList();
        ports->RefreshList();
        ASSERT_TRUE(processes->Refreshing());
        ASSERT_TRUE(ports->Refreshing());
        if (round == 1) guitest::Pump(5);  // some runs end before the pages do
        delete frame;
        ASSERT_TRUE(guitest::WaitUntil([] { return LiveWorkers() == 0; }, 20000));
        guitest::Pump(50);  // the runs' posts, if any were kept
    }
}

// A hidden page takes no snapshot at its timer's tick; shown, it refreshes
// at once, without waiting for the next tick.
TEST(ProcnetPages, AHiddenPageRefreshesOnlyOnceShown) {
    guitest::Frame()->PageBook()->SetSelection(kInformationPage);
    for (ToolPage* page : {static_cast<ToolPage*>(guitest::Page<ProcessListPage>()), static_cast<ToolPage*>(guitest::Page<ActivePortsPage>())}) {
        ASSERT_TRUE(guitest::WaitUntil([] { return !guitest::Page<ProcessListPage>()->Refreshing() && !guitest::Page<ActivePortsPage>()->Refreshing(); }));
        wxTimerEvent tick(page->PollTimer());
        page->GetEventHandler()->ProcessEvent(tick);
        EXPECT_FALSE(guitest::Page<ProcessListPage>()->Refreshing());
        EXPECT_FALSE(guitest::Page<ActivePortsPage>()->Refreshing());
    }

    uint16_t port;
    int udp = BindUdp("127.0.0.1", &port);
    pid_t child = Spawn({"/bin/sleep", "30"});
    guitest::Frame()->PageBook()->SetSelection(kActivePortsPage);
    EXPECT_TRUE(guitest::Page<ActivePortsPage>()->Refreshing());
    EXPECT_TRUE(guitest::WaitUntil([&] { return RowWith(guitest::Page<ActivePortsPage>()->List(), 2, End("127.0.0.1", port)) >= 0; },
                                   1500));
    guitest::Frame()->PageBook()->SetSelection(kProcessListPage);
    EXPECT_TRUE(guitest::Page<ProcessListPage>()->Refreshing());
    EXPECT_TRUE(guitest::WaitUntil([&] { return RowWith(guitest::Page<ProcessListPage>()->List(), 1, Pid(child)) >= 0; }, 1500));
    guitest::Frame()->PageBook()->SetSelection(kInformationPage);
    Stop(child);
    close(udp);
}
