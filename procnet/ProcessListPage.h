#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "app/RunLink.h"
#include "app/ToolPage.h"
#include "procnet/SnapshotRuns.h"

// Every running process with its name, pid, image size and path, refreshed
// every two seconds while the page is shown (and at once when it is shown);
// "Kill Process" ends the selected ones. The snapshot is taken on a worker;
// the GUI thread only applies its difference to the list.
class ProcessListPage : public ToolPage {
public:
    static constexpr int kKillButtonId = 10001;
    static constexpr int kRefreshMs = 2000;
    enum Column { kNameColumn, kPidColumn, kSizeColumn, kPathColumn };

    explicit ProcessListPage(wxWindow* book);

    wxListCtrl* List() const { return list_; }
    wxButton* KillButton() const { return killButton_; }

    // Starts a refresh as the timer does, shown or not. While one is under
    // way, another follows it once it has been applied.
    void RefreshList();
    // A refresh was started and its snapshot has not been applied yet.
    bool Refreshing() const { return refreshing_; }

    // Applies a snapshot: rows of ended processes removed, rows of new ones
    // appended. A row stands for one process, its pid and start time: when
    // the pid is taken over by a new process, the old row goes and the new
    // process gets a row of its own.
    void ApplySnapshot(ProcessListChange change);
    // The snapshot the rows show (null before the first).
    const std::shared_ptr<const ProcessTable>& Snapshot() const { return table_; }
    // Empties the list and forgets the snapshot.
    void ClearRows();

private:
    void StartRefresh();
    void RefreshEnded();
    void OnKillProcess(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnShow(wxShowEvent& event);

    wxListCtrl* list_;
    wxButton* killButton_;
    std::shared_ptr<const ProcessTable> table_;
    // The start time of the process each row shows, by pid (rows never
    // share a pid; the pid is the row's item data).
    std::unordered_map<uint32_t, uint64_t> rowStart_;
    RunLink refresh_;
    bool refreshing_ = false;
    bool again_ = false;  // a refresh was asked for while one ran

    wxDECLARE_EVENT_TABLE();
};

