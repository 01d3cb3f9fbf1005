// libFuzzer target: arbitrary bytes as the country data files
// "worldmap.dba" (address ranges) and "worldmap.dbc" (countries), loaded
// and looked up as the Trace Route page does. Nothing may crash or read
// past a file, and each look-up gives what a scan in file order gives.
//
// Input: bytes 0-1 = the length of the .dba contents (big-endian, cut to
// what there is); then the .dba contents; the rest is the .dbc contents.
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

uint32_t BigEndian32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | at[3];
}

// The first record holding the address, by a scan in file order.
std::optional<std::size_t> Scan(const uint8_t* dba, std::size_t count, uint32_t address) {
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* r = dba + 4 + i * 12;
        if (BigEndian32(r) <= address && address <= BigEndian32(r + 4)) return i;
    }
    return std::nullopt;
}

void CheckLookUp(const WorldMapData& map, const uint8_t* dba, std::size_t count, uint32_t address) {
    const std::optional<CountryRange> found = map.FindRange(address);
    const std::optional<std::size_t> expected = Scan(dba, count, address);
    if (found.has_value() != expected.has_value()) __builtin_trap();
    if (!found) return;
    const uint8_t* r = dba + 4 + *expected * 12;
    uint32_t key;
    std::memcpy(&key, r + 8, 4);
    if (found->start != BigEndian32(r) || found->end != BigEndian32(r + 4) || found->key != key) __builtin_trap();
    if (found->code.size() > 2 || found->code.find('\0') != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static File ranges = Make("worldmap.dba");
    static File countries = Make("worldmap.dbc");
    if (ranges.fd < 0 || countries.fd < 0 || size < 2) return 0;
    std::size_t dbaSize = static_cast<std::size_t>(data[0]) << 8 | data[1];
    if (dbaSize > size - 2) dbaSize = size - 2;
    const uint8_t* dba = data + 2;
    const uint8_t* dbc = dba + dbaSize;
    const std::size_t dbcSize = size - 2 - dbaSize;
    if (!Fill(ranges, dba, dbaSize) || !Fill(countries, dbc, dbcSize)) return 0;

    WorldMapData map;
    if (!map.Load(ranges.path, countries.path)) {
        if (dbaSize >= 4 && dbcSize == 0) __builtin_trap();  // an empty country file is whole
        if (map.Loaded() || map.RangeCount() || map.CountryCount()) __builtin_trap();
        return 0;
    }
    if (dbaSize < 4) __builtin_trap();
    const std::size_t count = (dbaSize - 4) / 12;
    if (map.RangeCount() != count) __builtin_trap();

    const std::size_t probed = count < 64 ? count : 64;
    for (std::size_t i = 0; i < probed; ++i) {
        const uint8_t* r = dba + 4 + i * 12;
        const uint32_t start = BigEndian32(r), end = BigEndian32(r + 4);
        for (uint32_t address : {start, end, start - 1, end + 1, start + (end - start) / 2})
            CheckLookUp(map, dba, count, address);
        uint32_t key;
        std::memcpy(&key, r + 8, 4);
        const std::string name = map.CountryName(key);
        if (name.empty()) __builtin_trap();
    }
    CheckLookUp(map, dba, count, 0);
    CheckLookUp(map, dba, count, 0xFFFFFFFFu);
    if (count) {
        const std::optional<CountryRange> first = map.FindRange(BigEndian32(dba + 4), true);
        if (first && first->start != BigEndian32(dba + 4)) __builtin_trap();
    }
    const HopCountry hop = AnnotateHop(&map, 0x0100007f);
    if (hop.code.size() > 2 || hop.name.empty()) __builtin_trap();
    return 0;
}
