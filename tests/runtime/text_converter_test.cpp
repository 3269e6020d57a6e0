#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "runtime/text_converter.h"
#include "tests/runtime/append_utf8.h"

namespace zorvik::runtime {
namespace {

using E = TextEncoding;

std::string Utf8(char32_t c) {
    std::string out;
    zorvik::testing::AppendUtf8(out, c);
    return out;
}

std::string Hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// What the system's iconv writes for a UTF-8 text in GB18030; empty when it writes nothing.
std::string SystemGb18030(const std::string& utf8) {
    static const iconv_t cd = iconv_open("GB18030", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in = utf8;
    std::string out(4 * in.size() + 8, '\0');
    char* source = in.data();
    std::size_t sourceLeft = in.size();
    char* target = out.data();
    std::size_t targetLeft = out.size();
    const std::size_t done = iconv(cd, &source, &sourceLeft, &target, &targetLeft);
    if (done == static_cast<std::size_t>(-1)) return {};
    out.resize(out.size() - targetLeft);
    return out;
}

class Gb18030 : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(write_.Open(E::kUtf8, E::kGbk));
        ASSERT_TRUE(read_.Open(E::kGbk, E::kUtf8));
    }
    bool Write(const std::string& utf8, std::string& gbk) {
        std::string_view converted;
        if (!write_.Convert(utf8, converted)) return false;
        gbk = converted;
        return true;
    }
    bool Read(const std::string& gbk, std::string& utf8) {
        std::string_view converted;
        if (!read_.Convert(gbk, converted)) return false;
        utf8 = converted;
        return true;
    }

