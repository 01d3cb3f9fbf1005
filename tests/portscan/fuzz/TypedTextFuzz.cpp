// libFuzzer target for what users type into the pages' fields: the Port
// Scanner's port list, the TCP Send page's port, the Pinger's Loops and Data
// Size, and the addresses the pages read. Besides surviving any input:
// - the three number readers agree with the C library's strtoll clamped to
//   int (atoi's reading without its overflow);
// - a port list holds no 0, no port twice, at most kMaxPortListLength ports,
//   and, while its ranges are small, exactly what a plain set-based reading
//   of the first kPortTextBuffer - 1 characters gives; a list without a
//   problem holds only ports of 1-65535;
// - an address literal's text reads back to the same address, and its
//   socket form back to the same address and port;
// - an IPv4 literal reads the same through ParseDottedAddress, and every
//   dotted address's text reads back to it.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "icmp/PingRun.h"
#include "portscan/PortList.h"
#include "sys/IpAddress.h"
#include "sys/Resolver.h"
#include "tcpsend/TcpSendText.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// atoi's reading of text up to its first NUL, held at the ends of int.
int Reference(const std::string& text) {
    const std::string copy(text.c_str());
    errno = 0;
    const long long value = std::strtoll(copy.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The port list read the plain way: the text cut where the field's buffer
// ends (an item cut there dropped) and at a NUL, every item expanded into a
// set. Empty when a range is too wide to expand here.
std::optional<std::vector<int>> ReferencePorts(const std::string& text) {
    std::string t = text.substr(0, std::min(text.size(), kPortTextBuffer - 1));
    t = t.c_str();
    if (t.size() == kPortTextBuffer - 1 && text.size() > t.size() && text[t.size()] != ',')
        t.erase(t.rfind(',') == std::string::npos ? 0 : t.rfind(',') + 1);
    std::vector<int> out;
    std::set<int> seen;
    auto add = [&](long long v) {
        if (v != 0 && seen.insert(static_cast<int>(v)).second) out.push_back(static_cast<int>(v));
    };
    long long budget = 20000;  // values the reading may expand, all items together
    std::size_t start = 0;
    while (start < t.size()) {
        std::size_t comma = t.find(',', start);
        if (comma == std::string::npos) comma = t.size();
        const std::string item = t.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        if (dash != std::string::npos) {
            const long long low = Reference(item), high = Reference(item.substr(dash + 1));
            if (low < high && (budget -= high - low + 1) < 0) return std::nullopt;
            for (long long v = low; v <= high && low < high; ++v) add(v);
        } else if (const int n = Reference(item); n > 0) {
            add(n);
        }
        start = comma + 1;
    }
    return out;
}

void CheckPortList(const std::string& text) {
    const std::vector<int> ports = ParsePortList(text);
    Check(ports.size() <= kMaxPortListLength);
    std::vector<int> sorted = ports;
    std::sort(sorted.begin(), sorted.end());
    Check(!std::binary_search(sorted.begin(), sorted.end(), 0));
    Check(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    if (const auto reference = ReferencePorts(text)) Check(*reference == ports);
    // A list the page accepts holds real ports only; a refusal names a
    // short piece of the text.
    const std::string problem = PortListProblem(text);
    if (problem.empty())
        Check(std::all_of(ports.begin(), ports.end(), [](int p) { return p >= 1 && p <= 65535; }));
    else
        Check(problem.size() < 100);
}

void CheckAddress(const std::string& text) {
    const std::optional<IpAddress> literal = ParseIpLiteral(text);
    if (literal) {
        Check(literal->family == AF_INET || literal->family == AF_INET6);
        const std::optional<IpAddress> again = ParseIpLiteral(literal->Text());
        Check(again && *again == *literal);
        sockaddr_storage storage;
        const socklen_t length = literal->ToSockaddr(4242, storage);
        const auto back = IpAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&storage), length);
        Check(back && *back == *literal);
        const std::string withPort = literal->TextWithPort(4242);
        Check(withPort == (literal->IsV6() ? "[" + literal->Text() + "]:4242" : literal->Text() + ":4242"));
        if (!literal->IsV6()) Check(ParseDottedAddress(text) == literal->V4NetworkOrder());
    }
    const uint32_t dotted = ParseDottedAddress(text);
    if (dotted != 0xFFFFFFFFu) {
        Check(ParseDottedAddress(IpAddress::V4(dotted).Text()) == dotted);
        const std::optional<IpAddress> strict = ParseIpLiteral(IpAddress::V4(dotted).Text());
        Check(strict && strict->V4NetworkOrder() == dotted);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int reference = Reference(text);
    Check(ReadNumber(text.data(), text.data() + text.size()) == reference);
    Check(ReadPortText(text) == reference);
    Check(ReadFieldNumber(text) == reference);
    CheckPortList(text);
    CheckAddress(text);
    return 0;
}
