#include "whois/WhoisPage.h"

#include <wx/sizer.h>

#include <algorithm>
#include <vector>

#include "app/PageKeys.h"
#include "app/Browser.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "whois/WhoisTable.h"


namespace {
constexpr unsigned kReadChunk = 64 * 1024;
// Bounds one tick's reading (4 MB per second shown); the rest waits in the
// socket. The output takes a tick's text in one append.
constexpr std::size_t kMaxReadPerTick = 1024 * 1024;
}  // namespace

wxBEGIN_EVENT_TABLE(WhoisPage, ToolPage)
    EVT_BUTTON(WhoisPage::kWhoisButtonId, WhoisPage::OnWhois)
    EVT_BUTTON(WhoisPage::kWebButtonId, WhoisPage::OnWebCheck)
    EVT_TIMER(ToolPage::kPollTimerId, WhoisPage::OnTimer)
wxEND_EVENT_TABLE()

WhoisPage::WhoisPage(wxWindow* book, const WhoisLimits& limits)
    : ToolPage(book, wxSize(574, 426)), limits_(limits) {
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

    output_ = new LinesView(this, limits.keptBytes);
    output_->SetToolTip("Output window");
    root->Add(output_, 2, wxEXPAND | wxALL, 5);

    StartPolling(kRefreshMs);
    SetSizer(root);
    Layout();
}

WhoisPage::~WhoisPage() {
    PollTimer().Stop();
}

void WhoisPage::OnWhois(wxCommandEvent&) {
    // A second click ends the open query; what has arrived stays shown.
    if (whoisSocket_) return EndQuery(wxEmptyString);

    const std::string address = FromWx(addressField_->GetValue());
    if (IsAutomaticServerChoice(FromWx(serverBox_->GetValue()))) {
        if (std::optional<std::string> server = FindWhoisServer(address)) serverBox_->SetValue(ToWx(*server));
    }

    serverConnected_ = false;
    question_.clear();
    questionSent_ = 0;
    sendWaitMs_ = 0;
    answer_ = ReceivedText();
    elapsedMs_ = 0;

    // The query is open from here on; the connection starts when the
    // server's address is known.
    whoisSocket_ = std::make_unique<TcpProbe>();
    stream_ = TcpStream();
    if (!lookup_.Start(FromWx(serverBox_->GetValue()),
                       [this](std::optional<IpAddress> address) { OnServerLookedUp(address); }))
        EndQuery("\n--- Time out!\n");
}

void WhoisPage::OnServerLookedUp(std::optional<IpAddress> address) {
    if (!whoisSocket_ || serverConnected_) return;
    if (!address || !whoisSocket_->Start(*address, 43)) EndQuery("\n--- Time out!\n");
}

bool WhoisPage::SendQuestion() {
    while (questionSent_ < question_.size()) {
        long n = stream_.Write(question_.data() + questionSent_, question_.size() - questionSent_);
        if (n <= 0) return n == 0;
        questionSent_ += static_cast<std::size_t>(n);
        sendWaitMs_ = 0;
    }
    return true;
}

std::size_t WhoisPage::ReadAnswer(TcpStream::Status* status) {
    std::vector<char> buffer(kReadChunk);
    std::size_t total = 0;
    std::string text;
    *status = TcpStream::Status::Nothing;
    while (total < kMaxReadPerTick) {
        std::size_t n = 0;
        *status = stream_.Read(buffer.data(), std::min(buffer.size(), kMaxReadPerTick - total), &n);
        if (*status != TcpStream::Status::Data) break;
        total += n;
        text += answer_.Take(buffer.data(), n);
    }
    output_->AppendReceived(text);
    return total;
}

void WhoisPage::EndQuery(const wxString& line) {
    output_->AppendReceived(answer_.Flush());
    if (!line.empty()) output_->AppendText(line);
    whoisButton_->Enable(true);
    serverConnected_ = false;
    lookup_.Abandon();
    stream_ = TcpStream();
    whoisSocket_.reset();
}

void WhoisPage::OnTimer(wxTimerEvent&) {
    if (!whoisSocket_) {
        whoisButton_->Enable(true);
        serverConnected_ = false;
        return;
    }
    elapsedMs_ += kRefreshMs;
    if (lookup_.Running()) {
        if (elapsedMs_ >= limits_.waitMs) EndQuery("\n--- Time out!\n");
        return;
    }
    if (!serverConnected_ && whoisSocket_->Poll() == TcpProbe::State::Failed) {
        EndQuery("\n--- Time out!\n");
        return;
    }

    bool failed = false;
    bool gone = false;
    if (serverConnected_) {
        if (questionSent_ < question_.size()) {
            sendWaitMs_ += kRefreshMs;
            failed = !SendQuestion();
            if (!failed && questionSent_ < question_.size() && sendWaitMs_ >= limits_.waitMs) {
                EndQuery("--- Error, Server doesnt respond!\n");
                return;
            }
        }
        TcpStream::Status status = TcpStream::Status::Nothing;
        // The time limit counts from the last data that arrived.
        if (!failed && ReadAnswer(&status) > 0) elapsedMs_ = 0;
        failed = failed || status == TcpStream::Status::Failed;
        gone = status == TcpStream::Status::Closed;
    } else if (whoisSocket_->IsEstablished()) {
        elapsedMs_ = 0;
        connectedAt_ = std::chrono::steady_clock::now();
        serverConnected_ = true;
        stream_ = TcpStream(whoisSocket_->Descriptor());
        output_->SetValue("--- Connected to Whois server!\n");
        question_ = WhoisQuestion(FromWx(addressField_->GetValue()));
        failed = !stream_.IsOpen() || !SendQuestion();
    }

    if (failed)
        EndQuery("\n--- Error!\n");
    else if (gone)
        EndQuery("\n--- Disconnected by Server!\n");
    else if (elapsedMs_ >= limits_.waitMs || (serverConnected_ && AnswerTimeUsedMs() >= limits_.answerMs))
        EndQuery("\n--- Time out!\n");
}

long long WhoisPage::AnswerTimeUsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - connectedAt_)
        .count();
}

void WhoisPage::OnWebCheck(wxCommandEvent&) {
    OpenWebAddress(ToWx(WebWhoisAddress(FromWx(addressField_->GetValue()))));
}

wxWindow* CreateWhoisPage(wxWindow* book) { return new WhoisPage(book); }
