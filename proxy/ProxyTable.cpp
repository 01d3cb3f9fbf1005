#include "proxy/ProxyTable.h"

#include <algorithm>
#include <limits>

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsSpace(unsigned char c) { return IsBlank(c) || c == '\v' || c == '\f'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsTokenEnd(unsigned char c) { return IsBlank(c) || c == '<' || c == '=' || c == '>'; }

TextWindow Rest(TextWindow w, std::size_t from) { return {w.data + from, w.length - from}; }

// The tags the scanner knows, as bits so that one scan can look for several.
enum TagKind : unsigned { kNoTag = 0, kTd = 1, kTr = 2, kCloseTd = 4, kCloseTr = 8 };

bool SameName(const char* token, std::size_t length, const char* upper) {
    for (std::size_t i = 0; i < length; ++i) {
        if (upper[i] == '\0') return false;
        char c = token[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return upper[length] == '\0';
}

// The kind of the tag whose text (after its '<', before its '>') is given.
unsigned Classify(const char* text, std::size_t length) {
    std::size_t i = 0;
    bool slash = false;
    for (; i < length && (IsBlank(static_cast<unsigned char>(text[i])) || text[i] == '/'); ++i) slash |= text[i] == '/';
    std::size_t token = TokenLength({text + i, length - i});
    if (SameName(text + i, token, "TD")) return slash ? kCloseTd : kTd;
    if (SameName(text + i, token, "TR")) return slash ? kCloseTr : kTr;
    return kNoTag;
}

// The bytes the tag scan acts on: NUL, '"', '<' and '>'.
struct TagBytes {
    bool table[256] = {};
    constexpr TagBytes() : table() { table[0] = table['"'] = table['<'] = table['>'] = true; }
    constexpr bool operator[](unsigned char c) const { return table[c]; }
};
constexpr TagBytes kTagByte;

// Offset just after the '>' of the next tag of one of the kinds in `wanted`
// (its kind in *found); -1 when the window ends or a NUL comes first.
long NextTag(TextWindow w, unsigned wanted, unsigned* found = nullptr) {
    bool quoted = false;
    std::size_t tagStart = 0;
    bool inTag = false;
    for (std::size_t i = 0; i < w.length; ++i) {
        // Ordinary text is passed over in a tight loop.
        while (i < w.length && !kTagByte[static_cast<unsigned char>(w.data[i])]) ++i;
        if (i == w.length) break;
        char c = w.data[i];
        if (c == '\0') return -1;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == '<') {
            tagStart = i;
            inTag = true;
        } else if (c == '>' && inTag) {
            unsigned kind = Classify(w.data + tagStart + 1, i - tagStart - 1);
            if (kind & wanted) {
                if (found) *found = kind;
                return static_cast<long>(i + 1);
            }
            inTag = false;
        }
    }
    return -1;
}

// As atoi over the window: white space, a sign, digits; held within 32 bits.
int32_t NumberAt(TextWindow w) {
    std::size_t i = 0;
    while (i < w.length && IsSpace(static_cast<unsigned char>(w.data[i]))) ++i;
    bool negative = false;
    if (i < w.length && (w.data[i] == '+' || w.data[i] == '-')) negative = w.data[i++] == '-';
    int64_t v = 0;
    constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < w.length && IsDigit(static_cast<unsigned char>(w.data[i])); ++i)
        v = std::min<int64_t>(v * 10 + (w.data[i] - '0'), kCap);
    if (negative) v = -v;
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool IsAddressByte(char c) { return IsDigit(static_cast<unsigned char>(c)) || c == '.' || c == ':'; }

// Port after the last colon of an address; the address is cut before it.
void SplitPort(std::string& address, int32_t* port) {
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) return;
    if (port) *port = NumberAt({address.data() + colon + 1, address.size() - colon - 1});
    address.resize(colon);
}

}  // namespace

ProxyFields StartFields(const ProxySiteRecord& site) {
    ProxyFields f;
    f.protocol = site.defaultProtocol.empty() ? "Unknown" : site.defaultProtocol;
    f.anonymity = site.defaultAnonymity.empty() ? "Unknown" : site.defaultAnonymity;
    f.country = site.defaultCountry.empty() ? "Unknown" : site.defaultCountry;
    return f;
}

std::size_t TokenLength(TextWindow w) {
    std::size_t i = 0;
    while (i < w.length && !IsTokenEnd(static_cast<unsigned char>(w.data[i]))) ++i;
    return i;
}

long FindTag(const char* name, TextWindow w) {
    bool closing = name[0] == '/';
    unsigned kind = Classify(name, std::char_traits<char>::length(name));
    if (kind == kNoTag || closing != (kind == kCloseTd || kind == kCloseTr)) return -1;
    return NextTag(w, kind);
}

bool IsAddressRun(TextWindow w, bool needColon) {
    int dots = 0, colons = 0;
    for (std::size_t i = 0; i < w.length && IsAddressByte(w.data[i]); ++i) {
        dots += w.data[i] == '.';
        colons += w.data[i] == ':';
    }
    return dots == 3 && (!needColon || colons == 1);
}

bool IsPortRun(TextWindow w) {
    if (w.length == 0 || w.data[0] < '1' || w.data[0] > '9') return false;
    std::size_t i = 1;
    while (i < w.length && IsDigit(static_cast<unsigned char>(w.data[i]))) ++i;
    return i == w.length || IsBlank(static_cast<unsigned char>(w.data[i])) || w.data[i] == '<';
}

