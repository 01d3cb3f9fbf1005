#include "app/CommandLine.h"

#include <cctype>

#include "app/PageOrder.h"
#include "sys/Version.h"

namespace {
// Lower case with spaces and dashes left out.
std::string Folded(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == ' ' || c == '-' || c == '_') continue;
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}
}  // namespace

const std::vector<std::string>& PageNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const PageSlot& slot : kPageOrder) v.emplace_back(slot.label);
        return v;
    }();
    return names;
}

int PageByName(const std::string& name) {
    const std::string wanted = Folded(name);
    if (wanted.empty()) return -1;
    const auto& names = PageNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (Folded(names[i]) == wanted) return static_cast<int>(i);
    return -1;
}

namespace {

// What the user typed, safe to write to a terminal.
std::string Quoted(const std::string& typed) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : typed) {
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

LaunchOptions ParseLaunchOptions(const std::vector<std::string>& args) {
    LaunchOptions o;
    auto fail = [&o](const std::string& why) {
        o.action = LaunchOptions::Action::Error;
        o.error = why;
        return o;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.action = LaunchOptions::Action::Help;
            return o;
        }
        if (a == "--check-privileges") {
            o.action = LaunchOptions::Action::CheckPrivileges;
            return o;
        }
        if (a == "--version") {
            o.action = LaunchOptions::Action::Version;
            return o;
        }
        std::string name;
        bool hasName = false;
        if (a == "--page") {
            if (i + 1 >= args.size()) return fail("--page needs a page name");
            name = args[++i];
            hasName = true;
        } else if (a.compare(0, 7, "--page=") == 0) {
            name = a.substr(7);
            hasName = true;
        }
        if (hasName) {
            o.page = PageByName(name);
            if (o.page < 0) return fail("no page is called \"" + Quoted(name) + "\"");
            continue;
        }
        if (a.size() > 2 && a.compare(0, 2, "--") == 0 && a.compare(0, 6, "--gtk-") != 0 &&
            a.compare(0, 10, "--display=") != 0 && a != "--display" && a != "--sync")
            return fail("unknown option " + Quoted(a));
        o.rest.push_back(a);
        if (a.compare(0, 10, "--display=") == 0) o.display = a.substr(10);
        if (a == "--display" && i + 1 < args.size()) {
            o.rest.push_back(args[++i]);
            o.display = args[i];
        }
    }
    return o;
}

std::string UsageText(const std::string& program) {
    std::string text = "Usage: " + program +
                       " [--page NAME]\n"
                       "Tarvelo Professional: a toolbox of network diagnostics.\n\n"
                       "  --page NAME   open on this page (case does not matter):\n";
    std::string line = "               ";
    const auto& names = PageNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string item = "\"" + names[i] + "\"" + (i + 1 < names.size() ? "," : "");
        if (line.size() + item.size() > 78) {
            text += line + "\n";
            line = "               ";
        }
        if (line.back() != ' ') line += ' ';
        line += item;
    }
    text += line +
            "\n"
            "  --help        show this text and end\n"
            "  --version     show the version and end\n"
            "  --check-privileges\n"
            "                try a ping of 127.0.0.1 and a capture on lo, say what\n"
            "                works for this user, whether the helper tarvelo-privd\n"
            "                answers, and what Linux refuses, and end\n\n"
            "Capture, raw ICMP and cutting connections need cap_net_raw and cap_net_admin,\n"
            "which only the helper tarvelo-privd holds, never this program: see \"Network\n"
            "privileges\" in the README.\n";
    return text;
}

std::string VersionText() { return TARVELO_TITLE "\n"; }
