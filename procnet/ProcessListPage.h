#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/srchctrl.h>

#include <cstdint>
#include <memory>

#include "app/RunLink.h"
#include "app/ToolPage.h"
#include "app/RowListCtrl.h"
#include "procnet/SnapshotRuns.h"

// Every running process with its name, pid, image size, path, resident
// memory and user, refreshed
// every two seconds while the page is shown (and at once when it is shown);
// "Kill Process" ends the selected ones. The snapshot is taken on a worker;
// the GUI thread only applies its difference to the list.
// The window a generic list draws its headings in (null when it has none).
wxWindow* HeadingWindow(wxListCtrl* list);

class ProcessListPage : public ToolPage {
public:
    static constexpr int kKillButtonId = 10001;
    static constexpr int kRefreshMs = 2000;
    // The last two follow the columns the page always had.
    enum Column { kNameColumn, kPidColumn, kSizeColumn, kPathColumn, kMemoryColumn, kUserColumn };

    explicit ProcessListPage(wxWindow* book);

    wxListCtrl* List() const { return list_; }
    wxButton* KillButton() const { return killButton_; }
    wxSearchCtrl* FilterBox() const { return filter_; }
    // What the heading of column says when the pointer rests on it.
    static wxString HeadingTip(int column);

    // Starts a refresh as the timer does, shown or not. While one is under
    // way, another follows it once it has been applied.
    void RefreshList();
    // A refresh was started and its snapshot has not been applied yet.
    bool Refreshing() const { return refreshing_; }

    // Applies a snapshot (see ProcessRows); selected rows stay selected.
    void ApplySnapshot(ProcessListChange change);
    // The snapshot the rows show (null before the first).
    const std::shared_ptr<const ProcessTable>& Snapshot() const { return rows_.Table(); }
    // Empties the list and forgets the snapshot.
    void ClearRows();
    // A row's text colour (row: a position on screen), kept while the row stays.
    void SetRowColour(long row, const wxColour& colour);

private:
    void StartRefresh();
    void RefreshEnded();
    void OnKillProcess(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnShow(wxShowEvent& event);

    // The list is virtual: it asks only for the rows on screen, so a first
    // fill of a thousand processes measures no text.
    ProcessRows rows_;
    RowListCtrl<ProcessRows>* list_;
    wxButton* killButton_;
    wxSearchCtrl* filter_;
    RunLink refresh_;
    bool refreshing_ = false;
    bool again_ = false;  // a refresh was asked for while one ran

    wxDECLARE_EVENT_TABLE();
};

