#pragma once

#include <optional>
#include <string_view>

namespace zorvik::runtime {

// What a text file holds. kAscii is a text whose bytes so far all lie below 0x80: GBK and UTF-8
// read it alike, so the choice between them waits for the first byte that is not ASCII.
enum class TextEncoding { kAscii, kGbk, kUtf8, kUtf16Le, kUtf16Be };

// The name shown to users: "ASCII", "GBK", "UTF-8", "UTF-16LE", "UTF-16BE".
std::string_view EncodingName(TextEncoding encoding) noexcept;

// A name as the command line takes it (any letter case; "utf8" and "utf-8" alike); nullopt for
// an unknown one or for "ascii", which is no choice of its own.
std::optional<TextEncoding> ParseEncodingName(std::string_view name) noexcept;

inline bool IsUtf16(TextEncoding encoding) noexcept {
    return encoding == TextEncoding::kUtf16Le || encoding == TextEncoding::kUtf16Be;
}

// The byte-order mark of an encoding; empty for ASCII and GBK, which have none.
std::string_view ByteOrderMark(TextEncoding encoding) noexcept;

// Removes leading and trailing blanks by the rules of `encoding`: GBK (and ASCII) as TrimBlanks;
// UTF-8 ASCII spaces and U+3000 (E3 80 80); UTF-16 the code units U+0020 and U+3000. Returns a
// view into `text`.
std::string_view TrimBlanks(std::string_view text, TextEncoding encoding) noexcept;

// The length of the well-formed UTF-8 character at the start of `text` (1 to 4); 0 when its
// first bytes are ill-formed, or when `text` is empty; -1 when `text` ends inside a character
// that is well-formed so far.
int Utf8CharLength(std::string_view text) noexcept;

// Whether the bytes are well-formed UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF).
bool IsWellFormedUtf8(std::string_view text) noexcept;

// Whether every byte lies below 0x80.
bool IsAscii(std::string_view text) noexcept;

}  // namespace zorvik::runtime
