#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/types.h"

namespace zorvik::runtime {

// Text commands over GBK texts. A byte with its high bit set starts a double-byte character and
// takes the next byte with it, so searches never match from inside such a character.

// Removes leading and trailing runs of ASCII spaces and full-width spaces (A1 A1). A lone lead
// byte at the very end (half a character) is removed too, and the spaces before it then stay.
// Returns a view into `text`: the per-line path of the jobs calls this for every line.
std::string_view TrimBlanks(std::string_view text) noexcept;

// TrimBlanks of a text with no byte of the high bit set, where only ASCII spaces are blanks:
// found from the two ends alone, without a walk through the text.
inline std::string_view TrimSpaces(std::string_view text) noexcept {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    return text.substr(begin, end - begin);
}

// Like TrimBlanks, leading side only.
std::string_view TrimLeadingBlanks(std::string_view text) noexcept;

// Byte offset of the first occurrence of `needle` at or after `from` that starts on a character
// boundary, or std::string_view::npos. `ignoreAsciiCase` folds only the letters A-Z.
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0,
                     bool ignoreAsciiCase = false) noexcept;

// Every occurrence of `needle`, left to right and character-aligned, replaced by `replacement`.
std::string ReplaceText(std::string_view text, std::string_view needle,
                        std::string_view replacement, bool ignoreAsciiCase = false);

// Splits at every occurrence of `separator`. Pieces are taken unchanged; an empty first or middle
// piece counts, an empty last piece is dropped. An empty separator gives the whole text.
TextArray SplitText(std::string_view text, std::string_view separator);

}  // namespace zorvik::runtime
