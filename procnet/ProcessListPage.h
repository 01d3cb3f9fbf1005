#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/srchctrl.h>

#include <memory>

#include "app/ToolPage.h"
#include "procnet/SnapshotList.h"
#include "procnet/SnapshotRuns.h"

// Every running process with its name, pid, image size, path, resident
// memory and user, refreshed every two seconds while the page is shown (and
// at once when it is shown; see SnapshotList); "Kill Process" ends the
// selected ones.
// The window a generic list draws its headings in (null when it has none).
wxWindow* HeadingWindow(wxListCtrl* list);

class ProcessListPage : public ToolPage {
public:
    static constexpr int kKillButtonId = 10001;
    static constexpr int kRefreshMs = 2000;
    // The last two follow the columns the page always had.
    enum Column { kNameColumn, kPidColumn, kSizeColumn, kPathColumn, kMemoryColumn, kUserColumn };

    explicit ProcessListPage(wxWindow* book);

    wxListCtrl* List() const { return list_.List(); }
    wxButton* KillButton() const { return killButton_; }
    wxSearchCtrl* FilterBox() const { return list_.FilterBox(); }
    // What the heading of column says when the pointer rests on it.
    static wxString HeadingTip(int column);

    // Starts a refresh as the timer does, shown or not. While one is under
    // way, another follows it once it has been applied.
    void RefreshList() { list_.Refresh(); }
    // A refresh was started and its snapshot has not been applied yet.
    bool Refreshing() const { return list_.Refreshing(); }

    // Applies a snapshot (see ProcessRows); selected rows stay selected.
    void ApplySnapshot(ProcessListChange change) { list_.Apply(std::move(change)); }
    // The snapshot the rows show (null before the first).
    const std::shared_ptr<const ProcessTable>& Snapshot() const { return list_.Snapshot(); }
    // Empties the list and forgets the snapshot.
    void ClearRows() { list_.Clear(); }
    // A row's text colour (row: a position on screen), kept while the row stays.
    void SetRowColour(long row, const wxColour& colour) { list_.SetColour(row, ColourRgb(colour)); }

private:
    void OnKillProcess(wxCommandEvent& event);

    SnapshotList<ProcessRows> list_;
    wxButton* killButton_;

    wxDECLARE_EVENT_TABLE();
};
