#include "tcpsend/TcpSendPage.h"

#include <wx/sizer.h>

#include <algorithm>
#include <vector>

#include "app/PageKeys.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "tcpsend/TcpSendText.h"


namespace {
constexpr unsigned kReadChunk = 64 * 1024;
constexpr std::size_t kWriteChunk = 64 * 1024;
// Bounds one tick's reading (4 MB per second shown); the rest waits in the
// socket. The output takes a tick's text in one append.
constexpr std::size_t kMaxReadPerTick = 1024 * 1024;
}  // namespace

wxBEGIN_EVENT_TABLE(TcpSendPage, ToolPage)
    EVT_BUTTON(TcpSendPage::kConnectButtonId, TcpSendPage::OnConnect)
    EVT_BUTTON(TcpSendPage::kSendButtonId, TcpSendPage::OnSend)
    EVT_TIMER(ToolPage::kPollTimerId, TcpSendPage::OnTimer)
    EVT_TIMER(TcpSendPage::kWriteTimerId, TcpSendPage::OnWriteTimer)
wxEND_EVENT_TABLE()

TcpSendPage::TcpSendPage(wxWindow* book, const TcpSendOptions& options)
    : ToolPage(book, wxSize(574, 426)), writeTimer_(this, kWriteTimerId), sendWaitMs_(options.sendWaitMs) {
    auto* root = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    addressField_ = new wxTextCtrl(this, wxID_ANY, "www.debian.org", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE,
                                   wxDefaultValidator, "text");
    addressField_->SetMaxLength(200);
    addressField_->SetToolTip("Enter here a address to connect");
    top->Add(addressField_, 1, wxALL, 5);

    portField_ = new wxTextCtrl(this, wxID_ANY, "80", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE,
                                wxDefaultValidator, "text");
    portField_->SetMaxLength(8);
    portField_->SetToolTip("Enter here a port");
    top->Add(portField_, 0, wxALL, 5);

    connectButton_ = new wxButton(this, kConnectButtonId, "Connect");
    connectButton_->SetToolTip("Will Connect to this host");
    BindActionKeys(this, {addressField_, portField_}, connectButton_, "Close");
    top->Add(connectButton_, 0, wxALL, 5);
    root->Add(top, 0, wxEXPAND | wxALL, 5);

    output_ = new LinesView(this, options.keptBytes);
    output_->SetToolTip("Output window");
    root->Add(output_, 2, wxEXPAND | wxALL, 5);

    auto* middle = new wxBoxSizer(wxHORIZONTAL);
    sendButton_ = new wxButton(this, kSendButtonId, "Send Data");
    sendButton_->SetToolTip("Will Send a Text below to connected server");
    sendButton_->Enable(false);
    middle->Add(sendButton_, 0, wxALL, 5);

    const wxString endings[] = {"CR-LF", "LF", "CR", "LF-CR", "NULL"};
    lineEnding_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 5, endings, 0, wxDefaultValidator,
                               "choice");
    lineEnding_->SetSelection(0);
    lineEnding_->SetToolTip("Choose EnterKey Charsets");
    middle->Add(lineEnding_, 0, wxALL, 5);
    root->Add(middle, 0, wxEXPAND | wxALL, 5);

    input_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxHSCROLL | wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB, wxDefaultValidator,
                            "text");
    input_->SetToolTip("Input window to send data");
    root->Add(input_, 1, wxEXPAND | wxALL, 5);

    StartPolling(kRefreshMs);
    SetSizer(root);
    Layout();
}

TcpSendPage::~TcpSendPage() {
    PollTimer().Stop();
    writeTimer_.Stop();
}

void TcpSendPage::DropSocket() {
    lookup_.Abandon();
    writeTimer_.Stop();
    pending_.clear();
    sent_ = 0;
    stream_ = TcpStream();
    socket_.reset();
    connected_ = false;
    connectButton_->SetLabel("Connect");
    sendButton_->Enable(false);
}

