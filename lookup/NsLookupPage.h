#pragma once

#include <wx/button.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "app/HostnameRequests.h"
#include "app/RunLink.h"
#include "app/ToolPage.h"
#include "sys/Worker.h"

// What an NSLookup page is built with besides its parent.
struct NsLookupPageOptions {
    // Starts each look-up's worker; empty: StartWorker.
    WorkerStarter startWorker;
};

// Resolves a host name or an address on a worker and prints what the
// resolver answers (lookup/NsLookup.h), line by line as it comes.
class NsLookupPage : public ToolPage, public AddressReceiver {
public:
    explicit NsLookupPage(wxWindow* book, const NsLookupPageOptions& options = NsLookupPageOptions());

    wxTextCtrl* AddressField() const { return addressField_; }
    wxButton* LookupButton() const { return lookupButton_; }
    wxTextCtrl* Output() const { return output_; }

    // Puts an address into the address field, for the user to look up.
    void SetAddress(const std::string& address) override;

private:
    void OnLookup(wxCommandEvent& event);
    // Looks up what the address field holds; the button is disabled until
    // the report ends.
    void StartLookup();

    wxTextCtrl* addressField_;
    wxButton* lookupButton_;
    wxTextCtrl* output_;
    RunLink lookup_;

    wxDECLARE_EVENT_TABLE();
};

