#include "app/LinesView.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/Notice.h"
#include "app/RowScroll.h"
#include "app/TextCells.h"

namespace {

using textcells::Glyph;

constexpr int kMargin = 3;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The clipboard's text as UTF-8 bytes, handed over as they are (a wide
// string of a large selection would take four times its bytes).
class Utf8TextObject : public wxDataObjectSimple {
public:
    explicit Utf8TextObject(std::string text) : wxDataObjectSimple(wxDF_UNICODETEXT), text_(std::move(text)) {}

    // The bytes alone: what is handed over is exactly what was selected.
    size_t GetDataSize() const override { return text_.size(); }
    bool GetDataHere(void* buffer) const override {
        std::memcpy(buffer, text_.data(), text_.size());
        return true;
    }
    bool SetData(size_t, const void*) override { return false; }
    size_t GetDataSize(const wxDataFormat&) const override { return GetDataSize(); }
    bool GetDataHere(const wxDataFormat&, void* buffer) const override { return GetDataHere(buffer); }
    bool SetData(const wxDataFormat&, size_t length, const void* buffer) override { return SetData(length, buffer); }

private:
    std::string text_;
};

enum class CharClass { Space, Word, Other };

CharClass ClassOf(char32_t code) {
    if (code == ' ' || code == '\t') return CharClass::Space;
    return textcells::IsWordCharacter(code) ? CharClass::Word : CharClass::Other;
}

// How a character is drawn: ASCII in runs, a control character as its
// picture, anything else on its own at its cell.
bool IsPlainAscii(char32_t code) { return code >= 0x20 && code < 0x7F; }

wxString Picture(char32_t code) {
    if (code == 0x7F) return wxString(wxUniChar(0x2421));
    return wxString(wxUniChar(0x2400 + code));
}

wxString MegabytesText(std::size_t bytes) {
    return wxString::Format("%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

}  // namespace

LinesView::LinesView(wxWindow* parent, std::size_t keptBytes, std::size_t keptRows)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxVSCROLL | wxHSCROLL | wxBORDER_THEME | wxFULL_REPAINT_ON_RESIZE, "text"),
      lines_(keptBytes, keptRows),
      dragTimer_(this) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Monospace, as large as the lists' text.
    const wxFont gui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    SetFont(wxFont(wxFontInfo(gui.GetPointSize()).Family(wxFONTFAMILY_TELETYPE)));
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    // A hundred cells measured at once: the cell's width with its fraction.
    cellWidth_ = std::max(1.0, dc.GetTextExtent(wxString(100, 'M')).x / 100.0);
    rowHeight_ = std::max(dc.GetCharHeight(), 1);

    Bind(wxEVT_PAINT, &LinesView::OnPaint, this);
    Bind(wxEVT_SIZE, &LinesView::OnSize, this);
    Bind(wxEVT_SCROLLWIN_TOP, &LinesView::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_BOTTOM, &LinesView::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_LINEUP, &LinesView::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_LINEDOWN, &LinesView::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEUP, &LinesView::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEDOWN, &LinesView::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBTRACK, &LinesView::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &LinesView::OnScroll, this);
    Bind(wxEVT_MOUSEWHEEL, &LinesView::OnWheel, this);
    Bind(wxEVT_LEFT_DOWN, &LinesView::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &LinesView::OnLeftDouble, this);
    Bind(wxEVT_LEFT_UP, &LinesView::OnLeftUp, this);
    Bind(wxEVT_MOTION, &LinesView::OnMotion, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &LinesView::OnCaptureLost, this);
    Bind(wxEVT_TIMER, &LinesView::OnDragTimer, this);
    Bind(wxEVT_KEY_DOWN, &LinesView::OnKey, this);
    Bind(wxEVT_SET_FOCUS, &LinesView::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &LinesView::OnFocus, this);
    Bind(wxEVT_CONTEXT_MENU, &LinesView::OnContextMenu, this);
    UpdateScrollbars();
}

// --- The text -------------------------------------------------------------

