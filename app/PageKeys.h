// The keyboard of a page's action: Enter in the page's address or name
// field presses its action button, exactly as a click would (a second Enter
// while it runs presses it again, which stops); Escape anywhere on the page
// presses the button while it shows its stop label. GUI thread.
#pragma once

#include <initializer_list>

#include <wx/string.h>

class wxButton;
class wxWindow;

// stopLabel: the button's label while the action runs (empty: the action
// cannot be stopped, Escape does nothing). The button's tooltip gains a
// line naming the keys.
void BindActionKeys(wxWindow* page, std::initializer_list<wxWindow*> fields, wxButton* button,
                    const wxString& stopLabel);

// Sends the button's click event, as a click on it would (nothing when it is
// disabled).
void PressButton(wxButton* button);
