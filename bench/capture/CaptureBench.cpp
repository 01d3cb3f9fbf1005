// Decoding plus verdict per frame, the whole per-frame work of the capture
// loop (decode, verdict, copy, store a batch at a time), the hex dump, and
// the memory a stored frame costs.
//   build/bench/capture/capture_bench
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/CaptureLoop.h"
#include "capture/Filters.h"
#include "capture/FrameDecoder.h"
#include "capture/FrameStore.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The stores of the bench, as one Sniffer page has them.
CaptureStores& Stores() {
    static CaptureStores stores;
    return stores;
}

// The capture loop's sink, which hears of each batch stored.
class NoSink : public CaptureSink {
public:
    void Stored(std::size_t) override {}
};

Bytes Ethernet(uint16_t type, size_t payload) {
    Bytes f(14 + payload, 0);
    f[12] = uint8_t(type >> 8), f[13] = uint8_t(type);
    return f;
}

Bytes Ipv4(uint8_t proto, size_t total, uint8_t a, uint8_t b, uint16_t sport, uint16_t dport, uint8_t x = 0) {
    Bytes f = Ethernet(0x0800, total);
    f[14] = 0x45, f[23] = proto;
    const uint8_t src[] = {192, 168, 1, a}, dst[] = {10, 0, b, 1};
    std::memcpy(&f[26], src, 4), std::memcpy(&f[30], dst, 4);
    f[34] = uint8_t(sport >> 8), f[35] = uint8_t(sport), f[36] = uint8_t(dport >> 8), f[37] = uint8_t(dport);
    if (proto == 1 || proto == 2) f[34] = x;
    if (proto == 6) f[47] = x;
    return f;
}

// A desktop's traffic: mostly TCP (bulk and ACKs), some UDP (DNS, QUIC),
// a little ICMP, ARP, IGMP and IPv6.
std::vector<Bytes> Mix() {
    std::vector<Bytes> m;
    for (int i = 0; i < 10; ++i) {
        m.push_back(Ipv4(6, 1500, uint8_t(10 + i), 2, 443, uint16_t(50000 + i), 0x18));
        m.push_back(Ipv4(6, 52, uint8_t(10 + i), 2, uint16_t(50000 + i), 443, 0x10));
    }
    for (int i = 0; i < 4; ++i) m.push_back(Ipv4(17, 80, 5, 53, uint16_t(40000 + i), 53));
    for (int i = 0; i < 2; ++i) m.push_back(Ipv4(17, 1250, 7, 8, 443, uint16_t(60000 + i)));
    m.push_back(Ipv4(1, 84, 1, 1, 0, 0, 8));
    m.push_back(Ipv4(2, 40, 1, 1, 0, 0, 0x22));
    Bytes arp = Ethernet(0x0806, 28);
    arp[21] = 1;
    m.push_back(arp);
    m.push_back(Ethernet(0x86DD, 86));
    return m;
}

void AddFilters(int n) {
    Stores().filters.Clear();
    // Addresses, ports and protocol names an administrator hides or keeps;
    // most do not occur in the mix, so each frame is searched by most of
    // them.
    const char* texts[] = {"172.16.",   ":8080",    "IPX",       "10.9.9.9", ":5353",     "224.0.0.251",
                           "IGMP",      ":137",     "192.168.7", ":22",      "fe80",      "8021Q",
                           "10.0.44.",  ":1900",    "PPPoE",     ":123",     "255.255.255.255",
                           "239.255.",  ":67",      "192.168.1.99"};
    for (int i = 0; i < n; ++i) Stores().filters.Add(texts[i % 20], i % 4 == 3);
}

void BM_DecodeAndVerdict(benchmark::State& state) {
    AddFilters(int(state.range(0)));
    const std::vector<Bytes> mix = Mix();
    size_t i = 0, accepted = 0;
    FrameRecord r;
    for (auto _ : state) {
        const Bytes& f = mix[i++ % mix.size()];
        r.ZeroFill();
        DecodeFrame(f.data(), f.size(), r);
        r.length = int(f.size());
        accepted += Stores().filters.Verdict(r);
        benchmark::DoNotOptimize(r);
    }
    state.counters["accepted"] = double(accepted) / double(state.iterations());
    Stores().filters.Clear();
}
BENCHMARK(BM_DecodeAndVerdict)->Arg(0)->Arg(20);

// One kind of frame at a time: IPv4 TCP, IPv6 TCP (behind a hop-by-hop
// header), 802.1Q-tagged IPv4 TCP, 802.1ad+802.1Q-tagged IPv6 UDP; with 0 or
// 20 filters.
Bytes TcpHeader(uint16_t sport, uint16_t dport, uint8_t flags) {
    Bytes t(20, 0);
    t[0] = uint8_t(sport >> 8), t[1] = uint8_t(sport), t[2] = uint8_t(dport >> 8), t[3] = uint8_t(dport);
    t[12] = 0x50, t[13] = flags;
    return t;
}
Bytes Ipv6Frame(uint8_t next, const Bytes& payload) {
    Bytes f = Ethernet(0x86DD, 40);
    f[14] = 0x60, f[20] = next, f[21] = 64;
    const uint8_t src[] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
    const uint8_t dst[] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55};
    std::memcpy(&f[22], src, 16), std::memcpy(&f[38], dst, 16);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}
