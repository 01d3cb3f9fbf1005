// Capture files in and out of the frame store: written with libpcap's dump
// writer and judged by tshark; read back (pcap and pcapng) through the same
// decoding and filters as captured frames; damaged and foreign files.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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
        {{S::OtherInterface, 12, 12, "why"},
         "12 frames of /t/a.pcap were read; the file goes on with frames of another capture interface, which the "
         "capture library cannot read (why)."},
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

// libpcap 1.10 reads a pcapng file of several interfaces only while they
// share the first one's link type and snapshot length; past that the file is
// cut with the reason, not called damaged.
TEST_F(PcapFiles, PcapngOfSeveralInterfaces) {
    const PcapLoadResult same = Load(kFixtures + "/two_interfaces_eth_eth.pcapng");
    EXPECT_EQ(same.status, PcapLoadResult::Status::Loaded) << same.error;
    EXPECT_EQ(same.read, 12u);
    stores.frames.Clear();
    const PcapLoadResult other = Load(kFixtures + "/two_interfaces_eth_sll.pcapng");
    EXPECT_EQ(other.status, PcapLoadResult::Status::OtherInterface);
    EXPECT_NE(other.error.find("different from the type of the first interface"), std::string::npos) << other.error;
    // A file damaged after its frames is still damaged.
    const std::string whole = [&] {
        std::ifstream in(kFixtures + "/two_interfaces_eth_eth.pcapng", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    std::ofstream(Path("cut.pcapng"), std::ios::binary) << whole.substr(0, whole.size() - 30);
    stores.frames.Clear();
    EXPECT_EQ(Load(Path("cut.pcapng")).status, PcapLoadResult::Status::Damaged);
}

}  // namespace
