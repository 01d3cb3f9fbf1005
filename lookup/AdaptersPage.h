#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/html/htmlwin.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ToolPage.h"
#include "sys/NetAdapters.h"

// What an Adapters page is built with besides its parent.
struct AdaptersPageOptions {
    // Reads the interfaces; false on failure. Empty: netadapters::ReadAdapters.
    std::function<bool(std::vector<netadapters::AdapterFacts>& out)> readAdapters;
};

// Lists the network interfaces and reports the chosen one; GetIP opens a
// what-is-my-address page in the user's browser.
class AdaptersPage : public ToolPage {
public:
    static constexpr const char* kExternalAddressPage = "http://checkip.dyndns.org/";

    explicit AdaptersPage(wxWindow* book, const AdaptersPageOptions& options = AdaptersPageOptions());

    wxChoice* DeviceChoice() const { return choice_; }
    wxButton* RefreshButton() const { return refreshButton_; }
    wxButton* GetIpButton() const { return getIpButton_; }
    wxHtmlWindow* ReportView() const { return report_; }
    // The HTML last handed to the report view.
    const std::string& ReportHtml() const { return reportHtml_; }

private:
    void OnRefresh(wxCommandEvent& event);
    void OnGetIp(wxCommandEvent& event);
    // Reads the interfaces into the choice, choosing `keep` where it still
    // exists (else the first).
    void ReadAdapters(const wxString& keep);
    void ShowReport();

    std::function<bool(std::vector<netadapters::AdapterFacts>& out)> reader_;
    wxChoice* choice_;
    wxButton* refreshButton_;
    wxButton* getIpButton_;
    wxHtmlWindow* report_;
    std::vector<netadapters::AdapterFacts> adapters_;
    bool readFailed_ = false;
    std::string reportHtml_;

    wxDECLARE_EVENT_TABLE();
};