void TcpSendPage::OnConnect(wxCommandEvent&) {
    if (socket_) {
        output_->AppendText("--- Disconnected!\n");
        DropSocket();
        return;
    }
    output_->Clear();
    received_ = ReceivedText();

    const wxString host = addressField_->GetValue();
    const int number = ReadPortText(FromWx(portField_->GetValue()));
    output_->AppendText(wxString::Format("--- Trying to connect \"%s\" port:%d\n", host, number));

    // Trying from here on: the attempt starts when the name's address is
    // known, and a click on Connect meanwhile abandons the look-up.
    socket_ = std::make_unique<TcpProbe>();
    const uint16_t port = PortOnTheWire(number);
    // No worker for the look-up: nothing can be connected.
    if (!lookup_.Start(FromWx(host), [this, port](std::optional<IpAddress> address) { OnHostLookedUp(address, port); }))
        ConnectFailed("\n--- Cannot connect!\n");
}

void TcpSendPage::OnHostLookedUp(std::optional<IpAddress> address, uint16_t port) {
    if (!socket_ || connected_) return;
    if (!address) return ConnectFailed("\n--- Host not found!\n");
    if (!socket_->Start(*address, port)) ConnectFailed("\n--- Cannot connect!\n");
}

void TcpSendPage::ConnectFailed(const wxString& line) {
    output_->AppendText(line);
    DropSocket();
}

void TcpSendPage::OnTimer(wxTimerEvent&) {
    if (!socket_ || lookup_.Running()) return;

    // A connection that came up is seen even when the server has already
    // sent its greeting and closed.
    const TcpProbe::State attempt = connected_ ? TcpProbe::State::Established : socket_->Poll();
    if (attempt == TcpProbe::State::Failed) return ConnectFailed("\n--- Cannot connect!\n");
    if (!connected_ && attempt == TcpProbe::State::Established) {
        stream_ = TcpStream(socket_->Descriptor());
        output_->AppendText("\n--- Connected!\n");
        connected_ = true;
        connectButton_->SetLabel("Close");
        sendButton_->Enable(!IsSending());
    }
    if (!connected_) return;

    std::vector<char> buffer(kReadChunk);
    std::size_t total = 0;
    std::string text;
    TcpStream::Status status = TcpStream::Status::Nothing;
    while (total < kMaxReadPerTick) {
        std::size_t n = 0;
        status = stream_.Read(buffer.data(), std::min(buffer.size(), kMaxReadPerTick - total), &n);
        if (status != TcpStream::Status::Data) break;
        total += n;
        text += received_.Take(buffer.data(), n);
    }

    // Closed by the server, or broken.
    const bool gone = status == TcpStream::Status::Closed || status == TcpStream::Status::Failed;
    if (gone) text += received_.Flush();
    output_->AppendReceived(text);
    if (gone) {
        output_->AppendText("\n--- Disconnected by server!\n");
        DropSocket();
    }
}

void TcpSendPage::OnSend(wxCommandEvent&) {
    if (!socket_ || !connected_ || IsSending()) return;
    const int choice = lineEnding_->GetSelection();
    const LineEnding ending = choice >= 0 && choice <= 4 ? static_cast<LineEnding>(choice) : LineEnding::CrLf;
    pending_ = EncodeForSending(FromWx(input_->GetValue()), ending);
    sent_ = 0;
    sendButton_->Enable(false);
    lastProgress_ = std::chrono::steady_clock::now();
    ContinueSending();
}

void TcpSendPage::OnWriteTimer(wxTimerEvent&) {
    if (socket_ && IsSending())
        ContinueSending();
    else
        writeTimer_.Stop();
}

void TcpSendPage::ContinueSending() {
    while (sent_ < pending_.size()) {
        std::size_t chunk = std::min(kWriteChunk, pending_.size() - sent_);
        long n = stream_.Write(pending_.data() + sent_, chunk);
        if (n < 0) return EndSending();  // a broken connection: the poll reports it
        if (n == 0) break;
        sent_ += static_cast<std::size_t>(n);
        lastProgress_ = std::chrono::steady_clock::now();
    }
    if (sent_ >= pending_.size()) return EndSending();

    auto waited = std::chrono::steady_clock::now() - lastProgress_;
    if (waited >= std::chrono::milliseconds(sendWaitMs_)) {
        output_->AppendText("\n--- Time Out when send data!\n");
        return EndSending();
    }
    if (!writeTimer_.IsRunning()) writeTimer_.Start(kWriteRetryMs, wxTIMER_CONTINUOUS);
}

void TcpSendPage::EndSending() {
    writeTimer_.Stop();
    pending_.clear();
    sent_ = 0;
    sendButton_->Enable(connected_);
}

wxWindow* CreateTcpSendPage(wxWindow* book) { return new TcpSendPage(book); }
