#include "runtime/text_converter.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

namespace zorvik::runtime {
namespace {

// ICU's from-Unicode callback of the GBK converter: a character GBK has no bytes for is written
// in its GB18030 form. Anything else (a lone surrogate) stays an error.
void WriteGb18030(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits,
                  int32_t length, UChar32 /*codePoint*/, UConverterCallbackReason reason,
                  UErrorCode* error) {
    if (reason != UCNV_UNASSIGNED) return;
    auto* gb18030 = static_cast<UConverter*>(const_cast<void*>(context));
    char bytes[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t size = ucnv_fromUChars(gb18030, bytes, sizeof bytes, codeUnits, length, &status);
    if (U_FAILURE(status)) return;
    *error = U_ZERO_ERROR;
    ucnv_cbFromUWriteBytes(args, bytes, size, 0, error);
}

UConverter* OpenStrict(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_FAILURE(status)) return nullptr;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        ucnv_close(converter);
        return nullptr;
    }
    return converter;
}

}  // namespace

TextConverter::~TextConverter() {
    CloseConverters();
}

void TextConverter::CloseConverters() noexcept {
    if (gbk_ != nullptr) ucnv_close(gbk_);
    if (gb18030_ != nullptr) ucnv_close(gb18030_);
    gbk_ = gb18030_ = nullptr;
}

bool TextConverter::Open(TextEncoding from, TextEncoding to) {
    CloseConverters();
    from_ = from;
    to_ = to;
    if (from == to) return true;
    if (from == TextEncoding::kGbk || to == TextEncoding::kGbk) {
        gbk_ = OpenStrict("windows-936");
        if (gbk_ == nullptr) return false;
    }
    if (to == TextEncoding::kGbk) {
        gb18030_ = OpenStrict("gb18030");
        if (gb18030_ == nullptr) return false;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_setFromUCallBack(gbk_, WriteGb18030, gb18030_, nullptr, nullptr, &status);
        if (U_FAILURE(status)) return false;
    }
    return true;
}

bool TextConverter::ToUnits(std::string_view line) {
    units_.resize(line.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    switch (from_) {
        case TextEncoding::kUtf16Le:
        case TextEncoding::kUtf16Be: {
            const bool bigEndian = from_ == TextEncoding::kUtf16Be;
            const std::size_t count = line.size() / 2;
            for (std::size_t k = 0; k < count; ++k) {
                const auto a = static_cast<unsigned char>(line[2 * k]);
                const auto b = static_cast<unsigned char>(line[2 * k + 1]);
                units_[k] = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
            }
            units_.resize(count);
            return line.size() % 2 == 0;
        }
        case TextEncoding::kUtf8:
            u_strFromUTF8(units_.data(), static_cast<int32_t>(units_.size()), &length, line.data(),
                          static_cast<int32_t>(line.size()), &status);
            break;
        case TextEncoding::kGbk:
            length = ucnv_toUChars(gbk_, units_.data(), static_cast<int32_t>(units_.size()),
                                   line.data(), static_cast<int32_t>(line.size()), &status);
            break;
        case TextEncoding::kAscii:
            return false;
    }
    // Neither UTF-8 nor GBK gives more code units than bytes.
    if (U_FAILURE(status)) return false;
    units_.resize(static_cast<std::size_t>(length));
    return true;
}

bool TextConverter::FromUnits(std::string_view& converted) {
    // Four bytes at most for each code unit in either form.
    bytes_.resize(4 * units_.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    if (to_ == TextEncoding::kUtf8) {
        u_strToUTF8(bytes_.data(), static_cast<int32_t>(bytes_.size()), &length, units_.data(),
                    static_cast<int32_t>(units_.size()), &status);
    } else {
        length = ucnv_fromUChars(gbk_, bytes_.data(), static_cast<int32_t>(bytes_.size()),
                                 units_.data(), static_cast<int32_t>(units_.size()), &status);
    }
    if (U_FAILURE(status)) return false;
    converted = std::string_view(bytes_.data(), static_cast<std::size_t>(length));
    return true;
}

bool TextConverter::Convert(std::string_view line, std::string_view& converted) {
    converted = line;
    if (from_ == to_) return from_ != TextEncoding::kUtf8 || IsWellFormedUtf8(line);
    if (!IsUtf16(from_) && IsAscii(line)) return true;
    converted = {};
    return ToUnits(line) && FromUnits(converted);
}

}  // namespace zorvik::runtime
