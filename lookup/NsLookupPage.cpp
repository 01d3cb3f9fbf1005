#include "lookup/NsLookupPage.h"

#include <wx/sizer.h>

#include "app/Notice.h"
#include "app/PageKeys.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "lookup/NsLookup.h"


namespace {
constexpr int kLookupButtonId = 10001;
}  // namespace

wxBEGIN_EVENT_TABLE(NsLookupPage, ToolPage)
    EVT_BUTTON(kLookupButtonId, NsLookupPage::OnLookup)
wxEND_EVENT_TABLE()

NsLookupPage::NsLookupPage(wxWindow* book, const NsLookupPageOptions& options)
    : ToolPage(book, wxSize(500, 300)), lookup_(options.startWorker) {
    lookup_.OnOutOfMemory(this);  // the lookup's end gives the button back
    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);

    addressField_ = new wxTextCtrl(this, wxID_ANY, "www.debian.org", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE,
                                   wxDefaultValidator, "text");
    addressField_->SetMaxLength(200);
    addressField_->SetToolTip("Enter here address to lookup");
    top->Add(addressField_, 1, wxALL, 5);

    lookupButton_ = new wxButton(this, kLookupButtonId, "Lookup");
    lookupButton_->SetToolTip("Click here to lookup");
    BindActionKeys(this, {addressField_}, lookupButton_, wxEmptyString);
    top->Add(lookupButton_, 0, wxALL, 5);
    root->Add(top, 0, wxEXPAND, 5);

    output_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_MULTILINE | wxTE_READONLY | wxTE_PROCESS_TAB | wxTE_PROCESS_ENTER | wxHSCROLL,
                             wxDefaultValidator, "text");
    output_->SetToolTip("Output window");
    root->Add(output_, 1, wxEXPAND | wxALL, 5);

    SetSizer(root);
    Layout();
}

void NsLookupPage::SetAddress(const std::string& address) { addressField_->SetValue(ToWx(address)); }

void NsLookupPage::OnLookup(wxCommandEvent&) {
    // The page is busy from the click on: a second click finds the button
    // disabled.
    if (!lookupButton_->IsEnabled()) return;
    StartLookup();
}

void NsLookupPage::StartLookup() {
    const std::string text = FromWx(addressField_->GetValue());
    // The run's posts reach the page after this handler returns, so the
    // first line is written below, once the worker is known to run.
    const bool started = lookup_.Start(
        [this, text](const StopToken&, const RunPost& post) {
            RunLookup(text, [this, &post](const std::string& line) {
                post([this, line] { output_->AppendText(ToWx(line)); });
            });
        },
        [this](RunEnd) { lookupButton_->Enable(true); });
    if (!started) {
        ShowNotice(this, "Cannot create operation for lookup!");
        return;
    }
    lookupButton_->Enable(false);
    output_->SetValue("Checking...\n");
}

wxWindow* CreateNsLookupPage(wxWindow* book) { return new NsLookupPage(book); }
