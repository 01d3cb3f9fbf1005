#include "proxy/ProxyTable.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sys/IpAddress.h"

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsSpace(unsigned char c) { return IsBlank(c) || c == '\v' || c == '\f'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsTokenEnd(unsigned char c) { return IsBlank(c) || c == '<' || c == '=' || c == '>'; }

TextWindow Rest(TextWindow w, std::size_t from) { return {w.data + from, w.length - from}; }

// The tags the scanner knows, as bits so that one scan can look for several.
enum TagKind : unsigned { kNoTag = 0, kTd = 1, kTr = 2, kCloseTd = 4, kCloseTr = 8, kScript = 16, kStyle = 32 };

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
    // Elements whose content is raw text, as browsers read it.
    if (!slash && SameName(text + i, token, "SCRIPT")) return kScript;
    if (!slash && SameName(text + i, token, "STYLE")) return kStyle;
    return kNoTag;
}

// The bytes the tag scan acts on outside a tag ('<') and inside one ('<',
// '>', '=' and the quotes).
struct ByteSet {
    bool table[256] = {};
    constexpr ByteSet(const char* bytes) : table() {
        for (; *bytes; ++bytes) table[static_cast<unsigned char>(*bytes)] = true;
    }
    constexpr bool operator[](char c) const { return table[static_cast<unsigned char>(c)]; }
};
constexpr ByteSet kTextByte("<");
constexpr ByteSet kTagByte("<>=\"'");

std::size_t SkipUntil(TextWindow w, std::size_t i, const ByteSet& set) {
    while (i < w.length && !set[w.data[i]]) ++i;
    return i;
}

// Where the raw text that begins at `from` ends: the '<' of the closing tag
// "</" + name (any case) followed by a blank, '/' or '>'; the window's
// length when there is none.
std::size_t RawTextEnd(TextWindow w, std::size_t from, const char* upperName) {
    const std::size_t nameLength = std::char_traits<char>::length(upperName);
    for (std::size_t i = SkipUntil(w, from, kTextByte); i < w.length; i = SkipUntil(w, i + 1, kTextByte)) {
        std::size_t at = i + 2 + nameLength;
        if (at > w.length || w.data[i + 1] != '/' || !SameName(w.data + i + 2, nameLength, upperName)) continue;
        if (at == w.length || IsBlank(static_cast<unsigned char>(w.data[at])) || w.data[at] == '/' ||
            w.data[at] == '>')
            return i;
    }
    return w.length;
}

