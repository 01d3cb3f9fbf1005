#include "app/PageKeys.h"

#include <wx/button.h>
#include <wx/event.h>
#include <wx/window.h>

#include <vector>

namespace {
bool Within(wxWindow* focus, wxWindow* field) {
    for (wxWindow* w = focus; w; w = w->GetParent())
        if (w == field) return true;
    return false;
}
}  // namespace

void PressButton(wxButton* button) {
    if (!button || !button->IsEnabled()) return;
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

void BindActionKeys(wxWindow* page, std::initializer_list<wxWindow*> fields, wxButton* button,
                    const wxString& stopLabel) {
    std::vector<wxWindow*> inputs(fields);
    page->Bind(wxEVT_CHAR_HOOK, [inputs, button, stopLabel](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        const bool plain = event.GetModifiers() == wxMOD_NONE;
        if (plain && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER)) {
            wxWindow* focus = wxWindow::FindFocus();
            for (wxWindow* field : inputs)
                if (Within(focus, field)) return PressButton(button);
        }
        if (plain && key == WXK_ESCAPE && !stopLabel.empty() && button->GetLabel() == stopLabel)
            return PressButton(button);
        event.Skip();
    });
    wxString tip = button->GetToolTipText();
    tip += stopLabel.empty() ? "\n(Enter in the address field starts it)"
                             : "\n(Enter in the address field starts it; Escape stops it)";
    button->SetToolTip(tip);
}