void LinesView::AppendReceived(const std::string& utf8) {
    if (utf8.empty()) return;
    const bool follow = EndInView();
    lines_.AppendReceived(utf8);
    Changed(follow);
}

void LinesView::AppendText(const wxString& text) {
    if (text.empty()) return;
    const bool follow = EndInView();
    lines_.Append(std::string(text.utf8_str()));
    Changed(follow);
}

void LinesView::SetValue(const wxString& text) {
    lines_.Clear();
    lines_.Append(std::string(text.utf8_str()));
    anchor_ = caret_ = wantedCell_ = 0;
    top_ = left_ = 0;
    Changed(true);
}

void LinesView::Clear() { SetValue(wxEmptyString); }

wxString LinesView::GetValue() const { return wxString::FromUTF8(lines_.Text()); }

void LinesView::Changed(bool followEnd) {
    if (followEnd) top_ = RowScroll(lines_.RowCount(), RowsInView()).LastTop();
    UpdateScrollbars();
    Refresh();
}

// --- Scrolling ------------------------------------------------------------

std::size_t LinesView::RowsInView() const {
    return static_cast<std::size_t>(std::max(1, GetClientSize().y / rowHeight_));
}

namespace {
std::size_t CellsIn(int width, double cellWidth) {
    return static_cast<std::size_t>(std::max(1.0, std::floor((width - kMargin) / cellWidth)));
}
}  // namespace

bool LinesView::EndInView() const { return top_ >= RowScroll(lines_.RowCount(), RowsInView()).LastTop(); }

void LinesView::UpdateScrollbars() {
    const RowScroll rows(lines_.RowCount(), RowsInView());
    top_ = std::min(top_, rows.LastTop());
    SetScrollbar(wxVERTICAL, rows.Position(top_), rows.Thumb(), rows.Range());
    const std::size_t cells = lines_.LongestRowCells() + 2, shown = CellsIn(GetClientSize().x, cellWidth_);
    left_ = std::min(left_, cells > shown ? cells - shown : 0);
    SetScrollbar(wxHORIZONTAL, static_cast<int>(left_), static_cast<int>(shown), static_cast<int>(cells));
}

void LinesView::ScrollToRow(std::size_t row) {
    top_ = row;
    UpdateScrollbars();
    Refresh();
}

void LinesView::ScrollBy(long rows, long cells) {
    auto moved = [](std::size_t at, long by) {
        return by < 0 ? at - std::min(at, static_cast<std::size_t>(-by)) : at + static_cast<std::size_t>(by);
    };
    top_ = moved(top_, rows);
    left_ = moved(left_, cells);
    UpdateScrollbars();
    Refresh();
}

void LinesView::OnScroll(wxScrollWinEvent& event) {
    const bool vertical = event.GetOrientation() == wxVERTICAL;
    const long page = vertical ? static_cast<long>(RowsInView())
                               : static_cast<long>(CellsIn(GetClientSize().x, cellWidth_));
    const wxEventType type = event.GetEventType();
    long by = 0;
    if (type == wxEVT_SCROLLWIN_THUMBTRACK || type == wxEVT_SCROLLWIN_THUMBRELEASE) {
        if (vertical)
            top_ = RowScroll(lines_.RowCount(), RowsInView()).Top(event.GetPosition());
        else
            left_ = static_cast<std::size_t>(std::max(0, event.GetPosition()));
    } else if (type == wxEVT_SCROLLWIN_TOP) {
        (vertical ? top_ : left_) = 0;
    } else if (type == wxEVT_SCROLLWIN_BOTTOM) {
        (vertical ? top_ : left_) = static_cast<std::size_t>(-1);
    } else if (type == wxEVT_SCROLLWIN_LINEUP) {
        by = -1;
    } else if (type == wxEVT_SCROLLWIN_LINEDOWN) {
        by = 1;
    } else if (type == wxEVT_SCROLLWIN_PAGEUP) {
        by = -page;
    } else if (type == wxEVT_SCROLLWIN_PAGEDOWN) {
        by = page;
    }
    ScrollBy(vertical ? by : 0, vertical ? 0 : by);
}

