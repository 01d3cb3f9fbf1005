#include "lookup/NsLookupPage.h"

#include <wx/log.h>
#include <wx/sizer.h>

#include "app/GuiThread.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "lookup/NsLookup.h"

NsLookupPage* nsLookupPage = nullptr;

namespace {
constexpr int kLookupButtonId = 10001;

class LookupOperation : public Operation {
public:
    LookupOperation(wxTextCtrl* field, wxButton* button, wxTextCtrl* output)
        : field_(field), button_(button), output_(output) {}

private:
    void Work() override {
        std::string text;
        bool open = gui::CallOnGui([&] {
            button_->Enable(false);
            output_->SetValue("Checking...\n");
            text = FromWx(field_->GetValue());
        });
        if (!open) return;
        wxTextCtrl* output = output_;
        RunLookup(text, [output](const std::string& line) {
            gui::PostToGui([output, line = ToWx(line)] { output->AppendText(line); });
        });
        wxButton* button = button_;
        gui::PostToGui([button] { button->Enable(true); });
    }

    wxTextCtrl* field_;
    wxButton* button_;
    wxTextCtrl* output_;
};
}  // namespace

wxBEGIN_EVENT_TABLE(NsLookupPage, ToolPage)
    EVT_BUTTON(kLookupButtonId, NsLookupPage::OnLookup)
wxEND_EVENT_TABLE()

NsLookupPage::NsLookupPage(wxWindow* book) : ToolPage(book, wxSize(500, 300)) {
    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);

    addressField_ = new wxTextCtrl(this, wxID_ANY, "www.debian.org", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE,
                                   wxDefaultValidator, "text");
    addressField_->SetMaxLength(200);
    addressField_->SetToolTip("Enter here address to lookup");
    top->Add(addressField_, 1, wxALL, 5);

    lookupButton_ = new wxButton(this, kLookupButtonId, "Lookup");
    lookupButton_->SetToolTip("Click here to lookup");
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
    operation_.reset();
    auto* op = new LookupOperation(addressField_, lookupButton_, output_);
    std::shared_ptr<OperationState> state = op->State();
    lookupButton_->Enable(false);
    if (!StartOperation(op)) {
        lookupButton_->Enable(true);
        wxLogError("Cannot create operation for lookup!");
        return;
    }
    operation_ = state;
}

wxWindow* CreateNsLookupPage(wxWindow* book) { return CreateToolPage(book, nsLookupPage); }
