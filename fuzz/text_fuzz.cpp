// The GBK text commands (trim, find, replace, split) against plain models of their rules: a byte
// with its high bit set takes the next byte with it, a match starts only where a character
// starts, and matches are taken left to right without overlapping.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "runtime/text.h"

namespace {

using zorvik::fuzz::Show;
using zorvik::runtime::TextArray;

constexpr std::size_t kNotFound = std::string_view::npos;

bool IsHigh(char c) {
    return (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Where each character of the text starts.
std::vector<std::size_t> CharacterStarts(std::string_view text) {
    // A pair is stepped over whole and its second byte is never looked at, so the bytes B0 20 are
    // one character and hold no space. A high byte that ends the text has no partner and counts as
    // a character of one byte: 41 B0 A1 B0 gives the starts 0, 1 and 3.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size();
         i += (IsHigh(text[i]) && i + 1 < text.size()) ? 2 : 1) {
        starts.push_back(i);
    }
    return starts;
}

// Characters as views, in order.
std::vector<std::string_view> Characters(std::string_view text) {
    std::vector<std::string_view> characters;
    const std::vector<std::size_t> starts = CharacterStarts(text);
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // Each view runs to the next start, or to the end of the text for the last one, so the
        // views joined together give back the text byte for byte. ModelTrim relies on this.
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        characters.push_back(text.substr(starts[k], end - starts[k]));
    }
    return characters;
}

// Takes a whole character, so two A1 bytes that belong to different pairs, as in B0 A1 A1 B0, are
// not taken for a blank. Tabs and line ends are not blanks either.
bool IsBlank(std::string_view character) {
    return character == " " || character == "\xA1\xA1";
}

std::string ModelTrim(std::string_view text, bool trailing) {
    const std::vector<std::string_view> characters = Characters(text);
    std::size_t first = 0;
    std::size_t last = characters.size();  // one past
    while (first < last && IsBlank(characters[first])) ++first;
    if (trailing) {
        // Only the last character can be a lone high byte, so one look is enough: "a", a space and
        // B0 trim to "a" and the space. The `last > first` test keeps the index from wrapping when
        // the text is empty.
        if (last > first && characters[last - 1].size() == 1 && IsHigh(characters[last - 1][0])) {
            // Half a character at the end goes, and the blanks before it stay.
            --last;
        } else {
            while (last > first && IsBlank(characters[last - 1])) --last;
        }
    }
    std::string trimmed;
    for (std::size_t k = first; k < last; ++k) trimmed.append(characters[k]);
    return trimmed;
}

// Folds A to Z only and ignores the locale. MatchesAt applies it to every byte, second bytes of
// pairs included, so with folding on B0 41 matches B0 61.
char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool MatchesAt(std::string_view text, std::size_t at, std::string_view needle, bool fold) {
    // `at` must not be past the end of the text, or the subtraction wraps and the loop reads
    // outside it. The callers pass character starts, which are always inside.
    if (text.size() - at < needle.size()) return false;
    for (std::size_t k = 0; k < needle.size(); ++k) {
        const char a = text[at + k];
        const char b = needle[k];
        if (fold ? Fold(a) != Fold(b) : a != b) return false;
    }
    return true;
}

// The character starts at which the needle matches, left to right, none overlapping another.
std::vector<std::size_t> ModelMatches(std::string_view text, std::string_view needle, bool fold) {
    std::vector<std::size_t> matches;
    std::size_t free = 0;  // the end of the last match
    for (const std::size_t start : CharacterStarts(text)) {
        // In "aaaa" the needle "aa" matches at 0, which moves `free` to 2, so start 1 is skipped
        // and 2 is the next match. The starts stay those of the whole text even when a match ends
        // inside a pair. An empty needle would match at every start, so callers deal with it
        // first.
        if (start >= free && MatchesAt(text, start, needle, fold)) {
            matches.push_back(start);
            free = start + needle.size();
        }
    }
    return matches;
}

std::size_t ModelFind(std::string_view text, std::string_view needle, std::size_t from, bool fold) {
    for (const std::size_t start : CharacterStarts(text)) {
        // When `from` falls inside a pair, the search goes on at the next character: in B0 A1 41
        // with `from` 1, the first place tried is 2.
        if (start >= from && MatchesAt(text, start, needle, fold)) return start;
    }
    return kNotFound;
}

std::string ModelReplace(std::string_view text, std::string_view needle,
                         std::string_view replacement, bool fold) {
    // Without this, the replacement would go in before every character.
    if (needle.empty()) return std::string(text);
    std::string result;
    std::size_t copied = 0;
    for (const std::size_t at : ModelMatches(text, needle, fold)) {
        // Matches are found in the original text, so a replacement is never searched again: "xax"
        // with "a" replaced by "aa" gives "xaax".
        result.append(text.substr(copied, at - copied));
        result.append(replacement);
        copied = at + needle.size();
    }
    result.append(text.substr(copied));
    return result;
}

// An empty piece is kept between separators but not after the last one: "a,,b," gives "a", "" and
// "b". An empty text gives no pieces, and an empty separator gives the whole text as one piece.
TextArray ModelSplit(std::string_view text, std::string_view separator) {
    TextArray pieces;
    std::size_t start = 0;
    if (!separator.empty()) {
        for (const std::size_t at : ModelMatches(text, separator, false)) {
            pieces.emplace_back(text.substr(start, at - start));
            start = at + separator.size();
        }
    }
    if (start < text.size()) pieces.emplace_back(text.substr(start));
    return pieces;
}

[[noreturn]] void Differs(const char* what, std::string_view text, std::string_view needle) {
    Show("text", text);
    Show("needle", needle);
    zorvik::fuzz::Fail(what);
}

void CheckTrim(std::string_view text) {
    const std::string_view trimmed = zorvik::runtime::TrimBlanks(text);
    if (trimmed != ModelTrim(text, true)) {
        Show("text", text);
        Show("trimmed", trimmed);
        Show("expected", ModelTrim(text, true));
        zorvik::fuzz::Fail("TrimBlanks differs from the model");
    }
    // A view into the text itself: the per-line path copies nothing.
    zorvik::fuzz::Require(
        trimmed.empty() || (trimmed.data() >= text.data() &&
                            trimmed.data() + trimmed.size() <= text.data() + text.size()),
        "TrimBlanks gives a view outside the text");
    // Jobs trim a line the reader found ASCII by its spaces alone.
    if (std::none_of(text.begin(), text.end(), [](char b) { return (b & 0x80) != 0; }) &&
        zorvik::runtime::TrimSpaces(text) != trimmed) {
        Differs("TrimSpaces differs from TrimBlanks on ASCII", text, {});
    }
    // The end must stay as it was here: " a " becomes "a ", and half a character at the end is
    // kept.
    if (zorvik::runtime::TrimLeadingBlanks(text) != ModelTrim(text, false)) {
        Differs("TrimLeadingBlanks differs from the model", text, {});
    }
}

void CheckFind(std::string_view text, std::string_view needle, std::size_t from, bool fold) {
    const std::size_t found = zorvik::runtime::FindText(text, needle, from, fold);
    // ModelFind can't answer for an empty needle, since it returns only character starts and the
    // end of the text is not one.
    if (needle.empty()) {
        // The empty needle is found where the search starts; only starts on a character
        // boundary are held to that, the others are not stated.
        const std::vector<std::size_t> starts = CharacterStarts(text);
        const bool boundary =
            from >= text.size() || std::find(starts.begin(), starts.end(), from) != starts.end();
        // For "ab", `from` 2 is the end and is found there, while `from` 3 gives kNotFound.
        if (boundary && found != (from <= text.size() ? from : kNotFound)) {
            Differs("FindText with an empty needle", text, needle);
        }
        return;
    }
    if (found != ModelFind(text, needle, from, fold)) {
        // A kNotFound prints as the largest std::size_t value.
        std::fprintf(stderr, "from %zu, ignore case %d: found %zu, expected %zu\n", from,
                     static_cast<int>(fold), found, ModelFind(text, needle, from, fold));
        Differs("FindText differs from the model", text, needle);
    }
}

void CheckReplace(std::string_view text, std::string_view needle, std::string_view replacement,
                  bool fold) {
    const std::string replaced = zorvik::runtime::ReplaceText(text, needle, replacement, fold);
    const std::string expected = ModelReplace(text, needle, replacement, fold);
    if (replaced != expected) {
        Show("replacement", replacement);
        Show("replaced", replaced);
        Show("expected", expected);
        std::fprintf(stderr, "ignore case %d\n", static_cast<int>(fold));
        Differs("ReplaceText differs from the model", text, needle);
    }
}

void CheckSplit(std::string_view text, std::string_view separator) {
    const TextArray pieces = zorvik::runtime::SplitText(text, separator);
    const TextArray expected = ModelSplit(text, separator);
    if (pieces != expected) {
        std::fprintf(stderr, "%zu pieces, %zu expected\n", pieces.size(), expected.size());
        for (const std::string& piece : pieces) Show("piece", piece);
        for (const std::string& piece : expected) Show("expected piece", piece);
        Differs("SplitText differs from the model", text, separator);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The order of these calls decides what the bytes of a saved input mean, so changing it gives
    // every stored input another meaning. The text takes whatever is left and has to come last.
    const bool fold = input.ConsumeBool();
    // Goes from 0 to 255 whatever the length of the text, so searches from past the end are tried
    // too.
    const std::size_t from = input.ConsumeIntegral<std::uint8_t>();
    const std::string needle = input.ConsumeRandomLengthString(8);
    const std::string replacement = input.ConsumeRandomLengthString(8);
    const std::string text = input.ConsumeRemainingBytesAsString();

    CheckTrim(text);
    CheckFind(text, needle, from, fold);
    // Searched again from 0, because a `from` past the end of a short text can only give kNotFound
    // for a needle that isn't empty.
    CheckFind(text, needle, 0, fold);
    CheckReplace(text, needle, replacement, fold);
    CheckSplit(text, needle);
    return 0;
}
