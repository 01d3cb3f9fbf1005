#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>

#include <array>
#include <string>
#include <vector>

#include "app/ToolPage.h"
#include "procnet/EndpointTable.h"

// Every TCP and UDP endpoint (IPv4, then IPv6) with its owning process,
// refreshed every two seconds on the GUI thread. A selected connection can
// be cut, its process ended, or its address handed to the NSLookup page.
//
// A server may hold tens of thousands of endpoints, so the list is virtual:
// the page keeps the rows (texts, picture, colour, key) and the control
// asks for the visible ones.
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
    // Empties the list (the next refresh fills it again).
    void ClearRows();

    struct Row {
        EndpointKey key;
        std::array<std::string, 6> cells;
        int image = 0;
        wxColour colour{0, 0, 0};
    };
    const std::vector<Row>& Rows() const { return rows_; }

private:
    void OnKillConnection(wxCommandEvent& event);
    void OnKillProcess(wxCommandEvent& event);
    void OnGetHostname(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    bool IsSelected(long row) const;
    void SetRowColour(long row, const wxColour& colour);

    std::vector<Row> rows_;
    wxButton* hostnameButton_;
    wxButton* killConnectionButton_;
    wxButton* killProcessButton_;
    wxListCtrl* list_;
    EndpointTable table_;

    wxDECLARE_EVENT_TABLE();
};

extern ActivePortsPage* activePortsPage;
