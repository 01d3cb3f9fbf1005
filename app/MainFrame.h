// The single main window: header strip, page book, banner strip.
#pragma once

#include <wx/frame.h>
#include <wx/listbook.h>

#include <string>

#include "procnet/HostnameRequests.h"

class HeaderPanel;
class ToolPageBook;

class MainFrame : public wxFrame, public HostnameRequests {
public:
    static constexpr int kWidth = 730;
    static constexpr int kHeight = 540;

    MainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
              long style);
    ~MainFrame() override;

    wxListbook* PageBook() const;
    ToolPageBook* Book() const { return pageBook_; }
    HeaderPanel* Header() const { return header_; }
    wxWindow* Banner() const { return banner_; }

    // Get Hostname on the Active Ports page: the address goes into the
    // NSLookup page's field and that page is shown.
    void ShowLookUp(const std::string& address) override;

private:
    void OnClose(wxCloseEvent& event);

    ToolPageBook* pageBook_ = nullptr;
    HeaderPanel* header_ = nullptr;
    // The advertisement strip takes its place below the page book.
    wxWindow* banner_ = nullptr;
};

// Set while the main window is built; kept until the process ends.
extern wxListbook* pageBook;
extern wxImageList* pageImages;

// Page positions in the book.
enum PagePosition {
    kInformationPage = 0,
    kPingerPage,
    kPortScannerPage,
    kTcpSendPage,
    kWhoisPage,
    kProcessListPage,
    kActivePortsPage,
    kNsLookupPage,
    kAdaptersPage,
    kSnifferPage,
    kTraceRoutePage,
    kProxyCatcherPage,
};
