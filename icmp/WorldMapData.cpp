#include "icmp/WorldMapData.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <queue>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/ProgramDir.h"

namespace {

constexpr std::size_t kRangesHead = 4;
constexpr std::size_t kRangeSize = 12;
constexpr std::size_t kRange6Size = 18;
const char* const kUnknownLocation = "[Unknown Location]";

uint32_t BigEndian32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | at[3];
}

float LittleEndianFloat(const uint8_t* at) {
    const uint32_t bits = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                          static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The whole file as it is while it is read (a file cut short meanwhile
// gives what it still held), or false when it cannot be opened or read.
bool ReadWhole(const std::string& path, std::unique_ptr<uint8_t[]>& bytes, std::size_t& size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        const std::size_t expected = static_cast<std::size_t>(info.st_size);
        bytes.reset(new uint8_t[expected ? expected : 1]);
        size = 0;
        while (size < expected) {
            const ssize_t n = read(fd, bytes.get() + size, expected - size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            size += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return ok;
}

}  // namespace

std::string WorldMapRangesPath() { return ProgramDirPath("worldmap.dba"); }
std::string WorldMapRanges6Path() { return ProgramDirPath("worldmap6.dba"); }
std::string WorldMapCountriesPath() { return ProgramDirPath("worldmap.dbc"); }

bool WorldMapData::Load(const std::string& rangesPath, const std::string& countriesPath,
                        const std::string& ranges6Path) {
    Release();
    // Read, not mapped: a mapped file cut short on disk would end the
    // program at the next look-up.
    std::size_t countriesSize = 0;
    std::unique_ptr<uint8_t[]> countries;
    if (!ReadWhole(rangesPath, ranges_, rangesSize_) || rangesSize_ < kRangesHead ||
        !ReadWhole(countriesPath, countries, countriesSize)) {
        Release();
        return false;
    }
    rangeCount_ = (rangesSize_ - kRangesHead) / kRangeSize;

    const uint8_t* at = countries.get();
    const uint8_t* const end = at + countriesSize;
    while (at < end) {
        if (end - at < 4) break;
        Country c;
        std::memcpy(&c.key, at, 4);
        const uint8_t* name = at + 4;
        const void* zero = std::memchr(name, 0, static_cast<std::size_t>(end - name));
        if (!zero) break;
        const uint8_t* afterName = static_cast<const uint8_t*>(zero) + 1;
        if (end - afterName < 8) break;
        c.name.assign(reinterpret_cast<const char*>(name), static_cast<const char*>(zero));
        c.x = LittleEndianFloat(afterName);
        c.y = LittleEndianFloat(afterName + 4);
        firstCountry_.emplace(c.key, countries_.size());
        countries_.push_back(std::move(c));
        at = afterName + 8;
    }
    if (at != end) {  // an entry cut short
        Release();
        return false;
    }
    ranges6Path_ = ranges6Path;
    loaded_ = true;
    return true;
}

void WorldMapData::Release() {
    loaded_ = false;
    ranges_.reset();
    rangesSize_ = 0;
    rangeCount_ = 0;
    segments_.clear();
    indexed_ = std::make_unique<std::once_flag>();
    ranges6Path_.clear();
    ranges6_.reset();
    range6Count_ = 0;
    checked6_ = std::make_unique<std::once_flag>();
    ranges6Usable_ = false;
    countries_.clear();
    firstCountry_.clear();
    std::lock_guard<std::mutex> lock(pointsLock_);
    points_.clear();
}

CountryRange WorldMapData::Record(std::size_t i) const {
    const uint8_t* r = ranges_.get() + kRangesHead + i * kRangeSize;
    CountryRange range;
    range.start = BigEndian32(r);
    range.end = BigEndian32(r + 4);
    std::memcpy(&range.key, r + 8, 4);
    range.code.assign(reinterpret_cast<const char*>(r + 8), r[8] == 0 ? 0 : r[9] == 0 ? 1 : 2);
    return range;
}

void WorldMapData::BuildIndex() const {
    segments_.clear();
    bool sorted = true;
    uint64_t nextFree = 0;  // one past the end of the previous record
    for (std::size_t i = 0; i < rangeCount_ && sorted; ++i) {
        const uint8_t* r = ranges_.get() + kRangesHead + i * kRangeSize;
        const uint32_t start = BigEndian32(r), end = BigEndian32(r + 4);
        sorted = start <= end && start >= nextFree;
        nextFree = static_cast<uint64_t>(end) + 1;
    }
    if (sorted) return;

    // Overlaps or disorder: cut the address space at every start and every
    // end + 1; each piece belongs to the first record (lowest index) that
    // covers it.
    struct Item {
        uint64_t start, end;
        uint32_t record;
    };
    std::vector<Item> items;
    std::vector<uint64_t> cuts;
    for (std::size_t i = 0; i < rangeCount_; ++i) {
        const CountryRange r = Record(i);
        if (r.start > r.end) continue;  // matches nothing
        items.push_back({r.start, r.end, static_cast<uint32_t>(i)});
        cuts.push_back(r.start);
        cuts.push_back(static_cast<uint64_t>(r.end) + 1);
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.start < b.start; });
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    auto later = [](const Item& a, const Item& b) { return a.record > b.record; };
    std::priority_queue<Item, std::vector<Item>, decltype(later)> open(later);
    std::size_t next = 0;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const uint64_t from = cuts[k];
        while (next < items.size() && items[next].start == from) open.push(items[next++]);
        while (!open.empty() && open.top().end < from) open.pop();
        if (open.empty()) continue;
        const uint32_t record = open.top().record;
        const uint64_t to = cuts[k + 1] - 1;
        if (!segments_.empty() && segments_.back().record == record && segments_.back().end + 1ull == from) {
            segments_.back().end = static_cast<uint32_t>(to);
        } else {
            segments_.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to), record});
        }
    }
}

