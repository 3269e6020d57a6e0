#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/byte_checksum.h"
#include "runtime/descriptor_copy.h"
#include "runtime/file_error.h"
#include "runtime/text_file_handle.h"
#include "runtime/text_file_reader.h"
#include "tests/db/temp_folder.h"
#include "tests/runtime/non_regular_files.h"

namespace zorvik::runtime {
namespace {

using testing::TempFolder;
using Lines = std::vector<std::string>;

using testing::MakeSocketFile;
using testing::Pipe;
using testing::ReadFile;
using testing::WriteFile;

Lines ReadAll(const std::string& path, std::size_t bufferSize) {
    TextFileReader reader(bufferSize);
    // The rules of GBK, as every file is read with --encoding gbk.
    reader.ReadAs(TextEncoding::kGbk);
    EXPECT_TRUE(reader.Open(path));
    Lines lines;
    while (!reader.AtEnd()) {
        std::string_view line;
        EXPECT_TRUE(reader.ReadLine(line));
        lines.emplace_back(line);
        if (lines.size() > 1000) break;  // a reader that never ends
    }
    EXPECT_EQ(reader.Error(), 0);
    return lines;
}

struct ReadCase {
    const char* name;
    std::string bytes;
    Lines lines;
};

TEST(TextFileReader, LineRules) {
    using namespace std::string_literals;
    const std::string wide(63, 'a');
    const std::string narrow(61, 'a');
    std::string chinese;
    for (int i = 0; i < 45; ++i) chinese += "\xD6\xD0";
    const ReadCase cases[] = {
        {"empty file", "", {}},
        {"LF", "1\n2\n", {"1", "2"}},
        {"CR LF", "1\r\n2\r\n", {"1", "2"}},
        {"no final line end", "1\n2", {"1", "2"}},
        {"lone CR stays", "1\r2\n", {"1\r2"}},
        {"only one CR dropped", "1\r\r\n", {"1\r"}},
        {"empty lines count", "\n\n", {"", ""}},
        {"NUL ends the text",
         "1\n2\0"
         "3\n4\n"s,
         {"1", "2"}},
        {"Ctrl-Z ends the text",
         "1\n2\x1A"
         "3\n"s,
         {"1", "2"}},
        {"Ctrl-Z at the start",
         "\x1A"
         "1\n"s,
         {}},
        {"NUL at a line start",
         "1\n\0"
         "2"s,
         {"1"}},
        {"lead byte takes LF", "a\xB0\nb\nc\n", {"a\xB0\nb", "c"}},
        {"lead byte takes Ctrl-Z",
         "a\xB0\x1A"
         "b\n",
         {"a\xB0\x1A"
          "b"}},
        {"lead byte then NUL ends the text",
         "a\xB0\0"
         "b\n"s,
         {"a"}},
        {"double-byte characters", "\xD6\xD0\xCE\xC4\r\n", {"\xD6\xD0\xCE\xC4"}},
        {"lead byte at the end of the file", "ab\xB0", {"ab\xB0"}},
        {"trail CR is dropped with the line end", "\xB0\r\n", {"\xB0"}},
        {"UTF-8 BOM is plain bytes",
         "\xEF\xBB\xBF"
         "1\n",
         {"\xEF\xBB\xBF"
          "1"}},
        {"quotes and SQL", "1'); drop table kx; --\n", {"1'); drop table kx; --"}},
        // Stops are found 64 bytes at a time: lead bytes and their pairs across a block's end.
        {"lead byte at a block's end takes LF", wide + "\xB0\nb\n", {wide + "\xB0\nb"}},
        {"pairs across a block's end",
         narrow + "\xB0\xA1\xB0\xA1\n2\n",
         {narrow + "\xB0\xA1\xB0\xA1", "2"}},
        {"double-byte characters over a block",
         "x\n" + chinese + "\n" + chinese + "a\xB0\nb\n",
         {"x", chinese, chinese + "a\xB0\nb"}},
    };
    TempFolder folder;
    const std::string path = folder.File("in.txt");
    // Small buffers put every byte of each case at a buffer boundary once.
    for (std::size_t bufferSize :
         {std::size_t{2}, std::size_t{3}, std::size_t{5}, TextFileReader::kDefaultBufferSize}) {
        for (const auto& c : cases) {
            WriteFile(path, c.bytes);
            EXPECT_EQ(ReadAll(path, bufferSize), c.lines) << c.name << ", buffer " << bufferSize;
        }
    }
}

// The scan that finds a line's end tells whether the line is ASCII, whatever the encoding and
// wherever the buffer's end falls in it; jobs then trim its spaces without walking it.
TEST(TextFileReader, TellsAsciiLines) {
    struct Case {
        const char* name;
        std::optional<TextEncoding> forced;
        std::string bytes;
    };
    const std::string wide(40, 'x');
    const Case cases[] = {
        {"ASCII then UTF-8 found in a later line", std::nullopt,
         "a b \n" + wide + "\n \xE4\xB8\xAD\xE6\x96\x87 \nx\n" + wide + "\xE4\xB8\xAD\n"},
        {"GBK after an ASCII line", std::nullopt, "ab\n\xD6\xD0 \n cd \n" + wide + "\xB0\xA1\n"},
        {"GBK lead byte takes a line feed", TextEncoding::kGbk, "x\xB0\nb\n  \nc"},
        {"high byte only at a long line's start", TextEncoding::kGbk,
         "\xB0\xA1" + wide + "\n" + wide},
        {"UTF-8 forced", TextEncoding::kUtf8, wide + "\xE3\x80\x80\n" + wide + "\n"},
    };
    TempFolder folder;
    const std::string path = folder.File("in.txt");
    for (std::size_t bufferSize :
         {std::size_t{3}, std::size_t{17}, TextFileReader::kDefaultBufferSize}) {
        for (const Case& c : cases) {
            WriteFile(path, c.bytes);
            TextFileReader reader(bufferSize);
            reader.ReadAs(c.forced);
            ASSERT_TRUE(reader.Open(path));
            int lines = 0;
            while (!reader.AtEnd() && lines < 100) {
                std::string_view line;
                ASSERT_TRUE(reader.ReadLine(line));
                ++lines;
                const bool ascii =
                    std::none_of(line.begin(), line.end(), [](char b) { return (b & 0x80) != 0; });
                EXPECT_EQ(reader.LineIsAscii(), ascii)
                    << c.name << ", line " << lines << ", buffer " << bufferSize;
            }
            EXPECT_GT(lines, 1) << c.name;
        }
    }
}

// A plain cut of ASCII and UTF-8 text: each line, whether it is ASCII, and its offset.
struct PlainLine {
    std::string line;
    bool ascii;
    std::uint64_t offset;
    bool operator==(const PlainLine&) const = default;
};

// `at`: where the first line starts (after a byte-order mark).
std::vector<PlainLine> PlainCut(std::string_view text, std::size_t at) {
    const auto endsText = [&](std::size_t i) { return text[i] == '\0' || text[i] == '\x1A'; };
    std::vector<PlainLine> lines;
    while (at < text.size() && !endsText(at)) {
        std::size_t end = at;
        while (end < text.size() && text[end] != '\n' && !endsText(end)) ++end;
        std::string line(text.substr(at, end - at));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool ascii =
            std::none_of(line.begin(), line.end(), [](char b) { return (b & 0x80) != 0; });
        lines.push_back({std::move(line), ascii, at});
        at = end < text.size() && text[end] == '\n' ? end + 1 : end;
    }
    return lines;
}

// ASCII and UTF-8 lines are cut from the stops of 64 bytes at a time: line ends, text ends and
// high-bit bytes at every place of a block and of the buffer give the lines of a plain cut.
TEST(TextFileReader, CutsByteLinesWhereverTheirEndsFall) {
    using namespace std::string_literals;
    std::string steps;  // line feeds at every offset of two blocks and more
    for (int length = 0; length < 140; ++length) steps += std::string(length, 'a') + "\n";
    std::string returns;  // CR LF pairs across block ends
    for (int length = 60; length < 70; ++length) returns += std::string(length, 'c') + "\r\n";
    std::string large;  // lines across the refills of the default buffer
    while (large.size() <= TextFileReader::kDefaultBufferSize) large += steps;
    const std::string wide(100, 'w');
    struct Case {
        const char* name;
        std::optional<TextEncoding> forced;
        std::string bytes;
        std::size_t mark = 0;
    };
    const Case cases[] = {
        {"a mark before ASCII lines", std::nullopt, "\xEF\xBB\xBF\n" + steps, 3},
        {"line feeds at every offset", std::nullopt, steps},
        {"carriage returns before block ends", std::nullopt, returns},
        {"NUL inside a block after a line feed", std::nullopt,
         wide + "\n1\n2\0"
                "3\n"s},
        {"NUL at a line start in a later block", std::nullopt,
         wide + "\n\0"
                "3\n"s},
        {"Ctrl-Z after a line feed", std::nullopt,
         "1\n" + wide +
             "\n\x1A"
             "2\n"},
        {"high-bit bytes straight after the decision", std::nullopt,
         wide + "\n\xE4\xB8\xAD\xE4\xB8\xAD\n\xC3\xA9" + wide + "\n" + wide},
        {"a high-bit byte only in a long line's first block", TextEncoding::kUtf8,
         "\xC3\xA9" + wide + "\n" + wide + "\n" + steps},
        {"ASCII up to the last line", std::nullopt, steps + "\xC3\xA9"},
        {"no final line end", std::nullopt, steps + wide},
        {"more than a buffer", std::nullopt, large + "\xC3\xA9\n" + large},
    };
    TempFolder folder;
    const std::string path = folder.File("in.txt");
    for (std::size_t bufferSize : {std::size_t{3}, std::size_t{17}, std::size_t{64},
                                   std::size_t{65}, TextFileReader::kDefaultBufferSize}) {
        for (const Case& c : cases) {
            WriteFile(path, c.bytes);
            TextFileReader reader(bufferSize);
            reader.ReadAs(c.forced);
            ASSERT_TRUE(reader.Open(path));
            std::vector<PlainLine> lines;
            std::string_view line;
            while (!reader.AtEnd() && reader.ReadLine(line)) {
                lines.push_back({std::string(line), reader.LineIsAscii(), reader.LineOffset()});
            }
            EXPECT_EQ(reader.Error(), 0);
            EXPECT_TRUE(lines == PlainCut(c.bytes, c.mark)) << c.name << ", buffer " << bufferSize;
        }
    }
}

TEST(TextFileReader, LongLineHasNoLimit) {
    TempFolder folder;
    const std::string path = folder.File("long.txt");
    const std::string longLine(50u << 20, '7');
    WriteFile(path, "1\n" + longLine + "\r\n2");
    TextFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::string_view line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "1");
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line.size(), longLine.size());
    EXPECT_TRUE(line == longLine);
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "2");
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.BytesRead(), reader.Size());
}

