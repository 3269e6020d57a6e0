/*
 * Tests how text is read, converted, trimmed and written in ASCII, UTF-8, GBK and UTF-16. The
 * reader tests put bytes in a temporary file or a pipe, read them with TextFileReader and compare
 * the lines and the encoding it reports. Lines come back as bytes in the file's own encoding, so
 * expected lines are spelled with Utf16Le, Utf16Be or escapes. Several tests repeat an input with
 * tiny and large buffers, because the result must not depend on where a refill cuts the bytes. The
 * encoding is asked for after the last line, since a late byte can still change it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/file_error.h"
#include "runtime/text_converter.h"
#include "runtime/text_encoding.h"
#include "runtime/text_file_reader.h"
#include "runtime/text_file_writer.h"
#include "tests/db/temp_folder.h"
#include "tests/runtime/cjk_lines.h"
#include "tests/runtime/non_regular_files.h"

namespace zorvik::runtime {
namespace {

using namespace std::string_literals;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;
using Lines = std::vector<std::string>;
using E = TextEncoding;

// All that one pass over a file yields. The defaulted comparison covers the four fields, so a case
// that names only lines and encoding also demands that there is no mark and no error.
struct Reading {
    Lines lines;
    TextEncoding encoding = E::kAscii;
    bool mark = false;
    FileError error = {};
    bool operator==(const Reading&) const = default;
};

// GoogleTest prints a Reading through this operator when a comparison fails; it finds it because
// it stands in the namespace of the type. PrintToString escapes the line's bytes, which need not
// be valid in the terminal's encoding.
std::ostream& operator<<(std::ostream& out, const Reading& r) {
    out << EncodingName(r.encoding) << (r.mark ? " with mark" : "") << ", error " << r.error.Errno()
        << " cause " << static_cast<int>(r.error.Why()) << ", lines:";
    for (const auto& line : r.lines) out << " [" << ::testing::PrintToString(line) << "]";
    return out;
}

// Reads the whole file and gathers what the reader reports. ReadAs comes before Open, so that the
// forced encoding, or nullopt for detection, is set when the first bytes are looked at.
Reading ReadAll(const std::string& path, std::optional<TextEncoding> forced, std::size_t bufferSize,
                std::size_t lookAhead) {
    TextFileReader reader(bufferSize, lookAhead);
    reader.ReadAs(forced);
    EXPECT_TRUE(reader.Open(path));
    Reading reading;
    std::string_view line;
    // The cap of 100 lines turns a reader that never reaches its end into a failed comparison
    // instead of an endless loop. It also means that a case must expect fewer than 100 lines.
    while (!reader.AtEnd() && reading.lines.size() < 100) {
        // A failed read ends the loop but not the test: the error is stored below and compared
        // like the rest, as the row with an odd number of bytes needs.
        if (!reader.ReadLine(line)) break;
        reading.lines.emplace_back(line);
    }
    reading.encoding = reader.Encoding();
    reading.mark = reader.HasByteOrderMark();
    reading.error = reader.Error();
    return reading;
}

// Low byte first: 中, U+4E2D, becomes 2D 4E. A character past U+FFFF is already two units in the
// view, and each is written on its own. No mark is added; the cases put FF FE in front themselves.
std::string Utf16Le(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// High byte first: 中 becomes 4E 2D. As there, the mark, here FE FF, is left to the caller.
std::string Utf16Be(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return bytes;
}

// The forced encoding stands last and has a default, so the rows that test detection can leave it
// out.
struct EncodingCase {
    const char* name;
    std::string bytes;
    Reading expected;
    std::optional<TextEncoding> forced = std::nullopt;
};

TEST(TextFileReaderEncoding, DetectsAndCutsByEachEncodingsRules) {
    // Read as GBK, E4 B8 is one character and AD a lead byte that takes the byte behind it. In
    // zhong + "\n1\n" that byte is the first line feed, so forced GBK yields one line, 中, 0A and 1
    // together, where UTF-8 yields two.
    const std::string zhong = "\xE4\xB8\xAD";  // 中 in UTF-8: its last byte, AD, is a GBK trail
    // Literals with a NUL inside need the s suffix, or they would end at the NUL. An example of a
    // misleading result that is expected: 其后\n上一\n plus one byte is 13 bytes, too odd for UTF-16.
    // Read as bytes, 76 51 0E 54 is the first line, 0A ends it, and the 00 behind it ends the
    // text; so the one ASCII line equals Utf16Le(u"其后").
    const EncodingCase cases[] = {
        {"ASCII only", "1\r\n2\n", {{"1", "2"}, E::kAscii}},
        {"UTF-8 cut at every line feed",
         "中\n文\n中\n苹果\n香蕉\n苹果\n",
         {{"中", "文", "中", "苹果", "香蕉", "苹果"}, E::kUtf8}},
        {"UTF-8 mark is no part of the first line",
         "\xEF\xBB\xBF"
         "1\r\n中\r\n",
         {{"1", "中"}, E::kUtf8, true}},
        {"UTF-8 NUL after a multi-byte character ends the text",
         zhong + "\n" + zhong + "\0x\n"s,
         {{zhong, zhong}, E::kUtf8}},
        {"UTF-8 Ctrl-Z ends the text", zhong + "\x1A" + "x\n", {{zhong}, E::kUtf8}},
        {"late non-ASCII byte decides for the rest",
         "a\nb\n" + zhong + "\n",
         {{"a", "b", zhong}, E::kUtf8}},
        {"GBK takes the byte after a lead byte",
         "\xD6\xD0\n\xCE\xC4\n",
         {{"\xD6\xD0", "\xCE\xC4"}, E::kGbk}},
        {"ill-formed UTF-8 later in the look-ahead is GBK",
         zhong + "\n\xB0\n" + "x\n",
         {{zhong + "\n\xB0\nx"}, E::kGbk}},
        {"UTF-8 cut short by the end of the file is GBK",
         "a\n\xE4\xB8",
         {{"a", "\xE4\xB8"}, E::kGbk}},
        {"UTF-16LE with its mark, CR LF dropped",
         "\xFF\xFE" + Utf16Le(u"中\r\n 文\u3000\r\n"),
         {{Utf16Le(u"中"), Utf16Le(u" 文\u3000")}, E::kUtf16Le, true}},
        {"UTF-16BE, U+0000 ends the text",
         "\xFE\xFF" + Utf16Be(u"a\nb"s + u'\0' + u"c\n"),
         {{Utf16Be(u"a"), Utf16Be(u"b")}, E::kUtf16Be, true}},
        {"UTF-16LE: the byte 0A inside a unit is no line feed",
         "\xFF\xFE" + Utf16Le(u"\u0A0A\n"),
         {{Utf16Le(u"\u0A0A")}, E::kUtf16Le, true}},
        {"UTF-16 with an odd number of bytes fails",
         "\xFF\xFE" + Utf16Le(u"a\n") + "b",
         {{}, E::kUtf16Le, true, FileError::Cause::kOddByteCount}},
        {"forced GBK reads a mark as bytes",
         "\xEF\xBB\xBF" + zhong + "\n",
         {{"\xEF\xBB\xBF" + zhong}, E::kGbk},
         E::kGbk},
        {"forced GBK glues the UTF-8 line", zhong + "\n1\n", {{zhong + "\n1"}, E::kGbk}, E::kGbk},
        {"forced UTF-8 skips its mark and keeps ill-formed bytes",
         "\xEF\xBB\xBF\xB0\n1\n",
         {{"\xB0", "1"}, E::kUtf8, true},
         E::kUtf8},
        {"UTF-16LE without a mark, told by its NULs",
         Utf16Le(u"ab一\n中\r\n"),
         {{Utf16Le(u"ab一"), Utf16Le(u"中")}, E::kUtf16Le}},
        {"UTF-16BE without a mark",
         Utf16Be(u"12\n3"),
         {{Utf16Be(u"12"), Utf16Be(u"3")}, E::kUtf16Be}},
        {"one NUL is no UTF-16", "abc\0de\n"s, {{"abc"}, E::kAscii}},
        {"NULs on both sides are no UTF-16", "a\0\0\0b\0\0\0"s, {{"a"}, E::kAscii}},
        {"UTF-16LE CJK without a mark, told by its line feeds",
         Utf16Le(u"其后\n上一\n"),
         {{Utf16Le(u"其后"), Utf16Le(u"上一")}, E::kUtf16Le}},
        {"UTF-16BE CJK without a mark",
         Utf16Be(u"其后\n上一\n"),
         {{Utf16Be(u"其后"), Utf16Be(u"上一")}, E::kUtf16Be}},
        {"one UTF-16 CJK line told by its CR LF",
         Utf16Be(u"你好\r\n"),
         {{Utf16Be(u"你好")}, E::kUtf16Be}},
        {"one UTF-16 CJK line told by bytes no text holds",
         Utf16Le(u"丁好\n"),
         {{Utf16Le(u"丁好")}, E::kUtf16Le}},
        // Its bytes read as ASCII text as well: a byte text ended by a NUL after a line feed.
        {"one UTF-16 CJK line that reads as text too", Utf16Le(u"你好\n"), {{"`O}Y"}, E::kAscii}},
        {"GBK ended by a NUL after its line feed",
         "\xD6\xD0\xCE\xC4\n\0"s,
         {{"\xD6\xD0\xCE\xC4"}, E::kGbk}},
        {"byte text with more after its NUL", "ab\n\0xyz\n"s, {{"ab"}, E::kAscii}},
        {"line feeds of both forms are no UTF-16", "ab\n\0cd\0\n"s, {{"ab"}, E::kAscii}},
        {"a file of an odd size is no UTF-16",
         Utf16Le(u"其后\n上一\n") + "\n",
         {{Utf16Le(u"其后")}, E::kAscii}},
        {"forced UTF-16LE without a mark",
         Utf16Le(u"1\n2"),
         {{Utf16Le(u"1"), Utf16Le(u"2")}, E::kUtf16Le},
         E::kUtf16Le},
    };
    TempFolder folder;
    const std::string path = folder.File("in.txt");
    // Sizes 4 and 5 force refills inside marks, characters and CR LF pairs. The odd size also cuts
    // UTF-16 units: with 5 bytes, the third unit has its low and high byte in different fills.
    for (std::size_t bufferSize :
         {std::size_t{4}, std::size_t{5}, TextFileReader::kDefaultBufferSize}) {
        for (const auto& c : cases) {
            WriteFile(path, c.bytes);
            EXPECT_EQ(ReadAll(path, c.forced, bufferSize, TextFileReader::kLookAhead), c.expected)
                << c.name << ", buffer " << bufferSize;
        }
    }
}

// A word list in UTF-16 without a mark, as iconv writes it: short and long, with a first line far
// longer than a buffer, from a file (every buffer size) and from a stream.
TEST(TextFileReaderEncoding, TellsUtf16WithoutAMarkByItsContent) {
    // The lines are kept as UTF-16 units, so that one list serves both byte orders. A first line
    // of 12000 characters takes 24000 bytes before the first line feed can give a hint.
    struct Case {
        const char* name;
        std::vector<std::u16string> lines;
    };
    const Case cases[] = {
        {"short", testing::CjkLines(3)},
        {"long", testing::CjkLines(5000)},
        {"long first line", testing::CjkLines(2000, 12000)},
    };
    TempFolder folder;
    const std::string path = folder.File("in.txt");
    for (const auto& c : cases) {
        for (const bool bigEndian : {false, true}) {
            const std::string bytes = testing::Utf16Text(c.lines, bigEndian);
            Lines expected;
            for (const auto& line : c.lines) {
                // An empty line end gives the bytes of the line alone, which is what ReadLine
                // hands out after dropping the line feed.
                expected.push_back(testing::Utf16Text({line}, bigEndian, u""));
            }
            const E encoding = bigEndian ? E::kUtf16Be : E::kUtf16Le;
            WriteFile(path, bytes);
            for (const bool stream : {false, true}) {
                for (const std::size_t bufferSize :
                     {std::size_t{5}, TextFileReader::kDefaultBufferSize}) {
                    TextFileReader reader(bufferSize);
                    testing::Pipe pipe;
                    std::thread feeder;
                    if (stream) {
                        // The feeder starts only after this call, so opening must not wait for
                        // data: with the pipe empty and its write end open, a read here would
                        // block for good.
                        ASSERT_TRUE(reader.OpenDescriptor(pipe.ReadEnd()));
                        // In pieces of an odd size, as a writer may cut them.
                        feeder = std::thread([&] {
                            for (std::size_t at = 0; at < bytes.size(); at += 4097) {
                                const std::size_t size =
                                    std::min<std::size_t>(4097, bytes.size() - at);
                                // A failed write only leaves the loop. The write end must be
                                // closed in any case, or the reader would wait forever for the end
                                // of the stream.
                                if (::write(pipe.WriteEnd(), bytes.data() + at, size) < 0) break;
                            }
                            pipe.CloseWriteEnd();
                        });
                    } else {
                        ASSERT_TRUE(reader.Open(path));
                    }
                    Lines lines;
                    std::string_view line;
                    while (!reader.AtEnd() && reader.ReadLine(line)) lines.emplace_back(line);
                    // The feeder is joined before anything is checked. Between its start and this
                    // line no ASSERT may be used: it would return from the test, and destroying a
                    // joinable std::thread ends the program.
                    if (feeder.joinable()) feeder.join();
                    EXPECT_EQ(reader.Error(), 0);
                    EXPECT_EQ(reader.Encoding(), encoding) << c.name;
                    // Compared inside EXPECT_TRUE so that a failure reports the number of lines
                    // and not thousands of them in full.
                    EXPECT_TRUE(lines == expected)
                        << c.name << (bigEndian ? ", BE" : ", LE") << (stream ? ", stream" : "")
                        << ", buffer " << bufferSize << ": " << lines.size() << " lines";
                }
            }
        }
    }
}

// What follows the NUL or Ctrl-Z that ended a text is counted, from a file and from a stream.
TEST(TextFileReaderEncoding, CountsTheBytesBehindTheEndOfTheText) {
    // The NUL or Ctrl-Z itself is not counted: behind the NUL of "a\nb\0xyz\n" lie x, y, z and the
    // line feed, so 4. A second NUL does count, as in "a\n\0\0" with 1. In UTF-16 the ending unit
    // is two bytes and the count is still in bytes: cd gives 4.
    const struct {
        const char* name;
        std::string bytes;
        bool ended;
        std::uint64_t after;
    } cases[] = {
        {"no end", "a\nb\n", false, 0},
        {"NUL in a line", "a\nb\0xyz\n"s, true, 4},
        {"Ctrl-Z at the end", "a\n\x1A", true, 0},
        {"NUL at a line's start", "a\n\0\0"s, true, 1},
        {"NUL after a GBK lead byte", "\xB0\0xy"s, true, 2},
        {"UTF-16 NUL unit", "\xFF\xFE" + Utf16Le(u"a\nb"s + u'\0' + u"cd"), true, 4},
    };
    TempFolder folder;
    const std::string path = folder.File("in.txt");
    for (const auto& c : cases) {
        WriteFile(path, c.bytes);
        for (const bool stream : {false, true}) {
            // With 4 bytes, "a\nb\0" fills the buffer and "xyz\n" no longer fits, so counting only
            // what the buffer holds would not do.
            TextFileReader reader(4);
            // A descriptor of the same file takes the stream's path through the reader; -1 marks
            // the run that opens by path and has nothing to close.
            const int fd = stream ? ::open(path.c_str(), O_RDONLY) : -1;
            ASSERT_TRUE(stream ? reader.OpenDescriptor(fd) : reader.Open(path));
            std::string_view line;
            while (!reader.AtEnd()) ASSERT_TRUE(reader.ReadLine(line));
            // No case expects 99, so a call that leaves the value untouched is noticed even where
            // the right count is 0.
            std::uint64_t after = 99;
            EXPECT_TRUE(reader.BytesAfterTextEnd(after));
            EXPECT_EQ(reader.TextEnded(), c.ended) << c.name;
            EXPECT_EQ(after, c.after) << c.name << (stream ? ", stream" : "");
            reader.Close();
            // The test opened this descriptor and closes it itself, after the reader is done with
            // it.
            if (fd >= 0) ::close(fd);
        }
    }
}

TEST(TextFileReaderEncoding, LookAheadSeesOnlyItsWindow) {
    TempFolder folder;
    const std::string path = folder.File("in.txt");
    // The ill-formed byte lies past a look-ahead of 4 bytes: the file reads as UTF-8, and the
    // ill-formed byte stays as it is in its own line.
    WriteFile(path, "\xE4\xB8\xAD\n\xB0\n1\n");
    // The file has 8 bytes. A buffer of 4 is as large as the window, one of 64 holds the whole
    // file, ill-formed byte included; the answer must follow the window in both.
    for (std::size_t bufferSize : {std::size_t{4}, std::size_t{64}}) {
        EXPECT_EQ(ReadAll(path, std::nullopt, bufferSize, 4),
                  (Reading{{"\xE4\xB8\xAD", "\xB0", "1"}, E::kUtf8}));
        // A character cut by the window's end is no evidence against UTF-8; by the file's end it
        // is.
        EXPECT_EQ(ReadAll(path, std::nullopt, bufferSize, 2).encoding, E::kUtf8);
    }
    // The same two bytes the window of 2 showed above, but now nothing follows them. The third
    // byte of the UTF-8 character can never come, while in GBK E4 B8 is a complete character.
    WriteFile(path, "\xE4\xB8");
    EXPECT_EQ(ReadAll(path, std::nullopt, 64, 2).encoding, E::kGbk);
}

TEST(TextFileReaderEncoding, FirstNonAsciiByteFarIntoALargeFile) {
    TempFolder folder;
    const std::string path = folder.File("in.txt");
    std::string bytes;
    // Over 3 MiB of digits and line feeds come before the first byte that can tell UTF-8 from
    // ASCII, so the encoding has to be settled late, after many lines were handed out.
    for (int i = 0; bytes.size() < (std::size_t{3} << 20); ++i) bytes += std::to_string(i) + "\n";
    const std::size_t asciiLines =
        static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    bytes += "中\n文\n";
    WriteFile(path, bytes);
    TextFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::string_view line;
    std::size_t count = 0;
    while (!reader.AtEnd() && reader.ReadLine(line)) {
        // Only the two lines behind the ASCII part are looked at; the total below shows that none
        // was lost or split.
        if (++count > asciiLines) {
            EXPECT_TRUE(line == "中" || line == "文") << count;
        }
    }
    EXPECT_EQ(count, asciiLines + 2);
    EXPECT_EQ(reader.Encoding(), E::kUtf8);
    // Every byte read once: the look-ahead's bytes were not read again.
    EXPECT_EQ(reader.BytesRead(), bytes.size());
}

TEST(TextEncodingTrim, TrimsEachEncodingsBlanks) {
    // Blanks are the space and the ideographic space U+3000: E3 80 80 in UTF-8, A1 A1 in GBK, one
    // unit in UTF-16. They are cut at both ends, never inside. UTF-16 must be compared by unit:
    // U+2000 is 20 00 in big-endian order, and its first byte alone would pass for a space.
    const struct {
        TextEncoding encoding;
        std::string text;
        std::string trimmed;
    } cases[] = {
        {E::kUtf8, " \xE3\x80\x80中 文\xE3\x80\x80 ", "中 文"},
        {E::kUtf8, "\xE3\x80\x80", ""},
        {E::kUtf8, "\xA1\xA1x\xA1\xA1", "\xA1\xA1x\xA1\xA1"},  // GBK's blank is none in UTF-8
        {E::kGbk, "\xA1\xA1x \xA1\xA1", "x"},
        {E::kUtf16Le, Utf16Le(u" \u3000a b\u3000 "), Utf16Le(u"a b")},
        {E::kUtf16Be, Utf16Be(u"\u3000\u2000\u3000"), Utf16Be(u"\u2000")},
        {E::kUtf16Le, Utf16Le(u"\u2020"), Utf16Le(u"\u2020")},  // 20 20 as bytes, no space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimBlanks(c.text, c.encoding), c.trimmed) << EncodingName(c.encoding);
    }
}

TEST(TextConverter, ConvertsToTheComparedFormOrFails) {
    // Equal encodings are not treated alike: UTF-8 to UTF-8 still checks the line, GBK to GBK
    // passes even a lone lead byte. ED A0 80 fails because it spells the surrogate U+D800. The
    // emoji is U+1F600, 62976 past U+10000; 62976 = 4*12600 + 9*1260 + 123*10 + 6, and added to 90
    // 30 81 30 these give 94 39 FC 36.
    const struct {
        const char* name;
        TextEncoding from;
        TextEncoding to;
        std::string line;
        std::optional<std::string> converted;  // nullopt: the line fails
    } cases[] = {
        {"GBK to UTF-8", E::kGbk, E::kUtf8, "\xD6\xD0\xCE\xC4 1", "中文 1"},
        {"UTF-8 to GBK", E::kUtf8, E::kGbk, "中文", "\xD6\xD0\xCE\xC4"},
        {"emoji to GBK in its GB18030 form", E::kUtf8, E::kGbk, "a😀", "a\x94\x39\xFC\x36"},
        {"euro sign in its two-byte form", E::kUtf8, E::kGbk, "€", "\xA2\xE3"},
        {"UTF-16LE to UTF-8", E::kUtf16Le, E::kUtf8, Utf16Le(u"中😀"), "中😀"},
        {"UTF-16BE to GBK", E::kUtf16Be, E::kGbk, Utf16Be(u"a文"), "a\xCE\xC4"},
        {"UTF-16 ASCII", E::kUtf16Le, E::kUtf8, Utf16Le(u"42"), "42"},
        {"UTF-8 checked only", E::kUtf8, E::kUtf8, "中", "中"},
        {"GBK to GBK as it is", E::kGbk, E::kGbk, "\xB0", "\xB0"},
        {"ill-formed UTF-8", E::kUtf8, E::kGbk, "a\xB0", std::nullopt},
        {"ill-formed UTF-8 checked", E::kUtf8, E::kUtf8, "\xED\xA0\x80", std::nullopt},
        {"invalid GBK", E::kGbk, E::kUtf8, "\xB0\x0A", std::nullopt},
        {"lone lead byte of GBK", E::kGbk, E::kUtf8, "a\xB0", std::nullopt},
        {"lone surrogate", E::kUtf16Le, E::kUtf8, Utf16Le(u"a") + "\x00\xD8"s, std::nullopt},
    };
    for (const auto& c : cases) {
        TextConverter converter;
        ASSERT_TRUE(converter.Open(c.from, c.to)) << c.name;
        std::string_view converted;
        const bool ok = converter.Convert(c.line, converted);
        EXPECT_EQ(ok, c.converted.has_value()) << c.name;
        // EXPECT_EQ does not stop the test, so both sides are checked again before the optional is
        // read.
        if (ok && c.converted) {
            EXPECT_EQ(converted, *c.converted) << c.name;
        }
    }
    // One converter for many lines; an ASCII line is handed back as it is.
    TextConverter converter;
    ASSERT_TRUE(converter.Open(E::kGbk, E::kUtf8));
    std::string_view converted;
    const std::string ascii = "12345";
    ASSERT_TRUE(converter.Convert(ascii, converted));
    // Equal pointers, not just equal text, show that nothing was copied. The result may thus point
    // into the input, which has to live as long as the result is used.
    EXPECT_EQ(converted.data(), ascii.data());
    ASSERT_TRUE(converter.Convert("\xB0\xA1", converted));
    EXPECT_EQ(converted, "啊");
}

TEST(TextFileWriterEncoding, WritesTheMarkAndLineEndsInItsEncoding) {
    TempFolder folder;
    const struct {
        TextEncoding encoding;
        bool mark;
        std::string expected;
    } cases[] = {
        {E::kUtf16Le, true, "\xFF\xFE" + Utf16Le(u"中\r\n1\r\n")},
        {E::kUtf16Be, true, "\xFE\xFF" + Utf16Be(u"中\r\n1\r\n")},
        {E::kUtf8, true, "\xEF\xBB\xBF中\r\n1\r\n"},
        {E::kUtf8, false, "中\r\n1\r\n"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.File("out.txt");
        // A buffer smaller than the mark and than a line.
        TextFileWriter writer(2);
        ASSERT_TRUE(writer.Begin(path));
        // The encoding is set after Begin and before the first line, because the mark has to
        // precede that line in the file.
        writer.SetEncoding(c.encoding, c.mark);
        // Lines go in as UTF-8 whatever the file's encoding, and the writer adds CR LF in the
        // target's form: 0D 00 0A 00 in UTF-16LE.
        ASSERT_TRUE(writer.WriteLine("中"));
        ASSERT_TRUE(writer.WriteLine("1"));
        ASSERT_TRUE(writer.Commit());
        EXPECT_EQ(ReadFile(path), c.expected) << EncodingName(c.encoding);
    }
    TextFileWriter writer;
    ASSERT_TRUE(writer.Begin(folder.File("bad.txt")));
    writer.SetEncoding(E::kUtf16Le, true);
    // A lone B0 is not UTF-8, so it has no UTF-16 form. The line is refused and the cause kept in
    // Error(); this file is never committed.
    EXPECT_FALSE(writer.WriteLine("\xB0"));
    EXPECT_EQ(writer.Error(), FileError::Cause::kNotUtf8);
}

TEST(TextEncodingName, ParsesTheCommandLinesNames) {
    EXPECT_EQ(ParseEncodingName("gbk"), E::kGbk);
    EXPECT_EQ(ParseEncodingName("UTF-8"), E::kUtf8);
    EXPECT_EQ(ParseEncodingName("utf8"), E::kUtf8);
    EXPECT_EQ(ParseEncodingName("utf-16le"), E::kUtf16Le);
    EXPECT_EQ(ParseEncodingName("UTF-16BE"), E::kUtf16Be);
    // ASCII is a result of detection but not a name that can be asked for, so it is refused like
    // the unknown latin1. The accepted names show that case does not matter and that utf8 may do
    // without its hyphen.
    EXPECT_EQ(ParseEncodingName("ascii"), std::nullopt);
    EXPECT_EQ(ParseEncodingName("latin1"), std::nullopt);
    EXPECT_EQ(ParseEncodingName(""), std::nullopt);
}

}  // namespace
}  // namespace zorvik::runtime
