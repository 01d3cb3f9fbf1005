#include "whois/WhoisPage.h"

#include <wx/sizer.h>

#include <optional>
#include <utility>

#include "app/PageKeys.h"
#include "app/Browser.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "whois/WhoisTable.h"


wxBEGIN_EVENT_TABLE(WhoisPage, ToolPage)
    EVT_BUTTON(WhoisPage::kWhoisButtonId, WhoisPage::OnWhois)
    EVT_BUTTON(WhoisPage::kWebButtonId, WhoisPage::OnWebCheck)
wxEND_EVENT_TABLE()

WhoisPage::WhoisPage(wxWindow* book, const WhoisPageOptions& options)
    : ToolPage(book, wxSize(574, 426)), limits_(options) {
    run_.OnOutOfMemory(this);  // the query's end gives the button back
    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);

    addressField_ = new wxTextCtrl(this, wxID_ANY, "debian.org", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE,
                                   wxDefaultValidator, "text");
    addressField_->SetMaxLength(200);
    addressField_->SetToolTip("Enter here a address to whois\n(sometimes you must use '=' symbol before a name).");
    top->Add(addressField_, 3, wxALL, 5);

    wxArrayString items;
    for (const std::string& server : WhoisServerChoices()) items.Add(server);
    serverBox_ = new wxComboBox(this, wxID_ANY, "[Auto]", wxDefaultPosition, wxDefaultSize, items, wxCB_DROPDOWN,
                                wxDefaultValidator, "comboBox");
    serverBox_->SetToolTip("Select a whois server");
    top->Add(serverBox_, 2, wxALL, 5);

    whoisButton_ = new wxButton(this, kWhoisButtonId, "Whois");
    whoisButton_->SetToolTip("Click here to local-whois function");
    BindActionKeys(this, {addressField_, serverBox_}, whoisButton_, wxEmptyString);
    top->Add(whoisButton_, 0, wxALL, 5);

    webButton_ = new wxButton(this, kWebButtonId, "WebCheck");
    webButton_->SetToolTip("Click here to web-whois function");
    top->Add(webButton_, 0, wxALL, 5);
    root->Add(top, 0, wxEXPAND, 5);

    output_ = new LinesView(this, options.keptBytes, options.keptRows);
    output_->SetToolTip("Output window");
    root->Add(output_, 2, wxEXPAND | wxALL, 5);

    SetSizer(root);
    Layout();
}

WhoisPage::~WhoisPage() = default;

// The run's reports, handed to the page on the GUI thread.
class WhoisPageSink : public WhoisSink {
public:
    WhoisPageSink(WhoisPage* page, const RunPost& post, const PostedBytes& posted, const StopToken& stop)
        : page_(page), post_(post), posted_(posted), stop_(stop) {}

    void Connected() override {
        post_([page = page_] { page->ShowConnected(); });
    }
    void Answer(const char* bytes, std::size_t length) override {
        if (!posted_.WaitForRoom(stop_)) return;
        posted_.Posted(length);
        post_([page = page_, text = std::string(bytes, length)] { page->ShowAnswer(text); });
    }
    void Ended(WhoisEnd end) override {
        post_([page = page_, end] { page->ShowEndLine(WhoisEndLine(end)); });
    }

private:
    WhoisPage* page_;
    RunPost post_;
    PostedBytes posted_;
    StopToken stop_;
};

void WhoisPage::OnWhois(wxCommandEvent&) {
    // A second click ends the open query; what has arrived stays shown.
    if (queryOpen_) return EndQuery(wxEmptyString);

    const std::string address = FromWx(addressField_->GetValue());
    if (IsAutomaticServerChoice(FromWx(serverBox_->GetValue()))) {
        if (std::optional<std::string> server = FindWhoisServer(address)) serverBox_->SetValue(ToWx(*server));
    }
    answer_ = ReceivedText();
    posted_ = PostedBytes();
    queryOpen_ = true;

    const std::string server = FromWx(serverBox_->GetValue());
    const WhoisRunLimits limits = limits_;
    const PostedBytes posted = posted_;
    const bool started = run_.Start(
        [this, server, address, limits, posted](const StopToken& stop, const RunPost& post) {
            WhoisPageSink sink(this, post, posted, stop);
            RunWhois(server, address, limits, sink, stop);
        },
        [this](RunEnd) { EndQuery(wxEmptyString); });
    if (!started) EndQuery(WhoisEndLine(WhoisEnd::TimedOut));
}

void WhoisPage::ShowConnected() { output_->SetValue("--- Connected to Whois server!\n"); }

void WhoisPage::ShowAnswer(const std::string& bytes) {
    posted_.Shown(bytes.size());
    output_->AppendReceived(answer_.Take(bytes.data(), bytes.size()));
}

void WhoisPage::ShowEndLine(const wxString& line) {
    output_->AppendReceived(answer_.Flush());
    if (!line.empty()) output_->AppendText(line);
}

void WhoisPage::EndQuery(const wxString& line) {
    run_.Abandon();
    ShowEndLine(line);
    whoisButton_->Enable(true);
    queryOpen_ = false;
}

void WhoisPage::OnWebCheck(wxCommandEvent&) {
    OpenWebAddress(ToWx(WebWhoisAddress(FromWx(addressField_->GetValue()))));
}

wxWindow* CreateWhoisPage(wxWindow* book) { return new WhoisPage(book); }
