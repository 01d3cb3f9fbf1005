// The verdict against a plain reference (std::string::find on each searched
// column) over random filter sets and random frames drawn from a small
// alphabet, so that matches, near matches and matches across column borders
// are all common.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture/Filters.h"

namespace {

bool ReferenceVerdict(const FrameRecord& r, const std::vector<FilterEntry>& filters) {
    const std::string columns[] = {r.source, r.destination, r.frameType, r.protocol};
    bool forbid = false, permit = false;
    for (const FilterEntry& f : filters) {
        bool match = false;
        for (const std::string& c : columns) match = match || c.find(f.text) != std::string::npos;
        (f.permit ? permit : forbid) |= match;
    }
    return !forbid || permit;
}

class FilterProperty : public testing::Test {
protected:
    StoreLock lock;
    FilterStore store{lock};

    std::mt19937 rng{20261212};
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // Random text of length [0, maxLength] over alphabet.
    std::string Text(const std::string& alphabet, int maxLength) {
        std::string s(static_cast<std::size_t>(Uniform(0, maxLength)), ' ');
        for (char& c : s) c = alphabet[static_cast<std::size_t>(Uniform(0, int(alphabet.size()) - 1))];
        return s;
    }
    void Fill(char* field, std::size_t size, const std::string& alphabet) {
        const std::string t = Text(alphabet, int(size) - 1);
        std::memset(field, 0, size);
        std::memcpy(field, t.data(), t.size());
    }
    std::vector<FilterEntry> Entries() {
        std::vector<FilterEntry> v;
        for (int i = 0; i < store.Count(); ++i) v.push_back(store.Get(i));
        return v;
    }
};

TEST_F(FilterProperty, OnePassVerdictAgreesWithSearchingEachColumn) {
    const std::string alphabet = "ab:.1\xc3\xa9";
    int rejected = 0, accepted = 0, checked = 0;
    for (int set = 0; set < 400; ++set) {
        store.Clear();
        const int count = Uniform(0, 24);
        for (int i = 0; i < count; ++i) {
            // Mostly short texts; now and then an empty one or a long one.
            const int kind = Uniform(0, 19);
            const int maxLength = kind == 0 ? 0 : kind == 1 ? 120 : 4;
            ASSERT_GE(store.Add(Text(alphabet, maxLength), Uniform(0, 3) == 0), 0);
        }
        // Removing filters rebuilds the matcher too.
        while (store.Count() > 0 && Uniform(0, 3) == 0) ASSERT_TRUE(store.Remove(Uniform(0, store.Count() - 1)));
        const std::vector<FilterEntry> filters = Entries();
        for (int f = 0; f < 50; ++f) {
            FrameRecord r;
            Fill(r.source, sizeof r.source, alphabet);
            Fill(r.destination, sizeof r.destination, alphabet);
            Fill(r.frameType, sizeof r.frameType, alphabet);
            Fill(r.protocol, sizeof r.protocol, alphabet);
            Fill(r.information, sizeof r.information, alphabet);
            const bool expected = ReferenceVerdict(r, filters);
            ASSERT_EQ(store.Verdict(r), expected) << "set " << set << " frame " << f << " src '" << r.source << "' dst '"
                                                 << r.destination << "' type '" << r.frameType << "' proto '"
                                                 << r.protocol << "'";
            (expected ? accepted : rejected) += 1;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 20000);
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(rejected, 2000);
    EXPECT_GT(accepted, 2000);
}

TEST_F(FilterProperty, ManyLongFiltersOverEveryByteStillAgree) {
    // Enough long texts over all byte values that the single table would
    // exceed its bound: the filters are then searched one by one.
    std::string everyByte;
    for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
    for (int i = 0; i < 60; ++i) {
        std::string t(99, ' ');
        for (char& c : t) c = everyByte[static_cast<std::size_t>(Uniform(0, 254))];
        ASSERT_GE(store.Add(t, i % 3 == 0), 0);
    }
    // Short ones that do match, over a narrow alphabet.
    const std::string alphabet = "ab:";
    for (const char* t : {"a", "b:"}) ASSERT_GE(store.Add(t, false), 0);
    for (const char* t : {"ab:a", "::b"}) ASSERT_GE(store.Add(t, true), 0);
    const std::vector<FilterEntry> filters = Entries();
    int rejected = 0, accepted = 0;
    for (int f = 0; f < 2000; ++f) {
        FrameRecord r;
        Fill(r.source, sizeof r.source, alphabet);
        Fill(r.destination, sizeof r.destination, alphabet);
        Fill(r.frameType, sizeof r.frameType, alphabet);
        Fill(r.protocol, sizeof r.protocol, alphabet);
        const bool expected = ReferenceVerdict(r, filters);
        ASSERT_EQ(store.Verdict(r), expected) << "frame " << f;
        (expected ? accepted : rejected) += 1;
    }
    EXPECT_GT(rejected, 100);
    EXPECT_GT(accepted, 100);
}

}  // namespace
