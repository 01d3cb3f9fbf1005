#include "banner/BannerHtml.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>

namespace banner {

namespace {
std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Position of a tag "<name" followed by '>', '/' or a space, from `from`.
std::size_t FindTag(const std::string& lower, const std::string& name, std::size_t from) {
    const std::string open = "<" + name;
    for (std::size_t at = lower.find(open, from); at != std::string::npos; at = lower.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        if (after >= lower.size()) return std::string::npos;
        const char c = lower[after];
        if (c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c))) return at;
    }
    return std::string::npos;
}
}  // namespace

std::string BodyInnerHtml(const std::string& document) {
    const std::string lower = Lower(document);
    const std::size_t tag = FindTag(lower, "body", 0);
    if (tag == std::string::npos) return document;
    const std::size_t start = lower.find('>', tag);
    if (start == std::string::npos) return {};
    const std::size_t end = lower.find("</body", start);
    return document.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

namespace {

// ---- Reading a page ------------------------------------------------------

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct Attribute {
    std::string name;   // lower case
    std::string value;  // character references decoded
    bool bare = false;  // written without a value
};

constexpr std::size_t kMaxAttributes = 32;

struct Tag {
    std::string name;  // lower case
    bool end = false;
    std::vector<Attribute> attributes;  // the first of each name only
};

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// An attribute value with its character references decoded: numeric ones
// and the five of XML; any other '&' stays as it is.
std::string DecodeReferences(const char* s, std::size_t n) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        std::size_t j = i + 1;
        if (j < n && s[j] == '#') {
            ++j;
            const bool hex = j < n && (s[j] == 'x' || s[j] == 'X');
            if (hex) ++j;
            const std::size_t digits = j;
            std::uint32_t cp = 0;
            while (j < n && (hex ? std::isxdigit(static_cast<unsigned char>(s[j])) != 0 : IsDigit(s[j]))) {
                const char c = LowerChar(s[j]);
                if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(IsDigit(c) ? c - '0' : c - 'a' + 10);
                ++j;
            }
            if (j > digits) {
                AppendUtf8(out, cp);
                i = j < n && s[j] == ';' ? j + 1 : j;
                continue;
            }
        } else {
            static const struct {
                const char* name;
                char c;
            } named[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
            bool found = false;
            for (const auto& e : named) {
                const std::size_t len = std::char_traits<char>::length(e.name);
                if (n - j > len && s[j + len] == ';' && std::equal(e.name, e.name + len, s + j,
                                                                  [](char a, char b) { return a == LowerChar(b); })) {
                    out += e.c;
                    i = j + len + 1;
                    found = true;
                    break;
                }
            }
            if (found) continue;
        }
        out += s[i++];
    }
    return out;
}

// Reads the tag that starts at s[at] == '<' (a letter or "/letter" follows)
// and returns the position after its '>', or npos when the page ends first.
std::size_t ReadTag(const std::string& s, std::size_t at, Tag& tag) {
    const std::size_t n = s.size();
    std::size_t p = at + 1;
    tag = Tag{};
    if (s[p] == '/') {
        tag.end = true;
        ++p;
    }
    while (p < n && !IsSpace(s[p]) && s[p] != '/' && s[p] != '>') tag.name += LowerChar(s[p++]);
    for (;;) {
        while (p < n && (IsSpace(s[p]) || s[p] == '/')) ++p;
        if (p >= n) return std::string::npos;
        if (s[p] == '>') return p + 1;
        Attribute a;
        a.name += LowerChar(s[p++]);  // may be '=' (an odd name, as browsers take it)
        while (p < n && !IsSpace(s[p]) && s[p] != '/' && s[p] != '>' && s[p] != '=') a.name += LowerChar(s[p++]);
        std::size_t q = p;
        while (q < n && IsSpace(s[q])) ++q;
        if (q < n && s[q] == '=') {
            p = q + 1;
            while (p < n && IsSpace(s[p])) ++p;
            if (p >= n) return std::string::npos;
            std::size_t from = p, to;
            if (s[p] == '"' || s[p] == '\'') {
                ++from;
                to = s.find(s[p], from);
                if (to == std::string::npos) return std::string::npos;
                p = to + 1;
            } else {
                while (p < n && !IsSpace(s[p]) && s[p] != '>') ++p;
                to = p;
            }
            a.value = DecodeReferences(s.data() + from, to - from);
        } else {
            a.bare = true;
        }
        // The first of each name counts; past a few dozen nothing the strip
        // keeps is left to find.
        if (tag.attributes.size() >= kMaxAttributes) continue;
        bool seen = false;
        for (const Attribute& b : tag.attributes) seen = seen || b.name == a.name;
        if (!seen) tag.attributes.push_back(std::move(a));
    }
}

// Position after the end tag "</name" (closed by '>') at or after `from`,
// matched in any case; npos when the page has none.
std::size_t SkipRawText(const std::string& s, std::size_t from, const std::string& name) {
    const std::size_t n = s.size();
    for (std::size_t p = s.find("</", from); p != std::string::npos; p = s.find("</", p + 1)) {
        std::size_t q = p + 2, k = 0;
        while (k < name.size() && q < n && LowerChar(s[q]) == name[k]) ++q, ++k;
        if (k < name.size() || q >= n || !(IsSpace(s[q]) || s[q] == '/' || s[q] == '>')) continue;
        const std::size_t close = s.find('>', q);
        return close == std::string::npos ? std::string::npos : close + 1;
    }
    return std::string::npos;
}

// ---- What the view is given ----------------------------------------------

enum class Kind { Address, Text, ShortText, Number, NumberOrPercent, FontSize, Colour, Word, Flag };

struct AttributeRule {
    const char* name;
    Kind kind;
    unsigned max = 0;  // for numbers
};

struct ElementRule {
    const char* name;
    bool isVoid;
    std::vector<AttributeRule> attributes;
};

const std::vector<ElementRule>& Elements() {
    static const std::vector<AttributeRule> align{{"align", Kind::Word}};
    static const std::vector<AttributeRule> cell{
        {"align", Kind::Word},           {"valign", Kind::Word},       {"bgcolor", Kind::Colour},
        {"width", Kind::NumberOrPercent, 4096}, {"height", Kind::Number, 4096}, {"colspan", Kind::Number, 16},
        {"rowspan", Kind::Number, 16},   {"nowrap", Kind::Flag}};
    static const std::vector<ElementRule> rules = [] {
        std::vector<ElementRule> r = {
            {"html", false, {}},
            {"head", false, {}},
            {"body", false, {{"bgcolor", Kind::Colour}, {"text", Kind::Colour}, {"link", Kind::Colour}}},
            {"a", false, {{"href", Kind::Address}}},
            {"font", false, {{"color", Kind::Colour}, {"size", Kind::FontSize}, {"face", Kind::ShortText}}},
            {"br", true, {}},
            {"img", true,
             {{"src", Kind::Address},
              {"alt", Kind::Text},
              {"width", Kind::Number, 2048},
              {"height", Kind::Number, 256},
              {"border", Kind::Number, 16},
              {"align", Kind::Word}}},
            {"hr", true,
             {{"size", Kind::Number, 64}, {"width", Kind::NumberOrPercent, 4096}, {"align", Kind::Word},
              {"noshade", Kind::Flag}}},
            {"table", false,
             {{"border", Kind::Number, 16},
              {"cellspacing", Kind::Number, 64},
              {"cellpadding", Kind::Number, 64},
              {"width", Kind::NumberOrPercent, 4096},
              {"bgcolor", Kind::Colour},
              {"align", Kind::Word},
              {"valign", Kind::Word}}},
            {"tr", false, {{"align", Kind::Word}, {"valign", Kind::Word}, {"bgcolor", Kind::Colour}}},
            {"td", false, cell},
            {"th", false, cell},
        };
        for (const char* name : {"p", "div", "center", "h1", "h2", "h3", "h4", "h5", "h6"})
            r.push_back({name, false, align});
        for (const char* name : {"b", "i", "u", "s", "strike", "tt", "code", "em", "strong", "big", "small", "sub",
                                 "sup", "cite", "kbd", "samp", "var", "dfn", "del", "ins", "span", "ul", "ol", "li",
                                 "dl", "dt", "dd", "blockquote"})
            r.push_back({name, false, {}});
        return r;
    }();
    return rules;
}

const ElementRule* FindElement(const std::string& name) {
    for (const ElementRule& e : Elements())
        if (name == e.name) return &e;
    return nullptr;
}

// Elements whose content is not markup: left out with all they hold.
bool IsRawText(const std::string& name) {
    for (const char* raw : {"script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes"})
        if (name == raw) return true;
    return false;
}

// An address as the view will hand it back: trimmed, with spaces, control
// characters, quotes, angle brackets and bytes beyond ASCII percent-encoded.
std::string CleanAddress(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    const std::size_t b = value.find_first_not_of(" \t\r\n\f");
    if (b == std::string::npos) return {};
    const std::size_t e = value.find_last_not_of(" \t\r\n\f");
    std::string out;
    for (std::size_t i = b; i <= e; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '`') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool AllOf(const std::string& v, bool (*ok)(char)) { return !v.empty() && std::all_of(v.begin(), v.end(), ok); }

bool NumberWithin(const std::string& digits, unsigned max) {
    if (!AllOf(digits, IsDigit) || digits.size() > 6) return false;
    return std::stoul(digits) <= max;
}

// The value to write, or false when the attribute is left out.
bool CheckValue(const AttributeRule& rule, const Attribute& a, std::string& value) {
    if (rule.kind == Kind::Flag) return true;
    if (a.bare) return false;
    value = a.value;
    switch (rule.kind) {
        case Kind::Address:
            value = CleanAddress(value);
            return !value.empty() && value.size() <= 2048;
        case Kind::Text:
            return value.size() <= 256;
        case Kind::ShortText:
            return value.size() <= 64;
        case Kind::Number:
            return NumberWithin(value, rule.max);
        case Kind::NumberOrPercent:
            if (!value.empty() && value.back() == '%') return NumberWithin(value.substr(0, value.size() - 1), 100);
            return NumberWithin(value, rule.max);
        case Kind::FontSize: {
            const std::string digits = !value.empty() && (value[0] == '+' || value[0] == '-') ? value.substr(1) : value;
            return digits.size() == 1 && digits[0] >= '1' && digits[0] <= '7';
        }
        case Kind::Colour:
            if (!value.empty() && value[0] == '#')
                return (value.size() == 4 || value.size() == 7) &&
                       std::all_of(value.begin() + 1, value.end(),
                                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
            return value.size() <= 20 && AllOf(value, IsAlpha);
        case Kind::Word:
            return value.size() <= 12 && AllOf(value, IsAlpha);
        case Kind::Flag:
            break;
    }
    return false;
}

void AppendEscaped(std::string& out, const std::string& value) {
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\0': break;
            default: out += c;
        }
    }
}

// Builds the shown page token by token, within the limits.
class PageBuilder {
public:
    explicit PageBuilder(std::size_t maxPictures) : maxPictures_(maxPictures) {}

    bool full() const { return page_.cut; }

    void Text(const char* s, std::size_t n) {
        std::string escaped;
        escaped.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (s[i] == '<') escaped += "&lt;";
            else if (s[i] == '>') escaped += "&gt;";
            else if (s[i] != '\0') escaped += s[i];
        }
        if (page_.html.size() + escaped.size() > kMaxShownBytes) {
            // Keep what fits, cut at a character's start.
            std::size_t keep = kMaxShownBytes - page_.html.size();
            while (keep > 0 && (static_cast<unsigned char>(escaped[keep]) & 0xC0) == 0x80) --keep;
            page_.html.append(escaped, 0, keep);
            page_.cut = true;
            return;
        }
        page_.html += escaped;
    }

    void Add(const Tag& tag) {
        const ElementRule* rule = FindElement(tag.name);
        if (rule == nullptr) return;
        if (tag.end) {
            Close(*rule);
            return;
        }
        if (!rule->isVoid && open_.size() >= kMaxDepth) return;
        if (tag.name == "img" && ++pictureElements_ > kMaxPictureElements) return;
        if (++elements_ > kMaxElements) {
            page_.cut = true;
            return;
        }
        std::string out = "<" + tag.name;
        std::string src;
        bool hasSrc = false;
        PictureSize size;
        for (const AttributeRule& ar : rule->attributes) {
            for (const Attribute& a : tag.attributes) {
                std::string value;
                if (a.name != ar.name || !CheckValue(ar, a, value)) continue;
                out += ' ';
                out += a.name;
                if (ar.kind != Kind::Flag) {
                    out += "=\"";
                    AppendEscaped(out, value);
                    out += '"';
                }
                if (tag.name != "img") continue;
                // Checked above: at most a few decimal digits. A number
                // with leading zeros is one a reader may take as octal.
                if (a.name == "src") {
                    src = value;
                    hasSrc = true;
                } else if (a.name == "width" || a.name == "height") {
                    const int side = value.size() > 1 && value[0] == '0' ? kUnsureSide : std::stoi(value);
                    (a.name == "width" ? size.width : size.height) = side;
                }
            }
        }
        out += '>';
        if (!Append(out)) return;
        if (hasSrc) NotePicture(src, size);
        if (!rule->isVoid) open_.push_back(rule);
    }

    ShownPage Take() { return std::move(page_); }

private:
    void Close(const ElementRule& rule) {
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (open_[i] != &rule) continue;
            if (!Append(std::string("</") + rule.name + ">")) return;
            open_.resize(i);
            return;
        }
    }

    bool Append(const std::string& s) {
        if (page_.html.size() + s.size() > kMaxShownBytes) {
            page_.cut = true;
            return false;
        }
        page_.html += s;
        return true;
    }

    void NotePicture(const std::string& src, PictureSize size) {
        const auto known = std::find(page_.pictures.begin(), page_.pictures.end(), src);
        if (known != page_.pictures.end()) {
            page_.pictureSizes[static_cast<std::size_t>(known - page_.pictures.begin())].push_back(size);
            return;
        }
        if (page_.pictures.size() >= maxPictures_) return;
        page_.pictures.push_back(src);
        page_.pictureSizes.push_back({size});
    }

    std::size_t maxPictures_;
    std::size_t elements_ = 0;
    std::size_t pictureElements_ = 0;
    std::vector<const ElementRule*> open_;
    ShownPage page_;
};

}  // namespace

