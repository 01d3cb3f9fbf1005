// The list of a page whose rows an engine keeps (ProcessRows, EndpointRows,
// a scan's ScanRowsView):
// a virtual list, asked only for the rows on screen, painting each row in
// its own colour. It shows the rows as a view: all of them in the engine's
// order, or those that hold the filter text, sorted by a column. Items are
// positions on screen; RowOf and ItemOf translate to and from the engine's
// rows.
#pragma once

#include <wx/listctrl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "app/SortKeys.h"

#include "app/Text.h"

inline wxColour RgbColour(uint32_t rgb) { return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
inline uint32_t ColourRgb(const wxColour& c) {
    return (static_cast<uint32_t>(c.Red()) << 16) | (static_cast<uint32_t>(c.Green()) << 8) | c.Blue();
}

// A row colour that leaves the row in the list's own text colour.
constexpr uint32_t kListTextColour = 0xFFFFFFFFu;

// Rows: a class whose Rows() gives the rows (anything with size() and [],
// such as a vector), each with `cells` (an array of texts, one a column),
// `image` and `colour` (0xRRGGBB, or kListTextColour).
template <class Rows>
class RowListCtrl : public wxListCtrl {
public:
    // `style` adds to the report view (wxLC_SINGLE_SEL, a border).
    RowListCtrl(wxWindow* parent, const Rows& rows, long style = 0)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | style),
          rows_(rows) {}

    // Sort by column (-1: the engine's order); kinds holds one SortKind a
    // column. Shows the rows again.
    void SetOrder(int column, bool ascending, std::vector<SortKind> kinds) {
        column_ = column;
        ascending_ = ascending;
        kinds_ = std::move(kinds);
        ShowRows();
    }
    // Shows only rows one of whose texts holds `text`, case ignored (empty:
    // every row). Shows the rows again.
    void SetFilter(const std::string& text) {
        filter_ = Lower(text);
        ShowRows();
    }
    const std::string& Filter() const { return filter_; }

    // Builds the view again from the engine's rows (after a change of them).
    void ShowRows() {
        const auto& all = rows_.Rows();
        shown_.clear();
        shown_.reserve(all.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            if (Matches(all[i])) shown_.push_back(i);
        if (column_ >= 0) {
            const SortKind kind = static_cast<std::size_t>(column_) < kinds_.size() ? kinds_[column_] : SortKind::Text;
            const auto column = static_cast<std::size_t>(column_);
            std::stable_sort(shown_.begin(), shown_.end(), [&](std::size_t a, std::size_t b) {
                const std::string& x = column < all[a].cells.size() ? all[a].cells[column] : kNone;
                const std::string& y = column < all[b].cells.size() ? all[b].cells[column] : kNone;
                const int c = CompareCells(kind, x, y);
                return ascending_ ? c < 0 : c > 0;
            });
        }
        itemOf_.assign(all.size(), -1);
        for (std::size_t i = 0; i < shown_.size(); ++i) itemOf_[shown_[i]] = static_cast<long>(i);
        if (GetItemCount() != static_cast<long>(shown_.size())) SetItemCount(static_cast<long>(shown_.size()));
        Refresh();
    }

    // The engine's row at screen position item (the row count when none).
    std::size_t RowOf(long item) const {
        return item >= 0 && static_cast<std::size_t>(item) < shown_.size() ? shown_[static_cast<std::size_t>(item)]
                                                                            : rows_.Rows().size();
    }
    // The screen position of the engine's row (-1: filtered out or none).
    long ItemOf(std::size_t row) const { return row < itemOf_.size() ? itemOf_[row] : -1; }

    wxString OnGetItemText(long item, long column) const override {
        const auto* row = At(item);
        if (!row || column < 0 || static_cast<size_t>(column) >= row->cells.size()) return wxString();
        return ToWx(row->cells[static_cast<size_t>(column)]);
    }
    int OnGetItemImage(long item) const override {
        const auto* row = At(item);
        return row ? row->image : -1;
    }
    wxItemAttr* OnGetItemAttr(long item) const override {
        const auto* row = At(item);
        if (!row || row->colour == kListTextColour) return nullptr;
        attr_.SetTextColour(RgbColour(row->colour));
        return &attr_;
    }

private:
    const auto* At(long item) const {
        const auto& all = rows_.Rows();
        const std::size_t row = RowOf(item);
        return row < all.size() ? &all[row] : nullptr;
    }
    static std::string Lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    template <class Row>
    bool Matches(const Row& row) const {
        if (filter_.empty()) return true;
        for (const std::string& cell : row.cells) {
            auto hit = std::search(cell.begin(), cell.end(), filter_.begin(), filter_.end(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
            });
            if (hit != cell.end()) return true;
        }
        return false;
    }

    inline static const std::string kNone;
    const Rows& rows_;
    std::vector<std::size_t> shown_;  // engine rows, in screen order
    std::vector<long> itemOf_;        // engine row -> screen position
    std::vector<SortKind> kinds_;
    int column_ = -1;
    bool ascending_ = true;
    std::string filter_;
    mutable wxItemAttr attr_;
};
