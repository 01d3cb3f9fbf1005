// The advertisement strip at the bottom of the main window.
//
// It asks the maker's advertisement server for a banner through a run on a
// worker (banner/BannerFetch.h) and shows the answer in an HTML view, once its marker shows it is a real
// banner; otherwise it shows the built-in picture, which links to the
// maker's site. Once the first page has loaded, every link the user follows
// opens in the user's own browser and the strip keeps what it shows.
//
// A banner page can only show HTML and pictures: nothing in it runs. The
// worker rebuilds the page within fixed bounds (banner::SanitisePage) and
// fetches its pictures (capped in size and number), keeping only those that
// decode within a pixel limit and bringing each down to the largest size the
// page's tags draw it at, before the page is shown; the view itself never
// opens any address, decodes a network picture or scales a large one.
// Neither the page nor its redirects can make the program connect to this
// machine or its network, except to the advertisement server's own host.
#pragma once

#include <wx/html/htmlwin.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "banner/BannerFetch.h"
#include "app/RunLink.h"

// What the strip is built with.
struct AdBannerOptions {
    // The address the main window asks for a banner; its host is the one
    // local host a banner's fetches may reach.
    std::string requestAddress = "http://ads.tarvelo.example/ads.php?client=tarvelo&version=20&x=728&y=90";
    // How the fetch's worker is started (empty: StartWorker).
    WorkerStarter startWorker;
};

class AdBannerWindow : public wxHtmlWindow {
public:
    static constexpr int kWidth = 728;
    static constexpr int kHeight = 90;
    // The built-in page's address and the maker's site it links to.
    static constexpr const char* kBuiltInAddress = "about:tarvelo-banner";
    static constexpr const char* kMakerSite = "http://www.tarvelo.example/";

    AdBannerWindow(wxWindow* parent, wxWindowID id, AdBannerOptions options = {});
    ~AdBannerWindow() override;

    // Goes to an address: the built-in page at once, an http(s) address
    // through a fetch on a worker thread.
    void LoadUrl(const wxString& address);
    // Asks the advertisement server for a banner.
    void LoadRequest();
    const std::string& RequestAddress() const { return options_.requestAddress; }
    void SetCheckContent(bool check) { checkContent_ = check; }

    bool FirstLoad() const { return firstLoad_; }
    const wxString& CurrentUrl() const { return currentUrl_; }
    bool ShowsBuiltInBanner() const { return shownAddress_ == kBuiltInAddress; }
    // The HTML last handed to the view.
    const wxString& ShownHtml() const { return shownHtml_; }

    void OnLinkClicked(const wxHtmlLinkInfo& link) override;
    wxHtmlOpeningStatus OnHTMLOpeningURL(wxHtmlURLType type, const wxString& url, wxString* redirect) const override;

    // The fetched page and its pictures, handed over on the GUI thread.
    void Arrived(const banner::FetchedBanner& fetched);

protected:
    // The strip never grows narrower than its minimum width: a narrower
    // frame clips it instead of squeezing it.
    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;

private:
    void Navigate(const wxString& address);
    void DocumentComplete(const wxString& address);
    void NavigationError(long status);
    void ShowHtml(const wxString& address, const wxString& html);
    void DropPictures();

    bool firstLoad_ = true;
    bool checkContent_ = false;
    wxString currentUrl_;
    bool navigatingInternally_ = false;

    wxString shownAddress_;
    wxString shownHtml_;
    AdBannerOptions options_;
    RunLink fetch_;
    // Pictures of the shown page in the memory file system, by their src.
    std::map<wxString, wxString> pictures_;
    std::vector<wxString> memoryFiles_;
};
