// The helper's request parser and the program's reader of the capture
// stream: what is accepted, and that every malformed form is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sys/PrivProtocol.h"

namespace {

PrivRequest Capture(const std::string& device) {
    PrivRequest r;
    r.kind = PrivKind::Capture;
    r.device = device;
    r.snapLength = 65536;
    r.bufferBytes = 16 << 20;
    return r;
}

PrivRequest Cut() {
    PrivRequest r;
    r.kind = PrivKind::CutTcp;
    r.family = 4;
    r.local = {127, 0, 0, 1};
    r.remote = {127, 0, 0, 1};
    r.localPort = 40000;
    r.remotePort = 80;
    r.cookie = 0x1234;
    return r;
}

bool Parses(const std::vector<uint8_t>& bytes) {
    PrivRequest out;
    return ParsePrivRequest(bytes.data(), bytes.size(), &out);
}

TEST(PrivProtocol, RequestsSurviveTheirEncoding) {
    PrivRequest icmp6;
    icmp6.family = 6;
    PrivRequest filtered = Capture("veth0");
    filtered.filter = {{0x06, 0, 0, 0xffff}};
    for (const PrivRequest& r : {icmp6, Capture("lo"), filtered, Cut()}) {
        const std::vector<uint8_t> bytes = EncodePrivRequest(r);
        PrivRequest back;
        ASSERT_TRUE(ParsePrivRequest(bytes.data(), bytes.size(), &back));
        EXPECT_EQ(back.kind, r.kind);
        EXPECT_EQ(back.family, r.family);
        EXPECT_EQ(back.device, r.device);
        EXPECT_EQ(back.filter.size(), r.filter.size());
        EXPECT_EQ(back.cookie, r.cookie);
        EXPECT_EQ(back.local, r.local);
        EXPECT_EQ(back.localPort, r.localPort);
    }
}

TEST(PrivProtocol, MalformedRequestsAreRefused) {
    const std::vector<uint8_t> icmp = EncodePrivRequest(PrivRequest{});
    ASSERT_TRUE(Parses(icmp));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, std::vector<uint8_t> b, std::size_t at, uint8_t value) {
        b[at] = value;
        cases.push_back({what, b});
    };
    with("bad magic", icmp, 0, 'X');
    with("other version", icmp, 4, 2);
    with("unknown kind", icmp, 5, 9);
    with("a family other than 4 or 6", icmp, 6, 17);
    cases.push_back({"empty", {}});
    cases.push_back({"header only", std::vector<uint8_t>(icmp.begin(), icmp.begin() + 6)});
    std::vector<uint8_t> longer = icmp;
    longer.push_back(0);
    cases.push_back({"trailing byte", longer});
    cases.push_back({"oversized", std::vector<uint8_t>(kPrivMaxRequest + 1, 'T')});

    const std::vector<uint8_t> lo = EncodePrivRequest(Capture("lo"));
    // Offsets: 6 snap length, 10 buffer, 14 name length, 15 name.
    std::vector<uint8_t> noSnap = lo;
    std::fill(noSnap.begin() + 6, noSnap.begin() + 10, 0);
    cases.push_back({"snap length 0", noSnap});
    with("snap length above the largest", lo, 6, 0x10);
    with("huge buffer", lo, 10, 0xff);
    with("name longer than the message", lo, 14, 200);
    with("name with a slash", lo, 15, '/');
    with("name with a NUL", lo, 16, 0);
    std::vector<uint8_t> manyInstructions = lo;
    manyInstructions[manyInstructions.size() - 1] = 65;  // 65 instructions announced, none there
    cases.push_back({"filter count", manyInstructions});

    const std::vector<uint8_t> cut = EncodePrivRequest(Cut());
    ASSERT_FALSE(cut.empty());
    // Offsets: 6 family, 7 local, 23 remote, 39 ports, 43 index, 47 cookie.
    with("cut family 5", cut, 6, 5);
    with("IPv4 address with IPv6 bytes", cut, 7 + 8, 1);
    std::vector<uint8_t> noCookie = cut;
    std::fill(noCookie.end() - 8, noCookie.end(), 0);
    cases.push_back({"cookie 0", noCookie});
    std::vector<uint8_t> noPort = cut;
    noPort[39] = noPort[40] = 0;
    cases.push_back({"local port 0", noPort});

