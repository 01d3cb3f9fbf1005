#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/srchctrl.h>

#include <memory>

#include "app/ToolPage.h"
#include "procnet/EndpointTable.h"
#include "procnet/SnapshotList.h"
#include "procnet/SnapshotRuns.h"

class HostnameRequests;

// Every TCP and UDP endpoint (IPv4, then IPv6) with its owning process,
// refreshed every two seconds while the page is shown (and at once when it
// is shown; see SnapshotList). A selected connection can be cut, its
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

    wxListCtrl* List() const { return list_.List(); }
    wxButton* HostnameButton() const { return hostnameButton_; }
    wxButton* KillConnectionButton() const { return killConnectionButton_; }
    wxButton* KillProcessButton() const { return killProcessButton_; }
    wxSearchCtrl* FilterBox() const { return list_.FilterBox(); }

    // Starts a refresh as the timer does, shown or not. While one is under
    // way, another follows it once it has been applied.
    void RefreshList() { list_.Refresh(); }
    // A refresh was started and its snapshot has not been applied yet.
    bool Refreshing() const { return list_.Refreshing(); }

    // Applies a snapshot to the rows (see EndpointRows).
    void ApplySnapshot(EndpointChange change) { list_.Apply(std::move(change)); }
    // The snapshot of the last refresh (null before the first), which the
    // buttons act on.
    const std::shared_ptr<const EndpointTable>& Snapshot() const { return list_.Snapshot(); }
    // Empties the list (the next refresh fills it again).
    void ClearRows() { list_.Clear(); }

private:
    void OnKillConnection(wxCommandEvent& event);
    void OnKillProcess(wxCommandEvent& event);
    void OnGetHostname(wxCommandEvent& event);

    HostnameRequests& hostnames_;
    wxButton* hostnameButton_;
    wxButton* killConnectionButton_;
    wxButton* killProcessButton_;
    SnapshotList<EndpointRows> list_;

    wxDECLARE_EVENT_TABLE();
};
