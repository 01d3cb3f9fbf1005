#include "app/MainFrame.h"

#include <wx/sizer.h>

#include "app/AdBanner.h"
#include "app/EmbeddedImages.h"
#include "app/GuiThread.h"
#include "app/HeaderPanel.h"
#include "app/ToolPageBook.h"
#include "app/Pages.h"
#include "lookup/NsLookupPage.h"

wxListbook* pageBook = nullptr;
wxImageList* pageImages = nullptr;

namespace {
enum Build { kWhenShown, kAtStart };

struct PageEntry {
    const char* label;
    int imageIndex;
    ToolPageBook::Creator create;
    Build build;
};

// Page order, labels and icon positions. The icons of pages 5 to 8 do not
// follow the page order.
//
// Most pages are built when first shown, which keeps start-up quick. Built
// at start: the page shown first; the pages whose timers run from start
// (Process List, Active Ports); Trace Route, whose map data loads at start;
// NSLookup, whose address field Active Ports fills whatever page was shown.
const PageEntry kPages[] = {
    {"Information", 0, &CreateInformationPage, kAtStart},
    {"Pinger", 1, &CreatePingerPage, kWhenShown},
    {"Port Scanner", 2, &CreatePortScannerPage, kWhenShown},
    {"TCP Send", 3, &CreateTcpSendPage, kWhenShown},
    {"Whois", 4, &CreateWhoisPage, kWhenShown},
    {"Process List", 7, &CreateProcessListPage, kAtStart},
    {"Active Ports", 8,
     [](wxWindow* book) { return CreateActivePortsPage(book, *static_cast<MainFrame*>(book->GetParent())); },
     kAtStart},
    {"NSLookup", 5, &CreateNsLookupPage, kAtStart},
    {"Adapters", 6, &CreateAdaptersPage, kWhenShown},
    {"Sniffer", 9, &CreateSnifferPage, kWhenShown},
    {"Trace Route", 10, &CreateTraceRoutePage, kAtStart},
    {"Proxy Catcher", 11, &CreateProxyCatcherPage, kWhenShown},
};
}  // namespace

MainFrame::MainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style) {
    Create(parent, id, title, pos, size, style, "frame");
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    pageImages = MakeEmbeddedImageList(32, 32, {0, 3, 4, 5, 6, 7, 8, 100, 101, 300, 106, 303});
    SetIcon(LoadEmbeddedIcon(1000));

    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* headerRow = new wxBoxSizer(wxHORIZONTAL);
    header_ = new HeaderPanel(this);
    headerRow->Add(header_, 1, wxEXPAND, 5);
    header_->SetSize(0, 0, 640, 50, wxSIZE_AUTO);
    header_->SetMinSize(wxSize(640, 50));
    root->Add(headerRow, 0, wxEXPAND, 5);

    pageBook_ = new ToolPageBook(this);
    pageBook = pageBook_;
    pageBook_->AssignImageList(pageImages);
    for (const PageEntry& page : kPages)
        pageBook_->AddToolPage(page.create, page.label, page.imageIndex, page.build == kAtStart);
    root->Add(pageBook_, 1, wxEXPAND | wxALL, 0);

    // The banner strip: 1728 pixels wide, standing at the left below the
    // page book; the frame clips what passes its right edge. Its request
    // runs on a worker, so the window never waits for the network.
    if (AdBannerWindow::kWidth > 0 && AdBannerWindow::kHeight > 0) {
        auto* strip = new AdBannerWindow(this, wxID_ANY);
        strip->SetCheckContent(true);
        const wxSize size(AdBannerWindow::kWidth + 1000, AdBannerWindow::kHeight);
        strip->SetSize(0, 0, size.x, size.y, wxSIZE_AUTO);
        strip->SetMinSize(size);
        // Asked once the event loop runs: the window is mapped first and the
        // worker's start never competes with it.
        strip->CallAfter(&AdBannerWindow::LoadUrl, wxString(AdRequestAddress()));
        root->Add(strip, 0, 0, 5);
        banner_ = strip;
    }

    SetSizer(root);
    Layout();

    // Workers stop touching the GUI before any window goes away.
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
}

wxListbook* MainFrame::PageBook() const { return pageBook_; }

void MainFrame::ShowLookUp(const std::string& address) {
    static_cast<NsLookupPage*>(pageBook_->BuildPage(kNsLookupPage))->SetAddress(address);
    pageBook_->SetSelection(kNsLookupPage);
}

MainFrame::~MainFrame() { gui::MarkClosing(); }

void MainFrame::OnClose(wxCloseEvent& event) {
    gui::MarkClosing();
    event.Skip();
}
