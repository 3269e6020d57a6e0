#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::dedup {

// What makes two lines the same, as the user chose it: a plain value the window and the command
// line fill in, carried in JobSettings and read by KeyFinder. The default is the whole line,
// trimmed, blank lines skipped, integers compared by value.
struct LineComparison {
    enum class By { kWholeLine, kFields, kPattern };

    // Fields numbered from 1: a single field is first == last.
    struct FieldSpan {
        int first = 1;
        int last = 1;
        bool operator==(const FieldSpan&) const = default;
    };

    By by = By::kWholeLine;
    // kFields: the fields compared, in this order.
    std::vector<FieldSpan> fields;
    // kFields: the one character (UTF-8) between fields; empty: runs of blanks (ASCII spaces and
    // U+3000, as the trimming knows them), or "," with `csv`.
    std::string separator;
    // kFields: fields read with RFC 4180's quotes, within one line.
    bool csv = false;
    // kPattern: an RE2 pattern; the key is its first capture group in the first match, or the
    // whole match without a group. It sees the line as UTF-8 whatever the file's encoding.
    std::string pattern;
    // Lines compared as they are: no trimming, blank lines are lines, no integer rule.
    bool exact = false;
    // Letter case folded (Unicode full case folding: ß and ss are one), width kept.
    bool ignoreCase = false;

    bool IsDefault() const noexcept { return by == By::kWholeLine && !exact && !ignoreCase; }
    bool operator==(const LineComparison&) const = default;

    // "2", "2,4", "2-3", "1,3-5": nullopt for anything else (a field 0, a span backwards).
    static std::optional<std::vector<FieldSpan>> ParseFields(std::string_view text);
    // The separator as the command line gives it: one UTF-8 character, or "\t" for a tab;
    // nullopt for anything else.
    static std::optional<std::string> ParseSeparator(std::string_view text);
};

}  // namespace zorvik::dedup
