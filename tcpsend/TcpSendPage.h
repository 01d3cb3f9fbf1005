#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <memory>
#include <string>

#include "app/LinesView.h"
#include "app/PostedBytes.h"
#include "app/ReceivedText.h"
#include "app/RunLink.h"
#include "app/ToolPage.h"
#include "tcpsend/TcpSessionRun.h"

// A small interactive TCP client: connect to a host and a port, send typed
// text with the chosen line ending, and see what the server sends back. The
// session is a run on a worker (tcpsend/TcpSessionRun.h); the page lays out
// the controls, hands the run what to send and shows what it reports. A
// port text outside 1-65535 is refused with a line that names it.
//
// What a TCP Send page is built with besides its parent: how long a send
// waits for a server that takes nothing more, and how much received text
// the output keeps, in bytes and in rows (see TextLines).
struct TcpSendPageOptions {
    int sendWaitMs = 10000;
    std::size_t keptBytes = TextLines::kDefaultKeptBytes;
    std::size_t keptRows = TextLines::kDefaultKeptRows;
};

class TcpSendPage : public ToolPage {
public:
    static constexpr int kConnectButtonId = 10001;
    static constexpr int kSendButtonId = 10002;

    explicit TcpSendPage(wxWindow* book, const TcpSendPageOptions& options = TcpSendPageOptions());
    ~TcpSendPage() override;

    wxTextCtrl* AddressField() const { return addressField_; }
    wxTextCtrl* PortField() const { return portField_; }
    wxButton* ConnectButton() const { return connectButton_; }
    LinesView* Output() const { return output_; }
    wxButton* SendButton() const { return sendButton_; }
    wxChoice* LineEndingChoice() const { return lineEnding_; }
    wxTextCtrl* Input() const { return input_; }

    // True while trying (the name being looked up, or the connection
    // attempt under way) and while connected.
    bool HasSocket() const { return session_ != nullptr; }
    bool IsConnected() const { return connected_; }
    bool IsSending() const { return sending_; }

private:
    friend class TcpSendPageSink;
    void OnConnect(wxCommandEvent& event);
    void OnSend(wxCommandEvent& event);
    // What the run reports, on the GUI thread.
    void ShowConnected();
    void ShowReceived(const std::string& bytes);
    void ShowSendEnded(bool done);
    // The rest of what came, then the line that tells how the session ended.
    void ShowEndLine(TcpSessionEnd end);
    // The session is over: it goes, and the buttons say so.
    void ShowEnded(TcpSessionEnd end);
    void DropSession();

    wxTextCtrl* addressField_;
    wxTextCtrl* portField_;
    wxButton* connectButton_;
    LinesView* output_;
    wxButton* sendButton_;
    wxChoice* lineEnding_;
    wxTextCtrl* input_;

    // The session's run and what it sends; none when idle.
    RunLink run_;
    std::shared_ptr<TcpSessionInput> session_;
    bool connected_ = false;
    bool sending_ = false;
    PostedBytes posted_;
    ReceivedText received_;
    const int sendWaitMs_;

    wxDECLARE_EVENT_TABLE();
};

