#include "tcpsend/TcpSendPage.h"

#include <wx/sizer.h>

#include <optional>
#include <utility>

#include "app/PageKeys.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "tcpsend/TcpSendText.h"


wxBEGIN_EVENT_TABLE(TcpSendPage, ToolPage)
    EVT_BUTTON(TcpSendPage::kConnectButtonId, TcpSendPage::OnConnect)
    EVT_BUTTON(TcpSendPage::kSendButtonId, TcpSendPage::OnSend)
wxEND_EVENT_TABLE()

TcpSendPage::TcpSendPage(wxWindow* book, const TcpSendPageOptions& options)
    : ToolPage(book, wxSize(574, 426)), sendWaitMs_(options.sendWaitMs) {
    run_.OnOutOfMemory(this);  // the session's end drops it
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

    output_ = new LinesView(this, options.keptBytes, options.keptRows);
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

    SetSizer(root);
    Layout();
}

TcpSendPage::~TcpSendPage() = default;

// The run's reports, handed to the page on the GUI thread.
class TcpSendPageSink : public TcpSessionSink {
public:
    TcpSendPageSink(TcpSendPage* page, const RunPost& post, const PostedBytes& posted, const StopToken& stop)
        : page_(page), post_(post), posted_(posted), stop_(stop) {}

    void Connected(const IpAddress&) override {
        post_([page = page_] { page->ShowConnected(); });
    }
    void Received(const char* bytes, std::size_t length) override {
        if (!posted_.WaitForRoom(stop_)) return;
        posted_.Posted(length);
        post_([page = page_, text = std::string(bytes, length)] { page->ShowReceived(text); });
    }
    void SendEnded(bool done) override {
        post_([page = page_, done] { page->ShowSendEnded(done); });
    }
    void Ended(TcpSessionEnd end) override {
        post_([page = page_, end] { page->ShowEndLine(end); });
    }

private:
    TcpSendPage* page_;
    RunPost post_;
    PostedBytes posted_;
    StopToken stop_;
};

void TcpSendPage::DropSession() {
    run_.Abandon();
    session_.reset();
    connected_ = false;
    sending_ = false;
    connectButton_->SetLabel("Connect");
    sendButton_->Enable(false);
}

void TcpSendPage::OnConnect(wxCommandEvent&) {
    if (session_) {
        output_->AppendText("--- Disconnected!\n");
        DropSession();
        return;
    }
    output_->Clear();
    received_ = ReceivedText();
    posted_ = PostedBytes();

    const std::string host = FromWx(addressField_->GetValue());
    const std::string portText = FromWx(portField_->GetValue());
    const std::optional<uint16_t> port = PortToConnect(portText);
    if (!port) {
        output_->AppendText(ToWx(RefusedPortLine(portText)));
        return;
    }
    output_->AppendText(wxString::Format("--- Trying to connect \"%s\" port:%d\n", ToWx(host), int(*port)));

    // Trying from here on; a click on Connect meanwhile abandons the run.
    session_ = std::make_shared<TcpSessionInput>();
    const std::shared_ptr<TcpSessionInput> input = session_;
    const int sendWaitMs = sendWaitMs_;
    const PostedBytes posted = posted_;
    const bool started = run_.Start(
        [this, host, port, input, sendWaitMs, posted](const StopToken& stop, const RunPost& post) {
            TcpSendPageSink sink(this, post, posted, stop);
            RunTcpSession(host, *port, *input, sendWaitMs, sink, stop);
        },
        [this](RunEnd) { ShowEnded(TcpSessionEnd::Stopped); });
    // No worker: nothing can be connected.
    if (!started) ShowEnded(TcpSessionEnd::CannotConnect);
}

void TcpSendPage::ShowConnected() {
    output_->AppendText("\n--- Connected!\n");
    connected_ = true;
    connectButton_->SetLabel("Close");
    sendButton_->Enable(!sending_);
}

void TcpSendPage::ShowReceived(const std::string& bytes) {
    posted_.Shown(bytes.size());
    output_->AppendReceived(received_.Take(bytes.data(), bytes.size()));
}

void TcpSendPage::ShowSendEnded(bool done) {
    if (!done) output_->AppendText("\n--- Time Out when send data!\n");
    sending_ = false;
    sendButton_->Enable(connected_);
}

void TcpSendPage::ShowEndLine(TcpSessionEnd end) {
    output_->AppendReceived(received_.Flush());
    output_->AppendText(TcpSessionEndLine(end));
}

void TcpSendPage::ShowEnded(TcpSessionEnd end) {
    ShowEndLine(end);
    DropSession();
}

void TcpSendPage::OnSend(wxCommandEvent&) {
    if (!session_ || !connected_ || sending_) return;
    const int choice = lineEnding_->GetSelection();
    const LineEnding ending = choice >= 0 && choice <= 4 ? static_cast<LineEnding>(choice) : LineEnding::CrLf;
    sending_ = true;
    sendButton_->Enable(false);
    session_->Send(EncodeForSending(FromWx(input_->GetValue()), ending));
}

wxWindow* CreateTcpSendPage(wxWindow* book) { return new TcpSendPage(book); }
