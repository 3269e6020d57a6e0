#include "dedup/key/count_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dedup/key/line_hash.h"

namespace zorvik::dedup {
namespace {

// Integer and byte keys keep their tallies apart, the table stays within its limit while it
// grows, and the positions are the passing tallies in position order.
TEST(CountTableTest, TalliesWithinItsLimitAndGivesPositionsInOrder) {
    constexpr std::size_t kLimit = 64 * 1024;
    CountTable table(kLimit);
    const LineHash hash;
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i) texts.push_back(std::to_string(i));
    std::uint64_t keys = 0;
    for (std::uint64_t position = 0;; ++position) {
        // Key i comes as an integer at position 2i and as text at 2i+1; the integer is counted
        // i % 3 + 1 times.
        const int i = static_cast<int>(position / 2);
        const LineKey key = position % 2 == 0 ? hash.KeyOfInteger(i) : hash.KeyOfBytes(texts.at(i));
        CountTable::Tally* tally = table.FindOrAdd(key);
        if (tally == nullptr) break;
        ASSERT_EQ(tally->first, CountTable::kNone);
        tally->first = position;
        tally->count = position % 2 == 0 ? i % 3 + 1 : 1;
        ++keys;
        ASSERT_LE(table.BytesHeld(), kLimit);
    }
    EXPECT_GT(keys, 500u);
    EXPECT_EQ(table.Size(), keys);
    const CountTable::Tally* again = table.FindOrAdd(hash.KeyOfInteger(7));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->first, 14u);
    EXPECT_EQ(again->count, 2u);

    std::vector<std::uint64_t> positions;
    for (const auto& pair : table.Positions(2, 2)) {
        EXPECT_EQ(pair.count, 2u);
        positions.push_back(pair.position);
    }
    std::vector<std::uint64_t> expected;
    for (std::uint64_t i = 1; 2 * i < keys; i += 3) expected.push_back(2 * i);
    EXPECT_EQ(positions, expected);
    table.Clear();
    EXPECT_EQ(table.BytesHeld(), 0u);
    EXPECT_EQ(table.Size(), 0u);
}

}  // namespace
}  // namespace zorvik::dedup
