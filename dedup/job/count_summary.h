#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::dedup {

// What a count job found, for a view of its result that opens at once at any size: gathered
// while the job writes, never read back from the output.
struct CountSummary {
    static constexpr std::size_t kMostLines = 100;

    struct Line {
        std::uint64_t count;
        std::string text;  // UTF-8, as written (the first form of its key)
    };
    // The most frequent lines, at most kMostLines: most frequent first, ties in first-seen order
    // (the first lines `count --sort count` writes). A GBK line that does not convert (bytes
    // that are no GBK, written as they stood) keeps its bytes: QString::fromUtf8 shows them as
    // U+FFFD.
    std::vector<Line> lines;
    std::uint64_t linesCounted = 0;  // 行数: every non-empty line read
    std::uint64_t distinct = 0;      // 不同行数
    std::uint64_t once = 0;          // 只出现一次的行数
};

}  // namespace zorvik::dedup
