#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/HostLookup.h"
#include "app/LinesView.h"
#include "app/ReceivedText.h"
#include "app/ToolPage.h"
#include "sys/TcpProbe.h"
#include "sys/TcpStream.h"

// A small interactive TCP client: connect to a host and a port, send typed
// text with the chosen line ending, and see what the server sends back. The
// host name is looked up on a worker; everything else runs on the GUI
// thread, where the socket never blocks and the page's timer polls it.
//
// Options: how long a send waits for a server that takes nothing more, and
// how much received text the output keeps (see TextLines).
struct TcpSendOptions {
    int sendWaitMs = 10000;
    std::size_t keptBytes = TextLines::kDefaultKeptBytes;
};

class TcpSendPage : public ToolPage {
public:
    static constexpr int kConnectButtonId = 10001;
    static constexpr int kSendButtonId = 10002;
    static constexpr int kRefreshMs = 250;
    // While a send is under way the rest is handed to the socket as soon as
    // it takes more, on this timer.
    static constexpr int kWriteTimerId = 51;
    static constexpr int kWriteRetryMs = 10;

    explicit TcpSendPage(wxWindow* book, const TcpSendOptions& options = TcpSendOptions());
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
    bool HasSocket() const { return socket_ != nullptr; }
    bool IsConnected() const { return connected_; }
    bool IsSending() const { return sent_ < pending_.size(); }

private:
    void OnConnect(wxCommandEvent& event);
    void OnSend(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnWriteTimer(wxTimerEvent& event);
    // The look-up's answer: start the connection, or say it cannot be.
    void OnHostLookedUp(std::optional<IpAddress> address, uint16_t port);
    // The attempt failed: one line, and the page is idle.
    void ConnectFailed(const wxString& line);

    // Hands the socket what it takes of the data being sent, and ends the
    // send when all is taken, on a socket error or at the time limit.
    void ContinueSending();
    void EndSending();
    void DropSocket();

    wxTextCtrl* addressField_;
    wxTextCtrl* portField_;
    wxButton* connectButton_;
    LinesView* output_;
    wxButton* sendButton_;
    wxChoice* lineEnding_;
    wxTextCtrl* input_;
    wxTimer writeTimer_;

    // The connection or connection attempt; none when idle.
    std::unique_ptr<TcpProbe> socket_;
    // The host name's look-up while trying; the attempt starts on its answer.
    HostLookup lookup_;
    TcpStream stream_;
    bool connected_ = false;
    ReceivedText received_;

    std::string pending_;
    std::size_t sent_ = 0;
    std::chrono::steady_clock::time_point lastProgress_;
    const int sendWaitMs_;

    wxDECLARE_EVENT_TABLE();
};

