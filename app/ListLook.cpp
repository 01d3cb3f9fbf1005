#include "app/ListLook.h"

#include <wx/timer.h>

#include <algorithm>
#include <memory>

namespace {
constexpr int kResortMs = 250;
constexpr int kHeadingPad = 24;  // room beside a heading's text (margins, sort arrow)
constexpr int kDividerSlop = 4;
constexpr int kLeastListWidth = 200, kLeastListHeight = 80;

class Presenter : public wxEvtHandler {
public:
    Presenter(wxListCtrl* list, std::string name, std::vector<SortKind> kinds, Reorder reorder)
        : list_(list), name_(std::move(name)), kinds_(std::move(kinds)), reorder_(std::move(reorder)), timer_(this) {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Apply(); });
    }

    wxListCtrl* list_;
    std::string name_;
    std::vector<SortKind> kinds_;
    Reorder reorder_;
    int column_ = -1;
    bool ascending_ = true;
    std::vector<long> viewOf_;  // arrival number -> screen position, for rows sorted so far
    std::vector<int> minWidths_;
    wxTimer timer_;

    bool Virtual() const { return list_->HasFlag(wxLC_VIRTUAL); }

    void Apply() {
        timer_.Stop();
        if (column_ >= 0) list_->ShowSortIndicator(column_, ascending_);
        else list_->RemoveSortIndicator();
        if (Virtual()) {
            if (reorder_) reorder_(column_, ascending_);
            list_->Refresh();
            return;
        }
        if (column_ < 0 && viewOf_.empty()) return;
        SortPlainRows();
    }

    void SortPlainRows() {
        const long n = list_->GetItemCount();
        keys_.assign(static_cast<std::size_t>(n), std::string());
        if (column_ >= 0)
            for (long i = 0; i < n; ++i) {
                const auto row = static_cast<std::size_t>(list_->GetItemData(i));
                if (row < keys_.size()) keys_[row] = list_->GetItemText(i, column_).utf8_string();
            }
        list_->SortItems(&Presenter::Compare, reinterpret_cast<wxIntPtr>(this));
        viewOf_.clear();
        if (column_ < 0) return;
        viewOf_.assign(static_cast<std::size_t>(n), -1);
        for (long i = 0; i < n; ++i) {
            const auto row = static_cast<std::size_t>(list_->GetItemData(i));
            if (row < viewOf_.size()) viewOf_[row] = i;
        }
    }

    static int wxCALLBACK Compare(wxIntPtr a, wxIntPtr b, wxIntPtr self) {
        auto* p = reinterpret_cast<Presenter*>(self);
        const auto x = static_cast<std::size_t>(a), y = static_cast<std::size_t>(b);
        if (p->column_ >= 0 && x < p->keys_.size() && y < p->keys_.size()) {
            const SortKind kind =
                static_cast<std::size_t>(p->column_) < p->kinds_.size() ? p->kinds_[p->column_] : SortKind::Text;
            const int c = CompareCells(kind, p->keys_[x], p->keys_[y]);
            if (c != 0) return p->ascending_ ? c : -c;
        }
        return x < y ? -1 : (x > y ? 1 : 0);
    }

    void HeadingClicked(int column) {
        if (column < 0) return;
        if (column != column_) column_ = column, ascending_ = true;
        else if (ascending_) ascending_ = false;
        else column_ = -1, ascending_ = true;
        Apply();
    }

    void Fill() {
        const int count = list_->GetColumnCount();
        if (count == 0) return;
        int others = 0;
        for (int c = 0; c + 1 < count; ++c) others += list_->GetColumnWidth(c);
        const int last = count - 1;
        const int least = static_cast<std::size_t>(last) < minWidths_.size() ? minWidths_[last] : 50;
        const int want = std::max(least, list_->GetClientSize().x - others - 2);
        if (list_->GetColumnWidth(last) != want) list_->SetColumnWidth(last, want);
    }

    wxWindow* Header() const {
        for (wxWindow* child : list_->GetChildren())
            if (child->GetPosition().y == 0 && child->GetSize().y < list_->GetSize().y / 2 && child->IsShown())
                return child;
        return nullptr;
    }

    void HeaderDoubleClick(wxMouseEvent& event) {
        event.Skip();
        const int x = list_->CalcUnscrolledPosition(event.GetPosition()).x;
        int edge = 0;
        for (int c = 0; c < list_->GetColumnCount(); ++c) {
            edge += list_->GetColumnWidth(c);
            if (std::abs(x - edge) <= kDividerSlop) {
                const int column = c;
                CallAfter([this, column] { FitListColumn(list_, column); });
                return;
            }
        }
    }

private:
    std::vector<std::string> keys_;  // by arrival number, while sorting
};

std::map<wxListCtrl*, std::unique_ptr<Presenter>>& Presenters() {
    static std::map<wxListCtrl*, std::unique_ptr<Presenter>> all;
    return all;
}

std::map<std::string, ListLook>& Remembered() {
    static std::map<std::string, ListLook> looks;
    return looks;
}

Presenter* Find(wxListCtrl* list) {
    auto it = Presenters().find(list);
    return it == Presenters().end() ? nullptr : it->second.get();
}

void ApplyRemembered(Presenter* p) {
    auto it = Remembered().find(p->name_);
    if (it == Remembered().end()) return;
    const ListLook& look = it->second;
    const int count = p->list_->GetColumnCount();
    if (static_cast<int>(look.widths.size()) == count)
        for (int c = 0; c < count; ++c) p->list_->SetColumnWidth(c, std::max(look.widths[c], 8));
    if (look.sortColumn < count) p->column_ = look.sortColumn, p->ascending_ = look.ascending;
    if (p->column_ >= 0) p->Apply();
}
}  // namespace

