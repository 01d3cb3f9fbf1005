#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>

#include <memory>

#include "app/ToolPage.h"
#include "procnet/ProcessTable.h"

// Tells the user once per page that Linux refused to end process `pid`.
void NotifyKillRefused(wxWindow* page, uint32_t pid);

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
    // processes removed and rows of new ones appended.
    void RefreshList();

private:
    void OnKillProcess(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxListCtrl* list_;
    wxButton* killButton_;
    std::unique_ptr<ProcessTable> table_;  // created at the first refresh

    wxDECLARE_EVENT_TABLE();
};

extern ProcessListPage* processListPage;
