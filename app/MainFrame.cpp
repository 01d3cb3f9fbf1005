#include "app/MainFrame.h"

#include <wx/sizer.h>

#include "app/EmbeddedImages.h"
#include "app/GuiThread.h"
#include "app/HeaderPanel.h"
#include "app/Pages.h"

wxListbook* pageBook = nullptr;
wxImageList* pageImages = nullptr;

namespace {
struct PageEntry {
    const char* label;
    int imageIndex;
    wxWindow* (*create)(wxWindow* book);
};

// Page order, labels and icon positions. The icons of pages 5 to 8 do not
// follow the page order.
const PageEntry kPages[] = {
    {"Information", 0, &CreateInformationPage},   {"Pinger", 1, &CreatePingerPage},
    {"Port Scanner", 2, &CreatePortScannerPage},  {"TCP Send", 3, &CreateTcpSendPage},
    {"Whois", 4, &CreateWhoisPage},               {"Process List", 7, &CreateProcessListPage},
    {"Active Ports", 8, &CreateActivePortsPage},  {"NSLookup", 5, &CreateNsLookupPage},
    {"Adapters", 6, &CreateAdaptersPage},         {"Sniffer", 9, &CreateSnifferPage},
    {"Trace Route", 10, &CreateTraceRoutePage},   {"Proxy Catcher", 11, &CreateProxyCatcherPage},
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

    pageBook_ = new wxListbook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLB_LEFT, wxEmptyString);
    pageBook = pageBook_;
    pageBook_->AssignImageList(pageImages);
    for (const PageEntry& page : kPages) pageBook_->AddPage(page.create(pageBook_), page.label, false, page.imageIndex);
    root->Add(pageBook_, 1, wxEXPAND | wxALL, 0);

    SetSizer(root);
    Layout();

    // Workers stop touching the GUI before any window goes away.
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
}

MainFrame::~MainFrame() { gui::MarkClosing(); }

void MainFrame::OnClose(wxCloseEvent& event) {
    gui::MarkClosing();
    event.Skip();
}
