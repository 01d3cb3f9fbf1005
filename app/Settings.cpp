#include "app/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr std::string_view kFirstLine = "# tarvelo window settings 1";
constexpr int kMaxColumns = 32;
constexpr int kMaxPixels = 100000;

bool ReadInt(std::string_view s, int lo, int hi, int* out) {
    if (s.empty()) return false;
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "a,b,c" into ints within [lo, hi]; at most max of them.
bool ReadInts(std::string_view s, int lo, int hi, std::size_t max, std::vector<int>* out) {
    out->clear();
    while (true) {
        const std::size_t comma = s.find(',');
        int v = 0;
        if (!ReadInt(s.substr(0, comma), lo, hi, &v) || out->size() == max) return false;
        out->push_back(v);
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

bool ListName(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

std::string Joined(const std::vector<int>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s;
}

bool ParseLine(std::string_view key, std::string_view value, WindowSettings* s) {
    std::vector<int> v;
    if (key == "window") {
        if (!ReadInts(value, -kMaxPixels, kMaxPixels, 4, &v) || v.size() != 4 || v[2] <= 0 || v[3] <= 0)
            return false;
        s->hasGeometry = true;
        s->x = v[0], s->y = v[1], s->width = v[2], s->height = v[3];
        return true;
    }
    if (key == "maximized") {
        int m = 0;
        if (!ReadInt(value, 0, 1, &m)) return false;
        s->maximized = m == 1;
        return true;
    }
    if (key == "page") return ReadInt(value, -1, 99, &s->page);
    // list.NAME.widths / list.NAME.sort
    if (key.substr(0, 5) != "list.") return false;
    key.remove_prefix(5);
    const std::size_t dot = key.rfind('.');
    if (dot == std::string_view::npos || !ListName(key.substr(0, dot))) return false;
    ListLook& look = s->lists[std::string(key.substr(0, dot))];
    const std::string_view what = key.substr(dot + 1);
    if (what == "widths") return ReadInts(value, 0, kMaxPixels, kMaxColumns, &look.widths);
    if (what == "sort") {
        if (!ReadInts(value, -1, kMaxColumns - 1, 2, &v) || v.size() != 2 || v[1] < 0 || v[1] > 1) return false;
        look.sortColumn = v[0];
        look.ascending = v[1] == 1;
        return true;
    }
    return false;
}
}  // namespace

std::string FormatSettings(const WindowSettings& s) {
    std::string out(kFirstLine);
    out += '\n';
    if (s.hasGeometry)
        out += "window=" + Joined({s.x, s.y, s.width, s.height}) + "\n";
    out += "maximized=" + std::string(s.maximized ? "1" : "0") + "\n";
    out += "page=" + std::to_string(s.page) + "\n";
    for (const auto& [name, look] : s.lists) {
        if (!look.widths.empty()) out += "list." + name + ".widths=" + Joined(look.widths) + "\n";
        out += "list." + name + ".sort=" + std::to_string(look.sortColumn) + "," + (look.ascending ? "1" : "0") + "\n";
    }
    return out;
}

bool ParseSettings(std::string_view text, WindowSettings* settings, std::string* why) {
    WindowSettings s;
    const std::size_t first = text.find('\n');
    if (text.substr(0, first) != kFirstLine) {
        *why = "not a settings file of this program";
        return false;
    }
    int lineNo = 1;
    for (std::size_t at = first; at != std::string_view::npos && at + 1 < text.size();) {
        const std::size_t end = text.find('\n', at + 1);
        std::string_view line = text.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
        at = end;
        ++lineNo;
        if (line.empty()) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || !ParseLine(line.substr(0, eq), line.substr(eq + 1), &s)) {
            *why = "line " + std::to_string(lineNo) + " is damaged";
            return false;
        }
    }
    *settings = std::move(s);
    return true;
}

std::string SettingsPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/tarvelo/window.conf";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/tarvelo/window.conf";
    return {};
}

bool LoadSettings(const std::string& path, WindowSettings* settings, std::string* why) {
    *settings = WindowSettings{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        *why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::string text;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) *why = "not a regular file";
    if (ok && static_cast<unsigned long long>(st.st_size) > kMaxSettingsBytes) {
        *why = "larger than " + std::to_string(kMaxSettingsBytes) + " bytes";
        ok = false;
    }
    char buf[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *why = std::strerror(errno);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > kMaxSettingsBytes) {
            *why = "larger than " + std::to_string(kMaxSettingsBytes) + " bytes";
            ok = false;
        }
    }
    ::close(fd);
    return ok && ParseSettings(text, settings, why);
}

namespace {
bool MakeFolders(const std::string& dir) {
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = dir.find('/', slash + 1);
        const std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}
}  // namespace

bool SaveSettings(const std::string& path, const WindowSettings& settings, std::string* why) {
    const std::size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos || slash == 0 || !MakeFolders(path.substr(0, slash))) {
        *why = path.empty() ? "no folder to keep settings in" : std::strerror(errno);
        return false;
    }
    const std::string temp = path + ".new";
    const std::string text = FormatSettings(settings);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!ok) *why = std::strerror(errno);
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        *why = std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}