// Offset just after the '>' of the next tag of one of the kinds in `wanted`
// (its kind in *found); -1 when the window ends first.
//
// Quotes are read as browsers read them: only inside a tag, where a quote
// right after an '=' (blanks between are allowed) opens an attribute value
// that runs to the same quote again; '<' and '>' inside it are text. A
// quote anywhere else, and every NUL byte, is ordinary text, so a stray
// quote in a cell ("Cote d"Ivoire") hides nothing that follows it. Inside
// a tag an unquoted '<' starts the tag anew.
long NextTag(TextWindow w, unsigned wanted, unsigned* found = nullptr) {
    std::size_t i = SkipUntil(w, 0, kTextByte);
    while (i < w.length) {
        std::size_t tagStart = i;
        bool afterEquals = false;
        for (i = tagStart + 1; (i = SkipUntil(w, i, kTagByte)) < w.length;) {
            char c = w.data[i];
            if (c == '>') break;
            if (c == '<') {
                tagStart = i++;
                afterEquals = false;
            } else if (c == '=') {
                afterEquals = true;
                ++i;
                while (i < w.length && IsBlank(static_cast<unsigned char>(w.data[i]))) ++i;
                if (i < w.length && (w.data[i] == '"' || w.data[i] == '\'')) continue;
                afterEquals = false;
            } else if (afterEquals) {  // an attribute value's opening quote
                const char* close = static_cast<const char*>(std::memchr(w.data + i + 1, c, w.length - i - 1));
                if (!close) return -1;
                i = static_cast<std::size_t>(close - w.data) + 1;
                afterEquals = false;
            } else {
                ++i;  // a quote inside an attribute name or an unquoted value
            }
        }
        if (i >= w.length) return -1;
        unsigned kind = Classify(w.data + tagStart + 1, i - tagStart - 1);
        if (kind & wanted) {
            if (found) *found = kind;
            return static_cast<long>(i + 1);
        }
        // A script's or a style sheet's text holds no tags ("<tr>" in a
        // script's string is no row).
        if (kind == kScript || kind == kStyle)
            i = RawTextEnd(w, i + 1, kind == kScript ? "SCRIPT" : "STYLE");
        else
            i = SkipUntil(w, i + 1, kTextByte);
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

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An address begins at i only where it is not the tail of a longer word,
// number or dotted run: "v1.2.3.4" and "1.2.3.4.5" hold no address. (What
// follows a run that passes cannot be a digit or a dot and a digit: the run
// would have taken them, and a fourth dot fails it.)
bool StandsAlone(TextWindow w, std::size_t i) {
    if (i == 0) return true;
    auto before = static_cast<unsigned char>(w.data[i - 1]);
    return !IsLetter(before) && !IsDigit(before) && before != '.';
}

bool IsHexDigit(unsigned char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// The length of "[v6]" at the window's start (an IPv6 literal in brackets);
// 0 when there is none.
std::size_t BracketedLength(TextWindow w) {
    constexpr std::size_t kLongest = 45;  // "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"
    if (w.length < 4 || w.data[0] != '[') return 0;
    std::size_t i = 1;
    while (i < w.length && i <= kLongest + 1 &&
           (IsHexDigit(static_cast<unsigned char>(w.data[i])) || w.data[i] == ':' || w.data[i] == '.'))
        ++i;
    if (i >= w.length || w.data[i] != ']') return 0;
    std::optional<IpAddress> a = ParseIpLiteral(std::string(w.data, i + 1));
    return a && a->IsV6() ? i + 1 : 0;
}

// The length of four groups of digits joined by dots at the window's
// start; 0 when there are none. Each group is a number 0-255 written
// without leading zeros: "999.1.1.1" is no address, and neither is
// "127.000.000.020" (other readers take a leading zero for octal, so the
// address it stands for is not plain).
std::size_t DottedLength(TextWindow w) {
    std::size_t i = 0;
    for (int group = 0; group < 4; ++group) {
        if (group > 0) {
            if (i >= w.length || w.data[i] != '.') return 0;
            ++i;
        }
        std::size_t digits = i;
        int value = 0;
        while (i < w.length && IsDigit(static_cast<unsigned char>(w.data[i])) && i - digits < 4)
            value = value * 10 + (w.data[i++] - '0');
        const std::size_t count = i - digits;
        if (count == 0 || count > 3 || value > 255 || (count > 1 && w.data[digits] == '0')) return 0;
    }
    return i;
}

// A proxy's port: a whole number 1-65535.
bool IsPort(int32_t port) { return port >= 1 && port <= 65535; }

// A port's digits are a whole number: a sign or a decimal point before them
// ("-5", "+8080", "1.5") makes them part of something else.
bool PortStandsAlone(TextWindow w, std::size_t runStart) {
    if (runStart == 0) return true;
    const char before = w.data[runStart - 1];
    return before != '-' && before != '+' && before != '.';
}

// Port after the last colon of an address; the address is cut before it.
// An IPv6 address in brackets keeps its own colons.
void SplitPort(std::string& address, int32_t* port) {
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) return;
    if (address[0] == '[' && (colon == 0 || address[colon - 1] != ']')) return;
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

std::size_t AddressLength(TextWindow w, bool needColon) {
    std::size_t i = w.length > 0 && w.data[0] == '[' ? BracketedLength(w) : DottedLength(w);
    if (i == 0) return 0;
    if (i < w.length && w.data[i] == ':') {
        ++i;
        while (i < w.length && IsDigit(static_cast<unsigned char>(w.data[i]))) ++i;
    } else if (needColon) {
        return 0;
    }
    // Nothing that would make it part of a longer run may follow.
    if (i < w.length && w.data[i] == ':') return 0;
    if (i + 1 < w.length && w.data[i] == '.' && IsDigit(static_cast<unsigned char>(w.data[i + 1]))) return 0;
    return i;
}

bool IsAddressRun(TextWindow w, bool needColon) { return AddressLength(w, needColon) > 0; }

bool IsPortRun(TextWindow w) {
    if (w.length == 0 || w.data[0] < '1' || w.data[0] > '9') return false;
    std::size_t i = 1;
    while (i < w.length && IsDigit(static_cast<unsigned char>(w.data[i]))) ++i;
    return i == w.length || IsBlank(static_cast<unsigned char>(w.data[i])) || w.data[i] == '<';
}

long FindCandidate(TextWindow w, bool needColon, bool portMode) {
    // Every place inside one run of digits shares the run's end, so a port
    // run is measured once. An address is tried only where one may begin,
    // and a try stops at its first byte out of shape; places after a colon
    // are the only ones inside a run, and a try passes at most one colon,
    // so every byte is looked at a bounded number of times.
    std::size_t runEnd = 0;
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
        if (c == '[' && !portMode) {
            if (StandsAlone(w, i) && AddressLength(Rest(w, i), needColon) > 0) return static_cast<long>(i);
            continue;
        }
        if (!IsDigit(static_cast<unsigned char>(c))) continue;  // a blank starts no address and no port
        if (portMode) {
            if (i >= runEnd) {
                const std::size_t runStart = i;
                runEnd = i;
                while (runEnd < w.length && IsDigit(static_cast<unsigned char>(w.data[runEnd]))) ++runEnd;
                portEndOk = PortStandsAlone(w, runStart) &&
                            (runEnd == w.length || IsBlank(static_cast<unsigned char>(w.data[runEnd])) ||
                             w.data[runEnd] == '<');
            }
            if (c != '0' && portEndOk) return static_cast<long>(i);
            continue;
        }
        if (StandsAlone(w, i) && AddressLength(Rest(w, i), needColon) > 0) return static_cast<long>(i);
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
                            int anonymityColumn, int countryColumn, int cellLimit, const StopToken* stop) {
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
                fields.address.assign(from.data, AddressLength(from, portColumn == -1));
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

        if (stop && stop->StopRequested()) return at;
        if (!addressMark) continue;
        if (portColumn == -1 || portMark) return at;
    }
}

void ExtractPageRows(TextWindow page, const ProxySiteRecord& site,
                     const std::function<void(const ProxyFields&)>& onRow, const StopToken* stop) {
    std::size_t at = 0;
    while (at < page.length && !(stop && stop->StopRequested())) {
        ProxyFields fields = StartFields(site);
        at += ExtractProxyRow(Rest(page, at), fields, site.addressColumn, site.portColumn, site.protocolColumn,
                              site.anonymityColumn, site.countryColumn, site.cellLimit, stop);
        if (fields.address.empty()) continue;
        if (fields.address.find(':') != std::string::npos) SplitPort(fields.address, fields.port == 0 ? &fields.port : nullptr);
        // A port outside 1-65535 (0, a negative number, one too large for
        // 32 bits and held at its limit) drops the row; it is never wrapped.
        if (!IsPort(fields.port)) continue;
        // An IPv6 address is handed on in its standard text, without brackets.
        if (fields.address[0] == '[') {
            std::optional<IpAddress> v6 = ParseIpLiteral(fields.address);
            if (!v6) continue;
            fields.address = v6->Text();
        }
        onRow(fields);
    }
}
