#pragma once

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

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

// Asks a whois server (TCP port 43) about a name or an address and shows
// its answer. The server's name is looked up on a worker; the rest of the
// query runs on the GUI thread: a socket that never blocks, polled by the
// page's timer. The connection is made and read directly
// rather than through the toolkit's socket, whose reads cannot tell a reset
// connection from the server's orderly close.
//
// A query is bounded in time: the server has `waitMs` to accept and then
// to send each next piece of its answer, and `answerMs` for the whole
// answer from the moment it accepted, so that a server that trickles a byte
// now and then cannot hold the query for ever. The wait to accept counts
// from the click, the look-up included. A name that does not resolve and a
// connection that is refused or unreachable end the query at once with the
// time-out line. A click on Whois while a query is open (its look-up
// included) ends it at once. The output keeps `keptBytes` of the answers
// (see TextLines).
struct WhoisLimits {
    int waitMs = 10000;
    int answerMs = 60000;
    std::size_t keptBytes = TextLines::kDefaultKeptBytes;
};

class WhoisPage : public ToolPage {
public:
    static constexpr int kWhoisButtonId = 10001;
    static constexpr int kWebButtonId = 10002;
    static constexpr int kRefreshMs = 250;

    explicit WhoisPage(wxWindow* book, const WhoisLimits& limits = WhoisLimits());
    ~WhoisPage() override;

    wxTextCtrl* AddressField() const { return addressField_; }
    wxComboBox* ServerBox() const { return serverBox_; }
    wxButton* WhoisButton() const { return whoisButton_; }
    wxButton* WebButton() const { return webButton_; }
    LinesView* Output() const { return output_; }

    bool QueryOpen() const { return whoisSocket_ != nullptr; }

private:
    void OnWhois(wxCommandEvent& event);
    void OnWebCheck(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnServerLookedUp(std::optional<IpAddress> address);

    // Sends what is left of the question; false on a socket error.
    bool SendQuestion();
    // Reads everything there is into the output; returns the count of bytes
    // read and, through *status, how the last read ended.
    std::size_t ReadAnswer(TcpStream::Status* status);
    void EndQuery(const wxString& line);
    long long AnswerTimeUsedMs() const;

    wxTextCtrl* addressField_;
    wxComboBox* serverBox_;
    wxButton* whoisButton_;
    wxButton* webButton_;
    LinesView* output_;

    // The open query's connection attempt; none when idle.
    std::unique_ptr<TcpProbe> whoisSocket_;
    // The server name's look-up; the connection starts on its answer.
    HostLookup lookup_;
    // The established connection.
    TcpStream stream_;
    bool serverConnected_ = false;
    int elapsedMs_ = 0;
    const WhoisLimits limits_;
    // When the server accepted the open query.
    std::chrono::steady_clock::time_point connectedAt_;

    std::string question_;
    std::size_t questionSent_ = 0;
    int sendWaitMs_ = 0;
    ReceivedText answer_;

    wxDECLARE_EVENT_TABLE();
};