    for (const Case& c : cases) EXPECT_FALSE(Parses(c.bytes)) << c.what;
    PrivRequest tooLong = Capture("a-name-of-16-chr");
    EXPECT_TRUE(EncodePrivRequest(tooLong).empty());
}

TEST(PrivProtocol, RepliesCarryStatusAndErrno) {
    const auto bytes = EncodePrivReply(PrivStatus::NotFound, 19);
    PrivStatus status = PrivStatus::Ok;
    int error = 0;
    ASSERT_TRUE(ParsePrivReply(bytes.data(), bytes.size(), &status, &error));
    EXPECT_EQ(status, PrivStatus::NotFound);
    EXPECT_EQ(error, 19);
    auto bad = bytes;
    bad[5] = 7;
    EXPECT_FALSE(ParsePrivReply(bad.data(), bad.size(), &status, &error));
    EXPECT_FALSE(ParsePrivReply(bytes.data(), bytes.size() - 1, &status, &error));
}

std::vector<uint8_t> Record(uint32_t tag, uint32_t caplen, uint32_t wire, uint32_t micros, int64_t value,
                            uint8_t fill = 0xab) {
    std::vector<uint8_t> out(kStreamHeaderSize);
    EncodeStreamHeader(StreamHeader{tag, caplen, wire, micros, value}, out.data());
    out.resize(kStreamHeaderSize + (tag == kStreamFrame ? caplen : 0), fill);
    return out;
}

// Feeds `stream` to a reader in pieces of `piece` bytes; the frames' lengths.
std::vector<uint32_t> Read(CaptureStreamReader& reader, const std::vector<uint8_t>& stream, std::size_t piece) {
    std::vector<uint32_t> lengths;
    std::size_t at = 0;
    while (at < stream.size() && !reader.Broken()) {
        std::size_t room = 0;
        uint8_t* space = reader.Space(&room);
        const std::size_t n = std::min({piece, room, stream.size() - at});
        std::memcpy(space, stream.data() + at, n);
        reader.Added(n);
        at += n;
        CaptureStreamReader::Frame f{};
        while (reader.NextFrame(&f)) {
            EXPECT_TRUE(f.caplen == 0 || (f.data[0] == 0xab && f.data[f.caplen - 1] == 0xab));
            lengths.push_back(f.caplen);
        }
    }
    return lengths;
}

TEST(CaptureStream, FramesAndDropsArriveWhateverThePieces) {
    std::vector<uint8_t> stream;
    for (const auto& r : {Record(kStreamFrame, 60, 60, 5, 100), Record(kStreamDrops, 0, 0, 0, 7),
                          Record(kStreamFrame, 65536, 70000, 999999, 101), Record(kStreamFrame, 0, 0, 0, 102)})
        stream.insert(stream.end(), r.begin(), r.end());
    for (std::size_t piece : {std::size_t{1}, std::size_t{23}, std::size_t{4096}, stream.size()}) {
        CaptureStreamReader reader(65536);
        EXPECT_EQ(Read(reader, stream, piece), (std::vector<uint32_t>{60, 65536, 0})) << piece;
        EXPECT_FALSE(reader.Broken());
        EXPECT_EQ(reader.Drops(), 7u);
    }
}

TEST(CaptureStream, MalformedRecordsBreakTheStream) {
    const struct {
        const char* what;
        std::vector<uint8_t> record;
    } cases[] = {
        {"oversized length", Record(kStreamFrame, 65537, 65537, 0, 1)},
        {"captured beyond the wire length", Record(kStreamFrame, 100, 99, 0, 1)},
        {"a million microseconds", Record(kStreamFrame, 10, 10, 1000000, 1)},
        {"unknown tag", Record(3, 0, 0, 0, 0)},
        {"negative drops", Record(kStreamDrops, 0, 0, 0, -1)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> stream = Record(kStreamFrame, 60, 60, 0, 1);
        stream.insert(stream.end(), c.record.begin(), c.record.end());
        stream.resize(stream.size() + 100, 0xab);
        CaptureStreamReader reader(65536);
        EXPECT_EQ(Read(reader, stream, 7), std::vector<uint32_t>{60}) << c.what;
        EXPECT_TRUE(reader.Broken()) << c.what;
    }
}

}  // namespace
