// The single main window: header strip, page book, banner strip. It owns
// its pages (through the book) and the book's icon list; whoever needs the
// book asks the frame.
#pragma once

#include <wx/frame.h>
#include <wx/listbook.h>

#include <string>

#include "app/AdBanner.h"
#include "app/Browser.h"
#include "app/HostnameRequests.h"
#include "app/Notice.h"
#include "app/PageOrder.h"
#include "app/Settings.h"

class HeaderPanel;
class ToolPageBook;

// What the main window is built with.
struct MainFrameOptions {
    AdBannerOptions banner;
    // Set: web addresses go here instead of to the user's browser.
    WebAddressOpener openWebAddress;
    // Set: the pages' notices go here instead of into a message box.
    NoticePresenter presentNotice;
    // What the last run left (place, size, page, lists); a first start
    // when it holds no geometry.
    WindowSettings remembered;
    // Set: the window's settings are written here when it closes.
    std::string settingsPath;
};

class MainFrame : public wxFrame, public HostnameRequests {
public:
    static constexpr int kWidth = 730;
    static constexpr int kHeight = 540;

    MainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
              long style, const MainFrameOptions& options = {});
    ~MainFrame() override;

    wxListbook* PageBook() const;
    ToolPageBook* Book() const { return pageBook_; }
    // The book's icons, in icon list order (owned by the book).
    wxImageList* PageImages() const;
    HeaderPanel* Header() const { return header_; }
    wxWindow* Banner() const { return banner_; }

    // Get Hostname on the Active Ports page: the address goes into the
    // NSLookup page's field and that page is shown.
    void ShowLookUp(const std::string& address) override;

    // Shows the page at `position` (built first if it waits).
    void ShowPage(int position);

    const MainFrameOptions& Options() const { return options_; }
    // What the window would remember if it closed now.
    WindowSettings CurrentSettings() const;
    // The least client size at which every control of every built page
    // stays reachable.
    wxSize LeastClientSize() const;

    // The refusals the pages have told of.
    RefusalRecord& Refusals() { return refusals_; }

private:
    void AddPages();
    void OnClose(wxCloseEvent& event);
    void UpdateMinSize();
    void NoteGeometry();

    MainFrameOptions options_;
    RefusalRecord refusals_;
    ToolPageBook* pageBook_ = nullptr;
    HeaderPanel* header_ = nullptr;
    // The advertisement strip takes its place below the page book.
    wxWindow* banner_ = nullptr;
    // The place and size while neither maximised nor minimised.
    wxRect normalRect_;
};
