// The echo request and reply as bytes, and the Pinger's settings: pure
// tables, no socket, no privilege.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <climits>
#include <cstring>
#include <sstream>

#include "icmp/EchoSocket.h"
#include "icmp/PingRun.h"
#include "sys/InternetChecksum.h"

using testing::ElementsAreArray;

namespace {

std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    for (std::string b; in >> b;) bytes.push_back(static_cast<uint8_t>(std::stoi(b, nullptr, 16)));
    return bytes;
}

// ---------------------------------------------------------------------------
// The request and the arithmetic around it.

TEST(InternetChecksum, MatchesRfc1071AndPadsAnOddByte) {
    struct Case {
        std::string bytes;
        uint16_t sum;
    } cases[] = {
        {"00 01 f2 03 f4 f5 f6 f7", 0x220d},  // RFC 1071, 3: sum ddf2
        {"01", 0xfeff},                       // odd: 01 00
        {"ff ff ff", 0x00ff},                 // ffff + ff00 carries once
        {"ff ff", 0x0000},
        {"", 0xffff},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = Hex(c.bytes);
        EXPECT_EQ(InternetChecksum(b.data(), b.size()), c.sum) << c.bytes;
    }
}

TEST(EchoRequest, Is45BytesUpToDataSize32AndLongerAbove) {
    // Expected images worked out by hand from the layout: checksum of the
    // little-endian words stored little-endian (the same bytes either way).
    struct Case {
        uint32_t tick;
        int dataSize;
        std::string image;
    } cases[] = {
        {0x12345678, 32,
         "08 00 8a 60 01 00 01 00 00 78 56 34 12 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f 30 31 32 33 34 35 "
         "36 37 38 39 3a 3b 3c 3d 3e 3f"},
        {0x12345678, 8,
         "08 00 fc c6 01 00 01 00 00 78 56 34 12 20 21 22 23 24 25 26 27 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00"},
        // Above 32 the request grows by the data bytes beyond the area.
        {0x12345678, 33,
         "08 00 8a 20 01 00 01 00 00 78 56 34 12 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f 30 31 32 33 34 35 "
         "36 37 38 39 3a 3b 3c 3d 3e 3f 40"},
        {0xffffffff, -5,
         "08 00 f5 ff 01 00 01 00 00 ff ff ff ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        // One byte of guard each side: nothing is written outside the image.
        const std::vector<uint8_t> expected = Hex(c.image);
        ASSERT_EQ(EchoRequestSize(c.dataSize), expected.size()) << "data size " << c.dataSize;
        std::vector<uint8_t> buffer(expected.size() + 2, 0xA5);
        BuildEchoRequest(buffer.data() + 1, c.tick, c.dataSize);
        EXPECT_EQ(buffer.front(), 0xA5);
        EXPECT_EQ(buffer.back(), 0xA5);
        std::vector<uint8_t> image(buffer.begin() + 1, buffer.end() - 1);
        EXPECT_THAT(image, ElementsAreArray(expected)) << "data size " << c.dataSize;
        EXPECT_EQ(InternetChecksum(image.data(), image.size()), 0) << "checksum does not verify";
    }

    // Long requests: the pattern runs on (its low 8 bits) to the Data Size,
    // up to what one IPv4 datagram holds (65535 - 20 - 13 data bytes).
    struct Length {
        int dataSize;
        std::size_t size;
    } lengths[] = {{100, 113}, {300, 313}, {65502, 65515}, {65503, 65515}, {999999, 65515}, {INT_MIN, 45}};
    for (const Length& l : lengths) {
        ASSERT_EQ(EchoRequestSize(l.dataSize), l.size) << l.dataSize;
        std::vector<uint8_t> request(l.size + 1, 0xA5);
        BuildEchoRequest(request.data(), 7, l.dataSize);
        EXPECT_EQ(request.back(), 0xA5) << l.dataSize;
        request.pop_back();
        int wrong = 0;
        for (std::size_t i = 13; i < request.size(); ++i) wrong += request[i] != static_cast<uint8_t>(0x20 + (i - 13));
        EXPECT_EQ(wrong, l.dataSize < 0 ? 32 : 0) << l.dataSize;
        EXPECT_EQ(InternetChecksum(request.data(), request.size()), 0) << l.dataSize;
    }
}

TEST(EchoRequest, ReplyTimeIsTheSigned32BitDifference) {
    struct Case {
        uint32_t now, echoed;
        int ms;
    } cases[] = {
        {1000, 1000, 0},              // same tick
        {1005, 1000, 5},
        {3, 0xfffffffe, 5},           // the tick count wrapped in between
        {1000, 1005, 1},              // negative gives 1
        {0x7fffffff, 0, INT_MAX},
        {0x80000000u, 0, 1},          // comes out negative
    };
    for (const Case& c : cases) EXPECT_EQ(ReplyTimeMs(c.now, c.echoed), c.ms) << c.now << " - " << c.echoed;
}

// A datagram as a raw socket hands it over: IPv4 header (20 bytes, or more
// with options), then the ICMP message.
std::vector<uint8_t> Datagram(const uint8_t* icmp, std::size_t icmpLength, uint8_t ttl, int optionWords = 0) {
    const std::size_t header = 20 + 4 * static_cast<std::size_t>(optionWords);
    std::vector<uint8_t> d(header, 0);
    d[0] = static_cast<uint8_t>(0x40 | (5 + optionWords));
    d[8] = ttl;
    d[9] = 1;
    for (std::size_t i = 20; i < header; ++i) d[i] = 1;  // no-operation options
    d.insert(d.end(), icmp, icmp + icmpLength);
    return d;
}

TEST(EchoReply, TheReplyOrARouterErrorQuotingThisRequestIsRead) {
    uint8_t request[kEchoRequestSize];
    BuildEchoRequest(request, 777000, 32);
    // A request of Data Size 100 and replies of other lengths and data.
    std::vector<uint8_t> longRequest(EchoRequestSize(100));
    BuildEchoRequest(longRequest.data(), 777000, 100);
    std::vector<uint8_t> longReply = longRequest;
    longReply[0] = 0;
    std::vector<uint8_t> longerReply = longReply;
    longerReply.push_back(0x84);
    std::vector<uint8_t> otherData = longReply;
    otherData.back() ^= 1;
    uint8_t reply[kEchoRequestSize];
    std::memcpy(reply, request, sizeof reply);
    reply[0] = 0;
    std::vector<uint8_t> replyPlusOne(reply, reply + kEchoRequestSize);
    replyPlusOne.push_back(0);
    uint8_t otherTime[kEchoRequestSize];
    BuildEchoRequest(otherTime, 777001, 32);
    otherTime[0] = 0;
    // Routers' errors quote the IPv4 header (to 10.1.2.3) and the first 8
    // bytes of the request; the checksum tells this request from others.
    const uint32_t destination = htonl(0x0A010203);
    auto errorQuoting = [&](uint8_t type, const uint8_t* quoted, uint32_t to) {
        std::vector<uint8_t> error = {type, 0, 0, 0, 0, 0, 0, 0};
        std::vector<uint8_t> quote = Datagram(quoted, 8, 1);
        std::memcpy(quote.data() + 16, &to, 4);
        error.insert(error.end(), quote.begin(), quote.end());
        return error;
    };
    const std::vector<uint8_t> unreachable = errorQuoting(3, request, destination);
    const std::vector<uint8_t> exceeded = errorQuoting(11, request, destination);
    uint8_t otherRequest[kEchoRequestSize];
    BuildEchoRequest(otherRequest, 777001, 32);
    const std::vector<uint8_t> aboutOther = errorQuoting(11, otherRequest, destination);
    const std::vector<uint8_t> elsewhere = errorQuoting(11, request, htonl(0x0A010204));
    std::vector<uint8_t> redirect = errorQuoting(5, request, destination);

    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        bool read;
        int ttl;
    } cases[] = {
        {"the reply", Datagram(reply, 45, 57), true, 57},
        {"the reply behind IP options", Datagram(reply, 45, 58, 3), true, 58},
        {"the request itself, seen on loopback", Datagram(request, 45, 64), false, 0},
        {"an echo reply of another time", Datagram(otherTime, 45, 64), false, 0},
        {"unreachable, quoting the request", Datagram(unreachable.data(), unreachable.size(), 61), true, 61},
        {"time exceeded, quoting the request", Datagram(exceeded.data(), exceeded.size(), 62), true, 62},
        {"time exceeded, quoting another request", Datagram(aboutOther.data(), aboutOther.size(), 64), false, 0},
        {"time exceeded, quoting it to another host", Datagram(elsewhere.data(), elsewhere.size(), 64), false, 0},
        {"a redirect quoting the request", Datagram(redirect.data(), redirect.size(), 64), false, 0},
        {"time exceeded, its quote cut short", Datagram(exceeded.data(), exceeded.size() - 1, 64), false, 0},
        {"8-byte echo reply (28 bytes)", Datagram(reply, 8, 64), false, 0},
        {"32 bytes", Datagram(reply, 12, 64), false, 0},
        {"33 bytes", Datagram(reply, 13, 64), false, 0},
        {"one byte short of the reply", Datagram(reply, 44, 64), false, 0},
        {"header length beyond the data", Datagram(reply, 45, 64, 10), true, 64},
        {"IP header only", Datagram(reply, 0, 64), false, 0},
        {"empty", {}, false, 0},
        {"the reply with a byte more", Datagram(replyPlusOne.data(), replyPlusOne.size(), 64), false, 0},
    };
    struct LongCase {
        const char* what;
        std::vector<uint8_t> datagram;
        bool read;
    } longCases[] = {
        {"the reply to the long request", Datagram(longReply.data(), longReply.size(), 55), true},
        {"that reply cut to 45 bytes", Datagram(longReply.data(), 45, 55), false},
        {"that reply one byte short", Datagram(longReply.data(), longReply.size() - 1, 55), false},
        {"that reply one byte longer", Datagram(longerReply.data(), longerReply.size(), 55), false},
        {"that reply with its last data byte changed", Datagram(otherData.data(), otherData.size(), 55), false},
    };
    // Header length field says 60 bytes but only 40 arrived.
    std::vector<uint8_t> lying = Datagram(reply, 20, 64);
    lying[0] = 0x4f;
    // An IPv6 version nibble, and a header length below 20.
    std::vector<uint8_t> v6 = Datagram(reply, 45, 64);
    v6[0] = 0x65;
    std::vector<uint8_t> tiny = Datagram(reply, 45, 64);
    tiny[0] = 0x44;

    auto check = [&](const char* what, const std::vector<uint8_t>& d, bool read, int ttl,
                     const std::vector<uint8_t>& sent) {
        // An exact-size heap copy, so that a read past its end is caught.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[d.size()]);
        if (!d.empty()) std::memcpy(copy.get(), d.data(), d.size());
        EchoReplyFields fields;
        fields.ttl = 0;
        EXPECT_EQ(ReadEchoReply(copy.get(), d.size(), sent.data(), sent.size(), destination, &fields), read) << what;
        if (read) {
            EXPECT_EQ(fields.ttl, ttl) << what;
            EXPECT_EQ(fields.echoedTick, 777000u) << what;
        }
    };
    const std::vector<uint8_t> shortRequest(request, request + kEchoRequestSize);
    for (const Case& c : cases) check(c.what, c.datagram, c.read, c.ttl, shortRequest);
    check("header length 60, 40 bytes", lying, false, 0, shortRequest);
    check("IPv6 version", v6, false, 0, shortRequest);
    check("header length 16", tiny, false, 0, shortRequest);
    for (const LongCase& c : longCases) check(c.what, c.datagram, c.read, 55, longRequest);
}

TEST(PingSettings, FieldsAreReadAndCorrected) {
    struct Case {
        const char* loops;
        const char* dataSize;
        int wantLoops, wantDataSize;
    } cases[] = {
        {"0", "", 4, 32},         {"2", "0", 4, 32},         {"abc", "5", 4, 8},
        {"-7", "-5", 4, 8},       {"6", "100", 6, 100},      {"999999", "999999", 999999, 65502},
        {" 12abc", "+9", 12, 9},  {"99999999999", "-99999999999", INT_MAX, 8},
        {"4", "65502", 4, 65502}, {"4", "65503", 4, 65502},  {"4", "99999999999", 4, 65502},
    };
    for (const Case& c : cases) {
        int loops = ReadFieldNumber(c.loops), dataSize = ReadFieldNumber(c.dataSize);
        CorrectPingSettings(loops, dataSize);
        EXPECT_EQ(loops, c.wantLoops) << c.loops;
        EXPECT_EQ(dataSize, c.wantDataSize) << c.dataSize;
    }
}

}  // namespace
