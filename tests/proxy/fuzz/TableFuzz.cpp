// libFuzzer target: arbitrary page bytes read with an arbitrary site record.
//
// Input: bytes 0-4 = the five column numbers (address, port, country,
// protocol, anonymity), each taken as (byte % 12) - 2; byte 5 bit 0-2 =
// which of the three defaults are set; the rest is the page.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "proxy/ProxyTable.h"
#include "sys/IpAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    ProxySiteRecord site;
    int32_t* columns[] = {&site.addressColumn, &site.portColumn, &site.countryColumn, &site.protocolColumn,
                          &site.anonymityColumn};
    int32_t largest = 0;
    for (int i = 0; i < 5; ++i) {
        *columns[i] = static_cast<int32_t>(data[i] % 12) - 2;
        if (*columns[i] > largest) largest = *columns[i];
    }
    site.cellLimit = largest + 1;
    if (data[5] & 1) site.defaultProtocol = "HTTP";
    if (data[5] & 2) site.defaultCountry = "XX";
    if (data[5] & 4) site.defaultAnonymity = "High";

    const size_t length = size - 6;
    char* page = new char[length ? length : 1];
    if (length) std::memcpy(page, data + 6, length);
    TextWindow window{page, length};

    size_t rows = 0;
    ExtractPageRows(window, site, [&](const ProxyFields& f) {
        if (f.address.empty() || f.port == 0 || f.address.size() > length) __builtin_trap();
        // Only a whole dotted address, or an IPv6 address in its standard
        // text, is ever handed on.
        if (f.address.find(':') != std::string::npos) {
            std::optional<IpAddress> a = ParseIpLiteral(f.address);
            if (!a || !a->IsV6() || a->Text() != f.address) __builtin_trap();
        } else {
            int dots = 0;
            for (char c : f.address) {
                if (c == '.') ++dots;
                else if (c < '0' || c > '9') __builtin_trap();
            }
            if (dots != 3) __builtin_trap();
        }
        ++rows;
    });

    // The row search always moves on and never past the window.
    size_t at = 0, calls = 0;
    while (at < length) {
        ProxyFields f = StartFields(site);
        size_t used = ExtractProxyRow({page + at, length - at}, f, site.addressColumn, site.portColumn,
                                      site.protocolColumn, site.anonymityColumn, site.countryColumn, site.cellLimit);
        if (used == 0 || used > length - at) __builtin_trap();
        at += used;
        ++calls;
    }
    if (rows > calls) __builtin_trap();

    // The scanner's pieces over the whole window.
    for (const char* name : {"TR", "TD", "/TR", "/TD"}) {
        long t = FindTag(name, window);
        if (t > static_cast<long>(length) || t == 0) __builtin_trap();
    }
    for (int mode = 0; mode < 3; ++mode) {
        long c = FindCandidate(window, mode == 1, mode == 2);
        if (c >= static_cast<long>(length)) __builtin_trap();
        if (c >= 0 && mode < 2) {
            // An address found stands alone and is whole.
            char before = c > 0 ? page[c - 1] : ' ';
            if ((before >= '0' && before <= '9') || before == '.' || ((before | 0x20) >= 'a' && (before | 0x20) <= 'z'))
                __builtin_trap();
            if (AddressLength({page + c, length - static_cast<size_t>(c)}, mode == 1) == 0) __builtin_trap();
        }
    }
    if (StripTags(window).size() > length) __builtin_trap();
    delete[] page;
    return 0;
}
