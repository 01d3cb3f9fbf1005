#include "app/ListCopy.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <map>
#include <vector>

namespace {
struct ExtraItem {
    wxString label;
    std::function<void()> action;
};

struct ListState {
    std::vector<ExtraItem> extra;
};

// Per list, on the GUI thread; forgotten when the list is destroyed.
std::map<wxListCtrl*, ListState>& States() {
    static std::map<wxListCtrl*, ListState> states;
    return states;
}

wxString CellText(wxString text) {
    text.Replace("\t", " ");
    text.Replace("\r", " ");
    text.Replace("\n", " ");
    return text;
}

void AppendRow(wxString& out, wxListCtrl* list, long row, int columns) {
    for (int c = 0; c < columns; ++c) {
        if (c) out += '\t';
        out += CellText(list->GetItemText(row, c));
    }
    out += '\n';
}

void OnKey(wxListCtrl* list, wxKeyEvent& event) {
    if (event.GetModifiers() == wxMOD_CONTROL) {
        const int key = event.GetKeyCode();
        if (key == 'C' || key == WXK_INSERT) {
            CopyListSelection(list);
            return;
        }
        if (key == 'A') {
            SelectAllRows(list);
            return;
        }
    }
    event.Skip();
}

void OnContextMenu(wxListCtrl* list, wxContextMenuEvent&) {
    wxMenu* menu = CreateListMenu(list);
    list->PopupMenu(menu);
    delete menu;
}
}  // namespace

void EnableListCopy(wxListCtrl* list) {
    if (!list || States().count(list)) return;
    States()[list];
    if (list->HasFlag(wxLC_SINGLE_SEL)) list->SetSingleStyle(wxLC_SINGLE_SEL, false);
    list->Bind(wxEVT_KEY_DOWN, [list](wxKeyEvent& e) { OnKey(list, e); });
    list->Bind(wxEVT_CONTEXT_MENU, [list](wxContextMenuEvent& e) { OnContextMenu(list, e); });
    list->Bind(wxEVT_DESTROY, [list](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == list) States().erase(list);
        e.Skip();
    });
}

void AddListMenuItem(wxListCtrl* list, const wxString& label, std::function<void()> action) {
    auto it = States().find(list);
    if (it == States().end()) return;
    it->second.extra.push_back({label, std::move(action)});
}

wxMenu* CreateListMenu(wxListCtrl* list) {
    auto* menu = new wxMenu;
    menu->Append(wxID_COPY, "Copy\tCtrl+C");
    menu->Append(wxID_SELECTALL, "Select all\tCtrl+A");
    menu->Enable(wxID_COPY, list->GetSelectedItemCount() > 0);
    menu->Enable(wxID_SELECTALL, list->GetItemCount() > 0);
    menu->Bind(wxEVT_MENU, [list](wxCommandEvent&) { CopyListSelection(list); }, wxID_COPY);
    menu->Bind(wxEVT_MENU, [list](wxCommandEvent&) { SelectAllRows(list); }, wxID_SELECTALL);
    auto it = States().find(list);
    if (it != States().end() && !it->second.extra.empty()) {
        menu->AppendSeparator();
        for (const ExtraItem& item : it->second.extra) {
            wxMenuItem* added = menu->Append(wxID_ANY, item.label);
            std::function<void()> action = item.action;
            menu->Bind(wxEVT_MENU, [action](wxCommandEvent&) { action(); }, added->GetId());
        }
    }
    return menu;
}

wxString ListRowsText(wxListCtrl* list, bool selectedOnly) {
    const int columns = list->GetColumnCount();
    wxString out;
    for (int c = 0; c < columns; ++c) {
        wxListItem heading;
        heading.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(c, heading);
        if (c) out += '\t';
        out += CellText(heading.GetText());
    }
    out += '\n';
    if (selectedOnly) {
        for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
             row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            AppendRow(out, list, row, columns);
    } else {
        const long count = list->GetItemCount();
        for (long row = 0; row < count; ++row) AppendRow(out, list, row, columns);
    }
    return out;
}

bool CopyListSelection(wxListCtrl* list) {
    if (list->GetSelectedItemCount() == 0) return false;
    const wxString text = ListRowsText(list, true);
    wxClipboardLocker locker;
    if (!locker) return false;
    wxTheClipboard->UsePrimarySelection(false);
    return wxTheClipboard->SetData(new wxTextDataObject(text));
}

void SelectAllRows(wxListCtrl* list) {
    if (list->GetItemCount() == 0 || list->HasFlag(wxLC_SINGLE_SEL)) return;
    list->SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}