long FindCandidate(TextWindow w, bool needColon, bool portMode) {
    // Every place inside one run of address bytes (or digits) shares the run's
    // end, so the run is measured once and its counts are carried forward:
    // a megabyte of digits costs one pass, not one pass per place.
    std::size_t runEnd = 0, countedFrom = 0;
    int dots = 0, colons = 0;
    bool portEndOk = false;
    bool inTag = false;
    for (std::size_t i = 0; i < w.length; ++i) {
        char c = w.data[i];
        if (inTag) {
            if (c == '>') inTag = false;
            continue;
        }
        if (c == '<') {
            inTag = true;
            continue;
        }
        if (!IsDigit(static_cast<unsigned char>(c))) continue;  // a blank starts no address and no port
        if (portMode) {
            if (i >= runEnd) {
                runEnd = i;
                while (runEnd < w.length && IsDigit(static_cast<unsigned char>(w.data[runEnd]))) ++runEnd;
                portEndOk = runEnd == w.length || IsBlank(static_cast<unsigned char>(w.data[runEnd])) ||
                            w.data[runEnd] == '<';
            }
            if (c != '0' && portEndOk) return static_cast<long>(i);
            continue;
        }
        if (i >= runEnd) {
            dots = colons = 0;
            runEnd = i;
            for (; runEnd < w.length && IsAddressByte(w.data[runEnd]); ++runEnd) {
                dots += w.data[runEnd] == '.';
                colons += w.data[runEnd] == ':';
            }
        } else {
            for (; countedFrom < i; ++countedFrom) {
                dots -= w.data[countedFrom] == '.';
                colons -= w.data[countedFrom] == ':';
            }
        }
        countedFrom = i;
        if (dots == 3 && (!needColon || colons == 1)) return static_cast<long>(i);
    }
    return -1;
}

std::string StripTags(TextWindow w) {
    std::string out;
    out.reserve(w.length);
    bool inTag = false;
    for (std::size_t i = 0; i < w.length; ++i) {
        char c = w.data[i];
        if (inTag) {
            if (c == '>') {
                inTag = false;
                out.push_back(' ');
            }
        } else if (c == '<') {
            inTag = true;  // a tag never closed is left out
        } else {
            out.push_back(c);
        }
    }
    std::size_t b = 0, e = out.size();
    while (b < e && IsSpace(static_cast<unsigned char>(out[b]))) ++b;
    while (e > b && IsSpace(static_cast<unsigned char>(out[e - 1]))) --e;
    return out.substr(b, e - b);
}

std::size_t ExtractProxyRow(TextWindow w, ProxyFields& fields, int addressColumn, int portColumn, int protocolColumn,
                            int anonymityColumn, int countryColumn, int cellLimit, const std::atomic<bool>* stop) {
    bool addressMark = false, portMark = false;
    std::size_t at = 0;
    for (;;) {
        long row = NextTag(Rest(w, at), kTr);
        if (row < 0) return w.length;
        at += static_cast<std::size_t>(row);

        for (int i = 0; i < cellLimit; ++i) {
            unsigned kind = kNoTag;
            long cellStart = NextTag(Rest(w, at), kTd | kTr | kCloseTr, &kind);
            if (cellStart < 0 || kind != kTd) break;
            at += static_cast<std::size_t>(cellStart);
            TextWindow rest = Rest(w, at);
            long cellEnd = NextTag(rest, kTd | kCloseTd);
            TextWindow cell{rest.data, cellEnd < 0 ? rest.length : static_cast<std::size_t>(cellEnd)};

            if (i == addressColumn) {
                long found = FindCandidate(cell, portColumn == -1, false);
                if (found < 0) {
                    addressMark = false;
                    break;
                }
                addressMark = true;
                TextWindow from = Rest(cell, static_cast<std::size_t>(found));
                fields.address.assign(from.data, TokenLength(from));
                if (portColumn == -1) SplitPort(fields.address, &fields.port);
            } else if (i == portColumn) {
                long found = FindCandidate(cell, false, true);
                if (found < 0) {
                    portMark = false;
                    break;
                }
                portMark = true;
                fields.port = NumberAt(Rest(cell, static_cast<std::size_t>(found)));
            } else if (i == protocolColumn) {
                fields.protocol = StripTags(cell);
            } else if (i == anonymityColumn) {
                fields.anonymity = StripTags(cell);
            } else if (i == countryColumn) {
                fields.country = StripTags(cell);
            }
        }

        if (stop && stop->load()) return at;
        if (!addressMark) continue;
        if (portColumn == -1 || portMark) return at;
    }
}

void ExtractPageRows(TextWindow page, const ProxySiteRecord& site,
                     const std::function<void(const ProxyFields&)>& onRow, const std::atomic<bool>* stop) {
    std::size_t at = 0;
    while (at < page.length && !(stop && stop->load())) {
        ProxyFields fields = StartFields(site);
        at += ExtractProxyRow(Rest(page, at), fields, site.addressColumn, site.portColumn, site.protocolColumn,
                              site.anonymityColumn, site.countryColumn, site.cellLimit, stop);
        if (fields.address.empty()) continue;
        if (fields.address.find(':') != std::string::npos) SplitPort(fields.address, fields.port == 0 ? &fields.port : nullptr);
        if (fields.port == 0) continue;
        onRow(fields);
    }
}