Bytes Tag(Bytes f, uint16_t id, uint16_t type = 0x8100) {
    const uint8_t tag[] = {uint8_t(type >> 8), uint8_t(type), uint8_t(id >> 8), uint8_t(id)};
    f.insert(f.begin() + 12, tag, tag + 4);
    return f;
}
Bytes KindFrame(int kind) {
    switch (kind) {
        case 0: return Ipv4(6, 1500, 10, 2, 443, 50000, 0x18);
        case 1: {
            Bytes hop(8, 0);
            hop[0] = 6;
            const Bytes tcp = TcpHeader(443, 50000, 0x18);
            hop.insert(hop.end(), tcp.begin(), tcp.end());
            return Ipv6Frame(0, hop);
        }
        case 2: return Tag(Ipv4(6, 1500, 10, 2, 443, 50000, 0x18), 100);
        default: {
            Bytes udp(8, 0);
            udp[0] = 0x14, udp[1] = 0xe9, udp[2] = 0x14, udp[3] = 0xe9;
            return Tag(Tag(Ipv6Frame(17, udp), 300), 200, 0x88A8);
        }
    }
}

void BM_DecodeAndVerdictByKind(benchmark::State& state) {
    AddFilters(int(state.range(1)));
    const Bytes f = KindFrame(int(state.range(0)));
    FrameRecord r;
    for (auto _ : state) {
        r.ZeroFill();
        DecodeFrame(f.data(), f.size(), r);
        r.length = int(f.size());
        benchmark::DoNotOptimize(Stores().filters.Verdict(r));
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(r.source);
    Stores().filters.Clear();
}
BENCHMARK(BM_DecodeAndVerdictByKind)->ArgsProduct({{0, 1, 2, 3}, {0, 20}});

void BM_HexDump1514(benchmark::State& state) {
    Bytes f(1514);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 7);
    for (auto _ : state) benchmark::DoNotOptimize(HexDump(f.data(), f.size()));
}
BENCHMARK(BM_HexDump1514);

// Heap bytes per stored frame (its bytes and the store's own share), as the
// capture stores them, a read's batch at a time: of the mix (0), of 98-byte
// frames like a ping's (1).
// Heap in use, with the blocks malloc maps on their own (the store's chunks
// may be such blocks).
size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_StoredFrameMemory(benchmark::State& state) {
    const std::vector<Bytes> mix = state.range(0) == 0 ? Mix() : std::vector<Bytes>{Ipv4(1, 84, 1, 1, 0, 0, 8)};
    const size_t n = 100000;
    double perFrame = 0, payload = 0;
    for (auto _ : state) {
        StoreLock lock;
        FrameStore store(lock);
        const size_t before = HeapInUse();
        size_t captured = 0;
        {
            FrameStore::Batch batch;
            for (size_t i = 0; i < n; ++i) {
                const Bytes& f = mix[i % mix.size()];
                batch.Add(CapturedFrame{f.data(), uint32_t(f.size()), uint32_t(f.size()), 1700000000, 0});
                captured += f.size();
                if (batch.Size() == PacketCapture::kBatch) store.AppendAll(batch);
            }
            store.AppendAll(batch);
        }
        perFrame = double(HeapInUse() - before) / double(n);
        payload = double(captured) / double(n);
        store.Clear();
    }
    state.counters["bytes_per_frame"] = perFrame;
    state.counters["captured_bytes_per_frame"] = payload;
    state.counters["overhead_per_frame"] = perFrame - payload;
}
BENCHMARK(BM_StoredFrameMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// The decoders alone, for comparison with the line above.
void BM_DecodeOnly(benchmark::State& state) {
    const std::vector<Bytes> mix = Mix();
    size_t i = 0;
    FrameRecord r;
    for (auto _ : state) {
        const Bytes& f = mix[i++ % mix.size()];
        r.ZeroFill();
        DecodeFrame(f.data(), f.size(), r);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_DecodeOnly);
}  // namespace

BENCHMARK_MAIN();

namespace {
// What the capture loop does with each frame it reads: decode, verdict,
// copy and append to the store, over small frames (98 bytes, a ping's) with
// the filters empty and with 20 of them. The store is emptied every 200,000
// frames, outside the timing.
void BM_DecodeFilterStore(benchmark::State& state) {
    AddFilters(int(state.range(0)));
    Bytes small = Ipv4(1, 84, 1, 1, 0, 0, 8);
    NoSink sink;
    FrameIntake intake(Stores(), sink);
    CapturedFrame frame{small.data(), uint32_t(small.size()), uint32_t(small.size()), 1700000000, 0};
    size_t stored = 0;
    for (auto _ : state) {
        intake.Take(frame);
        // A read hands over up to a batch of frames; they are stored together.
        if (intake.Waiting() == size_t(PacketCapture::kBatch)) stored += intake.Flush();
        if (Stores().frames.Count() >= 200000) {
            state.PauseTiming();
            Stores().frames.Clear();
            state.ResumeTiming();
        }
    }
    stored += intake.Flush();
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["stored"] = double(stored) / double(state.iterations());
    Stores().frames.Clear();
    Stores().filters.Clear();
}
BENCHMARK(BM_DecodeFilterStore)->Arg(0)->Arg(20)->UseRealTime();
}  // namespace
