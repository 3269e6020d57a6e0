// The GBK and UTF-8 conversions of the access layer. A line enters SQL as a quoted literal that
// is converted afterwards, so the conversion must keep every byte that GBK can never use inside
// a double-byte character (below 0x40: among them the quote) exactly where it was: an invalid
// lead byte is replaced alone and never takes such a byte along. The direct conversion is also
// held to ICU's plain two-step one through UTF-16, with the same table.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "db/engine_text.h"
#include "fuzz/fuzz_check.h"

namespace {

using zorvik::db::ByteBlock;
using zorvik::fuzz::Require;
using zorvik::fuzz::Show;

// A text stops at its first zero byte.
std::string_view UpToZero(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

std::string_view AsView(const ByteBlock& block) {
    return {reinterpret_cast<const char*>(block.data()), block.size()};
}

// The bytes 0x01 to `last`, in order: the ones that no double-byte character holds.
std::string LowBytes(std::string_view text, unsigned char last) {
    std::string low;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b != 0 && b <= last) low.push_back(c);
    }
    return low;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (b < 0x80) {
            length = 1;
            code = b;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2;
            code = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            code = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            code = b & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            code = (code << 6) | (c & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// GBK to UTF-8 the plain way: the whole text to UTF-16, then to UTF-8.
std::string ReferenceUtf8(std::string_view gbk) {
    static UConverter* const converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* opened = ucnv_open("windows-936", &status);
        Require(U_SUCCESS(status), "open the reference converter");
        return opened;
    }();
    // Every GBK byte gives at most one UTF-16 unit, and every unit at most three UTF-8 bytes.
    std::vector<UChar> units(gbk.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t unitCount =
        ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), gbk.data(),
                      static_cast<int32_t>(gbk.size()), &status);
    Require(U_SUCCESS(status), "reference conversion to UTF-16");
    std::string utf8(static_cast<std::size_t>(unitCount) * 3 + 1, '\0');
    int32_t byteCount = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &byteCount, units.data(),
                       unitCount, 0xFFFD, nullptr, &status);
    Require(U_SUCCESS(status), "reference conversion to UTF-8");
    utf8.resize(static_cast<std::size_t>(byteCount));
    return utf8;
}

// The UTF-8 text of a converted block, without its terminator.
std::string_view EngineText(const ByteBlock& block) {
    const std::string_view text = AsView(block);
    Require(!text.empty() && text.back() == '\0', "engine text without its terminator");
    return text.substr(0, text.size() - 1);
}

void CheckToEngineText(std::string_view input) {
    const std::string_view gbk = UpToZero(input);
    const ByteBlock block = zorvik::db::ToEngineText(input);
    const std::string_view utf8 = EngineText(block);
    Require(utf8.find('\0') == std::string_view::npos, "zero byte inside the engine text");
    if (!IsValidUtf8(utf8)) {
        Show("gbk", gbk);
        Show("utf8", utf8);
        zorvik::fuzz::Fail("engine text is no valid UTF-8");
    }

    if (utf8 != ReferenceUtf8(gbk)) {
        Show("gbk", gbk);
        Show("utf8", utf8);
        Show("reference", ReferenceUtf8(gbk));
        zorvik::fuzz::Fail("conversion differs from the two-step reference");
    }

    // The caller's block, reused with whatever it held before, gives the same bytes; so does the
    // engine form of a statement held in a string.
    static ByteBlock reused;
    zorvik::db::ToEngineText(input, reused);
    Require(reused == block, "conversion into a reused block differs");
    const std::string statement(input);
    const std::string_view engineForm = zorvik::db::EngineTextOf(statement, reused);
    Require(engineForm == AsView(block), "engine form of a statement differs");

    if (LowBytes(gbk, 0x3F) != LowBytes(utf8, 0x3F)) {
        Show("gbk", gbk);
        Show("utf8", utf8);
        zorvik::fuzz::Fail("a byte below 0x40 (a quote among them) was lost or moved");
    }

    // Cut before a byte below 0x40, the text converts as its two halves do: whatever ends the
    // first half, a lead byte among it, never reaches into the second.
    int cuts = 0;
    for (std::size_t k = 1; k < gbk.size() && cuts < 16; ++k) {
        if (static_cast<unsigned char>(gbk[k - 1]) < 0x80 ||
            static_cast<unsigned char>(gbk[k]) >= 0x40) {
            continue;
        }
        ++cuts;
        const ByteBlock head = zorvik::db::ToEngineText(gbk.substr(0, k));
        const ByteBlock tail = zorvik::db::ToEngineText(gbk.substr(k));
        std::string joined(EngineText(head));
        joined.append(EngineText(tail));
        if (joined != utf8) {
            std::fprintf(stderr, "  cut at %zu\n", k);
            Show("gbk", gbk);
            Show("whole", utf8);
            Show("halves", joined);
            zorvik::fuzz::Fail("a lead byte took the byte after it along");
        }
    }
}

void CheckFromEngineText(std::string_view input) {
    const std::string_view utf8 = UpToZero(input);
    const std::string gbk = zorvik::db::FromEngineText(input);
    Require(gbk == zorvik::db::FromEngineText(ByteBlock(input.begin(), input.end())),
            "the block and the view convert differently");
    Require(gbk.find('\0') == std::string::npos, "zero byte inside the text");
    // '?' stands for what GBK cannot hold, so it may grow; every other low byte stays.
    if (LowBytes(utf8, 0x3E) != LowBytes(gbk, 0x3E)) {
        Show("utf8", utf8);
        Show("gbk", gbk);
        zorvik::fuzz::Fail("a byte below 0x3F (a quote among them) was lost or moved");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = zorvik::fuzz::AsText(data, size);
    CheckToEngineText(input);
    CheckFromEngineText(input);
    return 0;
}
