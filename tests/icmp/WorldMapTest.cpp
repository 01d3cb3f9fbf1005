// The country data files: loading (whole, cut short, missing, cut short
// while in use), range and country look-ups on small fixtures, the sorted
// index against a scan in file order, the IPv6 ranges, and the shipped data.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "icmp/WorldMapData.h"

using testing::ElementsAre;

namespace {

struct Range {
    uint32_t start, end;
    std::string key;  // up to 4 bytes
};

uint32_t Number(const std::string& dotted) { return ntohl(inet_addr(dotted.c_str())); }

std::string Key(const std::string& key) {
    std::string k = key;
    k.resize(4, '\0');
    return k;
}

std::string RangesFile(const std::vector<Range>& ranges) {
    std::string bytes = "HEAD";
    for (const Range& r : ranges) {
        for (uint32_t v : {r.start, r.end})
            for (int s = 24; s >= 0; s -= 8) bytes += static_cast<char>(v >> s);
        bytes += Key(r.key);
    }
    return bytes;
}

struct Country {
    std::string key, name;
    float x, y;
};

std::string CountriesFile(const std::vector<Country>& countries) {
    std::string bytes;
    for (const Country& c : countries) {
        bytes += Key(c.key) + c.name + '\0';
        for (float f : {c.x, c.y}) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            for (int s = 0; s < 32; s += 8) bytes += static_cast<char>(bits >> s);
        }
    }
    return bytes;
}

