#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/RunLink.h"
#include "app/ToolPage.h"
#include "app/RowListCtrl.h"
#include "proxy/ProxyRun.h"
#include "proxy/ProxyRunLog.h"

// What a Proxy Catcher page is built with besides its parent.
struct ProxyCatcherPageOptions {
    ProxyRunOptions run;
    // The site script the page reads when it is built; empty: the user's own
    // or the one beside the program (ProxySiteScriptPath).
    std::string sitesPath;
    // Whether the key that shows the counters (F1) is held now; empty: ask
    // the keyboard.
    std::function<bool()> counterKeyHeld;
    // Shows the counters' text; empty: a message box.
    std::function<void(const wxString&)> showCounters;
};

// The rows of the proxy list as they are shown, in the order found.
struct ProxyListRow {
    std::array<std::string, 6> cells;  // IP/Url, Port, State, Protocol, Anonymity, Country/Code
    int image = -1;                     // none
    uint32_t colour = 0;                // 0xRRGGBB
};
struct ProxyListRows {
    std::vector<ProxyListRow> rows;
    const std::vector<ProxyListRow>& Rows() const { return rows; }
};

// Gathers proxy servers from the pages the site script names, lists them
// and checks each with a TCP connection, with up to eleven checks at once.
// The work is a ProxyRun on a worker that reports into a ProxyRunLog; the
// page shows what changed in the log at most once a tick (RunLink's latest
// state), so a page of thousands of proxies never floods the window. The
// list is virtual: it asks only for the rows on screen.
class ProxyCatcherPage : public ToolPage {
public:
    static constexpr int kFindButtonId = 10001;
    static constexpr int kRefreshMs = 1000;

    explicit ProxyCatcherPage(wxWindow* book, ProxyCatcherPageOptions options = ProxyCatcherPageOptions());
    ~ProxyCatcherPage() override;

    wxListCtrl* Proxies() const { return proxies_; }
    wxButton* FindButton() const { return findButton_; }
    std::size_t SiteCount() const { return sites_ ? sites_->size() : 0; }

    // The site script is being read: the page reads it once, on a worker,
    // when it is built, and the Find button waits for it. A script that
    // cannot be used (no regular file, over its size limit) is told in a
    // notice and leaves no site.
    bool LoadingSites() const { return loadingSites_; }

    // Whether a run goes on: from the click that starts it until every one
    // of its workers has ended and all it reported is shown.
    bool IsBusy() const { return runActive_; }

    // The run's counters; zeros when idle.
    ProxyRunCounters Counters() const { return run_ ? run_->Counters() : ProxyRunCounters(); }

    // Rows in the list.
    int ListedRows() const { return proxies_->GetItemCount(); }

private:
    friend class ProxyPageSink;

    void LoadSites(const std::string& path);
    void OnFindProxies(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void ShowCounters();
    void SitesLoaded(std::shared_ptr<const ProxySiteList> sites, const std::string& error);
    // The run's latest changes: new rows and new states.
    void ShowFound(ProxyRunLog::Changes changes);
    void ShowRows();
    void RunEnded(const ProxyRunLog& log, RunEnd why);
    // The sites whose lists a run could not read ("url\n    why" each).
    void TellUnreadSites(const std::vector<std::string>& failures);
    void ShowState(ProxyListRow& row, ProxyRowState state);

    ProxyCatcherPageOptions options_;
    ProxyListRows rows_;
    RowListCtrl<ProxyListRows>* proxies_;
    wxButton* findButton_;
    std::shared_ptr<const ProxySiteList> sites_;
    RunLink link_;
    RunLink sitesLink_;  // the script being read
    bool loadingSites_ = false;
    std::shared_ptr<ProxyRun> run_;  // the latest run, until the page is idle again
    bool runActive_ = false;
    bool boxShown_ = false;  // the box's own loop runs the timer too

    wxDECLARE_EVENT_TABLE();
};

