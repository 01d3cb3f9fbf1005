#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ToolPage.h"
#include "procnet/ProcessTable.h"

// Tells the user once per page that Linux refused to end process `pid`.
void NotifyKillRefused(wxWindow* page, uint32_t pid);

// A process a Kill Process press would end: the one a row showed.
struct KillTarget {
    uint32_t pid = 0;
    uint64_t startTime = 0;
    std::string name;
};
// Asks once whether to end the targets, naming the process and its pid, or
// their number when there are several; No is the default. True for Yes.
bool ConfirmKill(wxWindow* page, const std::vector<KillTarget>& targets);

// Every running process with its name, pid, image size and path, refreshed
// every two seconds on the GUI thread; "Kill Process" ends the selected
// ones.
class ProcessListPage : public ToolPage {
public:
    static constexpr int kKillButtonId = 10001;
    static constexpr int kRefreshMs = 2000;
    enum Column { kNameColumn, kPidColumn, kSizeColumn, kPathColumn };

    explicit ProcessListPage(wxWindow* book);

    wxListCtrl* List() const { return list_; }
    wxButton* KillButton() const { return killButton_; }

    // One refresh, as the timer makes it: a new snapshot, then rows of ended
    // processes removed and rows of new ones appended. A row stands for one
    // process, its pid and start time: when the pid is taken over by a new
    // process, the old row goes and the new process gets a row of its own.
    void RefreshList();

private:
    void OnKillProcess(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxListCtrl* list_;
    wxButton* killButton_;
    std::unique_ptr<ProcessTable> table_;  // created at the first refresh
    // The start time of the process each row shows, by pid (rows never
    // share a pid; the pid is the row's item data).
    std::unordered_map<uint32_t, uint64_t> rowStart_;

    wxDECLARE_EVENT_TABLE();
};

extern ProcessListPage* processListPage;
