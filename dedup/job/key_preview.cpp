/*
 * Finds the key of one UTF-8 line and returns its parts as compared, together with the byte ranges
 * they came from. Open must succeed first, since it prepares the finder and at most one of the two
 * folders, which Find then uses through Settled.
 */
#include "dedup/job/key_preview.h"

#include "runtime/text_encoding.h"

namespace zorvik::dedup {

using runtime::TextEncoding;

bool KeyPreview::Open(const LineComparison& comparison, bool fold) {
    comparison_ = comparison;
    fold_ = fold;
    if (finder_.Open(comparison, TextEncoding::kUtf8) != KeyFinder::Problem::kNone) return false;
    if (fold) return folder_.Open(TextEncoding::kUtf8);
    return !comparison.ignoreCase ||
           caseFolder_.Open(TextEncoding::kUtf8, runtime::LineFold::Rule::kCaseOnly);
}

// Tests fold_ before ignoreCase, as Open does: with both set, only folder_ was opened.
std::string KeyPreview::Settled(std::string_view piece) {
    if (piece.empty()) return {};
    if (fold_) return std::string(folder_.Fold(piece));
    return std::string(comparison_.ignoreCase ? caseFolder_.Fold(piece) : piece);
}

KeyPreview::Key KeyPreview::Find(std::string_view line) {
    Key key;
    // The job finds the key in the trimmed line, as it is written.
    std::string_view prepared = line;
    if (!comparison_.exact) prepared = runtime::TrimBlanks(line, TextEncoding::kUtf8);
    const std::size_t offset = static_cast<std::size_t>(prepared.data() - line.data());
    if ((prepared.empty() && !comparison_.exact) || !finder_.Find(prepared)) return key;
    key.found = true;
    for (const KeyFinder::Piece& piece : finder_.Pieces()) {
        std::string_view text = piece.text;
        std::size_t begin = piece.begin;
        std::size_t end = piece.end;
        if (!comparison_.exact) {
            text = runtime::TrimBlanks(text, TextEncoding::kUtf8);
            // A piece that is the line's own bytes narrows to what is left of it.
            if (piece.text.data() == prepared.data() + piece.begin) {
                begin += static_cast<std::size_t>(text.data() - piece.text.data());
                end = begin + text.size();
            }
        }
        key.parts.push_back(Settled(text));
        // Ranges count from the start of the untrimmed line: in "  x; y " split at the semicolon,
        // offset is 2, the piece " y" at [2, 4) narrows to [3, 4), and the range is [5, 6).
        key.ranges.emplace_back(offset + begin, offset + end);
    }
    return key;
}

}  // namespace zorvik::dedup
