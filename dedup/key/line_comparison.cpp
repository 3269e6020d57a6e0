/*
 * Turns the text of a field selection or a separator into checked values for LineComparison. Both
 * parsers take the text whole or return nullopt; no part of a bad selection is kept.
 */
#include "dedup/key/line_comparison.h"

#include <charconv>

#include "runtime/text_encoding.h"

namespace zorvik::dedup {
namespace {

// More fields than any line holds in practice; keeps the spans' arithmetic far from overflow.
constexpr int kMostField = 1 << 20;

std::optional<int> ParseField(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is no digit, so "2x" parses as 2 and is refused
    // by stop != end.
    if (text.empty() || error != std::errc() || stop != end || value < 1 || value > kMostField) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::vector<LineComparison::FieldSpan>> LineComparison::ParseFields(
    std::string_view text) {
    // "1,3-5" gives the spans 1 to 1 and 3 to 5. A comma at the end, as in "2,", leaves an empty
    // last part, which ParseField refuses; so does "1-2-3", whose part after the first dash is
    // "2-3".
    std::vector<FieldSpan> spans;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        const std::size_t dash = part.find('-');
        const std::optional<int> first = ParseField(part.substr(0, dash));
        const std::optional<int> last =
            dash == std::string_view::npos ? first : ParseField(part.substr(dash + 1));
        if (!first || !last || *last < *first) return std::nullopt;
        spans.push_back({*first, *last});
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return spans;
}

std::optional<std::string> LineComparison::ParseSeparator(std::string_view text) {
    if (text == "\\t") return std::string("\t");
    const int length = runtime::Utf8CharLength(text);
    // The first character must fill the whole text, so "||" is refused, as is empty text.
    if (length <= 0 || static_cast<std::size_t>(length) != text.size()) return std::nullopt;
    // No line holds a line end.
    if (text == "\n" || text == "\r") return std::nullopt;
    return std::string(text);
}

}  // namespace zorvik::dedup
