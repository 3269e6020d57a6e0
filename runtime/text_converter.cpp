#include "runtime/text_converter.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>

namespace zorvik::runtime {
namespace {

// GB18030-2022 moved 24 characters: each took the two-byte code of a private-use character that
// 2005 had there, and that private-use character took the code the character had (four bytes).
// ICU's converter here follows 2005. Written, the 2022 table is ICU's with each pair swapped,
// both ways, and the system's iconv writes the same codes for the characters (it writes none for
// the private-use ones). Read, both codes of a character give the character, as the system's
// iconv reads them: the two-byte code is 2022's, the four-byte one what 2005-era encoders (and
// Windows) write. So reading and writing are inverse for every character but those 24
// private-use ones: each is written in its 2022 code, which reads back as the character that
// had it in 2005 (iconv reads the six supplementary ones so, and refuses the 18 others), and no
// code reads as them: their use was 2005's stand-in for characters that now have their own.
struct MovedPair {
    char32_t privateUse;
    char32_t character;
};
constexpr std::array<MovedPair, 24> kMoved2022{{
    {0xE78D, 0xFE10},  {0xE78E, 0xFE12},  {0xE78F, 0xFE11},  {0xE790, 0xFE13},  {0xE791, 0xFE14},
    {0xE792, 0xFE15},  {0xE793, 0xFE16},  {0xE794, 0xFE17},  {0xE795, 0xFE18},  {0xE796, 0xFE19},
    {0xE81E, 0x9FB4},  {0xE826, 0x9FB5},  {0xE82B, 0x9FB6},  {0xE82C, 0x9FB7},  {0xE832, 0x9FB8},
    {0xE843, 0x9FB9},  {0xE854, 0x9FBA},  {0xE864, 0x9FBB},  {0xE816, 0x20087}, {0xE817, 0x20089},
    {0xE818, 0x200CC}, {0xE831, 0x215D7}, {0xE83B, 0x2298F}, {0xE855, 0x241FE},
}};

// A code unit that may belong to a moved character or its private-use partner; most text (CJK
// below U+9FB4, ASCII) is passed over by the first comparison.
constexpr char16_t kLowestMoved = 0x9FB4;
constexpr char16_t kFirstPrivateUse = 0xE78D;
constexpr char16_t kLastPrivateUse = 0xE864;

bool MayBeMoved(char16_t unit) noexcept {
    if (unit < kLowestMoved) return false;
    return unit <= 0x9FBB || (unit >= kFirstPrivateUse && unit <= kLastPrivateUse) ||
           (unit >= 0xFE10 && unit <= 0xFE19) || unit == 0xD840 || unit == 0xD845 ||
           unit == 0xD84A || unit == 0xD850;
}

bool IsMovedPrivateUse(char16_t unit) noexcept {
    return unit >= kFirstPrivateUse && unit <= kLastPrivateUse;
}

// Writing: a character for its private-use partner and back.
char32_t Swap2022(char32_t c) noexcept {
    for (const MovedPair& pair : kMoved2022) {
        if (c == pair.privateUse) return pair.character;
        if (c == pair.character) return pair.privateUse;
    }
    return c;
}

// Reading: what ICU read as a private-use character is the character that has its code now.
char32_t Read2022(char32_t c) noexcept {
    for (const MovedPair& pair : kMoved2022) {
        if (c == pair.privateUse) return pair.character;
    }
    return c;
}

// `units` with every code point that `move` changes changed, into `out`; false (and `out`
// untouched) when `may` says no unit can be one, the common case.
template <typename May, typename Move>
bool Moved(const std::u16string& units, std::u16string& out, char16_t lowest, May may, Move move) {
    // Most lines hold no unit as high as the lowest moved one: one pass that the compiler
    // vectorises tells, before a look at each unit.
    char16_t highest = 0;
    for (const char16_t unit : units) highest = std::max(highest, unit);
    if (highest < lowest) return false;
    const auto first = std::find_if(units.begin(), units.end(), may);
    if (first == units.end()) return false;
    out.assign(units.begin(), first);
    const std::size_t size = units.size();
    for (auto i = static_cast<std::size_t>(first - units.begin()); i < size;) {
        char32_t c = units[i++];
        if (U16_IS_LEAD(c) && i < size && U16_IS_TRAIL(units[i])) {
            c = U16_GET_SUPPLEMENTARY(c, units[i++]);
        }
        c = move(c);
        if (c > 0xFFFF) {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

bool SwapMoved(const std::u16string& units, std::u16string& out) {
    return Moved(units, out, kLowestMoved, MayBeMoved, Swap2022);
}

bool ReadMoved(const std::u16string& units, std::u16string& out) {
    return Moved(units, out, kFirstPrivateUse, IsMovedPrivateUse, Read2022);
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
    if (gb18030_ != nullptr) ucnv_close(gb18030_);
    gb18030_ = nullptr;
}

bool TextConverter::Open(TextEncoding from, TextEncoding to) {
    CloseConverters();
    from_ = from;
    to_ = to;
    if (from == to) return true;
    if (from == TextEncoding::kGbk || to == TextEncoding::kGbk) {
        gb18030_ = OpenStrict("gb18030");
        if (gb18030_ == nullptr) return false;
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
            length = ucnv_toUChars(gb18030_, units_.data(), static_cast<int32_t>(units_.size()),
                                   line.data(), static_cast<int32_t>(line.size()), &status);
            break;
        case TextEncoding::kAscii:
            return false;
    }
    // Neither UTF-8 nor GB18030 gives more code units than bytes.
    if (U_FAILURE(status)) return false;
    units_.resize(static_cast<std::size_t>(length));
    if (from_ == TextEncoding::kGbk && ReadMoved(units_, swapped_)) units_.swap(swapped_);
    return true;
}

bool TextConverter::FromUnits(std::string_view& converted) {
    const bool toGbk = to_ == TextEncoding::kGbk;
    const std::u16string& units = toGbk && SwapMoved(units_, swapped_) ? swapped_ : units_;
    // Four bytes at most for each code unit in either form.
    bytes_.resize(4 * units.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    if (toGbk) {
        length = ucnv_fromUChars(gb18030_, bytes_.data(), static_cast<int32_t>(bytes_.size()),
                                 units.data(), static_cast<int32_t>(units.size()), &status);
    } else {
        u_strToUTF8(bytes_.data(), static_cast<int32_t>(bytes_.size()), &length, units.data(),
                    static_cast<int32_t>(units.size()), &status);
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