class Files {
public:
    Files() {
        const std::string base = "/tmp/tarvelo-worldmap-" + std::to_string(getpid()) + "-" + std::to_string(++count_);
        ranges = base + ".dba";
        countries = base + ".dbc";
    }
    ~Files() {
        unlink(ranges.c_str());
        unlink(countries.c_str());
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    bool Load(WorldMapData& data, const std::string& r, const std::string& c) {
        Write(ranges, r);
        Write(countries, c);
        return data.Load(ranges, countries);
    }
    std::string ranges, countries;

private:
    static inline int count_ = 0;
};

std::string Found(const WorldMapData& data, uint32_t address, bool stop = false) {
    const std::optional<CountryRange> r = data.FindRange(address, stop);
    return r ? r->code : "none";
}

// What a scan of the records in file order finds.
std::string Scanned(const std::vector<Range>& ranges, uint32_t address) {
    for (const Range& r : ranges)
        if (r.start <= address && address <= r.end) return r.key.substr(0, 2);
    return "none";
}

const std::vector<Range> kOverlapping = {
    {Number("10.0.0.0"), Number("10.0.0.255"), "AA"},
    {Number("10.0.0.128"), Number("10.0.1.255"), "BB"},  // overlaps AA: AA wins where both hold
    {Number("9.0.0.0"), Number("9.255.255.255"), "CC"},  // out of order
    {0, 0, "DD"},
    {Number("255.255.255.0"), 0xFFFFFFFF, "EE"},
    {Number("20.0.0.5"), Number("20.0.0.1"), "GG"},      // start above end: holds nothing
    {Number("10.0.0.7"), Number("10.0.0.7"), "FF"},      // inside AA: never first
};

TEST(WorldMapRanges, EdgesAndOverlapsGiveTheFirstInFileOrder) {
    Files files;
    WorldMapData data;
    ASSERT_TRUE(files.Load(data, RangesFile(kOverlapping), ""));
    EXPECT_EQ(data.RangeCount(), kOverlapping.size());
    struct Case {
        const char* address;
        const char* code;
    } cases[] = {
        {"10.0.0.0", "AA"},   {"10.0.0.255", "AA"},      {"10.0.0.128", "AA"}, {"10.0.0.7", "AA"},
        {"10.0.1.0", "BB"},   {"10.0.1.255", "BB"},      {"10.0.2.0", "none"}, {"9.255.255.255", "CC"},
        {"8.255.255.255", "none"}, {"9.0.0.0", "CC"},    {"0.0.0.0", "DD"},    {"0.0.0.1", "none"},
        {"255.255.255.255", "EE"}, {"255.255.254.255", "none"}, {"20.0.0.3", "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(Found(data, Number(c.address)), c.code) << c.address;
    // Once a stop is asked for, only the first record counts.
    EXPECT_EQ(Found(data, Number("10.0.0.9"), true), "AA");
    EXPECT_EQ(Found(data, Number("10.0.1.9"), true), "none");
}

TEST(WorldMapRanges, TheIndexAgreesWithAScanInFileOrder) {
    // Random ranges, many overlapping, some reversed; every edge and random
    // addresses between them.
    std::mt19937 random(8);
    for (int round = 0; round < 4; ++round) {
        std::vector<Range> ranges;
        std::vector<uint32_t> probes;
        const uint32_t span = round % 2 ? 5000 : 0xFFFFFFFF;
        std::uniform_int_distribution<uint32_t> where(0, span), width(0, round < 2 ? 300 : 50000);
        for (int i = 0; i < 1500; ++i) {
            const uint32_t start = where(random);
            const uint32_t w = width(random);
            const uint32_t end = i % 50 == 0 ? start - 1 : (start > 0xFFFFFFFF - w ? 0xFFFFFFFF : start + w);
            std::string key = {static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 26 % 26)};
            ranges.push_back({start, end, key});
            for (uint32_t p : {start - 1, start, end, end + 1}) probes.push_back(p);
        }
        for (int i = 0; i < 3000; ++i) probes.push_back(where(random));
        Files files;
        WorldMapData data;
        ASSERT_TRUE(files.Load(data, RangesFile(ranges), ""));
        int mismatches = 0;
        for (uint32_t p : probes)
            if (Found(data, p) != Scanned(ranges, p) && ++mismatches < 5)
                ADD_FAILURE() << "round " << round << ", address " << p << ": " << Found(data, p) << " vs "
                              << Scanned(ranges, p);
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(WorldMapCountries, FirstEntryWinsAndEmptyNamesAreUnknown) {
    Files files;
    WorldMapData data;
    const std::vector<Range> ranges = {
        {Number("1.0.0.0"), Number("1.0.0.255"), "DE"},
        {Number("2.0.0.0"), Number("2.0.0.255"), "XX"},  // no entry
        {Number("3.0.0.0"), Number("3.0.0.255"), "EM"},  // an empty name
        {Number("4.0.0.0"), Number("4.0.0.255"), std::string("FR\x01", 3)},  // other key bytes: another key
        {Number("5.0.0.0"), Number("5.0.0.255"), "FR"},
    };
    const std::vector<Country> countries = {
        {"DE", "Germany", 404.5f, 100.25f},
        {"DE", "Deutschland (second)", 1, 1},
        {"EM", "", 7, 7},
        {"FR", "France", 410, 110},
    };
    ASSERT_TRUE(files.Load(data, RangesFile(ranges), CountriesFile(countries)));
    EXPECT_EQ(data.CountryCount(), 4u);

    struct Case {
        const char* address;
        const char* code;
        const char* name;
    } cases[] = {
        {"1.0.0.1", "DE", "Germany"},           {"2.0.0.1", "XX", "[Unknown Location]"},
        {"3.0.0.1", "EM", "[Unknown Location]"}, {"4.0.0.1", "FR", "[Unknown Location]"},
        {"5.0.0.1", "FR", "France"},             {"6.0.0.1", "-", "-"},
    };
    for (const Case& c : cases) {
        const HopCountry hop = AnnotateHop(&data, htonl(Number(c.address)));
        EXPECT_EQ(hop.code, c.code) << c.address;
        EXPECT_EQ(hop.name, c.name) << c.address;
    }
    // A point for every range found: unknown ones keep the last position,
    // marked as having none.
    const std::vector<MapPoint> points = data.MapPoints();
    ASSERT_EQ(points.size(), 5u);
    auto point = [](const MapPoint& p) { return std::make_tuple(p.x, p.y, p.hasPosition); };
    EXPECT_EQ(point(points[0]), std::make_tuple(404.5f, 100.25f, true));
    EXPECT_EQ(point(points[1]), std::make_tuple(404.5f, 100.25f, false));
    EXPECT_EQ(point(points[2]), std::make_tuple(404.5f, 100.25f, false));
    EXPECT_EQ(point(points[3]), std::make_tuple(404.5f, 100.25f, false));
    EXPECT_EQ(point(points[4]), std::make_tuple(410.0f, 110.0f, true));
    data.ClearMapPoints();
    EXPECT_TRUE(data.MapPoints().empty());

    // Once a stop is asked for, only the first entry counts.
    auto keyOf = [](const std::string& code) {
        uint32_t key;
        std::memcpy(&key, Key(code).data(), 4);
        return key;
    };
    EXPECT_EQ(data.CountryName(keyOf("DE"), true), "Germany");
    EXPECT_EQ(data.CountryName(keyOf("FR"), true), "[Unknown Location]");
    EXPECT_EQ(data.CountryName(keyOf("FR")), "France");
    // No data at all: every hop is "-".
    const HopCountry none = AnnotateHop(nullptr, htonl(Number("1.0.0.1")));
    EXPECT_EQ(none.code + none.name, "--");
}

TEST(WorldMapLoad, MissingShortAndCutFilesAreRefusedWithoutReadingPastThem) {
    const std::string ranges = RangesFile({{Number("1.0.0.0"), Number("1.0.0.255"), "DE"}});
    const std::string countries = CountriesFile({{"DE", "Germany", 1, 2}, {"FR", "France", 3, 4}});
    // Entry boundaries: after 4 + 8 + 8 bytes, and at the end.
    const std::size_t firstEntry = 4 + 8 + 8;
    for (std::size_t cut = 0; cut <= countries.size(); ++cut) {
        Files files;
        WorldMapData data;
        const bool whole = cut == 0 || cut == firstEntry || cut == countries.size();
        EXPECT_EQ(files.Load(data, ranges, countries.substr(0, cut)), whole) << "countries cut at " << cut;
        EXPECT_EQ(data.Loaded(), whole);
        if (!whole) {
            EXPECT_EQ(Found(data, Number("1.0.0.1")), "none");
        }
    }
    for (std::size_t size = 0; size < 4; ++size) {
        Files files;
        WorldMapData data;
        EXPECT_FALSE(files.Load(data, ranges.substr(0, size), countries)) << "ranges of " << size << " bytes";
    }
    {
        // A last record cut short is ignored; a head alone holds no range.
        Files files;
        WorldMapData data;
        ASSERT_TRUE(files.Load(data, ranges + ranges.substr(4, 11), countries));
        EXPECT_EQ(data.RangeCount(), 1u);
        EXPECT_EQ(Found(data, Number("1.0.0.1")), "DE");
        ASSERT_TRUE(files.Load(data, "HEAD", countries));
        EXPECT_EQ(data.RangeCount(), 0u);
        EXPECT_EQ(Found(data, Number("1.0.0.1")), "none");
    }
    {
        // The ranges file cut short or removed after loading: the look-ups
        // answer from what was read.
        Files files;
        WorldMapData data;
        ASSERT_TRUE(files.Load(data, ranges, countries));
        ASSERT_EQ(truncate(files.ranges.c_str(), 4), 0);
        EXPECT_EQ(Found(data, Number("1.0.0.1")), "DE");
        unlink(files.ranges.c_str());
        EXPECT_EQ(Found(data, Number("1.0.0.1")), "DE");
    }
    {
        Files files;
        WorldMapData data;
        Files::Write(files.countries, countries);
        EXPECT_FALSE(data.Load(files.ranges, files.countries));
        Files::Write(files.ranges, ranges);
        unlink(files.countries.c_str());
        EXPECT_FALSE(data.Load(files.ranges, files.countries));
    }
}

// The ranges file cut short and written again, over and over, while
// look-ups run: no look-up may end the program (as reading a mapped page the
// file no longer holds would), and every one answers as at load. In a child
// process, so that a fatal signal is seen as such.
TEST(WorldMapLoad, AFileCutShortWhileLookUpsRunNeverEndsTheProgram) {
    constexpr uint32_t kRanges = 100000;  // 1.2 MB: many pages
    auto code = [](uint32_t k) { return std::string{char('A' + k % 26), char('A' + k / 26 % 26)}; };
    std::vector<Range> list;
    for (uint32_t k = 0; k < kRanges; ++k) list.push_back({k * 256, k * 256 + 255, code(k)});
    const std::string ranges = RangesFile(list);
    Files files;
    Files::Write(files.ranges, ranges);
    Files::Write(files.countries, CountriesFile({{"AA", "A", 1, 1}}));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WorldMapData data;
        if (!data.Load(files.ranges, files.countries)) _exit(2);
        std::atomic<bool> done{false};
        std::thread cutter([&] {
            const int fd = open(files.ranges.c_str(), O_WRONLY);
            while (fd >= 0 && !done) {
                if (ftruncate(fd, 4) != 0) break;
                if (pwrite(fd, ranges.data() + 4, ranges.size() - 4, 4) != static_cast<ssize_t>(ranges.size() - 4))
                    break;
            }
            if (fd >= 0) close(fd);
        });
        std::mt19937 random(16);
        int wrong = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < until)
            for (int i = 0; i < 1000; ++i) {
                const uint32_t k = random() % kRanges;
                if (Found(data, k * 256 + 7) != code(k)) ++wrong;
            }
        done = true;
        cutter.join();
        _exit(wrong == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by " << strsignal(WTERMSIG(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not loaded, 3: look-ups answered otherwise than at load";
}

TEST(WorldMapShipped, TheDataBesideTheSourcesLoadsAndAnswers) {
    WorldMapData data;
    ASSERT_TRUE(data.Load(TARVELO_DATA_DIR "/worldmap.dba", TARVELO_DATA_DIR "/worldmap.dbc"));
    EXPECT_GT(data.RangeCount(), 300000u);
    struct Case {
        const char* address;
        const char* code;
        const char* name;
    } cases[] = {
        {"193.0.0.1", "NL", "Netherlands"}, {"133.1.1.1", "JP", "Japan"},   {"200.160.2.3", "BR", "Brazil"},
        {"41.0.0.1", "ZA", "South Africa"}, {"1.0.0.1", "AU", "Australia"}, {"127.0.0.1", "-", "-"},
        {"10.0.0.1", "-", "-"},
    };
    for (const Case& c : cases) {
        const HopCountry hop = AnnotateHop(&data, inet_addr(c.address));
        EXPECT_EQ(hop.code, c.code) << c.address;
        EXPECT_EQ(hop.name, c.name) << c.address;
    }
}

// worldmap6.dba: records of a start and a code, each up to the next start.
std::string Ranges6File(const std::vector<std::pair<std::string, std::string>>& records) {
    std::string bytes = "HEAD";
    for (const auto& [start, code] : records) {
        std::optional<IpAddress> a = ParseIpLiteral(start);
        EXPECT_TRUE(a && a->IsV6()) << start;
        if (!a) continue;
        bytes.append(reinterpret_cast<const char*>(a->bytes.data()), 16);
        std::string c = code;
        c.resize(2, '\0');
        bytes += c;
    }
    return bytes;
}

std::string Found6(const WorldMapData& data, const std::string& address, bool stop = false) {
    const std::optional<CountryRange> r = data.FindRange6(*ParseIpLiteral(address), stop);
    return r ? r->code : "none";
}

struct Files6 : Files {
    std::string ranges6 = ranges + "6";
    ~Files6() { unlink(ranges6.c_str()); }
    bool Load(WorldMapData& data, const std::string& six) {
        Write(ranges, RangesFile({{Number("1.0.0.0"), Number("1.0.0.255"), "AU"}}));
        Write(countries, CountriesFile({{"DE", "Germany", 430, 100}, {"AU", "Australia", 750, 400}}));
        Write(ranges6, six);
        return data.Load(ranges, countries, ranges6);
    }
};

TEST(WorldMap6, EachRecordHoldsUpToTheNextStart) {
    const std::string file = Ranges6File({{"::", ""},
                                          {"2001:db8::", "DE"},
                                          {"2001:db8:0:1::", ""},
                                          {"2001:db8:0:1::8", "AU"},
                                          {"2001:db8:0:1::9", "??"},
                                          {"ffff::", "DE"}});
    Files6 files;
    WorldMapData data;
    ASSERT_TRUE(files.Load(data, file));
    EXPECT_EQ(data.Range6Count(), 6u);
    const std::pair<const char*, const char*> cases[] = {
        {"::", "none"},          {"::1", "none"},           {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", "none"},
        {"2001:db8::", "DE"},    {"2001:db8::5", "DE"},     {"2001:db8:0:0:ffff:ffff:ffff:ffff", "DE"},
        {"2001:db8:0:1::", "none"}, {"2001:db8:0:1::7", "none"}, {"2001:db8:0:1::8", "AU"},
        {"2001:db8:0:1::9", "??"},  {"fffe::", "??"},          {"ffff::", "DE"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "DE"},
    };
    for (const auto& [address, code] : cases) EXPECT_EQ(Found6(data, address), code) << address;
    // The IPv4 ranges still answer from the IPv4 file; an IPv4 address has no IPv6 range.
    EXPECT_EQ(Found(data, Number("1.0.0.1")), "AU");
    EXPECT_FALSE(data.FindRange6(*ParseIpLiteral("1.0.0.1")).has_value());

    // A hop of either family: the code, the country name, a map point.
    data.ClearMapPoints();
    const HopCountry six = AnnotateHop(&data, *ParseIpLiteral("2001:db8::77"));
    EXPECT_EQ(six.code, "DE");
    EXPECT_EQ(six.name, "Germany");
    const HopCountry four = AnnotateHop(&data, *ParseIpLiteral("1.0.0.9"));
    EXPECT_EQ(four.code, "AU");
    const HopCountry unknown = AnnotateHop(&data, *ParseIpLiteral("2001:db8:0:1::9"));
    EXPECT_EQ(unknown.code, "??");
    EXPECT_EQ(unknown.name, "[Unknown Location]");
    const HopCountry none = AnnotateHop(&data, *ParseIpLiteral("::1"));
    EXPECT_EQ(none.code, "-");
    const std::vector<MapPoint> points = data.MapPoints();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_TRUE(points[0].hasPosition);
    EXPECT_EQ(points[0].x, 430);
    EXPECT_EQ(points[1].x, 750);
    EXPECT_FALSE(points[2].hasPosition);

    // Once a stop is asked for, only the first record is examined.
    EXPECT_EQ(Found6(data, "2001:db8::5", true), "none");
}

TEST(WorldMap6, AFileThatCannotBeTrustedIsNotUsed) {
    const std::string good = Ranges6File({{"::", ""}, {"2001:db8::", "DE"}, {"2001:db9::", ""}});
    const std::string cases[] = {
        good.substr(0, good.size() - 1),                                   // a record cut short
        good + "x",                                                        // bytes after the last record
        Ranges6File({{"::", ""}, {"2001:db9::", ""}, {"2001:db8::", "DE"}}),  // out of order
        Ranges6File({{"::", ""}, {"2001:db8::", "DE"}, {"2001:db8::", "AU"}}),  // a start twice
        "HEA",                                                             // shorter than its head
        "HEAD",                                                            // no record
    };
    for (const std::string& bytes : cases) {
        Files6 files;
        WorldMapData data;
        ASSERT_TRUE(files.Load(data, bytes));  // the IPv4 data still loads
        EXPECT_EQ(data.Range6Count(), 0u);
        EXPECT_EQ(Found6(data, "2001:db8::1"), "none");
        EXPECT_EQ(Found6(data, "2001:db8::1", true), "none");
        EXPECT_EQ(Found(data, Number("1.0.0.1")), "AU");
    }
    // No IPv6 file at all.
    Files6 files;
    WorldMapData data;
    ASSERT_TRUE(files.Load(data, good));
    EXPECT_EQ(Found6(data, "2001:db8::1"), "DE");
    unlink(files.ranges6.c_str());
    ASSERT_TRUE(data.Load(files.ranges, files.countries, files.ranges6));
    EXPECT_EQ(data.Range6Count(), 0u);
    EXPECT_EQ(Found6(data, "2001:db8::1"), "none");
}

// Lines of the source data (tor-geoipdb 0.4.9.11, /usr/share/tor/geoip6):
// the shipped file must give each range's code at its start, its end and
// between.
TEST(WorldMap6, TheShippedDataAgreesWithItsSource) {
    WorldMapData data;
    ASSERT_TRUE(data.Load(TARVELO_DATA_DIR "/worldmap.dba", TARVELO_DATA_DIR "/worldmap.dbc",
                          TARVELO_DATA_DIR "/worldmap6.dba"));
    EXPECT_GT(data.Range6Count(), 276000u);
    struct Line {
        const char *start, *middle, *end, *code;
    } lines[] = {
        {"2001:67c::", "2001:67c::1", "2001:67c:0:ffff:ffff:ffff:ffff:ffff", "IE"},
        {"2001:67c:1::", "2001:67c:2::", "2001:67c:3:ffff:ffff:ffff:ffff:ffff", "EU"},
        {"2a0f:9c40:2::", "2a0f:9c44::", "2a0f:9c47:ffff:ffff:ffff:ffff:ffff:ffff", "FR"},
        {"2001:978:2:3f::3:0", "2001:978:2:3f::ffff", "2001:978:2:40::1", "DE"},
        {"2001:df5:8241::", "2001:df5:8250::", "2001:df5:827f:ffff:ffff:ffff:ffff:ffff", "AU"},
        {"2001::", "2001::1", "2001:0:ffff:ffff:ffff:ffff:ffff:ffff", "??"},
    };
    for (const Line& l : lines)
        for (const char* address : {l.start, l.middle, l.end}) EXPECT_EQ(Found6(data, address), l.code) << address;
    EXPECT_EQ(Found6(data, "::1"), "none");
    EXPECT_EQ(Found6(data, "2001:db8::1"), "none");  // documentation addresses: in no range
    EXPECT_EQ(AnnotateHop(&data, *ParseIpLiteral("2001:67c:4::1")).name, "Germany");
}

}  // namespace
