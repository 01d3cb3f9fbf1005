#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/srchctrl.h>

#include <memory>
#include <vector>

#include "app/RunLink.h"
#include "app/ToolPage.h"
#include "app/RowListCtrl.h"
#include "procnet/EndpointTable.h"
#include "procnet/SnapshotRuns.h"

class HostnameRequests;

// Every TCP and UDP endpoint (IPv4, then IPv6) with its owning process,
// refreshed every two seconds while the page is shown (and at once when it
// is shown). The snapshot is taken on a worker; the GUI thread only applies
// its difference to the rows. A selected connection can be cut, its
// process ended, or its address handed to the NSLookup page.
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

    ActivePortsPage(wxWindow* book, HostnameRequests& hostnames);

    wxListCtrl* List() const { return list_; }
    wxButton* HostnameButton() const { return hostnameButton_; }
    wxButton* KillConnectionButton() const { return killConnectionButton_; }
    wxButton* KillProcessButton() const { return killProcessButton_; }
    wxSearchCtrl* FilterBox() const { return filter_; }

    // Starts a refresh as the timer does, shown or not. While one is under
    // way, another follows it once it has been applied.
    void RefreshList();
    // A refresh was started and its snapshot has not been applied yet.
    bool Refreshing() const { return refreshing_; }

    // Applies a snapshot to the rows (see EndpointRows).
    void ApplySnapshot(EndpointChange change);
    // The snapshot of the last refresh (null before the first), which the
    // buttons act on.
    const std::shared_ptr<const EndpointTable>& Snapshot() const { return rows_.Table(); }
    // Empties the list (the next refresh fills it again).
    void ClearRows();

private:
    void StartRefresh();
    void RefreshEnded();
    void OnKillConnection(wxCommandEvent& event);
    void OnKillProcess(wxCommandEvent& event);
    void OnGetHostname(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnShow(wxShowEvent& event);
    bool IsSelected(long row) const;
    void SetRowColour(long row, uint32_t colour);

    HostnameRequests& hostnames_;
    EndpointRows rows_;
    wxButton* hostnameButton_;
    wxButton* killConnectionButton_;
    wxButton* killProcessButton_;
    RowListCtrl<EndpointRows>* list_;
    wxSearchCtrl* filter_;
    RunLink refresh_;
    bool refreshing_ = false;
    bool again_ = false;  // a refresh was asked for while one ran

    wxDECLARE_EVENT_TABLE();
};

