#include "app/LinesView.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/menu.h>

#include <algorithm>

LinesView::LinesView(wxWindow* parent, std::size_t keptBytes)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER | wxHSCROLL, wxDefaultValidator, "text"),
      lines_(keptBytes) {
    AppendColumn(wxEmptyString);
    // Wide enough for the widest character, so that no row is clipped.
    charWidth_ = std::max(GetTextExtent("W").x, 1);
    SetItemCount(static_cast<long>(lines_.RowCount()));
    FitColumn();
    Bind(wxEVT_KEY_DOWN, &LinesView::OnKey, this);
    Bind(wxEVT_CONTEXT_MENU, &LinesView::OnContextMenu, this);
    Bind(wxEVT_SIZE, &LinesView::OnSize, this);
}

void LinesView::AppendReceived(const std::string& utf8) {
    if (utf8.empty()) return;
    const std::size_t before = lines_.RowCount();
    lines_.AppendReceived(utf8);
    Update(before);
}

void LinesView::AppendText(const wxString& text) {
    if (text.empty()) return;
    const std::size_t before = lines_.RowCount();
    lines_.Append(std::string(text.utf8_str()));
    Update(before);
}

void LinesView::SetValue(const wxString& text) {
    lines_.Clear();
    lines_.Append(std::string(text.utf8_str()));
    SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    Update(0);
}

void LinesView::Clear() { SetValue(wxEmptyString); }

wxString LinesView::GetValue() const { return wxString::FromUTF8(lines_.Text()); }

void LinesView::Update(std::size_t rowsBefore) {
    const long count = static_cast<long>(lines_.RowCount());
    // The end was in view: it stays in view, as in a terminal.
    const long top = GetTopItem();
    const bool followEnd = rowsBefore == 0 || top + GetCountPerPage() + 1 >= static_cast<long>(rowsBefore);
    if (count != GetItemCount()) SetItemCount(count);
    FitColumn();
    if (followEnd && count > 0) EnsureVisible(count - 1);
    // The last row may have grown without a new row.
    if (count > 0) RefreshItem(count - 1);
}

void LinesView::FitColumn() {
    const int needed = static_cast<int>(lines_.LongestRowBytes()) * charWidth_ + 2 * charWidth_;
    const int width = std::max(needed, GetClientSize().x);
    if (GetColumnWidth(0) != width) SetColumnWidth(0, width);
}

void LinesView::OnSize(wxSizeEvent& event) {
    FitColumn();
    event.Skip();
}

wxString LinesView::OnGetItemText(long item, long) const {
    if (item < 0) return wxString();
    std::string row = lines_.Row(static_cast<std::size_t>(item));
    std::replace(row.begin(), row.end(), '\t', ' ');
    return wxString::FromUTF8(row);
}

wxString LinesView::SelectedText() const {
    std::string text;
    // Runs of selected rows are taken whole, as they were received.
    long first = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    while (first >= 0) {
        long last = first;
        long next = GetNextItem(last, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        while (next == last + 1) {
            last = next;
            next = GetNextItem(last, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        }
        text += lines_.Rows(static_cast<std::size_t>(first), static_cast<std::size_t>(last));
        first = next;
    }
    return wxString::FromUTF8(text);
}

bool LinesView::CopySelection() {
    if (GetSelectedItemCount() == 0) return false;
    const wxString text = SelectedText();
    wxClipboardLocker locker;
    if (!locker) return false;
    wxTheClipboard->UsePrimarySelection(false);
    return wxTheClipboard->SetData(new wxTextDataObject(text));
}

void LinesView::SelectAll() {
    if (GetItemCount() > 0) SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void LinesView::OnKey(wxKeyEvent& event) {
    if (event.GetModifiers() == wxMOD_CONTROL) {
        const int key = event.GetKeyCode();
        if (key == 'C' || key == WXK_INSERT) {
            CopySelection();
            return;
        }
        if (key == 'A') {
            SelectAll();
            return;
        }
    }
    event.Skip();
}

void LinesView::OnContextMenu(wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(wxID_COPY, "Copy\tCtrl+C");
    menu.Append(wxID_SELECTALL, "Select all\tCtrl+A");
    menu.Enable(wxID_COPY, GetSelectedItemCount() > 0);
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent&) { CopySelection(); }, wxID_COPY);
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent&) { SelectAll(); }, wxID_SELECTALL);
    PopupMenu(&menu);
}
