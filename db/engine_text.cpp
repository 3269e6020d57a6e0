#include "db/engine_text.h"

#include <algorithm>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

namespace zorvik::db {
namespace {

constexpr UChar32 kReplacementCharacter = 0xFFFD;

// ICU converters keep state and are not thread-safe, so each thread opens its own once and
// keeps it (with its conversion buffer) until the thread ends.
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
    }
    ~GbkConverter() { ucnv_close(converter_); }
    GbkConverter(const GbkConverter&) = delete;
    GbkConverter& operator=(const GbkConverter&) = delete;

    UConverter* get() const noexcept { return converter_; }
    std::vector<UChar>& units() noexcept { return units_; }

  private:
    UConverter* converter_ = nullptr;
    std::vector<UChar> units_;
};

GbkConverter& ThreadConverter() {
    thread_local GbkConverter converter;
    return converter;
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
        out.assign(gbk.begin(), gbk.end());
        out.push_back(0);
        return;
    }
    out.clear();
    GbkConverter& converter = ThreadConverter();
    if (converter.get() == nullptr) {
        return;
    }
    // windows-936 has no four-byte sequences: every byte gives at most one UTF-16 unit.
    std::vector<UChar>& units = converter.units();
    units.resize(gbk.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t unitCount =
        ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), gbk.data(),
                      static_cast<int32_t>(gbk.size()), &status);
    if (U_FAILURE(status)) {
        return;
    }
    // Each BMP unit takes at most three UTF-8 bytes.
    out.resize(static_cast<std::size_t>(unitCount) * 3 + 1);
    int32_t byteCount = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(reinterpret_cast<char*>(out.data()), static_cast<int32_t>(out.size()),
                       &byteCount, units.data(), unitCount, kReplacementCharacter, nullptr,
                       &status);
    if (U_FAILURE(status)) {
        out.clear();
        return;
    }
    out.resize(static_cast<std::size_t>(byteCount) + 1);
    out[static_cast<std::size_t>(byteCount)] = 0;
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
