// The output of the TCP Send and Whois pages: a read-only view of text that
// may grow to many megabytes without holding up the GUI thread. The text is
// kept once, as UTF-8 in a TextLines; the view draws only the rows on
// screen, in a monospace font, with tabs at stops of every eight cells, so
// an append costs what its own bytes cost, whatever came before. It scrolls
// by rows (RowScroll), so its end can be reached at any size, and while its
// end is in view it stays in view as text arrives, as in a terminal.
//
// Any span of characters can be selected: drag, Shift+click, a double click
// takes a word and a triple click a row; Shift with the arrows, Home, End,
// Page Up and Page Down extends the selection from the caret; Ctrl+A takes
// all. Ctrl+C (or Ctrl+Insert, or "Copy" in the context menu) puts exactly
// the selected bytes on the clipboard, and a selection made with the mouse
// or the keys is offered as the primary selection for a middle click
// elsewhere. Both hold at most kCopyBytes: a larger selection copies its
// start, and a notice says so. GUI thread only.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <string>
#include <utility>

#include "app/TextLines.h"

class LinesView : public wxWindow {
public:
    static constexpr std::size_t kCopyBytes = 8u * 1024 * 1024;

    // `keptBytes` and `keptRows` bound the received text kept (TextLines).
    explicit LinesView(wxWindow* parent, std::size_t keptBytes = TextLines::kDefaultKeptBytes,
                       std::size_t keptRows = TextLines::kDefaultKeptRows);

    // Text from outside (UTF-8), bounded; the page's own lines.
    void AppendReceived(const std::string& utf8);
    void AppendText(const wxString& text);
    void SetValue(const wxString& text);
    void Clear();

    // The whole text shown.
    wxString GetValue() const;
    const TextLines& Lines() const { return lines_; }

    // The selection as byte offsets [first, second) of the text (empty when
    // they are equal), and the caret (where the keys move, its second end).
    std::pair<std::size_t, std::size_t> Selection() const;
    std::size_t Caret() const { return caret_; }
    // Selects bytes from..to (taken to character boundaries); the caret
    // goes to `to`.
    void Select(std::size_t from, std::size_t to);
    void SelectAll();
    // The selected bytes (at most kCopyBytes of them).
    std::string SelectedText() const;
    // Copies the selection to the clipboard; false when nothing is selected
    // or the clipboard cannot be opened. A selection over kCopyBytes copies
    // its first kCopyBytes and shows a notice saying so.
    bool CopySelection();

    // Rows: the first shown, how many fit, scrolling (the row is kept within
    // what can be shown).
    std::size_t TopRow() const { return top_; }
    std::size_t RowsInView() const;
    void ScrollToRow(std::size_t row);
    // The client point at the left edge of byte `at`, on its row's middle
    // (for tests that click where a character is); the row must be shown.
    wxPoint PointOf(std::size_t at) const;

private:
    void Changed(bool followEnd);
    bool EndInView() const;
    void UpdateScrollbars();
    void ClaimPrimary();
    bool PutOnClipboard(bool primary);

    // Hit-testing and moving in the text.
    std::size_t OffsetAt(const wxPoint& point) const;
    std::size_t StepLeft(std::size_t at) const;
    std::size_t StepRight(std::size_t at) const;
    std::size_t SameCellInRow(std::size_t row, std::size_t cell) const;
    std::size_t CellOf(std::size_t at) const;
    std::pair<std::size_t, std::size_t> WordAround(std::size_t at) const;
    void MoveCaret(std::size_t to, bool extend, bool keepCell = false);
    void ShowCaret();

    void OnPaint(wxPaintEvent& event);
    void PaintRow(wxDC& dc, std::size_t row, int y, std::size_t from, std::size_t to);
    void OnSize(wxSizeEvent& event);
    void OnScroll(wxScrollWinEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftDouble(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnDragTimer(wxTimerEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void DragTo(const wxPoint& point);
    void ScrollBy(long rows, long cells);

    TextLines lines_;
    double cellWidth_ = 8;
    int rowHeight_ = 16;
    std::size_t top_ = 0;   // first row shown
    std::size_t left_ = 0;  // first cell shown
    std::size_t anchor_ = 0, caret_ = 0;
    std::size_t wantedCell_ = 0;  // the caret's cell for Up and Down
    bool dragging_ = false;
    wxTimer dragTimer_;
    int wheelRest_ = 0;          // wheel rotation short of a step
    wxLongLong lastDouble_ = 0;  // when the last double click was
    wxPoint lastDoubleAt_;
};
