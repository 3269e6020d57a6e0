#include "db/engine_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

namespace zorvik::db {
namespace {

constexpr UChar32 kReplacementCharacter = 0xFFFD;

// ICU converters keep state and are not thread-safe, so each thread opens its own once and
// keeps them (with the buffer FromEngineText converts through) until the thread ends. No engine
// call is made while they are in use, so a conversion never re-enters them.
class GbkConverter {
  public:
    GbkConverter() {
        UErrorCode status = U_ZERO_ERROR;
        converter_ = ucnv_open("windows-936", &status);
        if (U_FAILURE(status)) {
            ucnv_close(converter_);
            converter_ = nullptr;
            return;
        }
        // Invalid GBK becomes U+FFFD; characters GBK cannot hold become '?'.
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(converter_, "?", 1, &status);
        status = U_ZERO_ERROR;
        utf8_ = ucnv_open("UTF-8", &status);
        if (U_FAILURE(status)) {
            ucnv_close(utf8_);
            utf8_ = nullptr;
        }
    }
    ~GbkConverter() {
        ucnv_close(utf8_);
        ucnv_close(converter_);
    }
    GbkConverter(const GbkConverter&) = delete;
    GbkConverter& operator=(const GbkConverter&) = delete;

    UConverter* get() const noexcept { return converter_; }
    UConverter* utf8() const noexcept { return utf8_; }
    std::vector<UChar>& units() noexcept { return units_; }

  private:
    UConverter* converter_ = nullptr;
    UConverter* utf8_ = nullptr;
    std::vector<UChar> units_;
};

GbkConverter& ThreadConverter() {
    thread_local GbkConverter converter;
    return converter;
}

// Gives `out` exactly `size` bytes whose old contents do not matter: a block too small is
// dropped before the new one is taken, so two copies of a long text never coexist.
void SizeBlock(ByteBlock& out, std::size_t size) {
    if (out.capacity() < size) {
        out = ByteBlock();
        out.reserve(size);
    }
    out.resize(size);
}

bool IsAscii(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0x80U) == 0; });
}

// A text ends at its first zero byte.
std::string_view UpToZero(std::string_view text) noexcept {
    const std::size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

}  // namespace

void ToEngineText(std::string_view gbk, ByteBlock& out) {
    gbk = UpToZero(gbk);
    if (IsAscii(gbk)) {
        SizeBlock(out, gbk.size() + 1);
        std::memcpy(out.data(), gbk.data(), gbk.size());
        out[gbk.size()] = 0;
        return;
    }
    out.clear();
    GbkConverter& converter = ThreadConverter();
    if (converter.get() == nullptr || converter.utf8() == nullptr) {
        return;
    }
    // Straight from GBK to UTF-8 through a small pivot, so a long text needs no UTF-16 copy.
    // A GBK character of two bytes takes three in UTF-8; the rare text that needs more (bytes
    // that become U+FFFD) grows the block.
    const auto highBytes =
        static_cast<std::size_t>(std::count_if(gbk.begin(), gbk.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0x80U) != 0;
        }));
    SizeBlock(out, gbk.size() + highBytes / 2 + 4);
    UChar pivot[1024];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    const char* source = gbk.data();
    const char* const sourceEnd = gbk.data() + gbk.size();
    char* target = reinterpret_cast<char*>(out.data());
    UErrorCode status = U_ZERO_ERROR;
    bool reset = true;
    for (;;) {
        // The last byte stays free for the terminator.
        const char* targetEnd = reinterpret_cast<const char*>(out.data()) + out.size() - 1;
        ucnv_convertEx(converter.utf8(), converter.get(), &target, targetEnd, &source, sourceEnd,
                       pivot, &pivotSource, &pivotTarget, pivot + std::size(pivot), reset, true,
                       &status);
        reset = false;
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        status = U_ZERO_ERROR;
        const std::size_t written =
            static_cast<std::size_t>(target - reinterpret_cast<char*>(out.data()));
        out.resize(out.size() + 3 * static_cast<std::size_t>(sourceEnd - source) + 16);
        target = reinterpret_cast<char*>(out.data()) + written;
    }
    if (U_FAILURE(status)) {
        out.clear();
        return;
    }
    const std::size_t written =
        static_cast<std::size_t>(target - reinterpret_cast<char*>(out.data()));
    out.resize(written + 1);
    out[written] = 0;
}

std::string_view EngineTextOf(const std::string& gbk, ByteBlock& converted) {
    const std::string_view text = UpToZero(gbk);
    if (IsAscii(text)) {
        return std::string_view(gbk.data(), text.size() + 1);
    }
    ToEngineText(text, converted);
    return std::string_view(reinterpret_cast<const char*>(converted.data()), converted.size());
}

ByteBlock ToEngineText(std::string_view gbk) {
    ByteBlock block;
    ToEngineText(gbk, block);
    return block;
}

std::string FromEngineText(std::string_view utf8) {
    utf8 = UpToZero(utf8);
    if (IsAscii(utf8)) {
        return std::string(utf8);
    }
    GbkConverter& converter = ThreadConverter();
    if (converter.get() == nullptr) {
        return {};
    }
    // UTF-8 never takes fewer bytes than UTF-16 units.
    std::vector<UChar>& units = converter.units();
    units.resize(utf8.size() + 1);
    int32_t unitCount = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &unitCount, utf8.data(),
                         static_cast<int32_t>(utf8.size()), kReplacementCharacter, nullptr,
                         &status);
    if (U_FAILURE(status)) {
        return {};
    }
    // A unit gives at most two GBK bytes ('?' for each half of a pair GBK cannot hold).
    std::string gbk(static_cast<std::size_t>(unitCount) * 2 + 1, '\0');
    status = U_ZERO_ERROR;
    const int32_t byteCount =
        ucnv_fromUChars(converter.get(), gbk.data(), static_cast<int32_t>(gbk.size()), units.data(),
                        unitCount, &status);
    if (U_FAILURE(status)) {
        return {};
    }
    gbk.resize(static_cast<std::size_t>(byteCount));
    return gbk;
}

std::string FromEngineText(const ByteBlock& utf8) {
    return FromEngineText(
        std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

ByteBlock CopyEngineBytes(const void* address, int length) {
    if (address == nullptr || length <= 0) {
        return {};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(address);
    return ByteBlock(bytes, bytes + length);
}

}  // namespace zorvik::db
