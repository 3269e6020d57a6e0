#pragma once

#include <string>
#include <string_view>

#include "runtime/text_encoding.h"

struct UConverter;

namespace zorvik::runtime {

// Converts lines to the form the jobs compare and write: GBK or UTF-8. One object serves a job's
// inputs in turn, opened again for each, and every line: its buffers keep their size, and an
// ASCII line (in GBK or UTF-8) comes back as it is, without a conversion.
//
// The GBK family is written as GB18030-2022, GBK's superset, which gives every character exactly
// one form, and read as the system's iconv reads it: the 24 characters that 2022 moved to
// two-byte codes are read from their four-byte codes of 2005 too. So whatever a job writes in GBK
// reads back as the same text, but for the 24 private-use characters that 2005 had in those
// two-byte codes (see the .cpp). No single high-bit byte is ever written (the euro
// sign is A2 E3), and the characters past GBK take their four-byte forms. Bytes that are not
// valid in the source encoding (or a UTF-16 surrogate without its pair) fail the line; nothing
// is ever replaced by a substitute.
class TextConverter {
  public:
    TextConverter() = default;
    ~TextConverter();
    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;

    // From `from` (GBK, UTF-8, UTF-16LE or UTF-16BE) to `to` (GBK or UTF-8). UTF-8 to UTF-8 only
    // checks that each line is well-formed; GBK to GBK hands every line on as it is. False when
    // ICU has no converter for one of them.
    bool Open(TextEncoding from, TextEncoding to);
    // The line in the target form, valid until the next call; false when it cannot be converted.
    bool Convert(std::string_view line, std::string_view& converted);

  private:
    void CloseConverters() noexcept;
    bool ToUnits(std::string_view line);
    bool FromUnits(std::string_view& converted);

    TextEncoding from_ = TextEncoding::kAscii;
    TextEncoding to_ = TextEncoding::kAscii;
    UConverter* gb18030_ = nullptr;
    std::u16string units_;
    std::u16string swapped_;  // units_ with the code points moved in 2022 swapped
    std::string bytes_;
};

}  // namespace zorvik::runtime