void LinesView::OnWheel(wxMouseEvent& event) {
    // Small turns (a touchpad's) add up to whole steps.
    const int delta = std::max(event.GetWheelDelta(), 1);
    wheelRest_ += event.GetWheelRotation();
    const long steps = wheelRest_ / delta * std::max(event.GetLinesPerAction(), 1);
    wheelRest_ %= delta;
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
        ScrollBy(0, steps);
    else
        ScrollBy(-steps, 0);
}

void LinesView::OnSize(wxSizeEvent& event) {
    UpdateScrollbars();
    Refresh();
    event.Skip();
}

// --- Drawing --------------------------------------------------------------

void LinesView::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)));
    dc.Clear();
    dc.SetFont(GetFont());
    const wxSize size = GetClientSize();
    const std::size_t from = left_, to = left_ + CellsIn(size.x, cellWidth_) + 2;
    int y = 0;
    for (std::size_t row = top_; row < lines_.RowCount() && y < size.y; ++row, y += rowHeight_)
        PaintRow(dc, row, y, from, to);
}

void LinesView::PaintRow(wxDC& dc, std::size_t row, int y, std::size_t from, std::size_t to) {
    const std::size_t start = lines_.RowStart(row), end = lines_.RowContentEnd(row);
    const std::string text = lines_.Range(start, end);
    std::size_t cells = 0;
    const std::vector<Glyph> glyphs = textcells::LayoutRow(text, &cells);
    auto xOf = [this](std::size_t cell) {
        return kMargin + static_cast<int>(std::lround((static_cast<double>(cell) - static_cast<double>(left_)) *
                                                      cellWidth_));
    };

    // The selection's part of this row, in bytes of the row; the line break
    // counts as one cell after the text.
    const auto [first, last] = Selection();
    const std::size_t selFrom = std::clamp(first, start, end) - start, selTo = std::clamp(last, start, end) - start;
    const bool breakSelected = first <= end && last > end && lines_.RowEnd(row) > end;
    const std::size_t cellFrom = textcells::CellOfByte(glyphs, selFrom);
    const std::size_t cellTo = breakSelected ? cells + 1 : textcells::CellOfByte(glyphs, selTo);
    if (cellTo > cellFrom && cellTo > from && cellFrom < to) {
        const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(highlight));
        const int x0 = xOf(std::max(cellFrom, from)), x1 = xOf(std::min(cellTo, to));
        dc.DrawRectangle(x0, y, x1 - x0, rowHeight_);
    }

    const wxColour plain = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT);
    const wxColour selected = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    std::string run;
    std::size_t runCell = 0;
    bool runSelected = false;
    auto flush = [&] {
        if (run.empty()) return;
        dc.SetTextForeground(runSelected ? selected : plain);
        dc.DrawText(wxString::FromUTF8(run), xOf(runCell), y);
        run.clear();
    };
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        const Glyph& g = glyphs[k];
        if (g.cell + g.cells <= from || g.cell >= to || g.code == '\t') {
            flush();
            continue;
        }
        const bool isSelected = g.byte >= selFrom && g.byte < selTo;
        const bool marked = k + 1 < glyphs.size() && glyphs[k + 1].cells == 0;
        const bool inRun = IsPlainAscii(g.code) && !marked;
        if (!inRun || isSelected != runSelected) flush();
        if (inRun) {
            if (run.empty()) {
                runCell = g.cell;
                runSelected = isSelected;
            }
            run.push_back(static_cast<char>(g.code));
            continue;
        }
        // On its own, with the marks that sit on it.
        std::size_t bytes = g.bytes;
        while (k + 1 < glyphs.size() && glyphs[k + 1].cells == 0) bytes += glyphs[++k].bytes;
        dc.SetTextForeground(isSelected ? selected : plain);
        const wxString shown = g.code < 0x20 || g.code == 0x7F ? Picture(g.code)
                                                               : wxString::FromUTF8(text.data() + g.byte, bytes);
        dc.DrawText(shown, xOf(g.cell), y);
    }
    flush();

    if (HasFocus() && lines_.RowOf(caret_) == row) {
        dc.SetPen(wxPen(plain));
        const int x = xOf(textcells::CellOfByte(glyphs, caret_ - start));
        dc.DrawLine(x, y, x, y + rowHeight_);
    }
}

