#include "procnet/ProcessListPage.h"

#include <wx/sizer.h>

#include <unordered_set>
#include <vector>

#include "app/Pages.h"
#include "procnet/KillPrompt.h"

wxWindow* CreateProcessListPage(wxWindow* book) { return new ProcessListPage(book); }

namespace {
constexpr uint32_t kKillColour = 0xFF0000;
constexpr uint32_t kPlainColour = 0x000000;
}  // namespace

wxString ProcessListPage::HeadingTip(int column) {
    switch (column) {
        case kSizeColumn:
            return "Size: the bytes of the program file as it lies in memory (its executable image), not the "
                   "memory the process uses";
        case kMemoryColumn:
            return "Memory: the resident memory of the process, in KiB (as ps shows it as RSS)";
        case kUserColumn:
            return "User: the user the process runs as";
        default:
            return wxString();
    }
}

wxWindow* HeadingWindow(wxListCtrl* list) {
    // Two windows: the headings on top, the rows below them.
    wxWindow *top = nullptr, *below = nullptr;
    for (wxWindow* child : list->GetChildren()) {
        if (child->GetPosition().y == 0)
            top = child;
        else
            below = child;
    }
    return top && below ? top : nullptr;
}

namespace {
// The generic list draws its headings in a window of its own; the tip
// follows the pointer from heading to heading.
void ExplainHeadings(wxListCtrl* list) {
    if (wxWindow* headings = HeadingWindow(list)) {
        headings->Bind(wxEVT_MOTION, [list, headings](wxMouseEvent& event) {
            event.Skip();
            // The headings scroll with the rows.
            int viewX = 0, column = -1;
            list->CalcUnscrolledPosition(event.GetX(), 0, &viewX, nullptr);
            for (int c = 0, left = 0; c < list->GetColumnCount(); ++c) {
                left += list->GetColumnWidth(c);
                if (viewX < left) {
                    column = c;
                    break;
                }
            }
            const wxString tip = ProcessListPage::HeadingTip(column);
            if (headings->GetToolTipText() != tip) headings->SetToolTip(tip);
        });
    }
}
}  // namespace

wxBEGIN_EVENT_TABLE(ProcessListPage, ToolPage)
    EVT_BUTTON(ProcessListPage::kKillButtonId, ProcessListPage::OnKillProcess)
wxEND_EVENT_TABLE()

ProcessListPage::ProcessListPage(wxWindow* book)
    : ToolPage(book),
      list_(this, RunProcessListSnapshot, "process-list", {104, 105},
            {{"Process Name", 100, SortKind::Text},
             {"PID", 70, SortKind::Number},
             {"Size", 90, SortKind::Number},
             {"Path", 300, SortKind::Text},
             {"Memory", 90, SortKind::Number},
             {"User", 80, SortKind::Text}}) {
    StartPolling(kRefreshMs);
    ExplainHeadings(list_.List());

    auto* root = new wxBoxSizer(wxVERTICAL);
    list_.AddTo(root);
    killButton_ = new wxButton(this, kKillButtonId, "Kill Process");
    killButton_->SetToolTip("Click here to kill selected process");
    root->Add(killButton_, 0, wxEXPAND | wxALL, 5);

    SetSizer(root);
    Layout();
}

void ProcessListPage::OnKillProcess(wxCommandEvent&) {
    // The processes the selected rows show, taken before the question: the
    // list may refresh while it is asked.
    std::vector<KillTarget> targets;
    for (std::size_t r : list_.SelectedRows()) {
        const ProcessRow& row = list_.Rows()[r];
        targets.push_back({row.key.pid, row.key.startTime, row.cells[kNameColumn]});
    }
    if (!targets.empty() && !ConfirmKill(this, targets)) return;

    // The rows may have changed while the question was asked: the chosen
    // processes are found again by pid and start time.
    std::unordered_set<ProcessKey, ProcessKeyHash> chosen;
    for (const KillTarget& t : targets) chosen.insert({t.pid, t.startTime});
    for (ProcessRow& row : list_.Rows()) row.colour = chosen.count(row.key) ? kKillColour : kPlainColour;
    list_.List()->Refresh();
    // Only the process a row showed: if its pid names another process by
    // now, KillProcess leaves that one alone. A refused kill leaves the row
    // red; the user is told once why.
    for (const KillTarget& t : targets)
        if (KillProcess(t.pid, t.startTime) == SignalOutcome::NotPermitted) NotifyKillRefused(this, t.pid);
}