void PresentList(wxListCtrl* list, const std::string& name, std::vector<SortKind> kinds, Reorder reorder) {
    // The list grows and shrinks with its page: its column widths never
    // hold the page (and so the window) wide.
    list->SetMinSize(wxSize(kLeastListWidth, kLeastListHeight));
    auto owned = std::make_unique<Presenter>(list, name, std::move(kinds), std::move(reorder));
    Presenter* p = owned.get();
    Presenters()[list] = std::move(owned);

    for (int c = 0; c < list->GetColumnCount(); ++c) {
        wxListItem heading;
        heading.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(c, heading);
        const int least = list->GetTextExtent(heading.GetText()).x + kHeadingPad;
        if (list->GetColumnWidth(c) < least) list->SetColumnWidth(c, least);
        // The last column fills what is left, but keeps at least its own
        // width (the list scrolls sideways when it is narrower).
        p->minWidths_.push_back(c + 1 == list->GetColumnCount() ? list->GetColumnWidth(c) : least);
    }
    ApplyRemembered(p);

    // The handlers find the presenter anew: while the list is destroyed,
    // its parts still send events after the presenter is gone.
    list->Bind(wxEVT_LIST_COL_CLICK, [list](wxListEvent& e) {
        if (Presenter* p = Find(list)) p->HeadingClicked(e.GetColumn());
    });
    list->Bind(wxEVT_LIST_COL_END_DRAG, [list](wxListEvent& e) {
        e.Skip();
        if (Presenter* p = Find(list)) p->CallAfter([p] { p->Fill(); });
    });
    list->Bind(wxEVT_SIZE, [list](wxSizeEvent& e) {
        e.Skip();
        if (Presenter* p = Find(list)) p->CallAfter([p] { p->Fill(); });
    });
    list->Bind(wxEVT_LIST_DELETE_ALL_ITEMS, [list](wxListEvent& e) {
        e.Skip();
        if (Presenter* p = Find(list)) p->viewOf_.clear();
    });
    list->Bind(wxEVT_KEY_DOWN, [list](wxKeyEvent& e) {
        Presenter* p = Find(list);
        if (p && e.GetModifiers() == wxMOD_CONTROL && e.GetKeyCode() == '0') {
            p->column_ = -1;
            p->Apply();
            return;
        }
        e.Skip();
    });
    if (wxWindow* header = p->Header())
        header->Bind(wxEVT_LEFT_DCLICK, [list](wxMouseEvent& e) {
            if (Presenter* p = Find(list)) p->HeaderDoubleClick(e);
            else e.Skip();
        });
    // The list is half gone when this arrives: it is not asked anything.
    list->Bind(wxEVT_DESTROY, [list](wxWindowDestroyEvent& e) {
        e.Skip();
        if (e.GetEventObject() == list) Presenters().erase(list);
    });
    p->CallAfter([p] { p->Fill(); });
}

long AppendListRow(wxListCtrl* list, const wxString& first) {
    const long row = list->GetItemCount();
    const long at = list->InsertItem(row, first);
    list->SetItemData(at, row);
    ListRowsChanged(list);
    return at;
}

long ListRowAt(wxListCtrl* list, long row) {
    if (row < 0 || row >= list->GetItemCount()) return -1;
    Presenter* p = Find(list);
    if (!p || static_cast<std::size_t>(row) >= p->viewOf_.size()) return row;
    return p->viewOf_[static_cast<std::size_t>(row)];
}

long ListRowOf(wxListCtrl* list, long item) {
    if (item < 0 || item >= list->GetItemCount()) return -1;
    Presenter* p = Find(list);
    if (!p || p->Virtual() || p->viewOf_.empty()) return item;
    return static_cast<long>(list->GetItemData(item));
}

void ListRowsChanged(wxListCtrl* list) {
    Presenter* p = Find(list);
    if (p && p->column_ >= 0 && !p->timer_.IsRunning()) p->timer_.StartOnce(kResortMs);
}

void SortList(wxListCtrl* list, int column, bool ascending) {
    if (Presenter* p = Find(list)) {
        p->column_ = column < list->GetColumnCount() ? column : -1;
        p->ascending_ = ascending;
        p->Apply();
    }
}

void ClickListHeading(wxListCtrl* list, int column) {
    if (Presenter* p = Find(list)) p->HeadingClicked(column);
}

int ListSortColumn(wxListCtrl* list) {
    Presenter* p = Find(list);
    return p ? p->column_ : -1;
}

bool ListSortAscending(wxListCtrl* list) {
    Presenter* p = Find(list);
    return !p || p->ascending_;
}

void FitListColumn(wxListCtrl* list, int column) {
    if (column < 0 || column >= list->GetColumnCount()) return;
    list->SetColumnWidth(column, wxLIST_AUTOSIZE);
    const int byText = list->GetColumnWidth(column);
    list->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
    const int byHeading = list->GetColumnWidth(column);
    list->SetColumnWidth(column, std::max(byText, byHeading));
    if (Presenter* p = Find(list))
        if (column + 1 < list->GetColumnCount()) p->Fill();
}

void SetRememberedLooks(const std::map<std::string, ListLook>& looks) { Remembered() = looks; }

std::map<std::string, ListLook> CurrentLooks() {
    std::map<std::string, ListLook> looks = Remembered();
    for (const auto& [list, p] : Presenters()) {
        ListLook& look = looks[p->name_];
        look = ListLook{};
        for (int c = 0; c < list->GetColumnCount(); ++c) look.widths.push_back(list->GetColumnWidth(c));
        look.sortColumn = p->column_;
        look.ascending = p->ascending_;
    }
    return looks;
}
