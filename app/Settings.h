// What the window remembers between runs: its place and size, whether it
// was maximised, the page shown, and per list the column widths and sort
// order. Kept as a small text file in $XDG_CONFIG_HOME/tarvelo/ (by default
// ~/.config/tarvelo/), read at start and written when the window closes.
//
// A file that is damaged, foreign, too large or not a regular file is
// ignored as a whole (the caller says so on standard error); the window then
// starts as on a first run. Free of GUI code.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// One list's look: its column widths (pixels) and sort order.
struct ListLook {
    std::vector<int> widths;  // empty: the list's own widths
    int sortColumn = -1;      // -1: the order rows arrived in
    bool ascending = true;
};

struct WindowSettings {
    bool hasGeometry = false;  // false: first start (centred at its own size)
    int x = 0, y = 0, width = 0, height = 0;
    bool maximized = false;
    int page = -1;  // -1: the first page
    std::map<std::string, ListLook> lists;
};

// The settings file's text, and back. ParseSettings fails on anything but
// the file FormatSettings writes (first line, keys, numbers in range) and
// says why in *why.
std::string FormatSettings(const WindowSettings& settings);
bool ParseSettings(std::string_view text, WindowSettings* settings, std::string* why);

// $XDG_CONFIG_HOME/tarvelo/window.conf, or ~/.config/tarvelo/window.conf;
// empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string SettingsPath();

// Reads the file at path without blocking (a FIFO or a device is refused,
// never waited on) and at most kMaxSettingsBytes. A missing file is a first
// start: true with default settings. False, with *why, for a file that
// cannot be read or parsed; *settings is then the defaults.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
bool LoadSettings(const std::string& path, WindowSettings* settings, std::string* why);

// Writes the file whole (a temporary file renamed over the old one), making
// its folder when needed. False, with *why, when it could not.
bool SaveSettings(const std::string& path, const WindowSettings& settings, std::string* why);