ShownPage SanitisePage(const std::string& page, std::size_t maxPictures) {
    PageBuilder out(maxPictures);
    const std::size_t n = page.size();
    std::size_t p = 0;
    Tag tag;
    while (p < n && !out.full()) {
        if (page[p] != '<') {
            std::size_t q = page.find('<', p);
            if (q == std::string::npos) q = n;
            out.Text(page.data() + p, q - p);
            p = q;
            continue;
        }
        const char next = p + 1 < n ? page[p + 1] : '\0';
        if (page.compare(p, 4, "<!--") == 0) {
            const std::size_t close = page.find("-->", p + 4);
            if (close == std::string::npos) break;
            p = close + 3;
        } else if (next == '!' || next == '?' || (next == '/' && p + 2 < n && !IsAlpha(page[p + 2]))) {
            // A declaration, processing instruction or odd end tag: skipped.
            const std::size_t close = page.find('>', p);
            if (close == std::string::npos) break;
            p = close + 1;
        } else if (IsAlpha(next) || next == '/') {
            p = ReadTag(page, p, tag);
            if (p == std::string::npos) break;  // a tag cut off by the page's end
            if (!tag.end && IsRawText(tag.name)) {
                p = SkipRawText(page, p, tag.name);
                if (p == std::string::npos) break;
                continue;
            }
            out.Add(tag);
        } else {
            out.Text(page.data() + p, 1);
            ++p;
        }
    }
    return out.Take();
}

PictureSize DrawnSize(PictureSize natural, PictureSize asked) {
    // The view leaves the picture out of a tag with a side of 0.
    if (asked.width == 0 || asked.height == 0 || natural.width <= 0 || natural.height <= 0) return {0, 0};
    return {asked.width == kNaturalSide ? natural.width : asked.width,
            asked.height == kNaturalSide ? natural.height : asked.height};
}

PictureSize SizeForView(PictureSize natural, const std::vector<PictureSize>& tags) {
    PictureSize copy{0, 0};
    for (const PictureSize& asked : tags)
        if (asked.width == kUnsureSide || asked.height == kUnsureSide) return natural;
    for (const PictureSize& asked : tags) {
        const PictureSize drawn = DrawnSize(natural, asked);
        copy.width = std::max(copy.width, std::min(natural.width, drawn.width));
        copy.height = std::max(copy.height, std::min(natural.height, drawn.height));
    }
    if (copy.width <= 0 || copy.height <= 0) return natural;  // nothing the view draws
    for (const PictureSize& asked : tags)
        if (!(DrawnSize(copy, asked) == DrawnSize(natural, asked))) return natural;
    return copy;
}

}  // namespace banner
