// How a result list looks and sorts, the same on every page: a click on a
// heading sorts by that column (the toolkit's sort indicator shows it), a
// second click reverses, a third returns to the order the rows arrived in
// (as does Ctrl+0). The last column fills the list's width, the others start
// wide enough for their heading, a double click on a divider fits the column
// to its texts, and widths and sort order are remembered between runs by the
// list's name.
//
// Sorting is a view: rows keep their identity. A list of plain rows sorts
// its items and finds a row by the number it arrived with (AppendListRow,
// ListRowAt); a virtual list is handed the order to show (Reorder) and maps
// its own rows. GUI thread only.
#pragma once

#include <wx/listctrl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "app/SortKeys.h"

// For a virtual list: show the rows sorted by column (-1: in the order they
// arrived), ascending or not.
using Reorder = std::function<void(int column, bool ascending)>;

// Gives list its look; `kinds` holds one SortKind a column. Applies what
// was remembered for `name`.
void PresentList(wxListCtrl* list, const std::string& name, std::vector<SortKind> kinds, Reorder reorder = {});

// Plain lists: appends a row whose first cell is `first` and returns its
// position on screen; rows are numbered 0, 1, ... in the order they arrive
// (DeleteAllItems starts again at 0).
long AppendListRow(wxListCtrl* list, const wxString& first);
// The position on screen of the row that arrived as `row` (-1 when none).
long ListRowAt(wxListCtrl* list, long row);
// The arrival number of the row at screen position `item` (-1 when none).
long ListRowOf(wxListCtrl* list, long item);
// A row was added or changed: a sorted list sorts again shortly (at most
// about four times a second). Virtual lists call this too.
void ListRowsChanged(wxListCtrl* list);

// Sorts as a click on the heading would leave it (column -1: arrival order).
void SortList(wxListCtrl* list, int column, bool ascending);
// Presses the heading of column as a click would.
void ClickListHeading(wxListCtrl* list, int column);
// The list's sort column (-1: arrival order) and direction.
int ListSortColumn(wxListCtrl* list);
bool ListSortAscending(wxListCtrl* list);
// Fits column to its heading and the texts on screen, as a double click on
// its divider does.
void FitListColumn(wxListCtrl* list, int column);

// The looks remembered from the last run (set before the pages are built),
// and the looks to remember now: the remembered ones updated from every
// list that exists.
void SetRememberedLooks(const std::map<std::string, ListLook>& looks);
std::map<std::string, ListLook> CurrentLooks();
