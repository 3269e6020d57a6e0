#include "runtime/case_fold.h"

#include <unicode/ucasemap.h>

namespace zorvik::runtime {
namespace {

bool IsCapital(unsigned char c) noexcept {
    return c >= 'A' && c <= 'Z';
}

bool IsContinuation(unsigned char c) noexcept {
    return (c & 0xC0) == 0x80;
}

// Whether only ASCII letters can change: ASCII, and the CJK ideographs that have no case (in GBK
// a lead byte 81-A0 or B0-F7, in UTF-8 U+4000 to U+9FFF). `capitals`: an ASCII capital is there.
bool OnlyAsciiCase(std::string_view text, TextEncoding encoding, bool& capitals) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    capitals = false;
    for (std::size_t i = 0; i < size;) {
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            capitals |= IsCapital(b);
            ++i;
        } else if (encoding == TextEncoding::kGbk) {
            if (i + 1 >= size || !((b >= 0x81 && b <= 0xA0) || (b >= 0xB0 && b <= 0xF7))) {
                return false;
            }
            const unsigned char trail = bytes[i + 1];
            if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
            i += 2;
        } else {
            if (b < 0xE4 || b > 0xE9 || i + 2 >= size || !IsContinuation(bytes[i + 1]) ||
                !IsContinuation(bytes[i + 2])) {
                return false;
            }
            i += 3;
        }
    }
    return true;
}

}  // namespace

CaseFold::~CaseFold() {
    if (caseMap_ != nullptr) ucasemap_close(caseMap_);
}

bool CaseFold::Open(TextEncoding encoding) {
    encoding_ = encoding;
    if (caseMap_ == nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        caseMap_ = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status)) {
            caseMap_ = nullptr;
            return false;
        }
    }
    return encoding != TextEncoding::kGbk ||
           (toUtf8_.Open(TextEncoding::kGbk, TextEncoding::kUtf8) &&
            fromUtf8_.Open(TextEncoding::kUtf8, TextEncoding::kGbk));
}

std::string_view CaseFold::Fold(std::string_view text) {
    bool capitals = false;
    if (OnlyAsciiCase(text, encoding_, capitals)) {
        if (!capitals) return text;
        folded_.assign(text);
        // Only ASCII bytes: a GBK trail byte may lie in A-Z too.
        const std::size_t step = encoding_ == TextEncoding::kGbk ? 2 : 3;
        for (std::size_t i = 0; i < folded_.size();) {
            const auto b = static_cast<unsigned char>(folded_[i]);
            if (b >= 0x80) {
                i += step;
                continue;
            }
            if (IsCapital(b)) folded_[i] = static_cast<char>(b + ('a' - 'A'));
            ++i;
        }
        return folded_;
    }
    std::string_view utf8 = text;
    const bool readable =
        encoding_ == TextEncoding::kGbk ? toUtf8_.Convert(text, utf8) : IsWellFormedUtf8(text);
    if (!readable) return text;
    // Full folding grows a text by three times at the most (ΐ becomes three characters).
    folded_.resize(3 * utf8.size() + 16);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucasemap_utf8FoldCase(caseMap_, folded_.data(), static_cast<int32_t>(folded_.size()),
                              utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) return text;
    folded_.resize(static_cast<std::size_t>(length));
    std::string_view folded = folded_;
    // Every character has a GBK form, so the conversion back cannot fail.
    if (encoding_ == TextEncoding::kGbk && !fromUtf8_.Convert(folded, folded)) return text;
    return folded;
}

}  // namespace zorvik::runtime
