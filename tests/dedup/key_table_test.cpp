#include "dedup/key_table.h"

#include <string>

#include <gtest/gtest.h>

namespace zorvik::dedup {
namespace {

// The table stays within its limit, growth and reservations included, and tells a new key
// from one it holds until it is full.
TEST(KeyTableTest, KeepsWithinItsLimit) {
    constexpr std::size_t kLimit = 64 * 1024;
    for (const bool integers : {true, false}) {
        KeyTable table(kLimit);
        table.Reserve(1000000, 1000000);
        EXPECT_LE(table.BytesHeld(), kLimit);
        std::uint64_t added = 0;
        std::string text;
        for (std::int64_t i = -5;; ++i) {
            text = "key " + std::to_string(i);
            const LineKey key = integers ? LineKey::Integer(i) : LineKey::Bytes(text);
            const KeyTable::Add result = table.Insert(key);
            if (result == KeyTable::Add::kFull) break;
            ASSERT_EQ(result, KeyTable::Add::kNew) << i;
            ASSERT_EQ(table.Insert(key), KeyTable::Add::kFound) << i;
            ++added;
        }
        EXPECT_LE(table.BytesHeld(), kLimit);
        EXPECT_EQ(table.Size(), added);
        EXPECT_GT(added, 1000u);

        std::uint64_t visited = 0;
        table.ForEach([&](const LineKey& key) {
            EXPECT_EQ(key.isInteger, integers);
            ++visited;
        });
        EXPECT_EQ(visited, added);
        table.Clear();
        EXPECT_EQ(table.BytesHeld(), 0u);
        EXPECT_EQ(table.Insert(LineKey::Integer(0)), KeyTable::Add::kNew);
    }
}

}  // namespace
}  // namespace zorvik::dedup
