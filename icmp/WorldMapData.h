// The two data files of the world map: "worldmap.dba" maps IPv4 ranges to
// country keys, "worldmap.dbc" maps country keys to a name and a position
// on the world map picture (809 x 503 pixels). The hops of a trace are
// annotated from them and collected as map points.
//
// worldmap.dba: 4 bytes not read, then 12-byte records: start and end
// address (inclusive, big-endian numbers a*2^24+b*2^16+c*2^8+d) and a 4-byte
// country key (bytes 0 and 1 the two-letter code). Bytes after the last whole
// record are ignored. worldmap.dbc: entries of key (4 bytes), name (zero
// terminated) and x, y (little-endian floats) up to the end of the file.
//
// Look-ups give what a scan in file order would give (the first matching
// record or entry), through a sorted index.
//
// worldmap6.dba (optional) maps IPv6 ranges to country codes: 4 bytes not
// read, then 18-byte records of a start address (16 bytes, network order)
// and a two-letter code (two zero bytes: no country). A record covers its
// start up to the next record's start less one, the last up to the end of
// the address space. The starts must rise strictly: a file whose starts do
// not is not used (found at the first IPv6 look-up), and neither is one
// whose size is not the head plus whole records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sys/IpAddress.h"

struct CountryRange {
    uint32_t start = 0, end = 0;  // IPv4 ranges only (0 for IPv6 ranges)
    uint32_t key = 0;      // the four key bytes as stored (compare only)
    std::string code;      // the first two key bytes
};

struct MapPoint {
    float x = 0, y = 0;
    bool hasPosition = false;
};

class WorldMapData {
public:
    WorldMapData() = default;
    ~WorldMapData() { Release(); }
    WorldMapData(const WorldMapData&) = delete;
    WorldMapData& operator=(const WorldMapData&) = delete;

    // Reads both files whole. False, with nothing kept, when either is
    // missing, "worldmap.dba" is shorter than its 4-byte head, or
    // "worldmap.dbc" ends inside an entry.
    // The IPv6 ranges are read from `ranges6Path`, when one is given, at
    // the first IPv6 look-up: a trace of IPv4 hops never pays for them. A
    // missing or malformed IPv6 file leaves IPv6 look-ups without answers
    // and does not fail the load.
    bool Load(const std::string& rangesPath, const std::string& countriesPath,
              const std::string& ranges6Path = std::string());
    void Release();
    bool Loaded() const { return loaded_; }

    std::size_t RangeCount() const { return rangeCount_; }
    std::size_t CountryCount() const { return countries_.size(); }

    // The first range in file order holding `address` (a*2^24+b*2^16+c*2^8+d).
    // Once a stop is requested only the first record is examined.
    std::optional<CountryRange> FindRange(uint32_t address, bool stopRequested = false) const;

    // The IPv6 record covering `address`, none for an IPv4 address, a gap
    // without a country, or no usable IPv6 data. Once a stop is requested
    // only the first record is examined.
    std::optional<CountryRange> FindRange6(const IpAddress& address, bool stopRequested = false) const;
    // IPv6 records read (0 when the file was missing, malformed or unsorted;
    // the file is read at the first call of this or FindRange6).
    std::size_t Range6Count() const;

    // The name of the first country entry with `key`, or "[Unknown
    // Location]" when there is none or its name is empty. Sets the last
    // position (kept as it was, with has-position false, for an unknown
    // location). Once a stop is requested only the first entry is examined.
    std::string CountryName(uint32_t key, bool stopRequested = false);

    // Adds the last position to the map points; empties them; a copy.
    void AppendMapPoint();
    void ClearMapPoints();
    std::vector<MapPoint> MapPoints() const;

private:
    struct Country {
        uint32_t key;
        std::string name;
        float x, y;
    };
    struct Segment {
        uint32_t start, end;
        uint32_t record;
    };

    CountryRange Record(std::size_t i) const;
    // Made at the first range look-up (on the worker), not while the page
    // is built.
    void BuildIndex() const;

    // Reads and checks "worldmap6.dba" (at the first IPv6 look-up, on the
    // worker that makes it).
    bool ReadRanges6() const;
    const uint8_t* Record6(std::size_t i) const;

    bool loaded_ = false;
    // "worldmap.dba" as read when the page was built: whatever happens to
    // the file afterwards, the look-ups use this copy.
    std::unique_ptr<uint8_t[]> ranges_;
    std::size_t rangesSize_ = 0;
    std::size_t rangeCount_ = 0;
    // Empty when the records are sorted and disjoint (searched in place);
    // otherwise disjoint segments, each with the first record covering it.
    mutable std::unique_ptr<std::once_flag> indexed_ = std::make_unique<std::once_flag>();
    mutable std::vector<Segment> segments_;
    // "worldmap6.dba", read at the first IPv6 look-up; kept only when whole
    // and in order.
    std::string ranges6Path_;
    mutable std::unique_ptr<uint8_t[]> ranges6_;
    mutable std::size_t range6Count_ = 0;
    mutable std::unique_ptr<std::once_flag> checked6_ = std::make_unique<std::once_flag>();
    mutable bool ranges6Usable_ = false;
    std::vector<Country> countries_;
    std::unordered_map<uint32_t, std::size_t> firstCountry_;

    mutable std::mutex pointsLock_;
    float lastX_ = 0, lastY_ = 0;
    bool hasPosition_ = false;
    std::vector<MapPoint> points_;
};

// "worldmap.dba" / "worldmap6.dba" / "worldmap.dbc" beside the program.
std::string WorldMapRangesPath();
std::string WorldMapRanges6Path();
std::string WorldMapCountriesPath();

// A hop's country columns: the code and name of the range holding `address`
// (network order), adding a map point; "-" and "-" (no point) when no range
// holds it or there is no data.
struct HopCountry {
    std::string code, name;
};
HopCountry AnnotateHop(WorldMapData* data, uint32_t address, bool stopRequested = false);
// The same for an address of either family.
HopCountry AnnotateHop(WorldMapData* data, const IpAddress& address, bool stopRequested = false);
