#include "procnet/KillPrompt.h"

#include <wx/msgdlg.h>

#include "app/Notice.h"
#include "app/Text.h"

void NotifyKillRefused(wxWindow* page, uint32_t pid) {
    // The group of the installed package grants no cap_kill: the advice
    // names what does work.
    NotifyRefused(page, Refusal::KillProcess,
                  wxString::Format("Linux refused to end process %u: it belongs to another user, and ending "
                                   "other users' processes needs the capability cap_kill.",
                                   static_cast<unsigned>(pid)),
                  KillPrivilegeHowTo(pid));
}

bool ConfirmKill(wxWindow* page, const std::vector<KillTarget>& targets) {
    if (targets.empty()) return false;
    wxString question;
    if (targets.size() == 1)
        question = wxString::Format("End the process %s (PID %u)?\n\nIt ends at once, without a chance to save "
                                    "its work.",
                                    ToWx(targets[0].name), static_cast<unsigned>(targets[0].pid));
    else
        question = wxString::Format("End %zu processes?\n\nThey end at once, without a chance to save their work.",
                                    targets.size());
    wxMessageDialog dialog(page, question, "Kill Process", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    return dialog.ShowModal() == wxID_YES;
}