std::optional<CountryRange> WorldMapData::FindRange(uint32_t address, bool stopRequested) const {
    if (!loaded_ || rangeCount_ == 0) return std::nullopt;
    if (stopRequested) {
        const CountryRange first = Record(0);
        if (first.start <= address && address <= first.end) return first;
        return std::nullopt;
    }
    std::call_once(*indexed_, [this] { BuildIndex(); });
    if (!segments_.empty()) {
        auto it = std::upper_bound(segments_.begin(), segments_.end(), address,
                                   [](uint32_t a, const Segment& s) { return a < s.start; });
        if (it == segments_.begin()) return std::nullopt;
        --it;
        if (address > it->end) return std::nullopt;
        return Record(it->record);
    }
    // Sorted and disjoint: the last record starting at or below the address.
    std::size_t low = 0, high = rangeCount_;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (BigEndian32(ranges_.get() + kRangesHead + mid * kRangeSize) <= address)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == 0) return std::nullopt;
    const CountryRange r = Record(low - 1);
    if (address > r.end) return std::nullopt;
    return r;
}

const uint8_t* WorldMapData::Record6(std::size_t i) const {
    return ranges6_.get() + kRangesHead + i * kRange6Size;
}

bool WorldMapData::ReadRanges6() const {
    std::size_t size = 0;
    if (ranges6Path_.empty() || !ReadWhole(ranges6Path_, ranges6_, size) || size < kRangesHead ||
        (size - kRangesHead) % kRange6Size != 0) {
        ranges6_.reset();
        return false;
    }
    range6Count_ = (size - kRangesHead) / kRange6Size;
    for (std::size_t i = 1; i < range6Count_; ++i)
        if (std::memcmp(Record6(i - 1), Record6(i), 16) >= 0) return false;
    return true;
}

std::size_t WorldMapData::Range6Count() const {
    if (!loaded_) return 0;
    std::call_once(*checked6_, [this] {
        ranges6Usable_ = ReadRanges6();
        if (!ranges6Usable_) {
            ranges6_.reset();
            range6Count_ = 0;
        }
    });
    return ranges6Usable_ ? range6Count_ : 0;
}

std::optional<CountryRange> WorldMapData::FindRange6(const IpAddress& address, bool stopRequested) const {
    if (!address.IsV6() || Range6Count() == 0) return std::nullopt;
    const uint8_t* a = address.bytes.data();
    std::size_t found;
    if (stopRequested) {
        // Only the first record: it covers the address when it starts at or
        // below it and the second starts above it.
        if (std::memcmp(Record6(0), a, 16) > 0) return std::nullopt;
        if (range6Count_ > 1 && std::memcmp(Record6(1), a, 16) <= 0) return std::nullopt;
        found = 0;
    } else {
        // The last record starting at or below the address.
        std::size_t low = 0, high = range6Count_;
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (std::memcmp(Record6(mid), a, 16) <= 0)
                low = mid + 1;
            else
                high = mid;
        }
        if (low == 0) return std::nullopt;
        found = low - 1;
    }
    const uint8_t* code = Record6(found) + 16;
    if (code[0] == 0) return std::nullopt;  // a gap: no country known
    CountryRange range;
    const uint8_t key[4] = {code[0], code[1], 0, 0};
    std::memcpy(&range.key, key, 4);
    range.code.assign(reinterpret_cast<const char*>(code), code[1] == 0 ? 1 : 2);
    return range;
}

std::string WorldMapData::CountryName(uint32_t key, bool stopRequested) {
    const Country* found = nullptr;
    if (stopRequested) {
        if (!countries_.empty() && countries_.front().key == key) found = &countries_.front();
    } else {
        auto it = firstCountry_.find(key);
        if (it != firstCountry_.end()) found = &countries_[it->second];
    }
    std::lock_guard<std::mutex> lock(pointsLock_);
    if (!found || found->name.empty()) {
        hasPosition_ = false;
        return kUnknownLocation;
    }
    hasPosition_ = true;
    lastX_ = found->x;
    lastY_ = found->y;
    return found->name;
}

void WorldMapData::AppendMapPoint() {
    std::lock_guard<std::mutex> lock(pointsLock_);
    points_.push_back(MapPoint{lastX_, lastY_, hasPosition_});
}

void WorldMapData::ClearMapPoints() {
    std::lock_guard<std::mutex> lock(pointsLock_);
    points_.clear();
}

std::vector<MapPoint> WorldMapData::MapPoints() const {
    std::lock_guard<std::mutex> lock(pointsLock_);
    return points_;
}

HopCountry AnnotateHop(WorldMapData* data, uint32_t address, bool stopRequested) {
    if (!data) return {"-", "-"};
    const std::optional<CountryRange> range = data->FindRange(ntohl(address), stopRequested);
    if (!range) return {"-", "-"};
    HopCountry country{range->code, data->CountryName(range->key, stopRequested)};
    data->AppendMapPoint();
    return country;
}

HopCountry AnnotateHop(WorldMapData* data, const IpAddress& address, bool stopRequested) {
    if (!address.IsV6()) return AnnotateHop(data, address.V4NetworkOrder(), stopRequested);
    if (!data) return {"-", "-"};
    const std::optional<CountryRange> range = data->FindRange6(address, stopRequested);
    if (!range) return {"-", "-"};
    HopCountry country{range->code, data->CountryName(range->key, stopRequested)};
    data->AppendMapPoint();
    return country;
}
