// Copy from a result list: Ctrl+C and the context menu's "Copy" put the
// selected rows on the clipboard as tab-separated text, the column headings
// first; Ctrl+A and "Select all" select every row. Works on virtual lists
// too (the text comes from the list's own item text). One call per list.
#pragma once

#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/string.h>

#include <functional>

// Makes the list multiple-selection (a single-selection list cannot select
// all) and binds the keys and the context menu.
void EnableListCopy(wxListCtrl* list);

// Adds an item of the page's own below "Copy" and "Select all" in the list's
// context menu (after a separator). EnableListCopy first.
void AddListMenuItem(wxListCtrl* list, const wxString& label, std::function<void()> action);

// The context menu as it would pop up now; its items act when their menu
// event is sent to it (tests send it themselves). The caller owns it.
wxMenu* CreateListMenu(wxListCtrl* list);

// The headings line, then one line per row (the selected rows, or every row);
// columns separated by tabs, every line ending in '\n'. Tabs and line breaks
// inside a cell become spaces.
wxString ListRowsText(wxListCtrl* list, bool selectedOnly);

// Copies the selected rows to the clipboard; false when none is selected or
// the clipboard cannot be opened.
bool CopyListSelection(wxListCtrl* list);

void SelectAllRows(wxListCtrl* list);
