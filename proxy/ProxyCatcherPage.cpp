#include "proxy/ProxyCatcherPage.h"

#include <wx/sizer.h>
#include <wx/utils.h>

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "app/ListLook.h"
#include "app/ListCopy.h"
#include "app/Notice.h"
#include "app/Pages.h"
#include "sys/ProgramDir.h"
#include "app/Text.h"


namespace {

const wxColour kQueueColour(128, 128, 128);
const wxColour kCheckingColour(0, 0, 0);
const wxColour kAliveColour(0, 0, 200);
const wxColour kOfflineColour(200, 0, 0);

}  // namespace

// A run's reports, each posted to the page on the GUI thread.
class ProxyPageSink : public ProxyRunSink {
public:
    ProxyPageSink(ProxyCatcherPage* page, RunPost post) : page_(page), post_(std::move(post)) {}

    // After a break no row is added and no check shown as begun.
    void AddRows(const std::vector<ProxyFields>& rows) override {
        post_([page = page_, rows, post = post_] {
            if (!post.StopRequested()) page->AppendRows(rows);
        });
    }
    void CheckBegins(int row) override {
        post_([page = page_, row, post = post_] {
            if (!post.StopRequested()) page->ShowState(row, "Checking...", kCheckingColour);
        });
    }
    void CheckEnds(int row, bool alive) override {
        post_([page = page_, row, alive] {
            page->ShowState(row, alive ? "Alive" : "Offline", alive ? kAliveColour : kOfflineColour);
        });
    }
    void OutOfMemory() override {
        post_([page = page_] {
            ShowNotice(page, "Memory ran out: the proxy search stopped. The proxies found so far are kept.");
        });
    }
    // Only the harvester calls this, and the run has ended (every worker
    // with it) before the failures are read.
    void SiteFailed(const std::string& url, const std::string& why) override {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.push_back(url + "\n    " + why);
    }
    // Once the run has ended: tells which lists could not be read, unless
    // the user broke the run off.
    void Ended() {
        std::vector<std::string> failures;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failures.swap(failures_);
        }
        post_([page = page_, post = post_, failures = std::move(failures)] {
            page->runActive_ = false;
            if (!failures.empty() && !post.StopRequested()) page->TellUnreadSites(failures);
        });
    }

private:
    ProxyCatcherPage* page_;
    RunPost post_;
    std::mutex mutex_;
    std::vector<std::string> failures_;
};

wxBEGIN_EVENT_TABLE(ProxyCatcherPage, ToolPage)
    EVT_BUTTON(ProxyCatcherPage::kFindButtonId, ProxyCatcherPage::OnFindProxies)
    EVT_TIMER(ToolPage::kPollTimerId, ProxyCatcherPage::OnTimer)
wxEND_EVENT_TABLE()

