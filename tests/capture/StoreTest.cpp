#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "capture/FrameStore.h"

namespace {

TEST(FrameRecord, ZeroFillEmptiesEverything) {
    FrameRecord r;
    EXPECT_STREQ(r.frameType, "");
    EXPECT_STREQ(r.source, "");
    EXPECT_STREQ(r.destination, "");
    EXPECT_STREQ(r.information, "");
    EXPECT_STREQ(r.protocol, "");
    EXPECT_EQ(r.bytes, nullptr);
    EXPECT_EQ(r.length, 0);
    std::strcpy(r.source, "1.2.3.4");
    r.time.tm_hour = 9;
    r.bytes.reset(new unsigned char[3]);
    r.length = 3;
    r.ZeroFill();
    EXPECT_STREQ(r.source, "");
    EXPECT_EQ(r.time.tm_hour, 0);
    EXPECT_EQ(r.bytes, nullptr);
    EXPECT_EQ(r.length, 0);
}

TEST(StoreLock, IsRecursiveAndFailsWhenItDoesNotExist) {
    StoreLock::Create();
    ASSERT_TRUE(StoreLock::Lock());
    ASSERT_TRUE(StoreLock::Lock());
    // Another thread cannot take it until it is released as often as taken.
    auto tryOther = [] {
        bool got = false;
        std::thread t([&] {
            // Destroyed meanwhile would also fail; here it exists but is held.
            got = StoreLock::Lock();
            if (got) StoreLock::Unlock();
        });
        t.join();
        return got;
    };
    StoreLock::Unlock();
    EXPECT_FALSE(tryOther());  // still held once: the other thread gives up after its bounded wait
    StoreLock::Unlock();
    EXPECT_TRUE(tryOther());
    StoreLock::Destroy();
    EXPECT_FALSE(StoreLock::Lock());
    StoreLock::Create();
}

TEST(FrameStore, AppendLookupAndClearKeepOrder) {
    StoreLock::Create();
    FrameStore store;
    for (int i = 0; i < 3; ++i) {
        FrameRecord r;
        r.length = i + 1;
        r.bytes.reset(new unsigned char[size_t(i + 1)]());
        EXPECT_TRUE(store.Append(std::move(r)));
    }
    ASSERT_EQ(store.Count(), 3u);
    ASSERT_NE(store.Lookup(2), nullptr);
    EXPECT_EQ(store.Lookup(2)->length, 3);
    EXPECT_EQ(store.Lookup(3), nullptr);
    store.Clear();
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(store.Lookup(0), nullptr);

    // Without the lock an idle store can still be cleared and read, but a
    // record cannot be appended.
    StoreLock::Destroy();
    FrameRecord r;
    EXPECT_FALSE(store.Append(std::move(r)));
    EXPECT_EQ(store.Count(), 0u);
    StoreLock::Create();
}

}  // namespace