wxPoint LinesView::PointOf(std::size_t at) const {
    const std::size_t row = lines_.RowOf(std::min(at, lines_.Bytes()));
    const double cell = static_cast<double>(CellOf(at)) - static_cast<double>(left_);
    const int y = static_cast<int>(row - std::min(row, top_)) * rowHeight_ + rowHeight_ / 2;
    return wxPoint(kMargin + static_cast<int>(std::lround(cell * cellWidth_)), y);
}

// --- Places in the text ---------------------------------------------------

std::size_t LinesView::OffsetAt(const wxPoint& point) const {
    std::size_t row = top_ + static_cast<std::size_t>(std::max(0, point.y) / rowHeight_);
    row = std::min(row, lines_.RowCount() - 1);
    const double cells = std::max(0.0, (point.x - kMargin) / cellWidth_);
    const std::size_t cell = left_ + static_cast<std::size_t>(std::lround(cells));
    return SameCellInRow(row, cell);
}

std::size_t LinesView::SameCellInRow(std::size_t row, std::size_t cell) const {
    const std::size_t start = lines_.RowStart(row);
    const std::string text = lines_.Range(start, lines_.RowContentEnd(row));
    return start + textcells::ByteNearCell(textcells::LayoutRow(text), text.size(), cell);
}

std::size_t LinesView::CellOf(std::size_t at) const {
    const std::size_t row = lines_.RowOf(at), start = lines_.RowStart(row);
    const std::string text = lines_.Range(start, lines_.RowContentEnd(row));
    return textcells::CellOfByte(textcells::LayoutRow(text), at - start);
}

std::size_t LinesView::StepLeft(std::size_t at) const {
    const std::size_t row = lines_.RowOf(at), start = lines_.RowStart(row);
    std::size_t floor = start;
    if (at == start) {
        if (row == 0) return at;
        const std::size_t before = lines_.RowContentEnd(row - 1);
        if (before < at) return before;
        floor = lines_.RowStart(row - 1);  // a long line's cut: one character back
    }
    std::size_t p = at - 1;
    while (p > floor && IsContinuation(lines_.ByteAt(p))) --p;
    return p;
}

std::size_t LinesView::StepRight(std::size_t at) const {
    const std::size_t row = lines_.RowOf(at), end = lines_.RowContentEnd(row);
    if (at >= end) return row + 1 < lines_.RowCount() ? lines_.RowStart(row + 1) : at;
    const std::string next = lines_.Range(at, std::min(at + 4, end));
    std::size_t length = 1;
    textcells::DecodeAt(next.data(), next.size(), 0, &length);
    return at + length;
}

std::pair<std::size_t, std::size_t> LinesView::WordAround(std::size_t at) const {
    const std::size_t row = lines_.RowOf(at), start = lines_.RowStart(row);
    const std::string text = lines_.Range(start, lines_.RowContentEnd(row));
    const std::vector<Glyph> glyphs = textcells::LayoutRow(text);
    if (glyphs.empty()) return {at, at};
    std::size_t k = 0;
    while (k + 1 < glyphs.size() && glyphs[k + 1].byte <= at - start) ++k;
    const CharClass kind = ClassOf(glyphs[k].code);
    std::size_t first = k, last = k;
    if (kind != CharClass::Other) {
        while (first > 0 && ClassOf(glyphs[first - 1].code) == kind) --first;
        while (last + 1 < glyphs.size() && ClassOf(glyphs[last + 1].code) == kind) ++last;
    }
    return {start + glyphs[first].byte, start + glyphs[last].byte + glyphs[last].bytes};
}

