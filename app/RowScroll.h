// The vertical scroll bar of an output view counts rows, not pixels, so
// no row count overflows it. A scroll bar holds an int: up to kLargestRange
// rows each row is one step; past that the bar's steps are spread over the
// rows, its first step showing the first row and its last the last page.
// GUI-free.
#pragma once

#include <algorithm>
#include <cstddef>

struct RowScroll {
    static constexpr std::size_t kLargestRange = std::size_t(1) << 30;

    // rows: rows in all; page: rows that fit (at least 1).
    RowScroll(std::size_t rows, std::size_t page)
        : rows_(rows), page_(std::max<std::size_t>(page, 1)), range_(std::min(rows, kLargestRange)) {}

    // The first row shown when the end is in view.
    std::size_t LastTop() const { return rows_ > page_ ? rows_ - page_ : 0; }

    // The bar: its range, its thumb and its position for `top`.
    int Range() const { return static_cast<int>(range_); }
    int Thumb() const {
        if (rows_ <= kLargestRange) return static_cast<int>(std::min(page_, range_));
        return static_cast<int>(std::max<std::size_t>(1, Scale(page_, range_, rows_)));
    }
    int Position(std::size_t top) const {
        top = std::min(top, LastTop());
        return static_cast<int>(Scale(top, LastPosition(), LastTop()));
    }
    // The first row shown at the bar's `position`.
    std::size_t Top(int position) const {
        if (position <= 0) return 0;
        const std::size_t at = static_cast<std::size_t>(position);
        if (at >= LastPosition()) return LastTop();
        return Scale(at, LastTop(), LastPosition());
    }

private:
    std::size_t LastPosition() const {
        const std::size_t thumb = static_cast<std::size_t>(Thumb());
        return range_ > thumb ? range_ - thumb : 0;
    }
    // value * to / from, without overflow; 0 when from is 0.
    static std::size_t Scale(std::size_t value, std::size_t to, std::size_t from) {
        if (from == 0) return 0;
        __extension__ using Wide = unsigned __int128;
        return static_cast<std::size_t>(static_cast<Wide>(value) * to / from);
    }

    std::size_t rows_, page_, range_;
};
