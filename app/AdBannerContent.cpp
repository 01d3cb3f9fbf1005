#include "app/AdBannerContent.h"

#include <algorithm>
#include <cctype>

namespace banner {

namespace {
std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool StartsWithNoCase(const std::string& s, const std::string& head) {
    return s.size() >= head.size() && Lower(s.substr(0, head.size())) == head;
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

std::string ResolveAddress(const std::string& base, const std::string& rawHref) {
    std::string href = rawHref;
    const char* space = " \t\r\n";
    const std::size_t b = href.find_first_not_of(space);
    href = b == std::string::npos ? std::string() : href.substr(b, href.find_last_not_of(space) - b + 1);
    if (href.empty()) return {};
    if (StartsWithNoCase(href, "http://") || StartsWithNoCase(href, "https://")) return href;
    // Any other scheme is refused.
    const std::size_t colon = href.find(':');
    if (colon != std::string::npos && href.find_first_of("/?#") > colon) return {};
    const std::size_t schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos) return {};
    const std::string scheme = Lower(base.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") return {};
    if (href.compare(0, 2, "//") == 0) return scheme + ":" + href;
    const std::size_t hostEnd = std::min(base.find_first_of("/?#", schemeEnd + 3), base.size());
    const std::string origin = base.substr(0, hostEnd);
    if (href[0] == '/') return origin + href;
    std::string path = base.substr(hostEnd);
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
    if (href[0] == '?' || href[0] == '#') return origin + path + href;
    return origin + dir + href;
}

std::vector<std::string> ImageSources(const std::string& html, std::size_t max) {
    std::vector<std::string> sources;
    const std::string lower = Lower(html);
    for (std::size_t at = FindTag(lower, "img", 0); at != std::string::npos && sources.size() < max;
         at = FindTag(lower, "img", at + 1)) {
        const std::size_t end = lower.find('>', at);
        if (end == std::string::npos) break;
        // The src attribute: quoted or bare.
        std::size_t attr = at;
        while ((attr = lower.find("src", attr + 1)) != std::string::npos && attr < end) {
            if (!std::isspace(static_cast<unsigned char>(lower[attr - 1]))) continue;
            std::size_t p = attr + 3;
            while (p < end && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
            if (p >= end || lower[p] != '=') continue;
            ++p;
            while (p < end && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
            std::string value;
            if (p < end && (html[p] == '"' || html[p] == '\'')) {
                const std::size_t q = html.find(html[p], p + 1);
                if (q == std::string::npos || q > end) break;
                value = html.substr(p + 1, q - p - 1);
            } else {
                const std::size_t q = lower.find_first_of(" \t\r\n>", p);
                value = html.substr(p, q - p);
            }
            if (!value.empty() && std::find(sources.begin(), sources.end(), value) == sources.end())
                sources.push_back(value);
            break;
        }
    }
    return sources;
}

}  // namespace banner
