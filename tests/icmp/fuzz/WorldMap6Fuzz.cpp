// libFuzzer target: arbitrary bytes as the IPv6 country ranges file
// "worldmap6.dba", loaded and looked up as the Trace Route page does.
// Nothing may crash or read past the file, a file whose starts do not rise
// strictly (or that holds a part record) is never used, and each look-up
// gives what a scan of the records in file order gives: the last record
// starting at or below the address.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "icmp/WorldMapData.h"

namespace {

struct File {
    int fd;
    std::string path;
};

bool Fill(File& f, const uint8_t* data, std::size_t size) {
    return ftruncate(f.fd, 0) == 0 && (size == 0 || pwrite(f.fd, data, size, 0) == static_cast<ssize_t>(size));
}

File Make(const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    return {fd, "/proc/self/fd/" + std::to_string(fd)};
}

constexpr std::size_t kRecord = 18;

bool Usable(const uint8_t* dba, std::size_t size) {
    if (size < 4 + kRecord || (size - 4) % kRecord != 0) return false;
    for (std::size_t i = 1; i < (size - 4) / kRecord; ++i)
        if (std::memcmp(dba + 4 + (i - 1) * kRecord, dba + 4 + i * kRecord, 16) >= 0) return false;
    return true;
}

// The code a scan in file order finds ("" for none or a gap).
std::string Scan(const uint8_t* dba, std::size_t size, const IpAddress& a) {
    if (!Usable(dba, size)) return "";
    const uint8_t* last = nullptr;
    for (std::size_t i = 0; i < (size - 4) / kRecord; ++i) {
        const uint8_t* r = dba + 4 + i * kRecord;
        if (std::memcmp(r, a.bytes.data(), 16) <= 0) last = r;
    }
    if (!last || last[16] == 0) return "";
    return std::string(reinterpret_cast<const char*>(last + 16), last[17] == 0 ? 1 : 2);
}

IpAddress At(const uint8_t* bytes) {
    in6_addr a;
    std::memcpy(&a, bytes, 16);
    return IpAddress::V6(a);
}

// The address one above or below (wrapping).
IpAddress Step(IpAddress a, int by) {
    for (int i = 15; i >= 0; --i) {
        const int before = a.bytes[i];
        a.bytes[i] = static_cast<unsigned char>(before + by);
        if ((by > 0 && before != 0xFF) || (by < 0 && before != 0)) break;
    }
    return a;
}

void Check(const WorldMapData& map, const uint8_t* dba, std::size_t size, const IpAddress& a) {
    const std::optional<CountryRange> found = map.FindRange6(a);
    const std::string expected = Scan(dba, size, a);
    if (found.has_value() != !expected.empty()) __builtin_trap();
    if (found && found->code != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static File ranges = Make("worldmap.dba");
    static File countries = Make("worldmap.dbc");
    static File ranges6 = Make("worldmap6.dba");
    static const uint8_t head[4] = {0, 0, 0, 0};
    if (ranges.fd < 0 || countries.fd < 0 || ranges6.fd < 0) return 0;
    if (!Fill(ranges, head, sizeof head) || !Fill(countries, nullptr, 0) || !Fill(ranges6, data, size)) return 0;

    WorldMapData map;
    if (!map.Load(ranges.path, countries.path, ranges6.path)) __builtin_trap();  // the IPv6 file never fails it
    const std::size_t expectedCount = Usable(data, size) ? (size - 4) / kRecord : 0;
    if (map.Range6Count() != expectedCount) __builtin_trap();

    const std::size_t records = size >= 4 ? (size - 4) / kRecord : 0;
    const std::size_t probed = records < 32 ? records : 32;
    for (std::size_t i = 0; i < probed; ++i) {
        const IpAddress start = At(data + 4 + i * kRecord);
        for (const IpAddress& a : {start, Step(start, 1), Step(start, -1)}) Check(map, data, size, a);
    }
    Check(map, data, size, *ParseIpLiteral("::"));
    Check(map, data, size, *ParseIpLiteral("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
    const HopCountry hop = AnnotateHop(&map, *ParseIpLiteral("2001:db8::1"));
    if (hop.code.size() > 2 || hop.name.empty()) __builtin_trap();
    if (map.FindRange6(*ParseIpLiteral("2001:db8::1"), true) && !expectedCount) __builtin_trap();
    return 0;
}
