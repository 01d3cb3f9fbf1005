// The list of a page whose rows an engine keeps (ProcessRows, EndpointRows):
// a virtual list, asked only for the rows on screen, painting each row in
// its own colour.
#pragma once

#include <wx/listctrl.h>

#include <cstdint>

#include "app/Text.h"

inline wxColour RgbColour(uint32_t rgb) { return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
inline uint32_t ColourRgb(const wxColour& c) {
    return (static_cast<uint32_t>(c.Red()) << 16) | (static_cast<uint32_t>(c.Green()) << 8) | c.Blue();
}

// Rows: a class whose Rows() gives a vector of rows, each with `cells` (an
// array of texts, one a column), `image` and `colour` (0xRRGGBB).
template <class Rows>
class RowListCtrl : public wxListCtrl {
public:
    RowListCtrl(wxWindow* parent, const Rows& rows)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL), rows_(rows) {}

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
        if (!row) return nullptr;
        attr_.SetTextColour(RgbColour(row->colour));
        return &attr_;
    }

private:
    const auto* At(long item) const {
        const auto& all = rows_.Rows();
        return item >= 0 && static_cast<size_t>(item) < all.size() ? &all[static_cast<size_t>(item)] : nullptr;
    }
    const Rows& rows_;
    mutable wxItemAttr attr_;
};
