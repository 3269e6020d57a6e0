#include "dedup/key/key_table.h"

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zorvik::dedup {
namespace {

const LineHash kHash;

// The table stays within its limit, growth and reservations included, and tells a new key
// from one it holds until it is full.
TEST(KeyTableTest, KeepsWithinItsLimit) {
    constexpr std::size_t kLimit = 64 * 1024;
    for (const bool integers : {true, false}) {
        KeyTable table(kHash, kLimit);
        table.Reserve(1000000, 1000000);
        EXPECT_LE(table.BytesHeld(), kLimit);
        std::uint64_t added = 0;
        std::string text;
        for (std::int64_t i = -5;; ++i) {
            text = "key " + std::to_string(i);
            const LineKey key = integers ? kHash.KeyOfInteger(i) : kHash.KeyOfBytes(text);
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
        EXPECT_EQ(table.Insert(kHash.KeyOfInteger(0)), KeyTable::Add::kNew);
    }
}

// An empty table takes its first key whatever its limit, so that a settle always moves on;
// after it, keys fill only the room that key's memory left, and nothing more is allocated.
TEST(KeyTableTest, TakesItsFirstKeyWhateverItsLimit) {
    const std::string longKey(std::size_t{3} << 20, 'x');  // larger than an arena chunk
    struct Case {
        LineKey first;
        bool integers;  // the kind of the keys that follow
    };
    const Case cases[] = {{kHash.KeyOfInteger(42), true},
                          {kHash.KeyOfBytes("abc"), false},
                          {kHash.KeyOfBytes(longKey), false}};
    for (const Case& c : cases) {
        KeyTable table(kHash, 0);
        ASSERT_EQ(table.Insert(c.first), KeyTable::Add::kNew);
        const std::size_t held = table.BytesHeld();
        EXPECT_GT(held, 0u);
        std::string text;
        std::uint64_t added = 1;
        for (std::int64_t i = 1;; ++i) {
            text = "key " + std::to_string(i);
            const LineKey key = c.integers ? kHash.KeyOfInteger(i) : kHash.KeyOfBytes(text);
            const KeyTable::Add result = table.Insert(key);
            if (result == KeyTable::Add::kFull) break;
            ASSERT_EQ(result, KeyTable::Add::kNew) << i;
            ASSERT_LT(++added, 100u);
        }
        EXPECT_EQ(table.BytesHeld(), held);
        EXPECT_EQ(table.Size(), added);
        EXPECT_EQ(table.Insert(c.first), KeyTable::Add::kFound);
    }
}

// A table forgotten and filled again reuses the chunks of its byte keys, a key larger than a
// chunk among them: the keys of each filling are found, no earlier one is, and a filling like
// the last takes no more memory for its keys.
TEST(KeyTableTest, ForgottenTableReusesItsChunks) {
    const std::string longKey(std::size_t{2} << 20, 'l');
    KeyTable table(kHash, std::size_t{64} << 20);
    std::string text;
    std::size_t heldAfterFirst = 0;
    for (int round = 0; round < 3; ++round) {
        const auto keyText = [&](int i) {
            return "round " + std::to_string(round) + " key " + std::to_string(i);
        };
        for (int i = 0; i < 50000; ++i) {
            if (i == 20000) {
                ASSERT_EQ(table.Insert(kHash.KeyOfBytes(longKey)), KeyTable::Add::kNew);
            }
            text = keyText(i);
            ASSERT_EQ(table.Insert(kHash.KeyOfBytes(text)), KeyTable::Add::kNew) << round << i;
        }
        for (int i = 0; i < 50000; ++i) {
            text = keyText(i);
            ASSERT_EQ(table.Insert(kHash.KeyOfBytes(text)), KeyTable::Add::kFound) << round << i;
        }
        EXPECT_EQ(table.Insert(kHash.KeyOfBytes(longKey)), KeyTable::Add::kFound);
        EXPECT_EQ(table.Size(), 50001u);
        if (round == 0) heldAfterFirst = table.BytesHeld();
        EXPECT_EQ(table.BytesHeld(), heldAfterFirst) << round;
        table.Forget();
        EXPECT_EQ(table.Size(), 0u);
        text = keyText(0);
        EXPECT_EQ(table.Insert(kHash.KeyOfBytes(text)), KeyTable::Add::kNew);
        table.Forget();
    }
    table.Clear();
    EXPECT_EQ(table.BytesHeld(), 0u);
}

// Integers and byte keys in one table, through many doublings of both arrays (into the sizes
// that are mapped from the kernel) and many arena chunks: every key stays found, an integer
// never equals the bytes of its digits, and ForEach gives back each key exactly once.
TEST(KeyTableTest, IntegersAndBytesTogetherSurviveGrowth) {
    std::vector<std::int64_t> integers = {0, -1, 1, std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max()};
    for (std::int64_t i = 0; i < 300000; ++i) integers.push_back(13000000000LL + i * 7919);
    std::vector<std::string> texts = {"",
                                      "0",
                                      "-1",
                                      "1",
                                      std::string(127, 'a'),
                                      std::string(128, 'a'),
                                      std::string(16384, 'b'),
                                      std::string(std::size_t{2} << 20, 'c')};
    for (int i = 0; i < 300000; ++i) texts.push_back("line " + std::to_string(i));

    KeyTable table(kHash);
    for (std::size_t i = 0; i < std::max(integers.size(), texts.size()); ++i) {
        if (i < integers.size()) {
            ASSERT_EQ(table.Insert(kHash.KeyOfInteger(integers[i])), KeyTable::Add::kNew) << i;
        }
        if (i < texts.size()) {
            ASSERT_EQ(table.Insert(kHash.KeyOfBytes(texts[i])), KeyTable::Add::kNew) << i;
        }
    }
    EXPECT_EQ(table.Size(), integers.size() + texts.size());
    for (const std::int64_t value : integers) {
        ASSERT_EQ(table.Insert(kHash.KeyOfInteger(value)), KeyTable::Add::kFound) << value;
    }
    for (const std::string& text : texts) {
        ASSERT_EQ(table.Insert(kHash.KeyOfBytes(text)), KeyTable::Add::kFound) << text.size();
    }
    EXPECT_EQ(table.Insert(kHash.KeyOfInteger(7)), KeyTable::Add::kNew);
    EXPECT_EQ(table.Insert(kHash.KeyOfBytes("7")), KeyTable::Add::kNew);

    std::multiset<std::int64_t> seenIntegers;
    std::multiset<std::string> seenTexts;
    table.ForEach([&](const LineKey& key) {
        if (key.isInteger) {
            seenIntegers.insert(key.integer);
        } else {
            seenTexts.insert(std::string(key.bytes));
        }
    });
    integers.push_back(7);
    texts.push_back("7");
    EXPECT_TRUE(seenIntegers == std::multiset<std::int64_t>(integers.begin(), integers.end()));
    EXPECT_TRUE(seenTexts == std::multiset<std::string>(texts.begin(), texts.end()));
}

}  // namespace
}  // namespace zorvik::dedup
