#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dedup/key/key_finder.h"
#include "dedup/key/line_comparison.h"
#include "runtime/line_fold.h"

namespace zorvik::dedup {

// What a job would compare in one line, for the window's preview of a comparison: the same
// finding, trimming and folding as the job's (LineForm), on a UTF-8 line.
class KeyPreview {
  public:
    // One line's key.
    struct Key {
        // False: the line has no key the comparison names (too few fields, no match), and is
        // compared by the whole line; `parts` and `ranges` are empty then.
        bool found = false;
        // Each part as it is compared (a field, or the pattern's group): trimmed and folded,
        // unquoted.
        std::vector<std::string> parts;
        // The bytes of the line each part stands on, [begin, end), to highlight; a CSV field's
        // within its quotes.
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
    };

    // False when the comparison cannot be used (ComparisonProblem says why in words).
    // `fold`: the wider rule of JobSettings::fold is on too.
    bool Open(const LineComparison& comparison, bool fold = false);
    // The key of `line` (UTF-8, without its line end).
    Key Find(std::string_view line);

  private:
    std::string Settled(std::string_view piece);

    LineComparison comparison_;
    bool fold_ = false;
    KeyFinder finder_;
    runtime::LineFold folder_;
    runtime::LineFold caseFolder_;
};

}  // namespace zorvik::dedup
