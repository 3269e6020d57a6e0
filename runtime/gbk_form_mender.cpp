#include "runtime/gbk_form_mender.h"

#include <array>
#include <cstring>

namespace zorvik::runtime {
namespace {

// The four-byte codes of the characters that GB18030-2022 moved (as 2005 has them, and the
// system's iconv reads them), with their two-byte codes of 2022.
struct OldForm {
    char old[4];
    char now[2];
};
constexpr std::array<OldForm, 24> kOldForms{{
    {{'\x84', '\x31', '\x82', '\x36'}, {'\xA6', '\xD9'}},  // U+FE10
    {{'\x84', '\x31', '\x82', '\x38'}, {'\xA6', '\xDA'}},  // U+FE12
    {{'\x84', '\x31', '\x82', '\x37'}, {'\xA6', '\xDB'}},  // U+FE11
    {{'\x84', '\x31', '\x82', '\x39'}, {'\xA6', '\xDC'}},  // U+FE13
    {{'\x84', '\x31', '\x83', '\x30'}, {'\xA6', '\xDD'}},  // U+FE14
    {{'\x84', '\x31', '\x83', '\x31'}, {'\xA6', '\xDE'}},  // U+FE15
    {{'\x84', '\x31', '\x83', '\x32'}, {'\xA6', '\xDF'}},  // U+FE16
    {{'\x84', '\x31', '\x83', '\x33'}, {'\xA6', '\xEC'}},  // U+FE17
    {{'\x84', '\x31', '\x83', '\x34'}, {'\xA6', '\xED'}},  // U+FE18
    {{'\x84', '\x31', '\x83', '\x35'}, {'\xA6', '\xF3'}},  // U+FE19
    {{'\x82', '\x35', '\x90', '\x37'}, {'\xFE', '\x59'}},  // U+9FB4
    {{'\x82', '\x35', '\x90', '\x38'}, {'\xFE', '\x61'}},  // U+9FB5
    {{'\x82', '\x35', '\x90', '\x39'}, {'\xFE', '\x66'}},  // U+9FB6
    {{'\x82', '\x35', '\x91', '\x30'}, {'\xFE', '\x67'}},  // U+9FB7
    {{'\x82', '\x35', '\x91', '\x31'}, {'\xFE', '\x6D'}},  // U+9FB8
    {{'\x82', '\x35', '\x91', '\x32'}, {'\xFE', '\x7E'}},  // U+9FB9
    {{'\x82', '\x35', '\x91', '\x33'}, {'\xFE', '\x90'}},  // U+9FBA
    {{'\x82', '\x35', '\x91', '\x34'}, {'\xFE', '\xA0'}},  // U+9FBB
    {{'\x95', '\x32', '\x90', '\x31'}, {'\xFE', '\x51'}},  // U+20087
    {{'\x95', '\x32', '\x90', '\x33'}, {'\xFE', '\x52'}},  // U+20089
    {{'\x95', '\x32', '\x97', '\x30'}, {'\xFE', '\x53'}},  // U+200CC
    {{'\x95', '\x36', '\xB9', '\x37'}, {'\xFE', '\x6C'}},  // U+215D7
    {{'\x96', '\x30', '\xBA', '\x35'}, {'\xFE', '\x76'}},  // U+2298F
    {{'\x96', '\x35', '\xB6', '\x30'}, {'\xFE', '\x91'}},  // U+241FE
}};

const OldForm* OldFormAt(const char* data) noexcept {
    for (const OldForm& form : kOldForms) {
        if (std::memcmp(data, form.old, 4) == 0) return &form;
    }
    return nullptr;
}

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string_view GbkFormMender::MendOldForms(std::string_view line) {
    // Character by character from the line's start, so that only a code's own first byte
    // counts: one byte below 80 (or a stray 80 or FF), four when a digit follows the first,
    // two otherwise.
    bool mending = false;
    std::size_t copied = 0;  // line[0, copied) is in mended_ when mending
    const std::size_t size = line.size();
    for (std::size_t i = 0; i < size;) {
        const auto lead = static_cast<unsigned char>(line[i]);
        if (lead < 0x81 || lead == 0xFF || i + 1 == size) {
            ++i;
            continue;
        }
        if (!IsDigit(line[i + 1])) {
            i += 2;
            continue;
        }
        if (i + 4 > size) break;
        if (const OldForm* form = OldFormAt(line.data() + i)) {
            if (!mending) mended_.clear();
            mending = true;
            mended_.append(line.data() + copied, i - copied);
            mended_.append(form->now, 2);
            copied = i + 4;
        }
        i += 4;
    }
    if (!mending) return line;
    mended_.append(line.data() + copied, size - copied);
    return mended_;
}

}  // namespace zorvik::runtime
