#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/text_file_handle.h"
#include "runtime/text_file_reader.h"
#include "runtime/text_file_writer.h"
#include "tests/db/temp_folder.h"

namespace zorvik::runtime {
namespace {

using testing::TempFolder;
using Lines = std::vector<std::string>;

using testing::ReadFile;
using testing::WriteFile;

Lines ReadAll(const std::string& path, std::size_t bufferSize) {
    TextFileReader reader(bufferSize);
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
    TextFileReader reader;
    EXPECT_FALSE(reader.Open(folder.File("missing.txt")));
    EXPECT_EQ(reader.Error(), ENOENT);
    EXPECT_FALSE(reader.Open(folder.Path().string()));
    EXPECT_EQ(reader.Error(), EISDIR);
    EXPECT_TRUE(reader.AtEnd());
    // A named pipe without a writer is refused at once rather than waited on.
    const std::string pipe = folder.File("pipe.txt");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(reader.Open(pipe));
    EXPECT_EQ(reader.Error(), EINVAL);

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
    EXPECT_EQ(reader.Error(), EBADF);
    EXPECT_TRUE(reader.AtEnd());
}

TEST(TextFileWriter, CommitReplacesTheTargetWithCrLfLines) {
    TempFolder folder;
    const std::string target = folder.File("out.txt");
    WriteFile(target, "old");
    ::chmod(target.c_str(), 0640);

    TextFileWriter writer(4);  // smaller than a line: lines go out directly too
    ASSERT_TRUE(writer.Begin(target));
    EXPECT_EQ(ReadFile(target), "old");  // untouched until Commit
    EXPECT_TRUE(writer.WriteLine("1"));
    EXPECT_TRUE(writer.WriteLine("\xD6\xD0 long line"));
    EXPECT_TRUE(writer.WriteLine(""));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadFile(target), "1\r\n\xD6\xD0 long line\r\n\r\n");

    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST(TextFileWriter, NewFileFollowsTheUmask) {
    TempFolder folder;
    const std::string target = folder.File("new.txt");
    const mode_t old = ::umask(027);
    TextFileWriter writer;
    const bool begun = writer.Begin(target);
    ::umask(old);
    ASSERT_TRUE(begun);
    ASSERT_TRUE(writer.Commit());
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(TextFileWriter, DiscardLeavesTheTargetAndNoTemporaryFile) {
    TempFolder folder;
    const std::string target = folder.File("out.txt");
    WriteFile(target, "old");
    {
        TextFileWriter writer;
        ASSERT_TRUE(writer.Begin(target));
        writer.WriteLine("new");
        EXPECT_TRUE(std::filesystem::exists(writer.TemporaryPath()));
    }  // destroyed without Commit
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST(TextFileWriter, FailuresAreReportedWithErrno) {
    TempFolder folder;
    TextFileWriter writer;
    EXPECT_FALSE(writer.Begin(folder.File("no-such-folder/out.txt")));
    EXPECT_EQ(writer.Error(), ENOENT);
    EXPECT_FALSE(writer.Begin(folder.Path().string()));
    EXPECT_EQ(writer.Error(), EISDIR);
    if (::geteuid() != 0) {
        const std::string locked = folder.File("locked");
        std::filesystem::create_directory(locked);
        ::chmod(locked.c_str(), 0555);
        EXPECT_FALSE(writer.Begin(locked + "/out.txt"));
        EXPECT_EQ(writer.Error(), EACCES);
    }
}

TEST(TextFileWriter, AFullDiskFailsTheWriteAndKeepsTheTarget) {
    TempFolder folder;
    const std::string target = folder.File("out.txt");
    WriteFile(target, "old");

    // A file-size limit stands in for a full disk: write(2) then fails with EFBIG.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    TextFileWriter writer(64);
    bool ok = writer.Begin(target);
    for (int i = 0; ok && i < 1000; ++i) ok = writer.WriteLine("0123456789");
    if (ok) ok = writer.Commit();
    const int error = writer.Error();
    writer.Discard();

    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

}  // namespace
}  // namespace zorvik::runtime
