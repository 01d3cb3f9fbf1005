#pragma once

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <string>

#include "app/LinesView.h"
#include "app/PostedBytes.h"
#include "app/ReceivedText.h"
#include "app/RunLink.h"
#include "app/ToolPage.h"
#include "whois/WhoisRun.h"

// Asks a whois server (TCP port 43) about a name or an address and shows
// its answer. The query is a run on a worker (whois/WhoisRun.h); the page
// lays out the controls and shows what the run reports. A click on Whois
// while a query is open ends it at once; what has arrived stays shown.
//
// What a Whois page is built with besides its parent: the query's limits,
// and how much of the answers the output keeps, `keptBytes` in at most
// `keptRows` rows (see TextLines).
struct WhoisPageOptions : WhoisRunLimits {
    WhoisPageOptions() = default;
    WhoisPageOptions(int wait, int answer) : WhoisRunLimits{wait, answer} {}
    std::size_t keptBytes = TextLines::kDefaultKeptBytes;
    std::size_t keptRows = TextLines::kDefaultKeptRows;
};

class WhoisPage : public ToolPage {
public:
    static constexpr int kWhoisButtonId = 10001;
    static constexpr int kWebButtonId = 10002;

    explicit WhoisPage(wxWindow* book, const WhoisPageOptions& options = WhoisPageOptions());
    ~WhoisPage() override;

    wxTextCtrl* AddressField() const { return addressField_; }
    wxComboBox* ServerBox() const { return serverBox_; }
    wxButton* WhoisButton() const { return whoisButton_; }
    wxButton* WebButton() const { return webButton_; }
    LinesView* Output() const { return output_; }

    bool QueryOpen() const { return queryOpen_; }

private:
    friend class WhoisPageSink;
    void OnWhois(wxCommandEvent& event);
    void OnWebCheck(wxCommandEvent& event);
    // What the run reports, on the GUI thread.
    void ShowConnected();
    void ShowAnswer(const std::string& bytes);
    // The rest of the answer, then the line that tells how it ended.
    void ShowEndLine(const wxString& line);
    // The query is over: its run goes, the button is back.
    void EndQuery(const wxString& line);

    wxTextCtrl* addressField_;
    wxComboBox* serverBox_;
    wxButton* whoisButton_;
    wxButton* webButton_;
    LinesView* output_;

    RunLink run_;
    bool queryOpen_ = false;
    const WhoisPageOptions limits_;
    PostedBytes posted_;
    ReceivedText answer_;

    wxDECLARE_EVENT_TABLE();
};

