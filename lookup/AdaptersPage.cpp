#include "lookup/AdaptersPage.h"

#include <wx/sizer.h>

#include "app/Browser.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "lookup/AdapterReport.h"


namespace {
constexpr int kRefreshButtonId = 10001;
constexpr int kGetIpButtonId = 10002;
}  // namespace

wxBEGIN_EVENT_TABLE(AdaptersPage, ToolPage)
    EVT_BUTTON(kRefreshButtonId, AdaptersPage::OnRefresh)
    EVT_BUTTON(kGetIpButtonId, AdaptersPage::OnGetIp)
wxEND_EVENT_TABLE()

AdaptersPage::AdaptersPage(wxWindow* book, const AdaptersPageOptions& options)
    : ToolPage(book, wxSize(574, 426)), reader_(options.readAdapters) {
    if (!reader_) reader_ = [](std::vector<netadapters::AdapterFacts>& out) { return netadapters::ReadAdapters(out); };
    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);

    choice_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                           "choice");
    choice_->SetToolTip("Select a device");
    // The chosen adapter's report shows at once, from what was last read;
    // Refresh reads the interfaces again.
    choice_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ShowReport(); });
    ReadAdapters(wxEmptyString);
    top->Add(choice_, 1, wxALL, 5);

    refreshButton_ = new wxButton(this, kRefreshButtonId, "Refresh");
    refreshButton_->SetToolTip("Click here to refresh view");
    top->Add(refreshButton_, 0, wxALL, 5);
    getIpButton_ = new wxButton(this, kGetIpButtonId, "GetIP");
    getIpButton_->SetToolTip("Click here to get your external IP");
    top->Add(getIpButton_, 0, wxALL, 5);
    root->Add(top, 0, wxEXPAND, 5);

    report_ = new wxHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHW_SCROLLBAR_AUTO, "htmlWindow");
    report_->SetToolTip("Output window");
    report_->SetBorders(4);
    ShowReport();
    root->Add(report_, 1, wxEXPAND | wxALL, 5);

    SetSizer(root);
    Layout();
}

void AdaptersPage::ReadAdapters(const wxString& keep) {
    adapters_.clear();
    choice_->Clear();
    readFailed_ = !reader_(adapters_) || adapters_.empty();
    if (readFailed_) {
        adapters_.clear();
        choice_->SetLabel("Failed to get information");
        return;
    }
    int chosen = 0;
    for (const netadapters::AdapterFacts& a : adapters_) {
        const wxString name = ToWx(a.name);
        const int at = choice_->Append(name);
        if (!keep.empty() && name == keep) chosen = at;
    }
    choice_->SetSelection(chosen);
}

void AdaptersPage::ShowReport() {
    const int n = choice_->GetSelection();
    if (readFailed_) {
        reportHtml_ = AdapterReport(ZeroedAdapter());
    } else {
        const std::size_t at = n < 0 ? 0 : static_cast<std::size_t>(n);
        if (at >= adapters_.size()) return;
        reportHtml_ = AdapterReport(adapters_[at]);
    }
    report_->SetPage(ToWx(reportHtml_));
}

void AdaptersPage::OnRefresh(wxCommandEvent&) {
    // Read again: a cable plugged in or a lease taken since shows now.
    ReadAdapters(choice_->GetStringSelection());
    ShowReport();
}

void AdaptersPage::OnGetIp(wxCommandEvent&) { OpenWebAddress(kExternalAddressPage); }

wxWindow* CreateAdaptersPage(wxWindow* book) { return new AdaptersPage(book); }
