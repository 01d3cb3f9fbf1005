// The search box of the Process List and Active Ports pages: as the user
// types, the list narrows to the rows one of whose texts holds the typed
// text (name, PID, user, address, port, state), case ignored. Ctrl+F
// anywhere on the page puts the cursor in it; Escape in it empties it.
// GUI thread.
#pragma once

#include <wx/srchctrl.h>

#include "app/Text.h"
#include "app/RowListCtrl.h"

template <class Rows>
wxSearchCtrl* AddRowFilter(wxWindow* page, RowListCtrl<Rows>* list) {
    auto* box = new wxSearchCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "filter");
    box->SetDescriptiveText("Filter (Ctrl+F)");
    box->SetToolTip("Shows only the rows that hold this text (Ctrl+F)");
    box->Bind(wxEVT_TEXT, [box, list](wxCommandEvent&) { list->SetFilter(FromWx(box->GetValue())); });
    box->Bind(wxEVT_SEARCH_CANCEL, [box](wxCommandEvent&) { box->Clear(); });
    page->Bind(wxEVT_CHAR_HOOK, [box](wxKeyEvent& event) {
        if (event.GetModifiers() == wxMOD_CONTROL && event.GetKeyCode() == 'F') {
            box->SetFocus();
            box->SelectAll();
            return;
        }
        if (event.GetModifiers() == wxMOD_NONE && event.GetKeyCode() == WXK_ESCAPE &&
            wxWindow::FindFocus() && wxWindow::FindFocus()->GetParent() == box) {
            box->Clear();
            return;
        }
        event.Skip();
    });
    return box;
}
