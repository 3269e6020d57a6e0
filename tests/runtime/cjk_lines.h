#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/runtime/append_utf8.h"

namespace zorvik::testing {

// A word list as people keep them: `count` lines of one to four CJK characters (some with a
// digit or a full-width letter), every seventh a repeat of an earlier one, and a first line of
// `firstLineChars` characters when that is not 0. The same lines every time. Characters whose
// UTF-16 holds the bytes 0A or 00 (上 U+4E0A, 一 U+4E00) are among them.
inline std::vector<std::u16string> CjkLines(std::size_t count, std::size_t firstLineChars = 0) {
    std::uint32_t state = 20260;
    const auto next = [&state](std::uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    const auto character = [&]() -> char16_t {
        switch (next(16)) {
            case 0:
                return u'上';
            case 1:
                return u'一';
            default:
                return static_cast<char16_t>(0x4E00 + next(0x9FA5 - 0x4E00 + 1));
        }
    };
    std::vector<std::u16string> lines;
    while (lines.size() < count) {
        std::u16string line;
        if (lines.empty() && firstLineChars != 0) {
            for (std::size_t i = 0; i < firstLineChars; ++i) line += character();
        } else if (lines.size() % 7 == 6) {
            line = lines[next(static_cast<std::uint32_t>(lines.size()))];
        } else {
            for (std::uint32_t i = 0, n = 1 + next(4); i < n; ++i) line += character();
            if (next(10) == 0) line += static_cast<char16_t>(u'0' + next(10));
            if (next(20) == 0) line += u'Ａ';
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The lines as a text, each ended by `lineEnd`: in UTF-16 (no mark) or UTF-8.
inline std::string Utf16Text(const std::vector<std::u16string>& lines, bool bigEndian,
                             std::u16string_view lineEnd = u"\n") {
    std::string bytes;
    const auto put = [&](char16_t unit) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };
    for (const auto& line : lines) {
        for (char16_t unit : line) put(unit);
        for (char16_t unit : lineEnd) put(unit);
    }
    return bytes;
}

inline std::string Utf8Text(const std::vector<std::u16string>& lines) {
    std::string bytes;
    for (const auto& line : lines) {
        for (char16_t unit : line) AppendUtf8(bytes, unit);  // no surrogates among them
        bytes += '\n';
    }
    return bytes;
}

}  // namespace zorvik::testing