TEST(TextFileReader, OpenFailuresAreReported) {
    TempFolder folder;
    // A named pipe, even without a writer, is refused at once rather than waited on.
    ASSERT_EQ(::mkfifo(folder.File("pipe.txt").c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(MakeSocketFile(folder.File("socket")));
    std::filesystem::create_symlink("/dev/null", folder.File("to-null"));
    struct Case {
        std::string path;
        FileError error;
    };
    const FileError kNotRegularFile = FileError::Cause::kNotRegularFile;
    const Case cases[] = {
        {folder.File("missing.txt"), ENOENT},       {folder.Path().string(), EISDIR},
        {folder.File("pipe.txt"), kNotRegularFile}, {"/dev/null", kNotRegularFile},
        {folder.File("to-null"), kNotRegularFile},  {folder.File("socket"), kNotRegularFile},
    };
    TextFileReader reader;
    for (const Case& c : cases) {
        EXPECT_FALSE(reader.Open(c.path)) << c.path;
        EXPECT_EQ(reader.Error(), c.error) << c.path;
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_TRUE(reader.AtEnd());
    }

    // Opened for reading only: a read-only file reads normally.
    const std::string readOnly = folder.File("ro.txt");
    WriteFile(readOnly, "5\n");
    ::chmod(readOnly.c_str(), 0444);
    EXPECT_EQ(ReadAll(readOnly, 16), Lines{"5"});
}

TEST(TextFileReader, ClosingAllFilesMakesTheNextReadFail) {
    TempFolder folder;
    const std::string path = folder.File("in.txt");
    WriteFile(path, "1\n2\n");
    TextFileReader reader(2);
    ASSERT_TRUE(reader.Open(path));
    EXPECT_GE(CloseAllTextFiles(), 1);
    std::string_view line;
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_EQ(reader.Error(), FileError::Cause::kClosedAll);
    EXPECT_TRUE(reader.AtEnd());
}

Lines ReadRest(TextFileReader& reader) {
    Lines lines;
    std::string_view line;
    while (!reader.AtEnd() && lines.size() <= 100000) {
        EXPECT_TRUE(reader.ReadLine(line));
        lines.emplace_back(line);
    }
    return lines;
}

TEST(TextFileReaderDescriptor, ReadsAPipeAndLeavesItOpen) {
    Pipe pipe;
    const std::string bytes = "1\r\n\xB0\n2\n3";
    pipe.Feed(bytes);
    TextFileReader reader(2);
    ASSERT_TRUE(reader.OpenDescriptor(pipe.ReadEnd()));
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.Size(), 0u);
    EXPECT_EQ(ReadRest(reader), (Lines{"1", "\xB0\n2", "3"}));
    EXPECT_EQ(reader.Error(), 0);
    EXPECT_EQ(reader.BytesRead(), bytes.size());
    reader.Close();
    EXPECT_NE(::fcntl(pipe.ReadEnd(), F_GETFD), -1);

    EXPECT_FALSE(reader.OpenDescriptor(-1));
    EXPECT_EQ(reader.Error(), EBADF);
}

TEST(TextFileReaderDescriptor, RegularFileCountsItsSizeFromTheOffset) {
    TempFolder folder;
    WriteFile(folder.File("in.txt"), "1\n2\n3\n");
    const int fd = ::open(folder.File("in.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
    {
        TextFileReader reader;
        ASSERT_TRUE(reader.OpenDescriptor(fd));
        EXPECT_EQ(reader.Size(), 4u);
        EXPECT_EQ(ReadRest(reader), (Lines{"2", "3"}));
        EXPECT_EQ(reader.BytesRead(), reader.Size());
    }
    EXPECT_EQ(::close(fd), 0);  // still open after the reader went
}

// A stream read once is read again from the copy: both readings give the same lines.
TEST(TextFileReaderDescriptor, CopyHoldsEveryByteRead) {
    using namespace std::string_literals;
    std::string many;
    for (int i = 0; i < 5000; ++i) many += " " + std::to_string(i) + "\xA1\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t copied;  // at least the bytes up to the end of the text
    };
    const Case cases[] = {
        {"lines", many, many.size()},
        {"no final line end", "1\n\xB0", 3},
        {"Ctrl-Z ends the text",
         "1\n2\x1A"
         "3\n"s,
         4},
        {"NUL ends the text",
         "1\n\0"
         "2\n"s,
         3},
    };
    TempFolder folder;
    const std::string copy = folder.File("copy");
    for (std::size_t bufferSize :
         {std::size_t{2}, std::size_t{7}, TextFileReader::kDefaultBufferSize}) {
        for (const Case& c : cases) {
            Pipe pipe;
            pipe.Feed(c.bytes);
            const int copyFd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(copyFd, 0);
            TextFileReader reader(bufferSize);
            ASSERT_TRUE(reader.OpenDescriptor(pipe.ReadEnd()));
            DescriptorCopy tap(copyFd);
            reader.Tap(&tap);
            const Lines lines = ReadRest(reader);
            EXPECT_EQ(reader.Error(), 0);
            EXPECT_FALSE(reader.TapFailed());
            reader.Close();
            ::close(copyFd);

            const std::string copied = ReadFile(copy);
            EXPECT_GE(copied.size(), c.copied) << c.name << ", buffer " << bufferSize;
            EXPECT_EQ(copied, c.bytes.substr(0, copied.size())) << c.name;
            TextFileReader again(bufferSize);
            ASSERT_TRUE(again.Open(copy));
            EXPECT_EQ(ReadRest(again), lines) << c.name << ", buffer " << bufferSize;
        }
    }
}

TEST(TextFileReaderDescriptor, FailedCopyFailsTheReading) {
    TempFolder folder;
    WriteFile(folder.File("in.txt"), "1\n2\n");
    const int readOnly = ::open(folder.File("in.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    TextFileReader reader;
    ASSERT_TRUE(reader.Open(folder.File("in.txt")));
    DescriptorCopy tap(readOnly);
    reader.Tap(&tap);
    std::string_view line;
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_EQ(reader.Error(), EBADF);
    EXPECT_TRUE(reader.TapFailed());
    EXPECT_TRUE(reader.AtEnd());
    // Close ends the copying.
    reader.Close();
    ASSERT_TRUE(reader.Open(folder.File("in.txt")));
    EXPECT_EQ(ReadRest(reader), (Lines{"1", "2"}));
    EXPECT_FALSE(reader.TapFailed());
    ::close(readOnly);
}

// A file read in part, then tapped from the line just read: the tap takes the bytes from that
// line's start on, and a second reading of the kept file from that offset, limited to those
// bytes, gives the same lines and the same sum, whatever was appended meanwhile.
TEST(TextFileReaderTap, ReadsAgainFromATappedLine) {
    using namespace std::string_literals;
    const std::string longLine(100, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t tapAt;  // index of the line read just before the tap
    };
    const Case cases[] = {
        {"short lines", "1\n22\r\n333\n4444", 1},
        {"a long line tapped", "1\n" + longLine + "\r\n2\n" + longLine, 1},
        {"first line", "\xB0\n\xA1\xA1 7 \n8", 0},
        {"lead byte before NUL ends the text",
         "1\n2 \xB0\0"
         "3\n"s,
         1},
        {"Ctrl-Z ends the text",
         "1\n2\n3\x1A"
         "4\n"s,
         2},
        // Read on in the encoding of the first reading: no mark is looked for mid-file.
        {"UTF-8 with a mark, and U+FEFF opening the line tapped",
         "\xEF\xBB\xBF"
         "1\n\xEF\xBB\xBF"
         "2\xC3\xA9\n3",
         1},
        {"ASCII up to a later GBK line", "1\n2\n\xB0\xA1\n3", 1},
    };
    TempFolder folder;
    const std::string path = folder.File("in.txt");
    for (std::size_t bufferSize : {std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
        for (const Case& c : cases) {
            WriteFile(path, c.bytes);
            TextFileHandle file;
            ASSERT_EQ(TextFileReader::OpenFile(path, file), 0) << c.name;
            TextFileReader reader(bufferSize);
            ASSERT_TRUE(reader.Read(file, 0));
            Lines before;
            std::string_view line;
            while (before.size() <= c.tapAt && reader.ReadLine(line)) before.emplace_back(line);
            ByteChecksum first;
            reader.Tap(&first);
            const std::uint64_t offset = reader.LineOffset();
            Lines after{before.back()};
            const Lines rest = ReadRest(reader);
            after.insert(after.end(), rest.begin(), rest.end());
            const ByteChecksum::Sum sum = first.Result();
            const TextEncoding encoding = reader.Encoding();
            EXPECT_EQ(sum.bytes + offset, reader.BytesRead())
                << c.name << ", buffer " << bufferSize;
            reader.Close();

            std::ofstream(path, std::ios::app) << "appended\n";
            ByteChecksum second;
            ASSERT_TRUE(reader.Read(file, offset));
            if (offset > 0) reader.ContinueIn(encoding);
            reader.LimitTo(sum.bytes);
            reader.Tap(&second);
            EXPECT_EQ(ReadRest(reader), after) << c.name << ", buffer " << bufferSize;
            EXPECT_TRUE(reader.SkipRest());
            EXPECT_EQ(second.Result(), sum) << c.name << ", buffer " << bufferSize;
        }
    }
}

// Where a second reader may begin: behind a line feed that ends a line in the encoding so far.
// In GBK (and in ASCII, which may turn out GBK) a byte of the high bit takes the byte after it,
// so the run of them before the line feed must be even, and its start seen.
TEST(TextFileReader, FindsALineStartBehindALineFeedThatEndsALine) {
    struct Case {
        TextEncoding encoding;
        std::string bytes;
        std::uint64_t from;
        std::optional<std::uint64_t> start;
    };
    const Case cases[] = {
        {TextEncoding::kUtf8, "\xe4\xb8\xad\nx\n", 0, 4},
        {TextEncoding::kGbk, "\xd6\nab\xd6\xd0\nc\n", 0, 7},
        {TextEncoding::kAscii, "\xd6\nab\xd6\xd0\nc\n", 0, 7},
        {TextEncoding::kGbk, "a\xd6\xd0\xd6\nb\n", 0, 7},
        {TextEncoding::kGbk, "ab\r\ncd\n", 1, 4},
        // A line feed at `from` itself: the byte before it is not looked at.
        {TextEncoding::kGbk, "ab\ncd\nef\n", 2, 6},
        {TextEncoding::kGbk, "\xd0\xd0\xd0\xd0\n", 0, std::nullopt},
        {TextEncoding::kUtf8, "no line feed", 0, std::nullopt},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.File("in.txt");
        WriteFile(path, c.bytes);
        TextFileHandle file;
        ASSERT_FALSE(TextFileReader::OpenFile(path, file).Failed());
        std::uint64_t start = 0;
        const bool found = TextFileReader::FindLineStart(file, c.from, c.encoding, start);
        EXPECT_EQ(found ? std::optional(start) : std::nullopt, c.start) << c.bytes;
    }
}

}  // namespace
}  // namespace zorvik::runtime
