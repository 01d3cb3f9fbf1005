#include "banner/WebAddress.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace banner {

namespace {
bool StartsWithNoCase(const std::string& s, const char* head) {
    const std::size_t n = std::char_traits<char>::length(head);
    return s.size() >= n && strncasecmp(s.c_str(), head, n) == 0;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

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

}  // namespace banner
