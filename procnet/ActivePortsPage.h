#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>

#include "app/ToolPage.h"
#include "procnet/EndpointTable.h"

// Every TCP and UDP endpoint (IPv4, then IPv6) with its owning process,
// refreshed every two seconds on the GUI thread. A selected connection can
// be cut, its process ended, or its address handed to the NSLookup page.
class ActivePortsPage : public ToolPage {
public:
    static constexpr int kKillConnectionButtonId = 10001;
    static constexpr int kKillProcessButtonId = 10002;
    static constexpr int kHostnameButtonId = 10003;
    static constexpr int kRefreshMs = 2000;
    enum Column { kProcessColumn, kPidColumn, kLocalColumn, kRemoteColumn, kStatusColumn, kPathColumn };

    explicit ActivePortsPage(wxWindow* book);

    wxListCtrl* List() const { return list_; }
    wxButton* HostnameButton() const { return hostnameButton_; }
    wxButton* KillConnectionButton() const { return killConnectionButton_; }
    wxButton* KillProcessButton() const { return killProcessButton_; }
    // The records of the last refresh, which the buttons act on.
    const EndpointTable& Table() const { return table_; }

    // One refresh, as the timer makes it.
    void RefreshList();

private:
    void OnKillConnection(wxCommandEvent& event);
    void OnKillProcess(wxCommandEvent& event);
    void OnGetHostname(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxButton* hostnameButton_;
    wxButton* killConnectionButton_;
    wxButton* killProcessButton_;
    wxListCtrl* list_;
    EndpointTable table_;

    wxDECLARE_EVENT_TABLE();
};

extern ActivePortsPage* activePortsPage;
