#include "app/SortKeys.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sys/IpAddress.h"

namespace {
int CompareText(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// The first number of the text (digits with an optional fraction, a minus
// right before them counts); false when it holds none.
bool FirstNumber(std::string_view s, double* out) {
    std::size_t i = 0;
    while (i < s.size() && !std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == s.size()) return false;
    const bool negative = i > 0 && s[i - 1] == '-';
    double v = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) v = v * 10 + (s[i] - '0');
    if (i + 1 < s.size() && s[i] == '.' && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
        double scale = 0.1;
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, scale /= 10)
            v += (s[i] - '0') * scale;
    }
    *out = negative ? -v : v;
    return true;
}

int CompareNumber(std::string_view a, std::string_view b) {
    double x = 0, y = 0;
    const bool hasX = FirstNumber(a, &x), hasY = FirstNumber(b, &y);
    if (hasX != hasY) return hasX ? -1 : 1;
    if (hasX && x != y) return x < y ? -1 : 1;
    return CompareText(a, b);
}

// An address key: family (0 IPv4, 1 IPv6, 2 none), its bytes, and the port
// after it (-1 when none).
struct AddressKey {
    int family = 2;
    unsigned char bytes[16] = {};
    long port = -1;
};

// An address without brackets; an IPv6 one may carry a zone ("fe80::1%eth0"),
// which does not count.
bool ParseHost(const std::string& host, AddressKey* key) {
    if (host.empty() || host.front() == '[') return false;
    const std::optional<IpAddress> address = ParseIpLiteral(host.substr(0, host.find('%')));
    if (!address || (!address->IsV6() && host.find('%') != std::string::npos)) return false;
    key->family = address->IsV6() ? 1 : 0;
    std::memcpy(key->bytes, address->bytes.data(), address->IsV6() ? 16 : 4);
    return true;
}

long PortAfter(std::string_view rest) {
    if (rest.size() < 2 || rest[0] != ':') return -1;
    double v = 0;
    return FirstNumber(rest.substr(1), &v) ? static_cast<long>(v) : -1;
}

AddressKey KeyOf(std::string_view s) {
    AddressKey key;
    if (s.size() > 200) return key;
    // "[v6]:port" or "name [addr]" / "addr [name]"
    const std::size_t open = s.find('['), close = s.find(']');
    if (open == 0 && close != std::string_view::npos) {
        if (ParseHost(std::string(s.substr(1, close - 1)), &key)) key.port = PortAfter(s.substr(close + 1));
        return key;
    }
    std::string_view head = s.substr(0, s.find(' '));
    if (ParseHost(std::string(head), &key)) return key;
    const std::size_t colon = head.rfind(':');
    if (colon != std::string_view::npos && ParseHost(std::string(head.substr(0, colon)), &key)) {
        key.port = PortAfter(head.substr(colon));
        if (key.family == 0) return key;
    }
    key = AddressKey{};
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        ParseHost(std::string(s.substr(open + 1, close - open - 1)), &key);
    return key;
}

int CompareAddress(std::string_view a, std::string_view b) {
    const AddressKey x = KeyOf(a), y = KeyOf(b);
    if (x.family != y.family) return x.family < y.family ? -1 : 1;
    if (x.family != 2) {
        if (const int c = std::memcmp(x.bytes, y.bytes, sizeof x.bytes)) return c < 0 ? -1 : 1;
        if (x.port != y.port) return x.port < y.port ? -1 : 1;
    }
    return CompareText(a, b);
}
}  // namespace

int CompareCells(SortKind kind, std::string_view a, std::string_view b) {
    switch (kind) {
        case SortKind::Number:
            return CompareNumber(a, b);
        case SortKind::Address:
            return CompareAddress(a, b);
        case SortKind::Text:
            break;
    }
    return CompareText(a, b);
}
