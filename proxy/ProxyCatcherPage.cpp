#include "proxy/ProxyCatcherPage.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <cstdio>

#include "app/ListCopy.h"
#include "app/GuiThread.h"
#include "app/Pages.h"
#include "app/ProgramDir.h"
#include "app/Text.h"
#include "sys/Clock.h"

ProxyCatcherPage* proxyCatcherPage = nullptr;

namespace {

const wxColour kQueueColour(128, 128, 128);
const wxColour kCheckingColour(0, 0, 0);
const wxColour kAliveColour(0, 0, 200);
const wxColour kOfflineColour(200, 0, 0);
constexpr int kDispatchSleepMs = 50;
constexpr std::size_t kRowGroupSize = 16;
constexpr unsigned kRowGroupPauseMs = 5;

std::function<bool()> counterKeyHeld = [] { return wxGetKeyState(WXK_F1); };
std::function<void(const wxString&)> showCounters = [](const wxString& text) {
    wxMessageBox(text, wxEmptyString, wxOK);
};

ProxyCatcherState& S() { return proxyCatcherState; }

std::atomic<int>& RunningCount(ProxyOperationKind kind) {
    switch (kind) {
        case ProxyOperationKind::CheckProxy: return S().runningCheckers;
        case ProxyOperationKind::DispatchChecks: return S().runningDispatchers;
        case ProxyOperationKind::HarvestSites: break;
    }
    return S().runningHarvesters;
}

// One worker of a run: the harvester, the dispatcher or the check of one row.
class ProxyOperation : public Operation {
public:
    ProxyOperation(ProxyCatcherPage* page, std::shared_ptr<bool> pageAlive, ProxyOperationKind kind, int row,
                   std::shared_ptr<const ProxySiteList> sites, std::shared_ptr<std::atomic<int>> listedRows)
        : page_(page), pageAlive_(std::move(pageAlive)), kind_(kind), row_(row), sites_(std::move(sites)),
          listedRows_(std::move(listedRows)) {}

    // Starts further workers of the same run (the dispatcher's checks).
    std::function<bool(ProxyOperationKind, int)> start;

private:
    // The run's stop, or the program closing.
    bool Stopping() { return S().stopRequested.load() || ShouldStop(); }

    // Runs fn on the page on the GUI thread, if the page still stands.
    bool OnPage(const std::function<void(ProxyCatcherPage*)>& fn) {
        ProxyCatcherPage* page = page_;
        std::shared_ptr<bool> alive = pageAlive_;
        return gui::CallOnGui([&] {
            if (*alive) fn(page);
        }) && !gui::IsClosing();
    }

    void Work() override {
        struct Ended {
            std::atomic<int>& count;
            ~Ended() { --count; }
        } ended{RunningCount(kind_)};
        switch (kind_) {
            case ProxyOperationKind::HarvestSites: HarvestSites(); break;
            case ProxyOperationKind::DispatchChecks: DispatchChecks(); break;
            case ProxyOperationKind::CheckProxy: CheckRow(); break;
        }
    }

    void HarvestSites() {
        const ProxySiteList& sites = *sites_;
        for (const ProxySiteRecord& site : sites) {
            bool pageOpen = true;
            // Rows go to the list in small groups with a breath between
            // them: the GUI thread runs every queued call in one go, so a
            // whole page at once would keep it from painting and ticking.
            bool read = HarvestSite(site, &S().stopRequested, [&](std::vector<ProxyFields>&& rows) {
                if (pageOpen) pageOpen = OnPage([&](ProxyCatcherPage* page) { page->AppendRows(rows); });
                SleepMs(kRowGroupPauseMs);
            }, kRowGroupSize);
            if (!pageOpen || ShouldStop()) return;
            if (read && site.pauseMs > 0) PauseUnlessStopped(site.pauseMs, [this] { return Stopping(); });
            if (Stopping()) return;
        }
    }

    void DispatchChecks() {
        // The harvester may already have ended (a short page read before
        // this thread got going): its rows are checked all the same, and the
        // loop ends once no harvester runs and every row has its check.
        S().dispatchedRows = 0;
        for (;;) {
            // The harvester's count first: once it reads 0, every row it
            // appended is already counted.
            bool harvesting = S().runningHarvesters.load() != 0;
            int rows = listedRows_->load();
            int next = S().dispatchedRows.load();
            if (rows > next) {
                if (S().runningCheckers.load() > ProxyCatcherState::kCheckerLimit) {
                    SleepMs(kDispatchSleepMs);
                } else if (start(ProxyOperationKind::CheckProxy, next)) {
                    ++S().dispatchedRows;
                }
            }
            if (Stopping()) return;
            if (!harvesting && listedRows_->load() == S().dispatchedRows.load()) return;
            SleepMs(kDispatchSleepMs);
        }
    }

