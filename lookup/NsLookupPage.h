#pragma once

#include <wx/button.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "app/ToolPage.h"

// Resolves a host name or a dotted address on a worker thread and prints
// what the resolver answers.
class NsLookupPage : public ToolPage {
public:
    explicit NsLookupPage(wxWindow* book);

    wxTextCtrl* AddressField() const { return addressField_; }
    wxButton* LookupButton() const { return lookupButton_; }
    wxTextCtrl* Output() const { return output_; }

    // Puts an address into the address field, for the user to look up.
    void SetAddress(const std::string& address);

private:
    void OnLookup(wxCommandEvent& event);

    wxTextCtrl* addressField_;
    wxButton* lookupButton_;
    wxTextCtrl* output_;
    std::shared_ptr<OperationState> operation_;

    wxDECLARE_EVENT_TABLE();
};

extern NsLookupPage* nsLookupPage;
