#include "runtime/text.h"

namespace zorvik::runtime {
namespace {

constexpr unsigned char kFullWidthBlankByte = 0xA1;

bool IsLeadByte(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Length of the character starting at `i`: 2 for a lead byte with a byte after it, else 1.
std::size_t CharLength(std::string_view text, std::size_t i) noexcept {
    return (IsLeadByte(text[i]) && i + 1 < text.size()) ? 2 : 1;
}

bool IsBlankAt(std::string_view text, std::size_t i, std::size_t length) noexcept {
    if (length == 1) return text[i] == ' ';
    return static_cast<unsigned char>(text[i]) == kFullWidthBlankByte &&
           static_cast<unsigned char>(text[i + 1]) == kFullWidthBlankByte;
}

char FoldAscii(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool MatchesAt(std::string_view text, std::size_t i, std::string_view needle,
               bool ignoreAsciiCase) noexcept {
    if (text.size() - i < needle.size()) return false;
    if (!ignoreAsciiCase) return text.compare(i, needle.size(), needle) == 0;
    for (std::size_t k = 0; k < needle.size(); ++k) {
        if (FoldAscii(text[i + k]) != FoldAscii(needle[k])) return false;
    }
    return true;
}

// Like FindText, walking from `start`, which must be a character boundary.
std::size_t FindFromBoundary(std::string_view text, std::string_view needle, std::size_t start,
                             bool ignoreAsciiCase) noexcept {
    std::size_t i = start;
    while (i < text.size()) {
        if (MatchesAt(text, i, needle, ignoreAsciiCase)) return i;
        i += CharLength(text, i);
    }
    return std::string_view::npos;
}

// The first character boundary at or after `end`, walking whole characters from `start` (a
// boundary). A match that ends inside a character (a needle ending in a lead byte) resumes
// after that character, so the next match never starts on its second byte.
std::size_t BoundaryFrom(std::string_view text, std::size_t start, std::size_t end) noexcept {
    std::size_t i = start;
    while (i < end && i < text.size()) i += CharLength(text, i);
    return i;
}

}  // namespace

std::string_view TrimLeadingBlanks(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = CharLength(text, i);
        if (!IsBlankAt(text, i, length)) break;
        i += length;
    }
    return text.substr(i);
}

std::string_view TrimBlanks(std::string_view text) noexcept {
    // Most lines are plain ASCII: skip blanks from both ends without walking characters.
    std::size_t begin = 0;
    while (begin < text.size() && text[begin] == ' ') ++begin;
    if (begin < text.size() && IsLeadByte(text[begin])) {
        text = TrimLeadingBlanks(text.substr(begin));
        begin = 0;
    }
    text.remove_prefix(begin);

    bool ascii = true;
    for (char c : text) {
        if (IsLeadByte(c)) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::size_t end = text.size();
        while (end > 0 && text[end - 1] == ' ') --end;
        return text.substr(0, end);
    }

    // Walk whole characters so that A1 A1 is matched only as a character of its own and a lone
    // lead byte at the end is recognised.
    std::size_t contentEnd = 0;  // end of the last character that is not a blank
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = CharLength(text, i);
        if (length == 1 && IsLeadByte(text[i])) {
            // Half a character at the very end: dropped, and the blanks before it stay.
            return text.substr(0, i);
        }
        if (!IsBlankAt(text, i, length)) contentEnd = i + length;
        i += length;
    }
    return text.substr(0, contentEnd);
}

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from,
                     bool ignoreAsciiCase) noexcept {
    if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
    std::size_t boundary = 0;
    while (boundary < from && boundary < text.size()) boundary += CharLength(text, boundary);
    return FindFromBoundary(text, needle, boundary, ignoreAsciiCase);
}

std::string ReplaceText(std::string_view text, std::string_view needle,
                        std::string_view replacement, bool ignoreAsciiCase) {
    if (needle.empty()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    std::size_t at = FindText(text, needle, 0, ignoreAsciiCase);
    while (at != std::string_view::npos) {
        result.append(text.substr(copied, at - copied));
        result.append(replacement);
        copied = at + needle.size();
        at = FindFromBoundary(text, needle, BoundaryFrom(text, at, copied), ignoreAsciiCase);
    }
    result.append(text.substr(copied));
    return result;
}

TextArray SplitText(std::string_view text, std::string_view separator) {
    TextArray pieces;
    if (separator.empty()) {
        if (!text.empty()) pieces.emplace_back(text);
        return pieces;
    }
    std::size_t start = 0;
    std::size_t at = FindText(text, separator, 0);
    while (at != std::string_view::npos) {
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
        at = FindFromBoundary(text, separator, BoundaryFrom(text, at, start), false);
    }
    if (start < text.size()) pieces.emplace_back(text.substr(start));
    return pieces;
}

}  // namespace zorvik::runtime
