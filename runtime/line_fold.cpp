#include "runtime/line_fold.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

namespace zorvik::runtime {
namespace {

bool IsCapital(unsigned char c) noexcept {
    return c >= 'A' && c <= 'Z';
}

bool IsContinuation(unsigned char c) noexcept {
    return (c & 0xC0) == 0x80;
}

// Folding may leave spaces at the ends (a no-break or en space becomes U+0020, U+3000 too).
std::string_view TrimSpaces(std::string_view text) noexcept {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Whether folding changes nothing in `line` but the case of its ASCII letters, which the scan
// notes in `capitals`: ASCII, and the CJK ideographs that make up most Chinese text, which
// nfkc_cf leaves as they are. In GBK those are the two-byte codes with a lead byte 81-A0 or
// B0-F7 (ideographs, or private-use characters, which do not fold either); in UTF-8 the
// characters from U+4000 to U+9FFF (lead byte E4 to E9).
bool OnlyAsciiCaseFolds(std::string_view line, TextEncoding encoding, bool& capitals) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t size = line.size();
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

LineFold::~LineFold() {
    if (caseMap_ != nullptr) ucasemap_close(caseMap_);
}

bool LineFold::Open(TextEncoding encoding, Rule rule) {
    encoding_ = encoding;
    rule_ = rule;
    UErrorCode status = U_ZERO_ERROR;
    if (rule == Rule::kNfkcCaseFold) {
        normalizer_ = icu::Normalizer2::getNFKCCasefoldInstance(status);
        if (U_FAILURE(status)) normalizer_ = nullptr;
    } else if (caseMap_ == nullptr) {
        caseMap_ = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status)) caseMap_ = nullptr;
    }
    if (U_FAILURE(status)) return false;
    return encoding != TextEncoding::kGbk ||
           (toUtf8_.Open(TextEncoding::kGbk, TextEncoding::kUtf8) &&
            fromUtf8_.Open(TextEncoding::kUtf8, TextEncoding::kGbk));
}

std::string_view LineFold::Fold(std::string_view line) {
    bool capitals = false;
    if (OnlyAsciiCaseFolds(line, encoding_, capitals)) {
        if (!capitals) return line;
        folded_.assign(line);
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
    std::string_view utf8 = line;
    const bool readable =
        encoding_ == TextEncoding::kGbk ? toUtf8_.Convert(line, utf8) : IsWellFormedUtf8(line);
    if (rule_ == Rule::kCaseOnly) return readable ? FoldCase(utf8, line) : line;
    if (readable) {
        folded_.clear();
        UErrorCode status = U_ZERO_ERROR;
        Normalize(utf8, status);
        std::string_view folded = TrimSpaces(folded_);
        // Every character has a GBK form, so the conversion back cannot fail.
        if (U_SUCCESS(status) && !folded.empty() &&
            (encoding_ != TextEncoding::kGbk || fromUtf8_.Convert(folded, folded))) {
            return folded;
        }
    }
    folded_.assign(1, '\xFF');
    if (!readable) folded_.append(line);
    return folded_;
}

std::string_view LineFold::FoldCase(std::string_view utf8, std::string_view line) {
    // Full folding grows a text by three times at the most (ΐ becomes three characters).
    folded_.resize(3 * utf8.size() + 16);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucasemap_utf8FoldCase(caseMap_, folded_.data(), static_cast<int32_t>(folded_.size()),
                              utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) return line;
    folded_.resize(static_cast<std::size_t>(length));
    std::string_view folded = folded_;
    // Every character has a GBK form, so the conversion back cannot fail.
    if (encoding_ == TextEncoding::kGbk && !fromUtf8_.Convert(folded, folded)) return line;
    return folded;
}

void LineFold::Normalize(std::string_view utf8, UErrorCode& status) {
    icu::StringByteSink<std::string> sink(&folded_);
    const auto normalize = [&](std::size_t from, std::size_t to) {
        normalizer_->normalizeUTF8(
            0, icu::StringPiece(utf8.data() + from, static_cast<int32_t>(to - from)), sink, nullptr,
            status);
    };
    // ICU reorders the combining marks between two boundaries by insertion, in time that grows
    // with the square of their number: a long run of them is cut where Unicode's stream-safe
    // format cuts it, and each piece folded on its own. Text has no such run: its folded form is
    // the whole line's.
    const auto* data = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto size = static_cast<std::int32_t>(utf8.size());
    std::size_t piece = 0;
    int run = 0;  // characters since the last boundary
    for (std::int32_t i = 0; i < size;) {
        const std::int32_t at = i;
        UChar32 c;
        U8_NEXT_UNSAFE(data, i, c);
        // Below U+0300 every character has a boundary before it.
        if (c < 0x300 || normalizer_->hasBoundaryBefore(c)) {
            run = 0;
        } else if (++run > kMostWithoutBoundary) {
            normalize(piece, static_cast<std::size_t>(at));
            piece = static_cast<std::size_t>(at);
            run = 1;
        }
    }
    normalize(piece, utf8.size());
}

}  // namespace zorvik::runtime
