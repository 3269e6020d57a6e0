#pragma once

#include <string>
#include <string_view>

namespace zorvik::runtime {

// GBK lines as GB18030-2022 writes them. 2022 gave 24 characters the two-byte codes that 2005
// had for private-use characters; 2005-era encoders (and Windows) still write those characters
// in their four-byte codes, which the system's iconv reads as the same characters. A GBK line
// compared as GBK has its four-byte codes of them mended to the two-byte ones, so that it meets
// the same text from any other encoding (see TextConverter). One object per reading: its
// buffer keeps its size.
class GbkFormMender {
  public:
    // `line` (GBK, not ASCII) with the four-byte codes of the 24 characters in their two-byte
    // codes, valid until the next call; `line` itself when it holds none (nearly always).
    std::string_view Mend(std::string_view line) {
        return MayHoldOldForm(line) ? MendOldForms(line) : line;
    }

  private:
    // Whether a byte that can lead such a code (82, 84, 95, 96) stands before a digit 0-6, as
    // their second bytes are: no two-byte character ends in a digit, so text seldom does.
    static bool MayHoldOldForm(std::string_view line) noexcept {
        // Without a branch a byte: a branch would be mispredicted in the lines that end in one.
        const auto* data = reinterpret_cast<const unsigned char*>(line.data());
        unsigned may = 0;
        for (std::size_t i = 1; i < line.size(); ++i) {
            may |= static_cast<unsigned>(static_cast<unsigned char>(data[i - 1] - 0x82) <= 0x14) &
                   static_cast<unsigned>(static_cast<unsigned char>(data[i] - '0') <= 6);
        }
        return may != 0;
    }
    std::string_view MendOldForms(std::string_view line);

    std::string mended_;
};

}  // namespace zorvik::runtime
