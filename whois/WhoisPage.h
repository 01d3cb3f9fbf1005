#pragma once

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "app/Text.h"
#include "app/ToolPage.h"
#include "sys/TcpProbe.h"
#include "sys/TcpStream.h"

// Asks a whois server (TCP port 43) about a name or an address and shows
// its answer. The query runs on the GUI thread: a socket that never blocks,
// polled by the page's timer. The connection is made and read directly
// rather than through the toolkit's socket, whose reads cannot tell a reset
// connection from the server's orderly close.
class WhoisPage : public ToolPage {
public:
    static constexpr int kWhoisButtonId = 10001;
    static constexpr int kWebButtonId = 10002;
    static constexpr int kRefreshMs = 250;
    static constexpr int kTimeLimitMs = 10000;

    explicit WhoisPage(wxWindow* book);
    ~WhoisPage() override;

    wxTextCtrl* AddressField() const { return addressField_; }
    wxComboBox* ServerBox() const { return serverBox_; }
    wxButton* WhoisButton() const { return whoisButton_; }
    wxButton* WebButton() const { return webButton_; }
    wxTextCtrl* Output() const { return output_; }

    bool QueryOpen() const { return whoisSocket_ != nullptr; }

    // Tests shorten the waits for a connection, for data and for sending.
    void SetTimeLimitForTests(int ms) { timeLimitMs_ = ms > 0 ? ms : kTimeLimitMs; }

private:
    void OnWhois(wxCommandEvent& event);
    void OnWebCheck(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    // Sends what is left of the question; false on a socket error.
    bool SendQuestion();
    // Reads everything there is into the output; returns the count of bytes
    // read and, through *status, how the last read ended.
    std::size_t ReadAnswer(TcpStream::Status* status);
    void EndQuery(const wxString& line);

    wxTextCtrl* addressField_;
    wxComboBox* serverBox_;
    wxButton* whoisButton_;
    wxButton* webButton_;
    wxTextCtrl* output_;

    // The open query's connection attempt; none when idle.
    std::unique_ptr<TcpProbe> whoisSocket_;
    // The established connection.
    TcpStream stream_;
    bool serverConnected_ = false;
    int elapsedMs_ = 0;
    int timeLimitMs_ = kTimeLimitMs;

    std::string question_;
    std::size_t questionSent_ = 0;
    int sendWaitMs_ = 0;
    IncomingText answer_;

    wxDECLARE_EVENT_TABLE();
};

extern WhoisPage* whoisPage;