    TextConverter write_;
    TextConverter read_;
};

// The 24 characters that GB18030-2022 gave the two-byte codes of private-use characters, and
// the private-use characters that took their four-byte codes.
struct Moved {
    char32_t character;
    std::string codeNow;
    char32_t privateUse;
    std::string codeBefore;
};
const Moved kMoved[] = {
    {0xFE10, "\xA6\xD9", 0xE78D, "\x84\x31\x82\x36"},
    {0xFE12, "\xA6\xDA", 0xE78E, "\x84\x31\x82\x38"},
    {0xFE11, "\xA6\xDB", 0xE78F, "\x84\x31\x82\x37"},
    {0xFE13, "\xA6\xDC", 0xE790, "\x84\x31\x82\x39"},
    {0xFE14, "\xA6\xDD", 0xE791, "\x84\x31\x83\x30"},
    {0xFE15, "\xA6\xDE", 0xE792, "\x84\x31\x83\x31"},
    {0xFE16, "\xA6\xDF", 0xE793, "\x84\x31\x83\x32"},
    {0xFE17, "\xA6\xEC", 0xE794, "\x84\x31\x83\x33"},
    {0xFE18, "\xA6\xED", 0xE795, "\x84\x31\x83\x34"},
    {0xFE19, "\xA6\xF3", 0xE796, "\x84\x31\x83\x35"},
    {0x9FB4, "\xFE\x59", 0xE81E, "\x82\x35\x90\x37"},
    {0x9FB5, "\xFE\x61", 0xE826, "\x82\x35\x90\x38"},
    {0x9FB6, "\xFE\x66", 0xE82B, "\x82\x35\x90\x39"},
    {0x9FB7, "\xFE\x67", 0xE82C, "\x82\x35\x91\x30"},
    {0x9FB8, "\xFE\x6D", 0xE832, "\x82\x35\x91\x31"},
    {0x9FB9, "\xFE\x7E", 0xE843, "\x82\x35\x91\x32"},
    {0x9FBA, "\xFE\x90", 0xE854, "\x82\x35\x91\x33"},
    {0x9FBB, "\xFE\xA0", 0xE864, "\x82\x35\x91\x34"},
    {0x20087, "\xFE\x51", 0xE816, "\x95\x32\x90\x31"},
    {0x20089, "\xFE\x52", 0xE817, "\x95\x32\x90\x33"},
    {0x200CC, "\xFE\x53", 0xE818, "\x95\x32\x97\x30"},
    {0x215D7, "\xFE\x6C", 0xE831, "\x95\x36\xB9\x37"},
    {0x2298F, "\xFE\x76", 0xE83B, "\x96\x30\xBA\x35"},
    {0x241FE, "\xFE\x91", 0xE855, "\x96\x35\xB6\x30"},
};

const Moved* MovedOfPrivateUse(char32_t c) {
    for (const Moved& moved : kMoved) {
        if (moved.privateUse == c) return &moved;
    }
    return nullptr;
}

const Moved* MovedOfCodeBefore(const std::string& form) {
    for (const Moved& moved : kMoved) {
        if (moved.codeBefore == form) return &moved;
    }
    return nullptr;
}

// What the system's iconv reads from GB18030 bytes, in UTF-8; nullopt when it refuses them.
std::optional<std::string> SystemReads(const std::string& gb18030) {
    static const iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in = gb18030;
    std::string out(4 * in.size() + 8, '\0');
    char* source = in.data();
    std::size_t sourceLeft = in.size();
    char* target = out.data();
    std::size_t targetLeft = out.size();
    if (iconv(cd, &source, &sourceLeft, &target, &targetLeft) == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    out.resize(out.size() - targetLeft);
    return out;
}

// Each of the 24 characters is written as the system's iconv writes it, and each private-use
// character takes the code the character had before. Read, both codes give the character, as
// the system's iconv reads them (it refuses the 18 four-byte ones in the BMP, which 2005-era
// encoders write): no code reads as the private-use characters.
TEST_F(Gb18030, TheCharactersMovedIn2022TakeTheirNewCodesAndAreReadFromBoth) {
    for (const auto& c : kMoved) {
        const std::string character = Utf8(c.character);
        const std::string privateUse = Utf8(c.privateUse);
        SCOPED_TRACE(Hex(c.character));
        EXPECT_EQ(SystemGb18030(character), c.codeNow);
        std::string bytes;
        ASSERT_TRUE(Write("a" + character + "b" + privateUse, bytes));
        EXPECT_EQ(bytes, "a" + c.codeNow + "b" + c.codeBefore);
        std::string text;
        ASSERT_TRUE(Read(c.codeNow + "-" + c.codeBefore, text));
        EXPECT_EQ(text, character + "-" + character);
        const auto system = SystemReads(c.codeBefore);
        if (system) {
            EXPECT_EQ(*system, character);
        }
        EXPECT_EQ(system.has_value(), c.character > 0xFFFF);
    }
}

// Every character is written in one form that reads back as that character (but the 24
// private-use ones above); no form is a single high-bit byte. Where the system's iconv writes a
// character, it writes the same bytes.
TEST_F(Gb18030, EveryCodePointRoundTripsAndIsWrittenAsTheSystemWritesIt) {
    std::uint32_t differences = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string character = Utf8(c);
        std::string bytes;
        ASSERT_TRUE(Write(character, bytes)) << Hex(c);
        const auto lead = static_cast<unsigned char>(bytes[0]);
        ASSERT_TRUE(c < 0x80 ? bytes.size() == 1 : bytes.size() == 2 || bytes.size() == 4)
            << Hex(c);
        ASSERT_TRUE(c < 0x80 || lead >= 0x81) << Hex(c);
        std::string back;
        ASSERT_TRUE(Read(bytes, back)) << Hex(c);
        // The private-use characters that 2022 moved read back as the characters 2005 had there.
        const Moved* moved = MovedOfPrivateUse(c);
        ASSERT_EQ(back, moved != nullptr ? Utf8(moved->character) : character) << Hex(c);
        const std::string system = SystemGb18030(character);
        if (!system.empty() && system != bytes && ++differences < 10) {
            ADD_FAILURE() << Hex(c) << " differs from the system's iconv";
        }
    }
    EXPECT_EQ(differences, 0U);
}

// Every byte form reads as the system's iconv reads it, and is the form its character is written
// in, but for the four-byte codes of the 24 characters moved in 2022, which read as the
// characters (the system's iconv refuses 18 of them). The forms that do not read (a lone lead
// byte, 0x80, 0xFF, a lead byte before an ASCII byte, a four-byte code past the last character)
// fail.
TEST_F(Gb18030, EveryFormReadsAsTheSystemReadsIt) {
    std::uint32_t valid = 0;
    std::uint32_t differences = 0;
    std::string text;
    std::string bytes;
    const auto check = [&](const std::string& form) {
        const bool read = Read(form, text);
        const auto system = SystemReads(form);
        const Moved* moved = MovedOfCodeBefore(form);
        if (system ? !read || text != *system : read != (moved != nullptr)) {
            if (++differences < 10) ADD_FAILURE() << ::testing::PrintToString(form);
            return;
        }
        if (!read) return;
        ++valid;
        if (!Write(text, bytes) || bytes != (moved != nullptr ? moved->codeNow : form)) {
            if (++differences < 10) ADD_FAILURE() << ::testing::PrintToString(form) << " written";
        }
    };
    for (int a = 0; a <= 0xFF; ++a) check(std::string(1, static_cast<char>(a)));
    for (int a = 0x81; a <= 0xFE; ++a) {
        for (int b = 0x40; b <= 0xFE; ++b) {
            if (b != 0x7F) check({static_cast<char>(a), static_cast<char>(b)});
        }
        for (int b = 0x30; b <= 0x39; ++b) {
            for (int c = 0x81; c <= 0xFE; ++c) {
                for (int d = 0x30; d <= 0x39; ++d) {
                    check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                           static_cast<char>(d)});
                }
            }
        }
    }
    EXPECT_EQ(differences, 0U);
    // One form for every character (ASCII too) but the 24 private-use ones, and the 24 codes
    // before 2022.
    EXPECT_EQ(valid, 0x110000U - 0x800);
    for (const std::string invalid :
         {"\x81", "\x81'", "\xA1\x0A", "\xE3\x32\x9A\x36", "\x84\x31\xA5\x30", "\x81\x30\x81"}) {
        EXPECT_FALSE(Read(invalid, text)) << ::testing::PrintToString(invalid);
    }
}

TEST_F(Gb18030, Utf16LinesTakeTheSameForms) {
    TextConverter fromUtf16;
    ASSERT_TRUE(fromUtf16.Open(E::kUtf16Le, E::kGbk));
    std::string_view converted;
    const std::string line("\x40\xD8\x87\xDC\x10\xFE", 6);  // U+20087 U+FE10
    ASSERT_TRUE(fromUtf16.Convert(line, converted));
    EXPECT_EQ(converted, "\xFE\x51\xA6\xD9");
}

}  // namespace
}  // namespace zorvik::runtime