// --- Selection ------------------------------------------------------------

std::pair<std::size_t, std::size_t> LinesView::Selection() const {
    return {std::min(anchor_, caret_), std::max(anchor_, caret_)};
}

void LinesView::Select(std::size_t from, std::size_t to) {
    const std::size_t size = lines_.Bytes();
    from = std::min(from, size);
    to = std::min(to, size);
    while (from > 0 && from < size && IsContinuation(lines_.ByteAt(from))) --from;
    while (to > 0 && to < size && IsContinuation(lines_.ByteAt(to))) --to;
    anchor_ = from;
    caret_ = to;
    wantedCell_ = CellOf(to);
    Refresh();
}

void LinesView::SelectAll() { Select(0, lines_.Bytes()); }

std::string LinesView::SelectedText() const {
    const auto [from, to] = Selection();
    std::size_t end = std::min(to, from + kCopyBytes);
    while (end > from && end < lines_.Bytes() && IsContinuation(lines_.ByteAt(end))) --end;
    return lines_.Range(from, end);
}

bool LinesView::PutOnClipboard(bool primary) {
    auto* data = new Utf8TextObject(SelectedText());
    wxTheClipboard->UsePrimarySelection(primary);
    bool done = false;
    if (wxTheClipboard->Open()) {
        done = wxTheClipboard->SetData(data);
        wxTheClipboard->Close();
    } else {
        delete data;
    }
    wxTheClipboard->UsePrimarySelection(false);
    return done;
}

bool LinesView::CopySelection() {
    const auto [from, to] = Selection();
    if (from == to) return false;
    const bool done = PutOnClipboard(false);
    if (done && to - from > kCopyBytes)
        ShowNotice(GetParent(), "The selection holds " + MegabytesText(to - from) + ": only its first " +
                                    MegabytesText(kCopyBytes) + " were copied.");
    return done;
}

void LinesView::ClaimPrimary() {
    const auto [from, to] = Selection();
    if (from != to) PutOnClipboard(true);
}

void LinesView::MoveCaret(std::size_t to, bool extend, bool keepCell) {
    caret_ = to;
    if (!extend) anchor_ = to;
    if (!keepCell) wantedCell_ = CellOf(to);
    ShowCaret();
}

void LinesView::ShowCaret() {
    const std::size_t row = lines_.RowOf(caret_), rows = RowsInView();
    if (row < top_) top_ = row;
    if (row >= top_ + rows) top_ = row - rows + 1;
    const std::size_t cell = CellOf(caret_), cells = CellsIn(GetClientSize().x, cellWidth_);
    if (cell < left_) left_ = cell;
    if (cell >= left_ + cells) left_ = cell - cells + 1;
    UpdateScrollbars();
    Refresh();
}

// --- Mouse and keys -------------------------------------------------------

void LinesView::OnLeftDown(wxMouseEvent& event) {
    SetFocus();
    const wxPoint at = event.GetPosition();
    // A third click soon after a double click takes the row, line break included.
    if (wxGetLocalTimeMillis() - lastDouble_ < wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC) &&
        std::abs(at.x - lastDoubleAt_.x) < 4 && std::abs(at.y - lastDoubleAt_.y) < 4) {
        lastDouble_ = 0;
        const std::size_t row = lines_.RowOf(OffsetAt(at));
        Select(lines_.RowStart(row), lines_.RowEnd(row));
        ClaimPrimary();
        return;
    }
    MoveCaret(OffsetAt(at), event.ShiftDown());
    dragging_ = true;
    if (!HasCapture()) CaptureMouse();
}

void LinesView::OnLeftDouble(wxMouseEvent& event) {
    const wxPoint at = event.GetPosition();
    // The character under the pointer: the boundary half a cell to its left.
    const auto [from, to] =
        WordAround(OffsetAt(wxPoint(at.x - static_cast<int>(cellWidth_ / 2), at.y)));
    Select(from, to);
    lastDouble_ = wxGetLocalTimeMillis();
    lastDoubleAt_ = at;
    dragging_ = false;
    if (HasCapture()) ReleaseMouse();
    ClaimPrimary();
}

