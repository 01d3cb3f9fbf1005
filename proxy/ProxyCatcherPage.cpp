#include "proxy/ProxyCatcherPage.h"

#include <wx/sizer.h>
#include <wx/utils.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/ListLook.h"
#include "app/ListCopy.h"
#include "app/Notice.h"
#include "app/Pages.h"
#include "sys/ProgramDir.h"
#include "app/Text.h"


namespace {

constexpr uint32_t kQueueColour = 0x808080;     // 128, 128, 128
constexpr uint32_t kCheckingColour = 0x000000;  // 0, 0, 0
constexpr uint32_t kAliveColour = 0x0000C8;     // 0, 0, 200
constexpr uint32_t kOfflineColour = 0xC80000;   // 200, 0, 0
constexpr int kStateColumn = 2;

ProxyListRow ListRow(const ProxyFields& f) {
    ProxyListRow row;
    row.cells = {f.address, std::to_string(f.port), std::string(), f.protocol, f.anonymity, f.country};
    return row;
}

}  // namespace

// A run's reports: kept in the run's log, which the page is asked to look
// at (at most once a tick).
class ProxyPageSink : public ProxyRunSink {
public:
    ProxyPageSink(ProxyCatcherPage* page, std::shared_ptr<ProxyRunLog> log, RunPost post)
        : page_(page), log_(std::move(log)), post_(std::move(post)) {}

    void AddRows(const std::vector<ProxyFields>& rows) override {
        log_->AddRows(rows);
        Changed();
    }
    void CheckBegins(int row) override {
        log_->CheckBegins(row);
        Changed();
    }
    void CheckEnds(int row, bool alive) override {
        log_->CheckEnds(row, alive);
        Changed();
    }
    void SiteFailed(const std::string& url, const std::string& why) override { log_->SiteFailed(url, why); }
    void OutOfMemory() override {
        post_([page = page_] {
            ShowNotice(page, "Memory ran out: the proxy search stopped. The proxies found so far are kept.");
        });
    }

private:
    void Changed() {
        post_.Latest([page = page_, log = log_] { page->ShowFound(log->Take()); });
    }

    ProxyCatcherPage* page_;
    std::shared_ptr<ProxyRunLog> log_;
    RunPost post_;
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
    proxies_ = new RowListCtrl<ProxyListRows>(this, rows_);
    proxies_->InsertColumn(0, "IP/Url", wxLIST_FORMAT_LEFT, 120);
    proxies_->InsertColumn(1, "Port", wxLIST_FORMAT_LEFT, 70);
    proxies_->InsertColumn(2, "State", wxLIST_FORMAT_LEFT, 70);
    proxies_->InsertColumn(3, "Protocol", wxLIST_FORMAT_LEFT, 100);
    proxies_->InsertColumn(4, "Anonymity", wxLIST_FORMAT_LEFT, 120);
    proxies_->InsertColumn(5, "Country/Code", wxLIST_FORMAT_LEFT, 150);
    const std::vector<SortKind> kinds = {SortKind::Address, SortKind::Number, SortKind::Text,
                                         SortKind::Text,    SortKind::Text,   SortKind::Text};
    PresentList(proxies_, "proxy-catcher", kinds,
                [list = proxies_, kinds](int column, bool ascending) { list->SetOrder(column, ascending, kinds); });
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

void ProxyCatcherPage::ShowState(ProxyListRow& row, ProxyRowState state) {
    static const char* const kTexts[] = {"Queue", "Checking...", "Alive", "Offline"};
    static const uint32_t kColours[] = {kQueueColour, kCheckingColour, kAliveColour, kOfflineColour};
    row.cells[kStateColumn] = kTexts[static_cast<int>(state)];
    row.colour = kColours[static_cast<int>(state)];
}

void ProxyCatcherPage::ShowFound(ProxyRunLog::Changes changes) {
    // After a break no row is added and no check shown as begun; a check
    // that still ended says how.
    const bool broken = !runActive_;
    std::vector<ProxyListRow>& rows = rows_.rows;
    for (const auto& [r, state] : changes.changed)
        if (r < rows.size() && !(broken && state == ProxyRowState::Checking)) ShowState(rows[r], state);
    if (!broken && changes.first == rows.size()) {
        rows.reserve(rows.size() + changes.added.size());
        for (std::size_t i = 0; i < changes.added.size(); ++i) {
            rows.push_back(ListRow(changes.added[i]));
            ShowState(rows.back(), changes.states[i]);
        }
    }
    ShowRows();
}

// The rows again (new ones, a sorted list in its order); the selected rows
// stay selected wherever they move (rows keep their number during a run).
void ProxyCatcherPage::ShowRows() {
    std::vector<std::size_t> selected;
    for (long item = proxies_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item >= 0;
         item = proxies_->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        selected.push_back(proxies_->RowOf(item));
    proxies_->ShowRows();
    if (selected.empty()) return;
    proxies_->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    for (std::size_t row : selected)
        if (proxies_->ItemOf(row) >= 0) proxies_->SetItemState(proxies_->ItemOf(row), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void ProxyCatcherPage::OnFindProxies(wxCommandEvent&) {
    if (runActive_) {
        // Break: the harvest, the dispatch and the checks under way end at
        // once; a check cut short says so. The button is back now.
        if (run_) run_->Break();
        link_.Stop();
        runActive_ = false;
        for (ProxyListRow& row : rows_.rows)
            if (row.cells[kStateColumn] == "Checking...") {
                row.cells[kStateColumn] = "-Break-";
                row.colour = kOfflineColour;
            }
        ShowRows();
        findButton_->SetLabel("Find Proxies");
        findButton_->Enable(true);
        return;
    }
    rows_.rows.clear();
    ShowRows();
    auto run = std::make_shared<ProxyRun>(sites_, options_.run);
    auto log = std::make_shared<ProxyRunLog>();
    const bool started = link_.Start(
        [this, run, log](const StopToken& stop, const RunPost& post) {
            ProxyPageSink sink(this, log, post);
            run->Run(sink, stop);
        },
        [this, log](RunEnd why) { RunEnded(*log, why); });
    if (!started) return;  // nothing runs; the page stays idle
    run_ = std::move(run);
    runActive_ = true;
}

// After everything the run reported: its counters read as zeros from now
// on, and the lists it could not read are named, unless the user broke the
// run off.
void ProxyCatcherPage::RunEnded(const ProxyRunLog& log, RunEnd why) {
    const bool broken = !runActive_ || why == RunEnd::Stopped;
    runActive_ = false;
    run_.reset();
    const std::vector<std::string> failures = log.Failures();
    if (!failures.empty() && !broken) TellUnreadSites(failures);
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
}

wxWindow* CreateProxyCatcherPage(wxWindow* book) { return new ProxyCatcherPage(book); }
