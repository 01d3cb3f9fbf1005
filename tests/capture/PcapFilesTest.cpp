// Capture files in and out of the frame store: written with libpcap's dump
// writer and judged by tshark; read back (pcap and pcapng) through the same
// decoding and filters as captured frames; damaged and foreign files.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capture/Filters.h"
#include "capture/FrameFiles.h"
#include "capture/FrameStore.h"
#include "sys/PacketCapture.h"
#include "sys/PcapFile.h"
#include "tests/capture/CraftedFrames.h"
#include "tests/capture/TsharkJudge.h"
#include "tests/support/Shell.h"

using crafted::Bytes;
using testsupport::RunShell;
using testsupport::ShellOutput;

namespace {

struct Frame {
    Bytes bytes;
    int64_t seconds;
    int32_t micros;
};

std::vector<Frame> SampleFrames() {
    using namespace crafted;
    return {
        {Ipv4(17, {10, 0, 0, 1}, {10, 0, 0, 2}, Udp(5353, 53)), 1700000000, 123456},
        {Arp(1, {10, 0, 0, 1}, {10, 0, 0, 2}), 1700000001, 0},
        {Ipv4(6, {192, 168, 1, 9}, {192, 168, 1, 1}, Tcp(40000, 80, 0x02)), 1700000001, 999999},
        {Ethernet(0x86DD, Bytes(40, 0)), 1700000002, 5},
        {Ethernet(0x0800, Bytes(3, 0x45)), 1700000003, 42},  // a frame too short for its header
    };
}

// Counts what a load reports.
class CountingSink : public CaptureSink {
public:
    void Started() override { ++started; }
    void Stored(std::size_t count) override {
        counts.push_back(count);
        if (onStored) onStored();
    }
    int started = 0;
    std::vector<std::size_t> counts;
    std::function<void()> onStored;
};

class PcapFiles : public testing::Test {
protected:
    void SetUp() override {
        dir_ = "/tmp/tarvelo-pcap-test-" + std::to_string(getpid());
        RunShell("rm -rf " + dir_ + " && mkdir -p " + dir_);
    }
    void TearDown() override {
        RunShell("rm -rf " + dir_);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // A pcap file of these frames, written with libpcap itself.
    std::string WriteFile(const std::string& name, const std::vector<Frame>& frames, int linkType = DLT_EN10MB) {
        pcap_t* dead = pcap_open_dead_with_tstamp_precision(linkType, 65536, PCAP_TSTAMP_PRECISION_MICRO);
        pcap_dumper_t* d = pcap_dump_open(dead, Path(name).c_str());
        EXPECT_NE(d, nullptr);
        for (const Frame& f : frames) {
            pcap_pkthdr h{};
            h.ts.tv_sec = f.seconds;
            h.ts.tv_usec = f.micros;
            h.caplen = h.len = static_cast<bpf_u_int32>(f.bytes.size());
            pcap_dump(reinterpret_cast<u_char*>(d), &h, f.bytes.data());
        }
        pcap_dump_close(d);
        pcap_close(dead);
        return Path(name);
    }

    PcapLoadResult Load(const std::string& path) {
        CountingSink sink;
        return LoadPcapFile(path, stores, StopToken(), sink);
    }

    FrameRecord Record(std::size_t i) {
        FrameRecord r;
        EXPECT_TRUE(stores.frames.Record(i, r)) << "no frame " << i;
        return r;
    }

    CaptureStores stores;
    std::string dir_;
};

std::string Hex(const unsigned char* p, std::size_t n) {
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

TEST_F(PcapFiles, LoadedFramesCarryTheirBytesTimesAndDecodedColumns) {
    const std::vector<Frame> frames = SampleFrames();
    const std::string file = WriteFile("in.pcap", frames);
    // pcapng of the same frames, converted by Wireshark's own tool.
    ASSERT_EQ(RunShell("editcap -F pcapng " + file + " " + Path("in.pcapng")), 0);
    for (const std::string& path : {file, Path("in.pcapng")}) {
        SCOPED_TRACE(path);
        stores.frames.Clear();
        const PcapLoadResult r = Load(path);
        EXPECT_EQ(r.status, PcapLoadResult::Status::Loaded) << r.error;
        EXPECT_EQ(r.read, frames.size());
        ASSERT_EQ(stores.frames.Count(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const FrameRecord got = Record(i);
            const FrameRecord* rec = &got;
            ASSERT_NE(rec->bytes, nullptr);
            EXPECT_EQ(Hex(rec->bytes, static_cast<std::size_t>(rec->length)),
                      Hex(frames[i].bytes.data(), frames[i].bytes.size()));
            EXPECT_EQ(rec->seconds, frames[i].seconds);
            EXPECT_EQ(rec->microseconds, frames[i].micros);
            const std::time_t t = static_cast<std::time_t>(frames[i].seconds);
            std::tm local{};
            localtime_r(&t, &local);
            EXPECT_EQ(rec->time.tm_hour, local.tm_hour);
            EXPECT_EQ(rec->time.tm_sec, local.tm_sec);
        }
        // The same decoders as a live capture.
        EXPECT_STREQ(Record(0).protocol, "UDP");
        EXPECT_STREQ(Record(0).source, "10.0.0.1:5353");
        EXPECT_STREQ(Record(1).protocol, "ARP");
        EXPECT_STREQ(Record(2).destination, "192.168.1.1:80");
    }
}

TEST_F(PcapFiles, DisplayFiltersJudgeLoadedFramesLikeCapturedOnes) {
    // A forbidding filter on the UDP frame's source: it leaves no row.
    ASSERT_EQ(stores.filters.Add("10.0.0.1:5353", false), 0);
    const PcapLoadResult r = Load(WriteFile("in.pcap", SampleFrames()));
    EXPECT_EQ(r.read, 5u);
    EXPECT_EQ(r.stored, 4u);
    EXPECT_STREQ(Record(0).protocol, "ARP");
}

TEST_F(PcapFiles, DamagedForeignAndMissingFiles) {
    const std::vector<Frame> frames = SampleFrames();
    const std::string good = WriteFile("good.pcap", frames);
    std::ifstream in(good, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto make = [&](const std::string& name, const std::string& content) {
        std::ofstream(Path(name), std::ios::binary) << content;
        return Path(name);
    };
    std::string hugeCaplen = whole;
    // The second record's caplen (after the 24-byte file header and the
    // first record) set far beyond any snap length.
    const std::size_t second = 24 + 16 + frames[0].bytes.size();
    hugeCaplen[second + 8] = hugeCaplen[second + 9] = hugeCaplen[second + 10] = hugeCaplen[second + 11] = '\x7f';
    ASSERT_EQ(RunShell("editcap -F pcapng " + good + " " + Path("good.pcapng")), 0);
    std::ifstream ng(Path("good.pcapng"), std::ios::binary);
    const std::string wholeNg((std::istreambuf_iterator<char>(ng)), std::istreambuf_iterator<char>());

    struct Case {
        std::string path;
        PcapLoadResult::Status status;
        std::size_t read;
    } cases[] = {
        {make("cut-in-last.pcap", whole.substr(0, whole.size() - 2)), PcapLoadResult::Status::Damaged, 4},
        {make("cut-in-header.pcap", whole.substr(0, 24 + 16 + frames[0].bytes.size() + 7)),
         PcapLoadResult::Status::Damaged, 1},
        {make("huge-caplen.pcap", hugeCaplen), PcapLoadResult::Status::Damaged, 1},
        {make("cut.pcapng", wholeNg.substr(0, wholeNg.size() - 10)), PcapLoadResult::Status::Damaged, 4},
        {make("header-only.pcap", whole.substr(0, 24)), PcapLoadResult::Status::Loaded, 0},
        {make("short-header.pcap", whole.substr(0, 10)), PcapLoadResult::Status::CannotOpen, 0},
        {make("empty.pcap", ""), PcapLoadResult::Status::CannotOpen, 0},
        {make("text.pcap", "this is not a capture file\n"), PcapLoadResult::Status::CannotOpen, 0},
        {Path("missing.pcap"), PcapLoadResult::Status::CannotOpen, 0},
        {WriteFile("raw-ip.pcap", frames, DLT_RAW), PcapLoadResult::Status::NotEthernet, 0},
        {WriteFile("cooked.pcap", frames, DLT_LINUX_SLL), PcapLoadResult::Status::NotEthernet, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        stores.frames.Clear();
        const PcapLoadResult r = Load(c.path);
        EXPECT_EQ(r.status, c.status) << r.error;
        EXPECT_EQ(r.read, c.read);
        EXPECT_EQ(stores.frames.Count(), c.read);
        if (c.status != PcapLoadResult::Status::Loaded) {
            EXPECT_FALSE(r.error.empty());
        }
    }
}

// A load hands the store a batch at a time and tells the sink each time;
// a stop ends it between frames, keeping what was read before.
TEST_F(PcapFiles, LoadsInBatchesAndAStopKeepsWhatWasRead) {
    std::vector<Frame> frames;
    for (int i = 0; i < 3000; ++i)
        frames.push_back({crafted::Ipv4(17, {10, 0, 0, 1}, {10, 0, 0, 2}, crafted::Udp(uint16_t(1000 + i), 53)),
                          1700000000 + i, 0});
    const std::string file = WriteFile("many.pcap", frames);
    {
        CountingSink sink;
        const PcapLoadResult r = LoadPcapFile(file, stores, StopToken(), sink);
        EXPECT_EQ(r.status, PcapLoadResult::Status::Loaded);
        EXPECT_EQ(r.stored, 3000u);
        EXPECT_EQ(sink.started, 1);
        EXPECT_EQ(sink.counts, (std::vector<std::size_t>{kLoadBatch, 2 * kLoadBatch, 3000}));
        EXPECT_STREQ(Record(2999).source, "10.0.0.1:3999");
    }
    stores.frames.Clear();
    {
        StopToken stop;
        CountingSink sink;
        sink.onStored = [&] { stop.RequestStop(); };
        const PcapLoadResult r = LoadPcapFile(file, stores, stop, sink);
        EXPECT_EQ(r.status, PcapLoadResult::Status::Stopped);
        EXPECT_EQ(r.read, kLoadBatch);
        EXPECT_EQ(r.stored, kLoadBatch);
        EXPECT_EQ(stores.frames.Count(), kLoadBatch);
    }
    stores.frames.Clear();
    {
        // Stopped before it began: nothing is read.
        StopToken stop;
        stop.RequestStop();
        CountingSink sink;
        const PcapLoadResult r = LoadPcapFile(file, stores, stop, sink);
        EXPECT_EQ(r.status, PcapLoadResult::Status::Stopped);
        EXPECT_EQ(r.read, 0u);
        EXPECT_TRUE(sink.counts.empty());
        EXPECT_EQ(stores.frames.Count(), 0u);
    }
}

TEST(PcapLoadMessage, SaysWhatWentWrongWithTheFile) {
    using S = PcapLoadResult::Status;
    struct Case {
        PcapLoadResult result;
        std::string message;
    } cases[] = {
        {{S::Loaded, 5, 5, ""}, ""},
        {{S::Stopped, 2, 2, ""}, ""},
        {{S::CannotOpen, 0, 0, "unknown file format"},
         "Cannot open /t/a.pcap as a pcap or pcapng capture file: unknown file format."},
        {{S::NotEthernet, 0, 0, "RAW"},
         "Cannot open /t/a.pcap: its frames are of the link type \"RAW\", and the Sniffer decodes Ethernet frames "
         "only."},
        {{S::Damaged, 1, 1, "truncated"},
         "1 frame of /t/a.pcap were read; the rest of the file is damaged (truncated)."},
        {{S::Damaged, 4, 3, "truncated"},
         "4 frames of /t/a.pcap were read; the rest of the file is damaged (truncated)."},
        {{S::Loaded, 5, 5, "", 7},
         "5 frames of /t/a.pcap were read. 7 frames of interfaces that are not Ethernet were skipped."},
        {{S::Damaged, 1, 1, "truncated", 1},
         "1 frame of /t/a.pcap were read; the rest of the file is damaged (truncated). 1 frame of interfaces that "
         "are not Ethernet was skipped."},
    };
    for (const Case& c : cases) EXPECT_EQ(PcapLoadMessage(c.result, "/t/a.pcap"), c.message);
}

// tshark is the judge of what the page writes: same count, times, lengths
// and bytes; the selected frames alone when asked.
TEST_F(PcapFiles, SavedFramesReadTheSameInTshark) {
    const std::vector<Frame> frames = SampleFrames();
    ASSERT_EQ(Load(WriteFile("in.pcap", frames)).read, frames.size());
    struct Case {
        std::vector<std::size_t> indices;
        std::vector<std::size_t> expected;
    } cases[] = {{{}, {0, 1, 2, 3, 4}}, {{1, 3}, {1, 3}}};
    for (const Case& c : cases) {
        const std::string out = Path("out.pcap");
        const PcapSaveResult saved = SaveStoreAsPcap(stores.frames, out, c.indices);
        ASSERT_TRUE(saved.ok) << saved.error;
        EXPECT_EQ(saved.written, c.expected.size());
        const std::string fields =
            ShellOutput("tshark -r " + out + " -T fields -e frame.time_epoch -e frame.cap_len -e frame.len 2>/dev/null");
        const std::string hex = ShellOutput("tshark -r " + out + " -x 2>/dev/null");
        std::string want;
        for (std::size_t i : c.expected) {
            char line[96];
            std::snprintf(line, sizeof line, "%lld.%06d000\t%zu\t%zu\n", static_cast<long long>(frames[i].seconds),
                          frames[i].micros, frames[i].bytes.size(), frames[i].bytes.size());
            want += line;
        }
        EXPECT_EQ(fields, want);
        // tshark's hex dump: lines of an offset, two spaces, 16 bytes.
        std::vector<std::string> dumps(1);
        std::istringstream lines(hex);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty()) {
                if (!dumps.back().empty()) dumps.emplace_back();
                continue;
            }
            std::istringstream bytes(line.substr(6, 48));
            for (std::string b; bytes >> b;) dumps.back() += b;
        }
        if (dumps.back().empty()) dumps.pop_back();
        ASSERT_EQ(dumps.size(), c.expected.size()) << hex;
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ(dumps[k], Hex(frames[c.expected[k]].bytes.data(), frames[c.expected[k]].bytes.size()));
    }
}

TEST_F(PcapFiles, AFrameWithNoBytesCapturedIsSavedToo) {
    ASSERT_TRUE(stores.frames.Append(CapturedFrame{nullptr, 0, 60, 1700000000, 7}));
    const PcapSaveResult r = SaveStoreAsPcap(stores.frames, Path("empty.pcap"), {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.written, 1u);
    EXPECT_EQ(ShellOutput("tshark -r " + Path("empty.pcap") + " -T fields -e frame.cap_len -e frame.len 2>/dev/null"),
              "0\t60\n");
}

TEST_F(PcapFiles, SavingWhereNoFileCanBeMadeSaysWhy) {
    Load(WriteFile("in.pcap", SampleFrames()));
    const PcapSaveResult r = SaveStoreAsPcap(stores.frames, Path("no-such-dir/out.pcap"), {});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("No such file"), std::string::npos) << r.error;
}

// A FIFO as the file to save onto or to load (no other program ever opens
// its other end) and a device are refused at once with a message, never
// waited on; the FIFO is left as it was.
TEST_F(PcapFiles, FifosAndDevicesAreRefusedAtOnce) {
    Load(WriteFile("in.pcap", SampleFrames()));
    const std::string fifo = Path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (const std::string& target : {fifo, std::string("/dev/null")}) {
        const PcapSaveResult saved = SaveStoreAsPcap(stores.frames, target, {});
        EXPECT_FALSE(saved.ok) << target;
        EXPECT_NE(saved.error.find("not a regular file"), std::string::npos) << saved.error;
    }
    for (const std::string& source : {fifo, std::string("/dev/zero")}) {
        CaptureStores other;
        CountingSink sink;
        const PcapLoadResult loaded = LoadPcapFile(source, other, StopToken(), sink);
        EXPECT_NE(loaded.status, PcapLoadResult::Status::Loaded) << source;
        EXPECT_NE(PcapLoadMessage(loaded, source).find("not a regular file"), std::string::npos)
            << PcapLoadMessage(loaded, source);
        EXPECT_EQ(0u, other.frames.Count());
    }
    struct stat st;
    ASSERT_EQ(0, stat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(DefaultDevice, TheDefaultRouteOfLowestMetricThatIsUp) {
    const std::string head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        std::string table;
        std::string iface;
    } cases[] = {
        {head + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         "eth0"},
        {head + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                "eth1\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "eth1"},
        {head + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", ""},  // not up
        {head + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", ""},  // no default
        {head, ""},
        {"", ""},
        {head + "eth0 00000000\n", ""},  // a cut line
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultRouteInterface(c.table), c.iface) << c.table;
}

TEST(DefaultDevice, ChosenByTheRouteElseTheLastWhenNothingElseIsUp) {
    const std::vector<CaptureDevice> devices = {{"tarvelo-none-a", ""}, {"tarvelo-none-b", ""}, {"tarvelo-none-c", ""}};
    EXPECT_EQ(ChooseDefaultDevice(devices, "tarvelo-none-b"), 1);
    // Interfaces the kernel does not know are not up: the last one remains.
    EXPECT_EQ(ChooseDefaultDevice(devices, ""), 2);
    EXPECT_EQ(ChooseDefaultDevice(devices, "eth9"), 2);
    EXPECT_EQ(ChooseDefaultDevice({}, ""), -1);
}


const std::string kFixtures = CAPTURE_FIXTURES;

// Every frame of the fixture files (our own captures and public ones) shows
// the columns tshark's dissection calls for: IPv6 with its extension
// headers, VLAN tags, fragments, malformed headers.
TEST_F(PcapFiles, FixtureFramesAgreeWithTshark) {
    std::set<std::string> kinds;
    for (const char* name : {"veth_ipv6_vlan_frags.pcap", "two_interfaces_eth_eth.pcapng", "802.1ad_QinQ.pcap",
                             "ipv6-routing-header.pcap", "ipv6-bad-version.pcap",
                             "bad-ipv4-version-pgm-heapoverflow.pcap"}) {
        const std::string file = kFixtures + "/" + name;
        const std::vector<tsharkjudge::Row> rows = tsharkjudge::Rows(file);
        PcapFileReader reader;
        std::string error;
        ASSERT_EQ(reader.Open(file, &error), PcapFileReader::OpenResult::Opened) << name << ": " << error;
        std::size_t i = 0;
        const uint8_t* data;
        uint32_t caplen, wire;
        int64_t seconds;
        int32_t micros;
        while (reader.Next(&data, &caplen, &wire, &seconds, &micros, &error) == PcapFileReader::ReadResult::Frame) {
            SCOPED_TRACE(std::string(name) + " frame " + std::to_string(i + 1));
            ASSERT_LT(i, rows.size());
            const tsharkjudge::Expected want = tsharkjudge::Expect(rows[i++]);
            ASSERT_FALSE(want.kind.empty()) << want.why;
            FrameRecord r;
            DecodeFrame(data, caplen, r);
            EXPECT_TRUE(tsharkjudge::Agrees(want, r))
                << "ours:   " << r.frameType << " | " << r.protocol << " | " << r.source << " | " << r.destination
                << " | " << r.information << "\ntshark: " << want.frameType << " | " << want.protocol << " | "
                << want.source << " | " << want.destination << " | " << want.information;
            kinds.insert(want.kind + " " + want.protocol);
        }
        EXPECT_EQ(i, rows.size()) << name;
    }
    for (const char* want : {"IPv6 TCP", "IPv6 UDP", "IPv6 ICMPv6", "IPv6 fragment ICMPv6", "IPv4 fragment ICMP",
                             "IPv4 ICMP", "IPv4 TCP", "ARP ARP", "tagged IPv4 ICMP", "tagged IPv6 ICMPv6",
                             "tagged IPv4 fragment UDP", "tagged IPv6 TCP", "tagged ARP ARP", "malformed IPv4 ",
                             "malformed IPv6 "})
        EXPECT_TRUE(kinds.count(want)) << "no frame of the kind " << want;
}

// ARP frames whose sizes are not 6 and 4 (seen in public captures): the
// row names the protocol type and the sizes tshark reads and shows no
// address (a read at the fixed places would give bytes of the hardware
// addresses, 17.17.246.246). A 6/4 frame of IPv4 shows tshark's addresses.
TEST_F(PcapFiles, ArpOfOtherSizesShowsNoAddressesAsTsharkReadsIt) {
    using crafted::ArpSized;
    const std::vector<Frame> frames = {{ArpSized(1, 0x0800, 8, 4), 1700000000, 0},
                                       {ArpSized(2, 0x86DD, 6, 16), 1700000000, 1},
                                       {crafted::Arp(1, {10, 9, 8, 7}, {10, 9, 8, 6}), 1700000000, 2}};
    const std::string file = WriteFile("arp-sizes.pcap", frames);
    std::istringstream lines(ShellOutput("tshark -r " + file +
                                         " -n -T fields -E separator=, -e arp.hw.size -e arp.proto.size "
                                         "-e arp.proto.type -e arp.src.proto_ipv4 -e arp.dst.proto_ipv4 2>/dev/null"));
    std::string line;
    int odd = 0;
    for (const Frame& f : frames) {
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream fields(line);
        std::string hw, proto, type, src, dst;
        std::getline(fields, hw, ','), std::getline(fields, proto, ','), std::getline(fields, type, ',');
        std::getline(fields, src, ','), std::getline(fields, dst, ',');
        ASSERT_FALSE(type.empty());
        FrameRecord r;
        DecodeFrame(f.bytes.data(), f.bytes.size(), r);
        SCOPED_TRACE(line + " | ours: " + r.source + " | " + r.destination + " | " + r.information);
        EXPECT_STREQ("ARP", r.protocol);
        if (hw == "6" && proto == "4" && type == "0x0800") {
            EXPECT_EQ("10.9.8.7", src);
            EXPECT_EQ(src, r.source);
            EXPECT_EQ(dst, r.destination);
            EXPECT_STREQ("ARP Request frame", r.information);
        } else {
            ++odd;
            EXPECT_STREQ("", r.source);
            EXPECT_STREQ("", r.destination);
            char tail[64];
            std::snprintf(tail, sizeof tail, " (protocol 0x%04lX, sizes %s/%s)", std::stoul(type, nullptr, 16),
                          hw.c_str(), proto.c_str());
            EXPECT_NE(std::string(r.information).find(tail), std::string::npos) << tail;
        }
    }
    EXPECT_EQ(2, odd);
}

// Capture files laid out byte by byte, as other programs write them.
class Layout {
public:
    explicit Layout(bool bigEndian) : big_(bigEndian) {}
    Layout& U32(uint32_t v) {
        for (int k = 0; k < 4; ++k) bytes_.push_back(char(big_ ? v >> (24 - 8 * k) : v >> (8 * k)));
        return *this;
    }
    Layout& U16(uint16_t v) {
        for (int k = 0; k < 2; ++k) bytes_.push_back(char(big_ ? v >> (8 - 8 * k) : v >> (8 * k)));
        return *this;
    }
    Layout& Raw(const Bytes& b) {
        bytes_.append(b.begin(), b.end());
        return *this;
    }
    // pcapng pads to 4 bytes.
    Layout& Pad() {
        while (bytes_.size() % 4) bytes_.push_back(0);
        return *this;
    }
    Layout& Add(const Layout& other) {
        bytes_ += other.bytes_;
        return *this;
    }
    // A pcapng block of this type around `body`.
    Layout& Block(uint32_t type, const Layout& body) {
        const uint32_t length = uint32_t(body.bytes_.size() + 12);
        return U32(type).U32(length).Add(body).U32(length);
    }
    const std::string& Text() const { return bytes_; }

private:
    bool big_;
    std::string bytes_;
};

Layout PcapFile(bool big, bool nano, const std::vector<Frame>& frames) {
    Layout l(big);
    l.U32(nano ? 0xa1b23c4d : 0xa1b2c3d4).U16(2).U16(4).U32(0).U32(0).U32(65535).U32(1);
    for (const Frame& f : frames) {
        l.U32(uint32_t(f.seconds)).U32(uint32_t(nano ? f.micros * 1000 + 789 : f.micros));
        l.U32(uint32_t(f.bytes.size())).U32(uint32_t(f.bytes.size())).Raw(f.bytes);
    }
    return l;
}

// Two sections, the first big-endian: interfaces of Ethernet (nanosecond
// times), Linux cooked and Ethernet with a smaller snapshot length; a name
// block between frames; the second section little-endian with its own
// Ethernet interface.
Layout PcapngOfManyInterfaces(const std::vector<Frame>& frames) {
    Layout file(true);
    auto section = [](bool big) {
        Layout b(big);
        b.U32(0x1A2B3C4D).U16(1).U16(0).U32(0xFFFFFFFF).U32(0xFFFFFFFF);
        return b;
    };
    auto interface = [](bool big, uint16_t link, uint32_t snap, int resolution) {
        Layout b(big);
        b.U16(link).U16(0).U32(snap);
        if (resolution >= 0) b.U16(9).U16(1).Raw(Bytes{uint8_t(resolution)}).Pad();
        b.U16(0).U16(0);
        return b;
    };
    auto packet = [](bool big, uint32_t iface, const Frame& f, uint64_t perSecond) {
        const uint64_t stamp = uint64_t(f.seconds) * perSecond + uint64_t(f.micros) * (perSecond / 1000000);
        Layout b(big);
        b.U32(iface).U32(uint32_t(stamp >> 32)).U32(uint32_t(stamp));
        b.U32(uint32_t(f.bytes.size())).U32(uint32_t(f.bytes.size()) + 10).Raw(f.bytes).Pad();
        return b;
    };
    Frame sll{crafted::Ipv4(17, {10, 0, 0, 1}, {10, 0, 0, 2}, crafted::Udp(1, 2)), 1700000000, 5};
    sll.bytes.erase(sll.bytes.begin(), sll.bytes.begin() + 14);
    Bytes sllFrame = {0, 0, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0, 0x08, 0x00};
    sllFrame.insert(sllFrame.end(), sll.bytes.begin(), sll.bytes.end());
    const Frame cookedFrame{sllFrame, 1700000000, 6};
    file.Block(0x0A0D0D0A, section(true))
        .Block(1, interface(true, 1, 65535, 9))
        .Block(1, interface(true, 113, 128, -1))
        .Block(1, interface(true, 1, 96, 6));
    file.Block(6, packet(true, 0, frames[0], 1000000000));
    file.Block(6, packet(true, 1, cookedFrame, 1000000));
    file.Block(4, Layout(true).U16(0).U16(0));  // a name block with no names
    file.Block(6, packet(true, 2, frames[1], 1000000));
    file.Block(6, packet(true, 1, cookedFrame, 1000000));
    Layout second(false);
    second.Block(0x0A0D0D0A, section(false)).Block(1, interface(false, 1, 262144, -1));
    second.Block(6, packet(false, 0, frames[2], 1000000));
    return file.Add(second);
}

// What tshark reads of a file's Ethernet frames (time to the microsecond,
// captured and wire lengths, MD5 of the bytes), and how many frames of
// other link types it reads.
std::vector<std::string> TsharkFrames(const std::string& file, std::size_t* others) {
    std::istringstream lines(ShellOutput("tshark -o frame.generate_md5_hash:TRUE -r " + file +
                                         " -T fields -e frame.protocols -e frame.time_epoch -e frame.cap_len"
                                         " -e frame.len -e frame.md5_hash 2>/dev/null"));
    std::vector<std::string> rows;
    *others = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (line.compare(0, 4, "eth:") != 0 && line.compare(0, tab, "eth") != 0) {
            ++*others;
            continue;
        }
        std::string rest = line.substr(tab + 1);
        const std::size_t dot = rest.find('.');
        rows.push_back(rest.substr(0, dot + 7) + rest.substr(rest.find('\t')));  // to the microsecond
    }
    return rows;
}

// The same of our reader, MD5 from md5sum.
std::vector<std::string> OurFrames(const std::string& file, const std::string& scratch, uint64_t* skipped,
                                   std::string* error) {
    PcapFileReader reader;
    std::vector<std::string> rows;
    if (reader.Open(file, error) != PcapFileReader::OpenResult::Opened) return rows;
    const uint8_t* data;
    uint32_t caplen, wire;
    int64_t seconds;
    int32_t micros;
    std::string names;
    PcapFileReader::ReadResult r;
    while ((r = reader.Next(&data, &caplen, &wire, &seconds, &micros, error)) == PcapFileReader::ReadResult::Frame) {
        const std::string name = scratch + "/frame" + std::to_string(rows.size());
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(data), caplen);
        names += " " + name;
        char row[96];
        std::snprintf(row, sizeof row, "%lld.%06d\t%u\t%u\t", static_cast<long long>(seconds), micros, caplen, wire);
        rows.push_back(row);
    }
    if (r != PcapFileReader::ReadResult::End) rows.push_back("ended with: " + *error);
    std::istringstream sums(ShellOutput("md5sum" + names));
    for (std::string& row : rows) {
        std::string sum, name;
        if (sums >> sum >> name) row += sum;
    }
    *skipped = reader.Skipped();
    return rows;
}

// Our reader and tshark read the same frames, times, lengths and bytes
// from pcap of either byte order and either precision and from pcapng of
// several sections and interfaces of different link types, snapshot
// lengths and time resolutions; the frames of the interfaces that are not
// Ethernet are passed over and counted as tshark counts them.
TEST_F(PcapFiles, OurReaderReadsWhatTsharkReadsInEveryLayout) {
    const std::vector<Frame> frames = SampleFrames();
    const std::string libpcap = WriteFile("libpcap.pcap", frames);
    ASSERT_EQ(RunShell("editcap -F pcapng " + libpcap + " " + Path("editcap.pcapng")), 0);
    auto make = [&](const std::string& name, const Layout& l) {
        std::ofstream(Path(name), std::ios::binary) << l.Text();
        return Path(name);
    };
    struct Case {
        std::string file;
        std::size_t ethernet;
        uint64_t others;
    } cases[] = {
        {libpcap, 5, 0},
        {make("big-micro.pcap", PcapFile(true, false, frames)), 5, 0},
        {make("big-nano.pcap", PcapFile(true, true, frames)), 5, 0},
        {make("little-nano.pcap", PcapFile(false, true, frames)), 5, 0},
        {Path("editcap.pcapng"), 5, 0},
        {make("many-interfaces.pcapng", PcapngOfManyInterfaces(frames)), 3, 2},
        {kFixtures + "/two_interfaces_eth_eth.pcapng", 12, 0},
        {kFixtures + "/two_interfaces_eth_sll.pcapng", 5, 7},
    };
    RunShell("mkdir -p " + Path("frames"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::size_t others = 0;
        const std::vector<std::string> want = TsharkFrames(c.file, &others);
        uint64_t skipped = 0;
        std::string error;
        const std::vector<std::string> got = OurFrames(c.file, Path("frames"), &skipped, &error);
        EXPECT_EQ(want.size(), c.ethernet);
        EXPECT_EQ(others, c.others);
        EXPECT_EQ(got, want) << error;
        EXPECT_EQ(skipped, others);
        // Loaded into the store: the same frames, and the page's words for
        // what was passed over.
        stores.frames.Clear();
        const PcapLoadResult r = Load(c.file);
        EXPECT_EQ(r.status, PcapLoadResult::Status::Loaded) << r.error;
        EXPECT_EQ(r.stored, c.ethernet);
        EXPECT_EQ(r.skipped, c.others);
        const std::string message = PcapLoadMessage(r, "f");
        EXPECT_EQ(message.empty(), c.others == 0) << message;
        if (c.others) {
            EXPECT_NE(message.find(std::to_string(c.others) + " frames of interfaces that are not Ethernet were skipped."),
                      std::string::npos)
                << message;
        }
    }
    // A file none of whose interfaces is Ethernet is refused at once.
    Layout cookedOnly(false);
    cookedOnly.Block(0x0A0D0D0A, Layout(false).U32(0x1A2B3C4D).U16(1).U16(0).U32(0xFFFFFFFF).U32(0xFFFFFFFF))
        .Block(1, Layout(false).U16(113).U16(0).U32(0));
    stores.frames.Clear();
    const PcapLoadResult cooked = Load(make("cooked.pcapng", cookedOnly));
    EXPECT_EQ(cooked.status, PcapLoadResult::Status::NotEthernet);
    EXPECT_EQ(cooked.error, "Linux cooked v1");
}

// Frames of an opened file are read where they lie: a file cut short while
// its frames are listed says so for the frames it lost, and keeps giving
// the ones it still holds; a file grown back to its size is read again.
TEST_F(PcapFiles, AFileCutShortWhileShownGivesUnreadableNeverCrashes) {
    std::vector<Frame> frames;
    for (int i = 0; i < 400; ++i)
        frames.push_back({crafted::Ipv4(17, {10, 0, 0, 1}, {10, 0, 0, 2}, crafted::Udp(uint16_t(1000 + i), 53)),
                          1700000000 + i, 0});
    const std::string file = WriteFile("shown.pcap", frames);
    ASSERT_EQ(Load(file).stored, 400u);
    ASSERT_EQ(0, truncate(file.c_str(), 24 + 100 * (16 + 42) + 20));  // inside frame 100
    std::string path;
    for (std::size_t i : {0u, 99u, 100u, 399u}) {
        StoredFrame f;
        const FrameStore::Read r = stores.frames.ReadFrame(i, &f);
        SCOPED_TRACE(i);
        if (i < 100) {
            ASSERT_EQ(r, FrameStore::Read::Ok);
            EXPECT_EQ(0, std::memcmp(f.bytes, frames[i].bytes.data(), f.length));
        } else {
            EXPECT_EQ(r, FrameStore::Read::Unreadable);
            FrameRecord rec;
            EXPECT_FALSE(stores.frames.Record(i, rec));
        }
    }
    ASSERT_TRUE(stores.frames.TakeReadFailure(&path));
    EXPECT_EQ(path, file);
    EXPECT_FALSE(stores.frames.TakeReadFailure(&path));
    const PcapSaveResult saved = SaveStoreAsPcap(stores.frames, Path("out.pcap"), {});
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find("can no longer be read"), std::string::npos) << saved.error;
}

}  // namespace
