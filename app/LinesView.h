// The output of the TCP Send and Whois pages: a read-only view of text that
// may grow to many megabytes of short lines without holding up the GUI
// thread. The text is kept once, as UTF-8 in a TextLines; the view draws
// only the rows on screen (a virtual list of one column), so an append
// costs what its own bytes cost, whatever came before.
//
// Rows are selected as in a list (click, Shift, Ctrl, Ctrl+A); Ctrl+C and
// the context menu's "Copy" put the selected rows on the clipboard exactly
// as they were received, line breaks included. GUI thread only.
#pragma once

#include <wx/listctrl.h>

#include <string>

#include "app/TextLines.h"

class LinesView : public wxListCtrl {
public:
    // `keptBytes` bounds the received text kept (see TextLines).
    LinesView(wxWindow* parent, std::size_t keptBytes = TextLines::kDefaultKeptBytes);

    // Text from outside (UTF-8), bounded; the page's own lines.
    void AppendReceived(const std::string& utf8);
    void AppendText(const wxString& text);
    void SetValue(const wxString& text);
    void Clear();

    // The whole text shown.
    wxString GetValue() const;
    const TextLines& Lines() const { return lines_; }

    // The selected rows as received (empty when none is selected).
    wxString SelectedText() const;
    // Copies the selected rows to the clipboard; false when none is
    // selected or the clipboard cannot be opened.
    bool CopySelection();
    void SelectAll();

private:
    wxString OnGetItemText(long item, long column) const override;
    // After the text changed: the row count, the width, and the end kept in
    // view when it was in view before.
    void Update(std::size_t rowsBefore);
    void OnKey(wxKeyEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnSize(wxSizeEvent& event);
    void FitColumn();

    TextLines lines_;
    int charWidth_ = 8;
};