    void CheckRow() {
        std::string host, portText;
        bool begun = false;
        if (!OnPage([&](ProxyCatcherPage* page) { begun = page->BeginCheck(row_, host, portText); }) || !begun)
            return;
        bool alive = CheckProxy(host, PortFromText(portText), [this] { return ShouldStop(); });
        if (ShouldStop()) return;
        OnPage([&](ProxyCatcherPage* page) { page->EndCheck(row_, alive); });
    }

    ProxyCatcherPage* page_;
    std::shared_ptr<bool> pageAlive_;
    ProxyOperationKind kind_;
    int row_;
    std::shared_ptr<const ProxySiteList> sites_;
    std::shared_ptr<std::atomic<int>> listedRows_;
};

}  // namespace

wxBEGIN_EVENT_TABLE(ProxyCatcherPage, ToolPage)
    EVT_BUTTON(ProxyCatcherPage::kFindButtonId, ProxyCatcherPage::OnFindProxies)
    EVT_TIMER(ToolPage::kPollTimerId, ProxyCatcherPage::OnTimer)
wxEND_EVENT_TABLE()

ProxyCatcherPage::ProxyCatcherPage(wxWindow* book)
    : ToolPage(book, wxSize(500, 300)),
      sites_(std::make_shared<ProxySiteList>()),
      listedRows_(std::make_shared<std::atomic<int>>(0)),
      alive_(std::make_shared<bool>(true)) {
    auto* root = new wxBoxSizer(wxVERTICAL);
    proxies_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
    proxies_->InsertColumn(0, "IP/Url", wxLIST_FORMAT_LEFT, 120);
    proxies_->InsertColumn(1, "Port", wxLIST_FORMAT_LEFT, 70);
    proxies_->InsertColumn(2, "State", wxLIST_FORMAT_LEFT, 70);
    proxies_->InsertColumn(3, "Protocol", wxLIST_FORMAT_LEFT, 100);
    proxies_->InsertColumn(4, "Anonymity", wxLIST_FORMAT_LEFT, 120);
    proxies_->InsertColumn(5, "Country/Code", wxLIST_FORMAT_LEFT, 150);
    EnableListCopy(proxies_);
    root->Add(proxies_, 1, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    findButton_ = new wxButton(this, kFindButtonId, "Find Proxies");
    findButton_->SetToolTip("Click here to find proxies...");
    buttons->Add(findButton_, 1, wxALL, 5);
    root->Add(buttons, 0, wxEXPAND);

    // The user's own script, when there is one, in place of the shipped one.
    LoadSites(ProxySiteScriptPath(ProgramDirPath("ProxySiteList.dbc")));
    StartPolling(kRefreshMs);
    SetSizer(root);
    Layout();
}

ProxyCatcherPage::~ProxyCatcherPage() {
    PollTimer().Stop();
    *alive_ = false;  // workers still running leave the page alone
    if (IsBusy()) S().stopRequested = true;
    sites_.reset();
}

void ProxyCatcherPage::LoadSites(const std::string& path) {
    auto sites = std::make_shared<ProxySiteList>();
    LoadProxySiteList(path, *sites);
    sites_ = std::move(sites);
    findButton_->Enable(!sites_->empty());
}

void ProxyCatcherPage::SetCounterKeyForTests(std::function<bool()> held) {
    counterKeyHeld = held ? std::move(held) : [] { return wxGetKeyState(WXK_F1); };
}

void ProxyCatcherPage::SetCounterBoxForTests(std::function<void(const wxString&)> show) {
    showCounters = show ? std::move(show) : [](const wxString& text) { wxMessageBox(text, wxEmptyString, wxOK); };
}

bool ProxyCatcherPage::IsBusy() const {
    int dispatched = S().dispatchedRows.load();
    return (!S().stopRequested.load() && dispatched != 0 && proxies_->GetItemCount() != dispatched) ||
           S().runningHarvesters.load() != 0 || S().runningDispatchers.load() != 0 ||
           S().runningCheckers.load() != 0;
}

void ProxyCatcherPage::AppendRows(const std::vector<ProxyFields>& rows) {
    for (const ProxyFields& f : rows) {
        char port[16];
        std::snprintf(port, sizeof port, "%d", static_cast<int>(f.port));
        long i = proxies_->InsertItem(proxies_->GetItemCount(), ToWx(f.address));
        proxies_->SetItem(i, 1, port);
        proxies_->SetItem(i, 2, "Queue");
        proxies_->SetItem(i, 3, ToWx(f.protocol));
        proxies_->SetItem(i, 4, ToWx(f.anonymity));
        proxies_->SetItem(i, 5, ToWx(f.country));
        proxies_->SetItemTextColour(i, kQueueColour);
    }
    listedRows_->store(proxies_->GetItemCount());
}

bool ProxyCatcherPage::BeginCheck(long row, std::string& host, std::string& portText) {
    if (row < 0 || row >= proxies_->GetItemCount()) return false;
    proxies_->SetItemTextColour(row, kCheckingColour);
    proxies_->SetItem(row, 2, "Checking...");
    host = FromWx(proxies_->GetItemText(row, 0));
    portText = FromWx(proxies_->GetItemText(row, 1));
    return true;
}

void ProxyCatcherPage::EndCheck(long row, bool alive) {
    if (row < 0 || row >= proxies_->GetItemCount()) return;
    proxies_->SetItem(row, 2, alive ? "Alive" : "Offline");
    proxies_->SetItemTextColour(row, alive ? kAliveColour : kOfflineColour);
}

bool ProxyCatcherPage::StartProxyOperation(ProxyOperationKind kind, int row) {
    auto* op = new ProxyOperation(this, alive_, kind, row, sites_, listedRows_);
    // The dispatcher starts the checks of its run the same way.
    std::shared_ptr<bool> alive = alive_;
    std::shared_ptr<const ProxySiteList> sites = sites_;
    std::shared_ptr<std::atomic<int>> listed = listedRows_;
    ProxyCatcherPage* page = this;
    op->start = [page, alive, sites, listed](ProxyOperationKind k, int r) {
        auto* check = new ProxyOperation(page, alive, k, r, sites, listed);
        ++RunningCount(k);
        if (StartOperation(check)) return true;
        --RunningCount(k);
        return false;
    };
    ++RunningCount(kind);
    if (StartOperation(op)) return true;
    --RunningCount(kind);
    return false;
}

void ProxyCatcherPage::OnFindProxies(wxCommandEvent&) {
    int dispatched = S().dispatchedRows.load();
    if ((dispatched != 0 && dispatched != proxies_->GetItemCount()) || S().runningHarvesters.load() != 0 ||
        S().runningDispatchers.load() != 0 || S().runningCheckers.load() != 0) {
        S().stopRequested = true;
        findButton_->Enable(false);  // the timer gives it back once every worker has ended
        return;
    }
    proxies_->DeleteAllItems();
    listedRows_->store(0);
    S().stopRequested = false;
    S().dispatchedRows = 0;
    StartProxyOperation(ProxyOperationKind::HarvestSites, 0);
    StartProxyOperation(ProxyOperationKind::DispatchChecks, 0);
}

void ProxyCatcherPage::OnTimer(wxTimerEvent&) {
    static bool boxShown = false;  // the box's own loop runs this timer too
    if (!boxShown && counterKeyHeld()) {
        boxShown = true;
        char text[64];
        std::snprintf(text, sizeof text, "%d %d %d %d", S().dispatchedRows.load(), S().runningHarvesters.load(),
                      S().runningDispatchers.load(), S().runningCheckers.load());
        showCounters(text);
        boxShown = false;
    }
    if (IsBusy()) {
        if (S().stopRequested.load()) {
            findButton_->Enable(false);
        } else if (findButton_->GetLabel() != "Break") {
            findButton_->SetLabel("Break");
        }
        return;
    }
    if (findButton_->GetLabel() != "Find Proxies") findButton_->SetLabel("Find Proxies");
    findButton_->Enable(true);
    S().stopRequested = false;
    S().dispatchedRows = 0;
}

wxWindow* CreateProxyCatcherPage(wxWindow* book) { return CreateToolPage(book, proxyCatcherPage); }