void LinesView::OnLeftUp(wxMouseEvent&) {
    if (!dragging_) return;
    dragging_ = false;
    dragTimer_.Stop();
    if (HasCapture()) ReleaseMouse();
    ClaimPrimary();
}

void LinesView::OnCaptureLost(wxMouseCaptureLostEvent&) {
    dragging_ = false;
    dragTimer_.Stop();
}

void LinesView::OnMotion(wxMouseEvent& event) {
    if (!dragging_ || !event.LeftIsDown()) return;
    DragTo(event.GetPosition());
    const bool outside = !wxRect(GetClientSize()).Contains(event.GetPosition());
    if (outside && !dragTimer_.IsRunning()) dragTimer_.Start(50);
    if (!outside) dragTimer_.Stop();
}

void LinesView::OnDragTimer(wxTimerEvent&) {
    const wxPoint at = ScreenToClient(wxGetMousePosition());
    const wxSize size = GetClientSize();
    const long rows = at.y < 0 ? -1 : (at.y >= size.y ? 1 : 0);
    const long cells = at.x < 0 ? -2 : (at.x >= size.x ? 2 : 0);
    ScrollBy(rows, cells);
    DragTo(at);
}

void LinesView::DragTo(const wxPoint& point) {
    caret_ = OffsetAt(point);
    wantedCell_ = CellOf(caret_);
    Refresh();
}

void LinesView::OnKey(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    if (modifiers == wxMOD_CONTROL && (key == 'C' || key == WXK_INSERT)) {
        CopySelection();
        return;
    }
    if (modifiers == wxMOD_CONTROL && key == 'A') {
        SelectAll();
        ClaimPrimary();
        return;
    }
    if ((modifiers & ~(wxMOD_SHIFT | wxMOD_CONTROL)) != 0) {
        event.Skip();
        return;
    }
    const bool extend = event.ShiftDown(), whole = event.ControlDown();
    const std::size_t row = lines_.RowOf(caret_), rows = lines_.RowCount(), page = RowsInView();
    switch (key) {
        case WXK_LEFT: MoveCaret(StepLeft(caret_), extend); break;
        case WXK_RIGHT: MoveCaret(StepRight(caret_), extend); break;
        case WXK_UP:
            if (row > 0) MoveCaret(SameCellInRow(row - 1, wantedCell_), extend, true);
            break;
        case WXK_DOWN:
            if (row + 1 < rows) MoveCaret(SameCellInRow(row + 1, wantedCell_), extend, true);
            break;
        case WXK_PAGEUP: MoveCaret(SameCellInRow(row - std::min(row, page), wantedCell_), extend, true); break;
        case WXK_PAGEDOWN:
            MoveCaret(SameCellInRow(std::min(row + page, rows - 1), wantedCell_), extend, true);
            break;
        case WXK_HOME: MoveCaret(whole ? 0 : lines_.RowStart(row), extend); break;
        case WXK_END: MoveCaret(whole ? lines_.Bytes() : lines_.RowContentEnd(row), extend); break;
        default: event.Skip(); return;
    }
    if (extend) ClaimPrimary();
}

void LinesView::OnFocus(wxFocusEvent& event) {
    Refresh();
    event.Skip();
}

void LinesView::OnContextMenu(wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(wxID_COPY, "Copy\tCtrl+C");
    menu.Append(wxID_SELECTALL, "Select all\tCtrl+A");
    const auto [from, to] = Selection();
    menu.Enable(wxID_COPY, from != to);
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent&) { CopySelection(); }, wxID_COPY);
    menu.Bind(wxEVT_MENU,
              [this](wxCommandEvent&) {
                  SelectAll();
                  ClaimPrimary();
              },
              wxID_SELECTALL);
    PopupMenu(&menu);
}