ProxyCatcherPage::ProxyCatcherPage(wxWindow* book, ProxyCatcherPageOptions options)
    : ToolPage(book, wxSize(500, 300)), options_(std::move(options)), sites_(std::make_shared<ProxySiteList>()) {
    if (!options_.counterKeyHeld) options_.counterKeyHeld = [] { return wxGetKeyState(WXK_F1); };
    if (!options_.showCounters)
        options_.showCounters = [this](const wxString& text) { ShowNotice(this, text); };

    auto* root = new wxBoxSizer(wxVERTICAL);
    proxies_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
    proxies_->InsertColumn(0, "IP/Url", wxLIST_FORMAT_LEFT, 120);
    proxies_->InsertColumn(1, "Port", wxLIST_FORMAT_LEFT, 70);
    proxies_->InsertColumn(2, "State", wxLIST_FORMAT_LEFT, 70);
    proxies_->InsertColumn(3, "Protocol", wxLIST_FORMAT_LEFT, 100);
    proxies_->InsertColumn(4, "Anonymity", wxLIST_FORMAT_LEFT, 120);
    proxies_->InsertColumn(5, "Country/Code", wxLIST_FORMAT_LEFT, 150);
    PresentList(proxies_, "proxy-catcher", {SortKind::Address, SortKind::Number, SortKind::Text, SortKind::Text,
                                            SortKind::Text, SortKind::Text});
    EnableListCopy(proxies_);
    root->Add(proxies_, 1, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    findButton_ = new wxButton(this, kFindButtonId, "Find Proxies");
    findButton_->SetToolTip("Click here to find proxies...");
    buttons->Add(findButton_, 1, wxALL, 5);
    root->Add(buttons, 0, wxEXPAND);

    // The user's own script, when there is one, in place of the shipped one.
    sitesLink_.OnOutOfMemory(this, [this] { SitesLoaded(std::make_shared<ProxySiteList>(), std::string()); });
    LoadSites(options_.sitesPath.empty() ? ProxySiteScriptPath(ProgramDirPath("ProxySiteList.dbc"))
                                         : options_.sitesPath);
    StartPolling(kRefreshMs);
    SetSizer(root);
    Layout();
}

ProxyCatcherPage::~ProxyCatcherPage() {
    PollTimer().Stop();
    link_.Abandon();  // the run ends at once and nothing it reports arrives
}

void ProxyCatcherPage::LoadSites(const std::string& path) {
    loadingSites_ = sitesLink_.Start([this, path](const StopToken&, const RunPost& post) {
        auto sites = std::make_shared<ProxySiteList>();
        std::string error;
        // A missing script is the usual "no sites"; any other failure is told.
        if (LoadProxySiteList(path, *sites, &error) || access(path.c_str(), F_OK) != 0) error.clear();
        post([this, sites, error] { SitesLoaded(sites, error); });
    });
    if (!loadingSites_) return;  // no worker: the sites stay as they were
    if (!runActive_) findButton_->Enable(false);
}

void ProxyCatcherPage::SitesLoaded(std::shared_ptr<const ProxySiteList> sites, const std::string& error) {
    loadingSites_ = false;
    sites_ = std::move(sites);
    if (!runActive_) findButton_->Enable(!sites_->empty());
    if (!error.empty()) ShowNotice(this, ToWx(error));
}

void ProxyCatcherPage::AppendRows(const std::vector<ProxyFields>& rows) {
    for (const ProxyFields& f : rows) {
        char port[16];
        std::snprintf(port, sizeof port, "%d", static_cast<int>(f.port));
        long i = AppendListRow(proxies_, ToWx(f.address));
        proxies_->SetItem(i, 1, port);
        proxies_->SetItem(i, 2, "Queue");
        proxies_->SetItem(i, 3, ToWx(f.protocol));
        proxies_->SetItem(i, 4, ToWx(f.anonymity));
        proxies_->SetItem(i, 5, ToWx(f.country));
        proxies_->SetItemTextColour(i, kQueueColour);
    }
}

void ProxyCatcherPage::ShowState(long row, const char* state, const wxColour& colour) {
    const long at = ListRowAt(proxies_, row);
    if (at < 0) return;
    proxies_->SetItemTextColour(at, colour);
    proxies_->SetItem(at, 2, state);
    ListRowsChanged(proxies_);
}

void ProxyCatcherPage::OnFindProxies(wxCommandEvent&) {
    if (runActive_) {
        // Break: the harvest, the dispatch and the checks under way end at
        // once; a check cut short says so. The button is back now.
        if (run_) run_->Break();
        link_.Stop();
        runActive_ = false;
        for (long row = 0; row < proxies_->GetItemCount(); ++row)
            if (proxies_->GetItemText(row, 2) == "Checking...") ShowState(row, "-Break-", kOfflineColour);
        findButton_->SetLabel("Find Proxies");
        findButton_->Enable(true);
        return;
    }
    proxies_->DeleteAllItems();
    auto run = std::make_shared<ProxyRun>(sites_, options_.run);
    const bool started = link_.Start([this, run](const StopToken& stop, const RunPost& post) {
        ProxyPageSink sink(this, post);
        run->Run(sink, stop);
        sink.Ended();  // after everything the run reported
    });
    if (!started) return;  // nothing runs; the page stays idle
    run_ = std::move(run);
    runActive_ = true;
}

void ProxyCatcherPage::TellUnreadSites(const std::vector<std::string>& failures) {
    // A long script gone wrong (no network) names its first few sites.
    constexpr std::size_t kNamed = 8;
    wxString text;
    if (failures.size() >= SiteCount())
        text << "No proxy list could be fetched";
    else
        text << "The proxy lists of " << failures.size() << " of " << SiteCount() << " sites could not be fetched";
    text << ":\n";
    for (std::size_t i = 0; i < failures.size() && i < kNamed; ++i) text << "\n" << ToWx(failures[i]);
    if (failures.size() > kNamed) text << "\n\nand " << failures.size() - kNamed << " more.";
    ShowNotice(this, text);
}

void ProxyCatcherPage::ShowCounters() {
    const ProxyRunCounters c = Counters();
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", c.dispatchedRows, c.runningHarvesters, c.runningDispatchers,
                  c.runningCheckers);
    boxShown_ = true;
    options_.showCounters(text);
    boxShown_ = false;
}

void ProxyCatcherPage::OnTimer(wxTimerEvent&) {
    if (!boxShown_ && options_.counterKeyHeld()) ShowCounters();
    if (runActive_) {
        if (findButton_->GetLabel() != "Break") findButton_->SetLabel("Break");
        return;
    }
    if (findButton_->GetLabel() != "Find Proxies") findButton_->SetLabel("Find Proxies");
    findButton_->Enable(!loadingSites_);
    // Its counters read as zeros once its workers have ended.
    if (!link_.Running()) run_.reset();
}

wxWindow* CreateProxyCatcherPage(wxWindow* book) { return new ProxyCatcherPage(book); }
