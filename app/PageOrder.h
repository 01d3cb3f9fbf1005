// The main window's pages: their order in the book, labels and icons. The
// one place the order is written; positions are named by looking labels up
// in it. Free of any GUI: the command line reads it before a display exists.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

struct PageSlot {
    std::string_view label;
    int imageIndex;  // position of its icon in the book's image list
    int imageId;     // the embedded picture at that position
};

// In book order. The icons of pages 5 to 8 do not follow the page order.
inline constexpr PageSlot kPageOrder[] = {
    {"Information", 0, 0},  {"Pinger", 1, 3},        {"Port Scanner", 2, 4}, {"TCP Send", 3, 5},
    {"Whois", 4, 6},        {"Process List", 7, 100}, {"Active Ports", 8, 101}, {"NSLookup", 5, 7},
    {"Adapters", 6, 8},     {"Sniffer", 9, 300},     {"Trace Route", 10, 106}, {"Proxy Catcher", 11, 303},
};
inline constexpr std::size_t kPageCount = std::size(kPageOrder);

// The position of the page with exactly this label; -1 when none has it.
constexpr int PagePosition(std::string_view label) {
    for (std::size_t i = 0; i < kPageCount; ++i)
        if (kPageOrder[i].label == label) return static_cast<int>(i);
    return -1;
}

// Positions by name, for code that switches pages.
inline constexpr int kInformationPage = PagePosition("Information");
inline constexpr int kPingerPage = PagePosition("Pinger");
inline constexpr int kPortScannerPage = PagePosition("Port Scanner");
inline constexpr int kTcpSendPage = PagePosition("TCP Send");
inline constexpr int kWhoisPage = PagePosition("Whois");
inline constexpr int kProcessListPage = PagePosition("Process List");
inline constexpr int kActivePortsPage = PagePosition("Active Ports");
inline constexpr int kNsLookupPage = PagePosition("NSLookup");
inline constexpr int kAdaptersPage = PagePosition("Adapters");
inline constexpr int kSnifferPage = PagePosition("Sniffer");
inline constexpr int kTraceRoutePage = PagePosition("Trace Route");
inline constexpr int kProxyCatcherPage = PagePosition("Proxy Catcher");

namespace page_order_detail {
constexpr bool EveryIconOnce() {
    for (std::size_t i = 0; i < kPageCount; ++i) {
        bool found = false;
        for (const PageSlot& s : kPageOrder) {
            if (s.imageIndex < 0 || static_cast<std::size_t>(s.imageIndex) >= kPageCount) return false;
            if (static_cast<std::size_t>(s.imageIndex) == i) {
                if (found) return false;
                found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}
}  // namespace page_order_detail
static_assert(page_order_detail::EveryIconOnce(), "each icon list position belongs to exactly one page");
static_assert(kInformationPage >= 0 && kPingerPage >= 0 && kPortScannerPage >= 0 && kTcpSendPage >= 0 &&
                  kWhoisPage >= 0 && kProcessListPage >= 0 && kActivePortsPage >= 0 && kNsLookupPage >= 0 &&
                  kAdaptersPage >= 0 && kSnifferPage >= 0 && kTraceRoutePage >= 0 && kProxyCatcherPage >= 0,
              "every named position is a label of the table");
