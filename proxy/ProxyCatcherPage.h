#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ToolPage.h"
#include "proxy/ProxyHarvest.h"

enum class ProxyOperationKind { CheckProxy = 0, DispatchChecks = 1, HarvestSites = 2 };

// Gathers proxy servers from the pages the site script names, lists them
// and checks each with a TCP connection, with up to eleven checks at once.
class ProxyCatcherPage : public ToolPage {
public:
    static constexpr int kFindButtonId = 10001;
    static constexpr int kRefreshMs = 1000;

    explicit ProxyCatcherPage(wxWindow* book);
    ~ProxyCatcherPage() override;

    wxListCtrl* Proxies() const { return proxies_; }
    wxButton* FindButton() const { return findButton_; }
    std::size_t SiteCount() const { return sites_ ? sites_->size() : 0; }

    // Reads the site script at `path` in place of the one read at start-up.
    // The page reads its script once, when it is built; tests use this to
    // hand it theirs.
    void LoadSites(const std::string& path);

    // Whether work runs: the page's own test of its timer.
    bool IsBusy() const;

    // The list's row count as the workers see it (rows appended so far).
    int ListedRows() const { return listedRows_->load(); }

    // Tests only: what stands in for holding F1 and for the message box.
    static void SetCounterKeyForTests(std::function<bool()> held);
    static void SetCounterBoxForTests(std::function<void(const wxString&)> show);

    // Row writers and readers, on the GUI thread.
    void AppendRows(const std::vector<ProxyFields>& rows);
    bool BeginCheck(long row, std::string& host, std::string& portText);
    void EndCheck(long row, bool alive);

private:
    void OnFindProxies(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    bool StartProxyOperation(ProxyOperationKind kind, int row);

    wxListCtrl* proxies_;
    wxButton* findButton_;
    std::shared_ptr<const ProxySiteList> sites_;
    // Shared with the workers: rows appended so far, and whether this page
    // still stands (both changed on the GUI thread only, the count read by
    // the dispatcher).
    std::shared_ptr<std::atomic<int>> listedRows_;
    std::shared_ptr<bool> alive_;

    wxDECLARE_EVENT_TABLE();
};

extern ProxyCatcherPage* proxyCatcherPage;
