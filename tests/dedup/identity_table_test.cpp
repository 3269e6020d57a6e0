#include "dedup/key/identity_table.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dedup/key/line_hash.h"

namespace zorvik::dedup {
namespace {

struct Count {
    std::uint64_t n;
};

// Keys that differ in one part of their identity alone are different keys; the same identity
// is found again, as its own slot, however the table grew in between.
TEST(IdentityTableTest, EveryPartOfAnIdentityTellsKeysApart) {
    const KeyIdentity base = KeyIdentity::Bytes(0xA5A5'0000'0000'0000ULL, 42, 5);
    const std::vector<KeyIdentity> keys = {
        base,
        KeyIdentity::Bytes(base.hash ^ 1, base.low, base.length),  // the bit the tag sets
        KeyIdentity::Bytes(base.hash ^ (std::uint64_t{1} << 63), base.low, base.length),
        KeyIdentity::Bytes(base.hash, base.low ^ 1, base.length),
        KeyIdentity::Bytes(base.hash, base.low, base.length + 1),
        KeyIdentity::Integer(42, base.hash),  // an integer whose value is the low half
        KeyIdentity::Integer(43, base.hash),
        KeyIdentity::Bytes(0, 0, 0),  // all zero: not a free slot
    };
    IdentityTable<Count> table;
    bool added = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Count* count = table.FindOrAdd(keys[i], Count{0}, added);
        ASSERT_NE(count, nullptr);
        EXPECT_TRUE(added) << i;
        count->n = i + 1;
    }
    // Many more keys, so that the array doubles several times.
    const LineHash hash(LineHash::Secret{});
    for (int i = 0; i < 5000; ++i) {
        ASSERT_NE(table.FindOrAdd(hash.IdentityOfBytes(std::to_string(i)), Count{0}, added),
                  nullptr);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Count* count = table.FindOrAdd(keys[i], Count{0}, added);
        ASSERT_NE(count, nullptr);
        EXPECT_FALSE(added) << i;
        EXPECT_EQ(count->n, i + 1) << i;
    }
    EXPECT_EQ(table.Size(), keys.size() + 5000);
}

// A new key past the limit is refused and the table stays as it was; an empty table takes its
// first array whatever the limit; TakeAll gives every value kept, in place of the slots.
TEST(IdentityTableTest, LimitAndTakeAll) {
    const LineHash hash(LineHash::Secret{});
    IdentityTable<Count> table(4096);
    bool added = false;
    int taken = 0;
    while (table.FindOrAdd(hash.IdentityOfInteger(taken), Count{std::uint64_t(taken)}, added)) {
        ++taken;
    }
    EXPECT_FALSE(added);
    EXPECT_GT(taken, 16);
    EXPECT_LE(table.BytesHeld(), 4096u);
    EXPECT_EQ(table.Size(), static_cast<std::uint64_t>(taken));
    for (int i = 0; i < taken; ++i) {
        ASSERT_NE(table.FindOrAdd(hash.IdentityOfInteger(i), Count{0}, added), nullptr);
        EXPECT_FALSE(added);
    }
    const auto odd = table.TakeAll<std::uint64_t>([](const Count& count, std::uint64_t& out) {
        out = count.n;
        return count.n % 2 == 1;
    });
    std::vector<std::uint64_t> got(odd.begin(), odd.end());
    std::sort(got.begin(), got.end());
    std::vector<std::uint64_t> want;
    for (int i = 1; i < taken; i += 2) want.push_back(static_cast<std::uint64_t>(i));
    EXPECT_EQ(got, want);

    // Its first array, whatever the limit, and no growth past it.
    IdentityTable<Count> tiny(1);
    int first = 0;
    while (tiny.FindOrAdd(hash.IdentityOfBytes(std::to_string(first)), Count{0}, added)) ++first;
    EXPECT_EQ(first, 12);
}

}  // namespace
}  // namespace zorvik::dedup
