/*
 * Works on raw bytes in each encoding without converting them: names, byte-order marks, trimming
 * of blanks and UTF-8 checks. The functions share no state, and the views they return point into
 * the caller's text or at string literals. TrimBlanks picks a trimmer by encoding, while
 * IsWellFormedUtf8 steps through its text with Utf8CharLength, whose separate results for
 * ill-formed and cut-short let TextFileReader judge a window that ends inside a character.
 */
#include "runtime/text_encoding.h"

#include <algorithm>
#include <cctype>

#include "runtime/text.h"

namespace zorvik::runtime {
namespace {

constexpr char16_t kSpace = 0x0020;
constexpr char16_t kIdeographicSpace = 0x3000;

std::uint8_t Byte(std::string_view text, std::size_t i) noexcept {
    return static_cast<std::uint8_t>(text[i]);
}

// Each turn takes off one blank of either kind, so mixed runs go too: 20 E3 80 80 41 loses the
// space, then the three bytes, and stops at 41. In well-formed text E3 only ever starts a
// character, so the match at the end cannot straddle two.
std::string_view TrimUtf8Blanks(std::string_view text) noexcept {
    constexpr std::string_view kWide = "\xE3\x80\x80";
    while (true) {
        if (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        } else if (text.starts_with(kWide)) {
            text.remove_prefix(kWide.size());
        } else {
            break;
        }
    }
    while (true) {
        if (!text.empty() && text.back() == ' ') {
            text.remove_suffix(1);
        } else if (text.ends_with(kWide)) {
            text.remove_suffix(kWide.size());
        } else {
            break;
        }
    }
    return text;
}

std::string_view TrimUtf16Blanks(std::string_view text, bool bigEndian) noexcept {
    const auto unit = [&](std::size_t i) -> char16_t {
        const std::uint8_t a = Byte(text, i);
        const std::uint8_t b = Byte(text, i + 1);
        // The bytes 00 30 give 0x3000 in little-endian order and 0x0030 in big-endian order.
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    const auto blank = [](char16_t u) { return u == kSpace || u == kIdeographicSpace; };
    std::size_t begin = 0;
    // Only whole code units are looked at: with 7 bytes `end` starts at 6, and the odd last byte
    // is left out of the result.
    std::size_t end = text.size() & ~std::size_t{1};
    while (begin < end && blank(unit(begin))) begin += 2;
    while (end > begin && blank(unit(end - 2))) end -= 2;
    return text.substr(begin, end - begin);
}

}  // namespace

std::string_view EncodingName(TextEncoding encoding) noexcept {
    switch (encoding) {
        case TextEncoding::kAscii:
            return "ASCII";
        case TextEncoding::kGbk:
            return "GBK";
        case TextEncoding::kUtf8:
            return "UTF-8";
        case TextEncoding::kUtf16Le:
            return "UTF-16LE";
        case TextEncoding::kUtf16Be:
            return "UTF-16BE";
    }
    return "?";
}

std::optional<TextEncoding> ParseEncodingName(std::string_view name) noexcept {
    std::string folded;
    for (char c : name) {
        // "UTF-16_LE" folds to "utf16le". A bare "utf16" matches nothing below, as it leaves the
        // byte order open.
        if (c != '-' && c != '_') folded.push_back(static_cast<char>(std::tolower(c)));
    }
    if (folded == "gbk" || folded == "cp936") return TextEncoding::kGbk;
    if (folded == "utf8") return TextEncoding::kUtf8;
    if (folded == "utf16le") return TextEncoding::kUtf16Le;
    if (folded == "utf16be") return TextEncoding::kUtf16Be;
    return std::nullopt;
}

std::string_view ByteOrderMark(TextEncoding encoding) noexcept {
    switch (encoding) {
        case TextEncoding::kUtf8:
            return "\xEF\xBB\xBF";
        case TextEncoding::kUtf16Le:
            return "\xFF\xFE";
        case TextEncoding::kUtf16Be:
            return "\xFE\xFF";
        case TextEncoding::kAscii:
        case TextEncoding::kGbk:
            break;
    }
    // Every text starts with an empty mark, so a caller must test for emptiness, as
    // TextFileReader::Start does for hasMark_.
    return {};
}

std::string_view TrimBlanks(std::string_view text, TextEncoding encoding) noexcept {
    switch (encoding) {
        case TextEncoding::kAscii:
        case TextEncoding::kGbk:
            // The overload with one argument, not this function again.
            return TrimBlanks(text);
        case TextEncoding::kUtf8:
            return TrimUtf8Blanks(text);
        case TextEncoding::kUtf16Le:
            return TrimUtf16Blanks(text, false);
        case TextEncoding::kUtf16Be:
            return TrimUtf16Blanks(text, true);
    }
    return text;
}

int Utf8CharLength(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const std::uint8_t lead = Byte(text, 0);
    if (lead < 0x80) return 1;
    // The second byte's range depends on the lead byte: it rules out overlong forms, surrogates
    // and code points past U+10FFFF.
    int length;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F BF would be U+07FF, which fits in two bytes; ED A0 80 would be the surrogate
        // U+D800.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 8F BF BF would be U+FFFF, which fits in three bytes; F4 90 80 80 would be U+110000.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        // Tested byte by byte, so a wrong byte wins over a short text: E4 B8 gives -1, but E4 41
        // gives 0.
        if (static_cast<std::size_t>(k) >= text.size()) return -1;
        const std::uint8_t b = Byte(text, static_cast<std::size_t>(k));
        if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
    }
    return length;
}

bool IsWellFormedUtf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        if (Byte(text, i) < 0x80) {
            ++i;
            continue;
        }
        const int length = Utf8CharLength(text.substr(i));
        // A character cut short (-1) fails as well, and stopping at 0 keeps the loop from standing
        // still.
        if (length <= 0) return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

bool IsAscii(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

}  // namespace zorvik::runtime
