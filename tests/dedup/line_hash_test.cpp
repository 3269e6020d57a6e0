#include "dedup/key/line_hash.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace zorvik::dedup {
namespace {

// A known secret, as only tests and benchmarks have: the bytes 3, 10, 17, ... (mod 256).
LineHash::Secret KnownSecret(unsigned char step = 7) {
    LineHash::Secret secret{};
    for (std::size_t i = 0; i < secret.size(); ++i) {
        secret[i] = static_cast<unsigned char>(i * step + 3);
    }
    return secret;
}

// The hash under a known secret, for keys along each of XXH3's paths by length (empty, 1-3,
// 4-8, 9-16, 17-128, 129-240, longer): a change of the hash, or of how a key enters it, shows
// here before it shows as a slower or differently spilled job.
TEST(LineHashTest, GoldenValuesUnderAKnownSecret) {
    const LineHash hash(KnownSecret());
    const struct {
        std::int64_t value;
        std::uint64_t expected;
    } integers[] = {
        {0, 0xD0F4435F7056C0D8ULL},
        {1, 0x4C20639C52AAFEEDULL},
        {-1, 0xFC6BB684F62E7124ULL},
        {13800138000LL, 0xD616EB0530858515ULL},
        {std::numeric_limits<std::int64_t>::min(), 0x1109C563A354DF51ULL},
        {std::numeric_limits<std::int64_t>::max(), 0xA2547390D850EE58ULL},
    };
    for (const auto& c : integers) {
        EXPECT_EQ(hash.Integer(c.value), c.expected) << c.value;
        EXPECT_EQ(hash.KeyOfInteger(c.value).hash, c.expected) << c.value;
    }
    const struct {
        std::string bytes;
        std::uint64_t expected;
    } texts[] = {
        {"", 0x1D72A04B493E44E4ULL},
        {"a", 0x969D81D78B83A074ULL},
        {"abc", 0xE7DFD6FAAA86C168ULL},
        {"\xD6\xD0\xCE\xC4", 0xBA3A4C94A0EE66DBULL},
        {"user_1@example", 0xC8AEBE87AC421637ULL},
        {std::string(100, 'x'), 0xC9874EDE207F667FULL},
        {std::string(200, 'y'), 0x776CBF533B6DFC2DULL},
        {std::string(1000, 'z'), 0x9BD5E33E2F1718EAULL},
    };
    for (const auto& c : texts) {
        EXPECT_EQ(hash.Bytes(c.bytes), c.expected) << c.bytes.size();
        EXPECT_EQ(hash.KeyOfBytes(c.bytes).hash, c.expected) << c.bytes.size();
    }
}

// An integer enters as its eight bytes, through the same secret as the byte keys; another
// secret gives other hashes, down to the top bits that choose a spill partition.
TEST(LineHashTest, IntegersAreTheirEightBytesAndTheSecretEntersEveryHash) {
    const LineHash hash(KnownSecret());
    const LineHash other(KnownSecret(11));
    const LineHash drawn;  // a secret of the system's random source, as a job's
    int otherPartitions = 0;
    for (std::int64_t value : {std::int64_t{0}, std::int64_t{7}, std::int64_t{-7},
                               std::int64_t{13800138000}, std::int64_t{1} << 40}) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        EXPECT_EQ(hash.Integer(value), hash.Bytes(std::string_view(bytes, sizeof bytes)));
        EXPECT_EQ(drawn.Integer(value), drawn.Bytes(std::string_view(bytes, sizeof bytes)));
        EXPECT_NE(hash.Integer(value), other.Integer(value)) << value;
        if (hash.Integer(value) >> 58 != other.Integer(value) >> 58) ++otherPartitions;
    }
    EXPECT_GT(otherPartitions, 0);
}

}  // namespace
}  // namespace zorvik::dedup
