#include "proxy/ProxySiteList.h"

#include "sys/RegularFile.h"

#include "sys/ProgramDir.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A scanf-style matcher over one line.
struct Cursor {
    const char* p;
    const char* end;

    // Ordinary characters of a format match themselves.
    bool Literal(const char* text) {
        for (; *text; ++text, ++p)
            if (p == end || *p != *text) return false;
        return true;
    }
    // A blank of a format matches any amount of white space, none included.
    void Blanks() {
        while (p != end && IsSpace(static_cast<unsigned char>(*p))) ++p;
    }
    // %d: optional white space, optional sign, at least one digit. Values
    // beyond 32 bits are held at the nearest bound.
    bool Number(int32_t& value) {
        Blanks();
        bool negative = false;
        if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        const char* digits = p;
        int64_t v = 0;
        constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
        for (; p != end && *p >= '0' && *p <= '9'; ++p) v = std::min<int64_t>(v * 10 + (*p - '0'), kCap);
        if (p == digits) return false;
        if (negative) v = -v;
        value = static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                         std::numeric_limits<int32_t>::max()));
        return true;
    }
    // %[^"]: one or more characters other than a double quote.
    bool NotQuote(std::string& out) {
        const char* from = p;
        while (p != end && *p != '"') ++p;
        if (p == from) return false;
        out.assign(from, p);
        return true;
    }
};

// KEYWORD "text" with the closing quote optional.
bool QuotedDefault(const std::string& line, const char* keyword, std::string& value) {
    Cursor c{line.data(), line.data() + line.size()};
    if (!c.Literal(keyword)) return false;
    c.Blanks();
    std::string text;
    if (!c.Literal("\"") || !c.NotQuote(text)) return false;
    value = std::move(text);
    return true;
}

struct ScriptState {
    std::string protocol, anonymity, country;
    int32_t pauseMs = 0;
};

void ApplyLine(const std::string& line, ScriptState& state, ProxySiteList& list) {
    {
        Cursor c{line.data(), line.data() + line.size()};
        int32_t pause;
        if (c.Literal("PAUSE") && c.Number(pause)) state.pauseMs = pause;
    }
    QuotedDefault(line, "DEFAULT_PROXYTYPE", state.protocol);
    QuotedDefault(line, "DEFAULT_ANONYM", state.anonymity);
    QuotedDefault(line, "DEFAULT_COUNTRY", state.country);

    Cursor c{line.data(), line.data() + line.size()};
    ProxySiteRecord r;
    if (!c.Literal("CHECK_IP")) return;
    c.Blanks();
    if (!c.Literal("\"") || !c.NotQuote(r.url) || !c.Literal("\",")) return;
    if (!c.Number(r.addressColumn) || !c.Literal(",") || !c.Number(r.portColumn) || !c.Literal(",") ||
        !c.Number(r.countryColumn) || !c.Literal(",") || !c.Number(r.protocolColumn) || !c.Literal(",") ||
        !c.Number(r.anonymityColumn))
        return;
    int64_t largest = std::max<int64_t>({0, r.addressColumn, r.portColumn, r.countryColumn, r.protocolColumn,
                                         r.anonymityColumn});
    r.cellLimit = static_cast<int32_t>(std::min<int64_t>(largest + 1, std::numeric_limits<int32_t>::max()));
    r.defaultProtocol = state.protocol;
    r.defaultCountry = state.country;
    r.defaultAnonymity = state.anonymity;
    r.pauseMs = state.pauseMs;
    list.push_back(std::move(r));
}

}  // namespace

void ParseProxySiteScript(const char* data, std::size_t length, ProxySiteList& list) {
    ScriptState state;
    std::string line;
    line.reserve(kProxyScriptLineMax);
    bool overlong = false;  // a line past the limit is ignored whole
    for (std::size_t i = 0; i < length; ++i) {
        char ch = data[i];
        if (ch == '\0') continue;
        if (ch != '\r' && ch != '\n') {
            if (line.size() < kProxyScriptLineMax)
                line.push_back(ch);
            else
                overlong = true;
            continue;
        }
        if (!overlong && !line.empty() && line[0] != '#') {
            if (line == "!END") return;
            ApplyLine(line, state, list);
        }
        line.clear();
        overlong = false;
    }
}

bool LoadProxySiteList(const std::string& path, ProxySiteList& list, std::string* error) {
    list.clear();
    std::string why;
    std::FILE* f = OpenRegularStream(path, FileAccess::Read, &why);
    if (!f) {
        if (error) *error = "Cannot read " + path + ": " + why + ".";
        return false;
    }
    std::string content;
    bool ok = true;
    try {
        char chunk[65536];
        std::size_t n;
        while (ok && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            content.append(chunk, n);
            ok = content.size() <= kProxyScriptMaxBytes;
        }
        if (!ok && error)
            *error = "Cannot read " + path + ": it is larger than " + std::to_string(kProxyScriptMaxBytes >> 20) +
                     " MiB.";
        if (ok && std::ferror(f)) {
            ok = false;
            if (error) *error = "Cannot read " + path + ".";
        }
    } catch (const std::bad_alloc&) {
        ok = false;
        if (error) *error = "Cannot read " + path + ": out of memory.";
    }
    std::fclose(f);
    if (!ok) return false;
    try {
        ParseProxySiteScript(content.data(), content.size(), list);
    } catch (const std::bad_alloc&) {
        list.clear();
        return false;
    }
    return true;
}

std::string ProxySiteScriptPath(const std::string& besideProgram) {
    return UserFileOr("ProxySiteList.dbc", besideProgram);
}
