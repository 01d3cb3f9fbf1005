// The frame record, the store lock, and the frame store that keeps each
// frame as its bytes and decodes its columns again when they are asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "capture/FrameDecoder.h"
#include "capture/FrameStore.h"
#include "tests/capture/CraftedFrames.h"

namespace {

using crafted::Bytes;

TEST(FrameRecord, ZeroFillEmptiesEverything) {
    FrameRecord r;
    EXPECT_STREQ(r.frameType, "");
    EXPECT_STREQ(r.source, "");
    EXPECT_STREQ(r.destination, "");
    EXPECT_STREQ(r.information, "");
    EXPECT_STREQ(r.protocol, "");
    EXPECT_EQ(r.bytes, nullptr);
    EXPECT_EQ(r.length, 0);
    const unsigned char three[3] = {1, 2, 3};
    std::strcpy(r.source, "1.2.3.4");
    r.time.tm_hour = 9;
    r.bytes = three;
    r.length = 3;
    r.ZeroFill();
    EXPECT_STREQ(r.source, "");
    EXPECT_EQ(r.time.tm_hour, 0);
    EXPECT_EQ(r.bytes, nullptr);
    EXPECT_EQ(r.length, 0);
}

// Whether another thread can take the lock (it gives up after its bounded
// wait).
bool OtherThreadTakes(StoreLock& lock) {
    return std::async(std::launch::async, [&] {
               if (!lock.Lock()) return false;
               lock.Unlock();
               return true;
           })
        .get();
}

TEST(StoreLock, IsRecursiveAndOthersGiveUpAfterABoundedWait) {
    StoreLock lock;
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.Lock());
    lock.Unlock();
    EXPECT_FALSE(OtherThreadTakes(lock));  // still held once
    lock.Unlock();
    EXPECT_TRUE(OtherThreadTakes(lock));
}

CapturedFrame Captured(const Bytes& b, int64_t seconds, int32_t micros = 0) {
    return CapturedFrame{b.data(), uint32_t(b.size()), uint32_t(b.size()) + 4, seconds, micros};
}

TEST(FrameStore, KeepsFramesInOrderAndDecodesTheirColumnsWhenAsked) {
    using namespace crafted;
    StoreLock lock;
    FrameStore store(lock);
    const Bytes udp = Ipv4(17, {10, 0, 0, 1}, {10, 0, 0, 2}, Udp(5353, 53));
    const Bytes arp = Arp(1, {10, 0, 0, 1}, {10, 0, 0, 2});
    // Larger than a frame the cache keeps: read from the file each time.
    Bytes jumbo = Ipv4(6, {192, 168, 1, 9}, {192, 168, 1, 1}, Tcp(40000, 80, 0x12));
    jumbo.resize(FrameStore::kCachedFrameBytes + 100, 0xab);

    FrameStore::Batch batch;
    batch.Add(Captured(udp, 1700000000, 123456));
    batch.Add(Captured(arp, 1700000001));
    batch.Add(Captured(jumbo, 1700000002));
    ASSERT_TRUE(store.AppendAll(batch));
    EXPECT_TRUE(batch.Empty());
    ASSERT_TRUE(store.Append(Captured(Bytes{}, 1700000003)));  // nothing captured
    ASSERT_EQ(store.Count(), 4u);

    const Bytes* frames[] = {&udp, &arp, &jumbo};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        FrameRecord want;
        DecodeFrame(frames[i]->data(), frames[i]->size(), want);
        FrameRecord r;
        ASSERT_TRUE(store.Record(i, r));
        EXPECT_STREQ(r.protocol, want.protocol);
        EXPECT_STREQ(r.source, want.source);
        EXPECT_STREQ(r.destination, want.destination);
        EXPECT_STREQ(r.information, want.information);
        EXPECT_EQ(r.length, int(frames[i]->size()));
        EXPECT_EQ(r.wireLength, frames[i]->size() + 4);
        EXPECT_EQ(r.seconds, 1700000000 + int64_t(i));
        ASSERT_NE(r.bytes, nullptr);
        EXPECT_EQ(0, std::memcmp(r.bytes, frames[i]->data(), frames[i]->size()));
        const std::time_t t = 1700000000 + std::time_t(i);
        std::tm local{};
        localtime_r(&t, &local);
        EXPECT_EQ(r.time.tm_hour, local.tm_hour);
        EXPECT_EQ(r.time.tm_sec, local.tm_sec);
    }
    StoredFrame f;
    ASSERT_TRUE(store.Frame(0, &f));
    EXPECT_EQ(f.micros, 123456);
    ASSERT_TRUE(store.Frame(3, &f));
    EXPECT_EQ(f.length, 0u);
    EXPECT_FALSE(store.Frame(4, &f));
    FrameRecord none;
    EXPECT_FALSE(store.Record(4, none));

    store.Clear();
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_FALSE(store.Frame(0, &f));
}

// Frames of every length from 1 to 1514 bytes, each byte naming its frame:
// far more than the cache holds, so most come back from the file, whole and
// unmixed (the blocks' padding never leaks into a frame).
TEST(FrameStore, EveryFrameComesBackWholeFromTheFile) {
    StoreLock lock;
    FrameStore store(lock);
    for (int round = 0; round < 3; ++round) {
        FrameStore::Batch batch;
        for (uint32_t n = 1; n <= 1514; ++n) batch.Add(Captured(Bytes(n, uint8_t(n * 7 + round)), round));
        ASSERT_TRUE(store.AppendAll(batch));
    }
    ASSERT_EQ(store.Count(), 3u * 1514u);
    // Twice: once from the file, once partly from the cache.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < store.Count(); ++i) {
            const uint32_t n = uint32_t(i % 1514) + 1;
            const uint8_t value = uint8_t(n * 7 + i / 1514);
            StoredFrame f;
            ASSERT_TRUE(store.Frame(i, &f));
            ASSERT_EQ(f.length, n);
            for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(f.bytes[k], value) << "frame " << i << " byte " << k;
        }
    }
}

TEST(FrameStore, WhileAnotherThreadHoldsTheLockNothingIsStoredOrCleared) {
    StoreLock lock;
    FrameStore store(lock);
    const Bytes b(60, 1);
    ASSERT_TRUE(store.Append(Captured(b, 1)));
    std::promise<void> taken, release;
    std::thread holder([&] {
        lock.Lock();
        taken.set_value();
        release.get_future().wait();
        lock.Unlock();
    });
    taken.get_future().wait();
    FrameStore::Batch batch;
    batch.Add(Captured(b, 2));
    EXPECT_FALSE(store.AppendAll(batch));
    EXPECT_EQ(batch.Size(), 1u);  // kept for the caller
    store.Clear();
    release.set_value();
    holder.join();
    EXPECT_EQ(store.Count(), 1u);
}

}  // namespace
