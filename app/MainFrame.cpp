#include "app/MainFrame.h"

#include <wx/sizer.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/EmbeddedImages.h"
#include "app/GuiThread.h"
#include "app/HeaderPanel.h"
#include "app/ListLook.h"
#include "app/Pages.h"
#include "app/ToolPageBook.h"

namespace {
enum Build { kWhenShown, kAtStart };

struct PageBuild {
    int position;
    ToolPageBook::Creator create;
    Build build;
};

// How each page is built; the order of the book is kPageOrder's.
//
// Pages are built when first shown, which keeps start-up quick; a page's
// timer starts with the page, so a page nobody has opened never refreshes.
// Built at start: the page shown first. NSLookup is built when another
// page hands it an address (ShowLookUp), if nobody has opened it before.
const PageBuild kBuilds[] = {
    {kInformationPage, &CreateInformationPage, kAtStart},
    {kPingerPage, &CreatePingerPage, kWhenShown},
    {kPortScannerPage, &CreatePortScannerPage, kWhenShown},
    {kTcpSendPage, &CreateTcpSendPage, kWhenShown},
    {kWhoisPage, &CreateWhoisPage, kWhenShown},
    {kProcessListPage, &CreateProcessListPage, kWhenShown},
    {kActivePortsPage,
     [](wxWindow* book) { return CreateActivePortsPage(book, *static_cast<MainFrame*>(book->GetParent())); },
     kWhenShown},
    {kNsLookupPage, &CreateNsLookupPage, kWhenShown},
    {kAdaptersPage, &CreateAdaptersPage, kWhenShown},
    {kSnifferPage, &CreateSnifferPage, kWhenShown},
    {kTraceRoutePage, &CreateTraceRoutePage, kWhenShown},
    {kProxyCatcherPage, &CreateProxyCatcherPage, kWhenShown},
};

const PageBuild& BuildOf(int position) {
    for (const PageBuild& b : kBuilds)
        if (b.position == position) return b;
    wxFAIL_MSG("a page of the book has no creator");
    return kBuilds[0];
}

// The icon list: position imageIndex holds that page's picture.
wxImageList* MakePageImages() {
    std::vector<int> ids(kPageCount);
    for (const PageSlot& slot : kPageOrder) ids[slot.imageIndex] = slot.imageId;
    return MakeEmbeddedImageList(32, 32, ids);
}
}  // namespace

MainFrame::MainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style, const MainFrameOptions& options)
    : options_(options) {
    Create(parent, id, title, pos, size, style, "frame");
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    SetIcon(LoadEmbeddedIcon(1000));

    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* headerRow = new wxBoxSizer(wxHORIZONTAL);
    header_ = new HeaderPanel(this);
    headerRow->Add(header_, 1, wxEXPAND, 5);
    header_->SetSize(0, 0, 640, 50, wxSIZE_AUTO);
    header_->SetMinSize(wxSize(640, 50));
    root->Add(headerRow, 0, wxEXPAND, 5);

    SetRememberedLooks(options.remembered.lists);
    pageBook_ = new ToolPageBook(this);
    pageBook_->OnPageBuilt([this](wxWindow*) { CallAfter(&MainFrame::UpdateMinSize); });
    pageBook_->AssignImageList(MakePageImages());
    AddPages();
    root->Add(pageBook_, 1, wxEXPAND | wxALL, 0);

    // The banner strip: 1728 pixels wide, standing at the left below the
    // page book; the frame clips what passes its right edge. Its request
    // runs on a worker, so the window never waits for the network.
    if (AdBannerWindow::kWidth > 0 && AdBannerWindow::kHeight > 0) {
        auto* strip = new AdBannerWindow(this, wxID_ANY, options.banner);
        strip->SetCheckContent(true);
        const wxSize stripSize(AdBannerWindow::kWidth + 1000, AdBannerWindow::kHeight);
        strip->SetSize(0, 0, stripSize.x, stripSize.y, wxSIZE_AUTO);
        strip->SetMinSize(stripSize);
        // Asked once the event loop runs: the window is mapped first and the
        // worker's start never competes with it.
        strip->CallAfter(&AdBannerWindow::LoadRequest);
        root->Add(strip, 0, 0, 5);
        banner_ = strip;
    }

    SetSizer(root);
    Layout();
    UpdateMinSize();
    normalRect_ = GetRect();
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        NoteGeometry();
    });
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        e.Skip();
        NoteGeometry();
    });

    // Workers stop touching the GUI before any window goes away.
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
}

void MainFrame::AddPages() {
    for (std::size_t n = 0; n < kPageCount; ++n) {
        const PageBuild& b = BuildOf(static_cast<int>(n));
        pageBook_->AddToolPage(b.create, wxString::FromUTF8(kPageOrder[n].label.data(), kPageOrder[n].label.size()),
                               kPageOrder[n].imageIndex, b.build == kAtStart);
    }
}

wxListbook* MainFrame::PageBook() const { return pageBook_; }

void MainFrame::ShowLookUp(const std::string& address) {
    if (auto* field = dynamic_cast<AddressReceiver*>(pageBook_->BuildPage(kNsLookupPage))) field->SetAddress(address);
    pageBook_->SetSelection(kNsLookupPage);
}

wxImageList* MainFrame::PageImages() const { return pageBook_->GetImageList(); }

void MainFrame::ShowPage(int position) {
    if (position >= 0 && static_cast<std::size_t>(position) < pageBook_->GetPageCount())
        pageBook_->SetSelection(static_cast<std::size_t>(position));
}

MainFrame::~MainFrame() { gui::MarkClosing(); }

void MainFrame::NoteGeometry() {
    if (!IsMaximized() && !IsIconized() && !IsFullScreen()) normalRect_ = GetRect();
}

wxSize MainFrame::LeastClientSize() const {
    // The header strip's least width; the largest page's controls beside
    // the icon list; the banner's 90 pixels.
    wxSize pages;
    for (size_t n = 0; n < pageBook_->GetPageCount(); ++n) {
        wxWindow* page = pageBook_->GetPage(n);
        const wxSize least = page->GetSizer() ? page->GetSizer()->CalcMin() : page->GetMinSize();
        pages.IncTo(least);
    }
    const wxSize book = pageBook_->CalcSizeFromPage(pages);
    const int width = std::max(header_->GetMinSize().x, book.x);
    const int height = header_->GetMinSize().y + book.y + (banner_ ? AdBannerWindow::kHeight : 0);
    // Never above the size of a first start: the window opens as it always
    // did, and a page wider than that scrolls its lists instead.
    return wxSize(std::min(width, kWidth), std::min(height, kHeight));
}

void MainFrame::UpdateMinSize() {
    const wxSize least = LeastClientSize();
    if (least != GetMinClientSize()) SetMinClientSize(least);
}

WindowSettings MainFrame::CurrentSettings() const {
    WindowSettings s;
    s.hasGeometry = true;
    s.x = normalRect_.x, s.y = normalRect_.y;
    s.width = normalRect_.width, s.height = normalRect_.height;
    s.maximized = IsMaximized();
    s.page = pageBook_->GetSelection();
    s.lists = CurrentLooks();
    return s;
}

void MainFrame::OnClose(wxCloseEvent& event) {
    if (!options_.settingsPath.empty()) {
        std::string why;
        if (!SaveSettings(options_.settingsPath, CurrentSettings(), &why))
            std::fprintf(stderr, "tarvelo: cannot keep the window's settings in %s: %s\n", options_.settingsPath.c_str(),
                         why.c_str());
    }
    gui::MarkClosing();
    event.Skip();
}
