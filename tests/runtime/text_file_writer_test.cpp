/*
 * Exercises a text file writer against a real file system: lines are buffered, written with CR LF
 * ends and put in place of the target only at Commit, or sent to an open descriptor. The
 * parameterized tests follow the path from Begin through WriteLine or Append to Commit or Discard,
 * then compare the target's bytes, its mode and the folder's entries, so a stray temporary file
 * shows up as an extra name. The death tests kill a child process in mid-write and look at what it
 * leaves on disk. The stream tests use a pipe, where no temporary file or rename is involved. The
 * way of making the new file is a process-wide switch, so tests that force it must set it back.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/file_error.h"
#include "runtime/text_file_handle.h"
#include "runtime/text_file_writer.h"
#include "runtime/unique_fd.h"
#include "tests/db/temp_folder.h"
#include "tests/runtime/file_size_limit.h"
#include "tests/runtime/non_regular_files.h"

namespace zorvik::runtime {
namespace {

using testing::MakeSocketFile;
using testing::Pipe;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;
using Names = std::vector<std::string>;

// Hidden names are listed too, so a leftover temporary file cannot escape a comparison with this
// list.
Names FolderEntries(const std::filesystem::path& folder) {
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat, not stat, so that a symbolic link is described itself and not the file it leads to.
// A failed call is recorded as a test failure, and the caller gets a zeroed struct.
struct stat LinkStat(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// The file systems here have O_TMPFILE; the named temporary file is what the writer falls back
// to without it. Every test runs with both.
enum class NewFile { kUnnamed, kNamed };

class TextFileWriterTest : public ::testing::TestWithParam<NewFile> {
  protected:
    // The switch is static, so it must be set before a test makes its first Begin call.
    void SetUp() override {
        TextFileWriter::ForceNamedTemporaryFile(GetParam() == NewFile::kNamed);
    }
    // Without this reset, the tests that run later in the same process, which do not use this
    // fixture, would inherit the named mode.
    void TearDown() override { TextFileWriter::ForceNamedTemporaryFile(false); }

    std::string File(const std::string& name) const { return folder_.File(name); }

    TempFolder folder_;
};

// The lambda turns the parameter into the test name's suffix, so a failure shows which way of
// making the file it belongs to.
INSTANTIATE_TEST_SUITE_P(, TextFileWriterTest,
                         ::testing::Values(NewFile::kUnnamed, NewFile::kNamed),
                         [](const auto& info) {
                             return info.param == NewFile::kNamed ? "Named" : "Unnamed";
                         });

TEST_P(TextFileWriterTest, CommitReplacesTheTargetWithCrLfLines) {
    const std::string target = File("out.txt");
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
    // The mask 07777 covers the set-id and sticky bits as well as the permissions, so an
    // unexpected special bit fails the comparison too.
    EXPECT_EQ(LinkStat(target).st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(folder_.Path()), Names{"out.txt"});
}

// Appended bytes come after the lines buffered before them, as far as asked and no further; a
// file shorter than that fails the write.
TEST_P(TextFileWriterTest, AppendPutsAFilesBytesAfterTheLines) {
    const std::string part = File("part");
    // The four bytes of "tail" lie past the 10000 asked for below; if Append copied to the end of
    // the file, they would turn up before the "2" line.
    WriteFile(part, std::string(10000, 'a') + "tail");
    const UniqueFd fd(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.Get(), 0);
    const std::string target = File("out.txt");
    TextFileWriter writer(4096);
    ASSERT_TRUE(writer.Begin(target));
    EXPECT_TRUE(writer.WriteLine("1"));
    EXPECT_TRUE(writer.Append(fd.Get(), 10000));
    EXPECT_TRUE(writer.WriteLine("2"));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadFile(target), "1\r\n" + std::string(10000, 'a') + "2\r\n");

    // The same writer is begun again after a Commit, so a finished writer has to be reusable.
    ASSERT_TRUE(writer.Begin(target));
    // The file has 10004 bytes in all, so 20000 cannot be had wherever reading starts. The
    // shortfall is no failure of read itself, and it is reported as EIO.
    EXPECT_FALSE(writer.Append(fd.Get(), 20000));
    EXPECT_EQ(writer.Error(), EIO);
}

TEST_P(TextFileWriterTest, NewFileFollowsTheUmask) {
    const std::string target = File("new.txt");
    // With a mask of 027, a new file's 0666 becomes 0640. The mask belongs to the whole process,
    // so it is put back right after Begin, which means the mode must follow the mask in force at
    // Begin and not the one at Commit.
    const mode_t old = ::umask(027);
    TextFileWriter writer;
    // The result is kept for later because a failing ASSERT here would leave the test before the
    // mask is restored.
    const bool begun = writer.Begin(target);
    ::umask(old);
    ASSERT_TRUE(begun);
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(LinkStat(target).st_mode & 07777, 0640u);
}

TEST_P(TextFileWriterTest, DiscardLeavesTheTargetAndNoTemporaryFile) {
    const std::string target = File("out.txt");
    WriteFile(target, "old");
    {
        TextFileWriter writer;
        ASSERT_TRUE(writer.Begin(target));
        writer.WriteLine("new");
        // Only the fallback gives the new file a name before Commit.
        if (GetParam() == NewFile::kNamed) {
            EXPECT_TRUE(std::filesystem::exists(writer.TemporaryPath()));
        } else {
            EXPECT_EQ(writer.TemporaryPath(), "");
            EXPECT_EQ(FolderEntries(folder_.Path()), Names{"out.txt"});
        }
    }  // destroyed without Commit
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(FolderEntries(folder_.Path()), Names{"out.txt"});
}

TEST_P(TextFileWriterTest, FailuresAreReportedWithErrno) {
    TextFileWriter writer;
    EXPECT_FALSE(writer.Begin(File("no-such-folder/out.txt")));
    EXPECT_EQ(writer.Error(), ENOENT);
    // An existing folder as the target is told apart from other non-regular files by its errno,
    // EISDIR.
    EXPECT_FALSE(writer.Begin(folder_.Path().string()));
    EXPECT_EQ(writer.Error(), EISDIR);
    // Root may create files in a folder without write bits, so the EACCES case holds only for
    // other users.
    if (::geteuid() != 0) {
        const std::string locked = File("locked");
        std::filesystem::create_directory(locked);
        ::chmod(locked.c_str(), 0555);
        EXPECT_FALSE(writer.Begin(locked + "/out.txt"));
        EXPECT_EQ(writer.Error(), EACCES);
    }
}

// What no errno says has a cause of its own.
TEST_P(TextFileWriterTest, FailuresWithoutErrnoHaveTheirCause) {
    TextFileWriter writer;
    EXPECT_FALSE(writer.Begin(""));
    EXPECT_EQ(writer.Error(), FileError::Cause::kNoPath);

    TextFileWriter unbegun;
    // A line is accepted even though Begin was never called; the missing Begin comes to light only
    // at Commit.
    ASSERT_TRUE(unbegun.WriteLine("1"));
    EXPECT_FALSE(unbegun.Commit());
    EXPECT_EQ(unbegun.Error(), FileError::Cause::kNotOpen);

    const std::string target = File("out.txt");
    // "1" with its line end is 3 bytes and fits the 4-byte buffer, so WriteLine has no failure to
    // report and the closing shows at Commit.
    TextFileWriter closed(4);
    ASSERT_TRUE(closed.Begin(target));
    ASSERT_TRUE(closed.WriteLine("1"));
    // The lower bound is 1 and not an exact count, since only this writer's own file is certain to
    // be open.
    EXPECT_GE(CloseAllTextFiles(), 1);
    EXPECT_FALSE(closed.Commit());
    EXPECT_EQ(closed.Error(), FileError::Cause::kClosedAll);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_P(TextFileWriterTest, AFullDiskFailsTheWriteAndKeepsTheTarget) {
    const std::string target = File("out.txt");
    WriteFile(target, "old");

    // Both results live outside the block, so they are checked after the writer and the size limit
    // are gone.
    bool ok;
    FileError error;
    {
        zorvik::testing::FileSizeLimit limit(1000);  // write(2) then fails with EFBIG
        ASSERT_TRUE(limit.Applied());
        TextFileWriter writer(64);
        ok = writer.Begin(target);
        // Each line takes 12 bytes, so 1000 lines come to 12000, far over the limit of 1000. With
        // a 64-byte buffer the failure comes during the loop, which stops at the first false.
        for (int i = 0; ok && i < 1000; ++i) ok = writer.WriteLine("0123456789");
        if (ok) ok = writer.Commit();
        // The error is read before Discard, so the check does not depend on what Discard does to
        // it.
        error = writer.Error();
        writer.Discard();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(FolderEntries(folder_.Path()), Names{"out.txt"});
}

TEST_P(TextFileWriterTest, TargetThatIsNoRegularFileIsRefusedAndLeftAsItIs) {
    ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0644), 0);
    ASSERT_NO_FATAL_FAILURE(MakeSocketFile(File("socket")));
    std::filesystem::create_directory(File("folder"));
    std::filesystem::create_symlink("/dev/null", File("to-null"));
    std::filesystem::create_symlink("fifo", File("to-fifo"));
    // Two links lie between this name and the fifo, so looking only at the first link's target
    // would find another link and not the fifo.
    std::filesystem::create_symlink("to-fifo", File("to-to-fifo"));
    std::filesystem::create_symlink("folder", File("to-folder"));
    struct Case {
        std::string path;
        FileError error;
    };
    // FileError is built from a cause here and from an errno value in the last case, so one table
    // can hold both kinds.
    const FileError kNotRegularFile = FileError::Cause::kNotRegularFile;
    const Case cases[] = {
        {"/dev/null", kNotRegularFile},        {File("to-null"), kNotRegularFile},
        {File("fifo"), kNotRegularFile},       {File("to-fifo"), kNotRegularFile},
        {File("to-to-fifo"), kNotRegularFile}, {File("socket"), kNotRegularFile},
        {File("to-folder"), EISDIR},
    };
    const Names before = FolderEntries(folder_.Path());
    // A rename over the device would keep its name but change its inode. This matters when the
    // test runs as root, who is able to replace entries in /dev.
    const struct stat null = LinkStat("/dev/null");
    for (const Case& c : cases) {
        TextFileWriter writer;
        EXPECT_FALSE(writer.Begin(c.path)) << c.path;
        EXPECT_EQ(writer.Error(), c.error) << c.path;
        // After a refused Begin, WriteLine fails at once, unlike on a writer that was never begun.
        EXPECT_FALSE(writer.WriteLine("x"));
        EXPECT_FALSE(writer.Commit());
    }
    EXPECT_EQ(FolderEntries(folder_.Path()), before);
    const struct stat nullAfter = LinkStat("/dev/null");
    EXPECT_TRUE(S_ISCHR(nullAfter.st_mode));
    EXPECT_EQ(nullAfter.st_ino, null.st_ino);
    EXPECT_EQ(nullAfter.st_rdev, null.st_rdev);
    // Names alone would not show a replaced entry, so the file types are checked as well.
    EXPECT_TRUE(S_ISFIFO(LinkStat(File("fifo")).st_mode));
    EXPECT_TRUE(S_ISSOCK(LinkStat(File("socket")).st_mode));
    EXPECT_TRUE(S_ISLNK(LinkStat(File("to-fifo")).st_mode));
}

TEST_P(TextFileWriterTest, ReplacedFileKeepsOnlyItsPermissionBitsAndItsOwner) {
    struct Case {
        mode_t old;
        mode_t kept;
    };
    // Set-user-ID, set-group-ID and sticky bits are dropped while the lower nine bits pass
    // unchanged: 04755 becomes 0755. The mode 0246 shows that an owner's write bit is enough, even
    // without the read bit.
    const Case cases[] = {
        {04755, 0755}, {02775, 0775}, {06711, 0711}, {01666, 0666}, {0600, 0600}, {0246, 0246},
    };
    const std::string target = File("out.txt");
    for (const Case& c : cases) {
        WriteFile(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.old), 0);
        const bool root = ::geteuid() == 0;
        if (root) {
            // Only root can give a file away. The ids differ from root's own, so a new file that
            // merely kept its creator's ids would be noticed.
            ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
        }
        TextFileWriter writer;
        ASSERT_TRUE(writer.Begin(target)) << std::oct << c.old;
        writer.WriteLine("new");
        ASSERT_TRUE(writer.Commit());
        const struct stat info = LinkStat(target);
        EXPECT_EQ(info.st_mode & 07777, c.kept) << std::oct << c.old;
        if (root) {
            EXPECT_EQ(info.st_uid, 1234u);
            EXPECT_EQ(info.st_gid, 5678u);
        }
        EXPECT_EQ(ReadFile(target), "new\r\n");
    }
}

// Root passes access(2) for any file: the write bits judge too.
TEST_P(TextFileWriterTest, ReadOnlyFileIsRefusedForEveryUser) {
    const std::string target = File("out.txt");
    // None of these modes has a write bit for anyone. 04555 adds a set-user-ID bit, which must
    // survive the refusal like the rest of the mode.
    for (const mode_t mode : {0444, 0400, 0555, 0000, 04555}) {
        // The chmod to 0600 that ends each pass is what lets this rewrite succeed for a user other
        // than root.
        WriteFile(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        TextFileWriter writer;
        EXPECT_FALSE(writer.Begin(target)) << std::oct << mode;
        EXPECT_EQ(writer.Error(), EACCES) << std::oct << mode;
        EXPECT_EQ(ReadFile(target), "old");
        EXPECT_EQ(LinkStat(target).st_mode & 07777, mode);
        EXPECT_EQ(FolderEntries(folder_.Path()), Names{"out.txt"});
        ::chmod(target.c_str(), 0600);
    }
}

TEST_P(TextFileWriterTest, SymbolicLinksAreFollowedAndStay) {
    std::filesystem::create_directory(File("sub"));
    WriteFile(File("sub/real.txt"), "old");
    std::filesystem::create_symlink("sub/real.txt", File("to-real"));
    // A relative link is resolved from the folder that holds it, so this one leads to
    // sub/missing.txt and not to missing.txt in the top folder.
    std::filesystem::create_symlink("missing.txt", File("sub/dangling"));       // beside the link
    std::filesystem::create_symlink("sub/dangling", File("to-dangling"));       // a chain
    std::filesystem::create_symlink(File("sub/absolute.txt"), File("to-abs"));  // absolute
    struct Case {
        std::string link;
        std::string file;
    };
    const Case cases[] = {
        {File("to-real"), File("sub/real.txt")},
        {File("sub/dangling"), File("sub/missing.txt")},
        {File("to-dangling"), File("sub/missing.txt")},
        {File("to-abs"), File("sub/absolute.txt")},
    };
    for (const Case& c : cases) {
        // The link's text is noted first, since a link that was recreated with another target
        // would still pass the S_ISLNK check.
        const std::filesystem::path linkText = std::filesystem::read_symlink(c.link);
        TextFileWriter writer;
        ASSERT_TRUE(writer.Begin(c.link)) << c.link;
        // The link's own path serves as the content, so a file left from another case cannot pass
        // for this one's.
        writer.WriteLine(c.link);
        ASSERT_TRUE(writer.Commit()) << c.link;
        EXPECT_EQ(ReadFile(c.file), c.link + "\r\n");
        EXPECT_TRUE(S_ISLNK(LinkStat(c.link).st_mode)) << c.link;
        EXPECT_EQ(std::filesystem::read_symlink(c.link), linkText);
        // Two cases share sub/missing.txt; removing it makes the link dangle again for the second
        // of them.
        std::filesystem::remove(c.file);
    }
    // Besides confirming the removals, this shows that no temporary file stayed in the folder of
    // the real files.
    EXPECT_EQ(FolderEntries(File("sub")), (Names{"dangling"}));
}

TEST_P(TextFileWriterTest, LinkLoopIsRefused) {
    std::filesystem::create_symlink("b", File("a"));
    std::filesystem::create_symlink("a", File("b"));
    std::filesystem::create_symlink("self", File("self"));
    for (const char* name : {"a", "self"}) {
        TextFileWriter writer;
        EXPECT_FALSE(writer.Begin(File(name))) << name;
        EXPECT_EQ(writer.Error(), ELOOP) << name;
    }
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas in the braces.
    EXPECT_EQ(FolderEntries(folder_.Path()), (Names{"a", "b", "self"}));
}

// What a kill -9 leaves: the unnamed new file goes with the process.
TEST(TextFileWriterDeathTest, KilledWriterLeavesNothingBehind) {
    TempFolder folder;
    const std::string target = folder.File("out.txt");
    WriteFile(target, "old");
    // The statement runs in a child process, so the kill does not end the test program. If Begin
    // fails or the new file has a name, the child reaches exit(1), which does not match the
    // expected signal, and the test fails.
    EXPECT_EXIT(
        {
            TextFileWriter writer(64);
            if (writer.Begin(target) && writer.TemporaryPath().empty()) {
                // About 12000 bytes pass through a 64-byte buffer, so data has reached the new
                // file by the time of the kill.
                for (int i = 0; i < 1000; ++i) writer.WriteLine("0123456789");
                std::raise(SIGKILL);
            }
            std::exit(1);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(FolderEntries(folder.Path()), Names{"out.txt"});
}

// Where the new file has a name while it is written, a kill -9 leaves it; the next writer of the
// same target removes it once nobody holds its lock (the files here stand for what runs killed
// between the link and the rename leave). Files that a live writer holds, and others' files, stay.
TEST(TextFileWriterDeathTest, LeftoversOfKilledWritersGoWithTheNextWriter) {
    TempFolder folder;
    const std::string target = folder.File("out.txt");
    WriteFile(target, "old");
    EXPECT_EXIT(
        {
            TextFileWriter::ForceNamedTemporaryFile(true);
            TextFileWriter writer(64);
            if (writer.Begin(target)) {
                for (int i = 0; i < 1000; ++i) writer.WriteLine("0123456789");
                std::raise(SIGKILL);
            }
            std::exit(1);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // The two entries are the target and the killed child's named file. Forcing the named mode in
    // the child leaves the parent's switch as it was.
    ASSERT_EQ(FolderEntries(folder.Path()).size(), 2u);

    // Each name misses the pattern of a dot, the target's name, a dot, 16 lowercase hex digits and
    // ".tmp" in one way: too few digits, uppercase digits, another target, no leading dot. All
    // four must stay.
    const Names others{".out.txt.0123.tmp", ".out.txt.0123456789ABCDEF.tmp",
                       ".other.txt.0123456789abcdef.tmp", "out.txt.0123456789abcdef.tmp"};
    for (const std::string& name : others) WriteFile(folder.File(name), "x");
    WriteFile(folder.File(".out.txt.00000000000000aa.tmp"), "left by a run killed at its rename");
    WriteFile(folder.File(".out.txt.00000000000000bb.tmp"), "held");
    const int held = ::open(folder.File(".out.txt.00000000000000bb.tmp").c_str(), O_RDONLY);
    // An flock lock belongs to the open file description, so it also conflicts with a separate
    // open in this same process; no second process is needed to play the holder.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The name fits the pattern, but the entry is a link and not a file, so it is expected to
    // stay.
    ASSERT_EQ(::symlink("out.txt", folder.File(".out.txt.00000000000000cc.tmp").c_str()), 0);

    // A live writer's named file is locked too, and stays through another writer's start.
    TextFileWriter::ForceNamedTemporaryFile(true);
    TextFileWriter live(64);
    ASSERT_TRUE(live.Begin(target));
    // From here on new files are unnamed, so the next writer adds no entry of its own to the
    // folder, yet its Begin still runs beside the live writer's named file.
    TextFileWriter::ForceNamedTemporaryFile(false);
    TextFileWriter next(64);
    ASSERT_TRUE(next.Begin(target));
    ASSERT_TRUE(live.WriteLine("live"));
    // Commit needs the named file to be there still, so its success shows that the other writer's
    // Begin did not remove it.
    EXPECT_TRUE(live.Commit()) << live.Error().Errno();
    ::close(held);

    // Missing from this list are the killed child's file, the unlocked "aa" file and the live
    // writer's temporary name, which Commit turned into out.txt.
    Names expected = others;
    expected.insert(expected.end(),
                    {".out.txt.00000000000000bb.tmp", ".out.txt.00000000000000cc.tmp", "out.txt"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(folder.Path()), expected);
    EXPECT_EQ(ReadFile(target), "live\r\n");
}

TEST(TextFileWriterStream, CommitWritesToTheDescriptorAndLeavesItOpen) {
    Pipe pipe;
    {
        TextFileWriter writer(4);
        ASSERT_TRUE(writer.BeginStream(pipe.WriteEnd()));
        EXPECT_EQ(writer.TemporaryPath(), "");
        EXPECT_TRUE(writer.WriteLine("1"));
        EXPECT_TRUE(writer.WriteLine("\xD6\xD0 long line"));
        EXPECT_TRUE(writer.Commit());
        EXPECT_EQ(writer.Error(), 0);
    }
    // fcntl gives -1 for a closed descriptor, so this proves that neither Commit nor the
    // destructor closed the caller's end.
    EXPECT_NE(::fcntl(pipe.WriteEnd(), F_GETFD), -1);
    EXPECT_EQ(pipe.ReadAll(), "1\r\n\xD6\xD0 long line\r\n");
}

TEST(TextFileWriterStream, AppendWritesAFilesBytesAfterTheLines) {
    TempFolder folder;
    const std::string part = folder.File("part");
    WriteFile(part, std::string(10000, 'a') + "tail");
    const UniqueFd fd(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.Get(), 0);
    Pipe pipe;
    {
        TextFileWriter writer(4096);  // smaller than the bytes appended
        ASSERT_TRUE(writer.BeginStream(pipe.WriteEnd()));
        EXPECT_TRUE(writer.WriteLine("1"));
        // Nobody reads until after Commit, so the 10003 bytes must fit into the pipe. Linux pipes
        // hold 65536 bytes by default; a much larger amount would block the test here.
        EXPECT_TRUE(writer.Append(fd.Get(), 10000));
        EXPECT_TRUE(writer.Commit());
    }
    EXPECT_EQ(pipe.ReadAll(), "1\r\n" + std::string(10000, 'a'));
}

TEST(TextFileWriterStream, DiscardDropsWhatIsBuffered) {
    Pipe pipe;
    {
        TextFileWriter writer;
        ASSERT_TRUE(writer.BeginStream(pipe.WriteEnd()));
        // The line has to be still in the buffer for this test to work, because bytes already in a
        // pipe cannot be taken back.
        EXPECT_TRUE(writer.WriteLine("1"));
        writer.Discard();
        EXPECT_FALSE(writer.Commit());
    }
    EXPECT_EQ(pipe.ReadAll(), "");
}

TEST(TextFileWriterStream, ClosedReaderAndBadDescriptorFail) {
    Pipe pipe;
    pipe.CloseReadEnd();
    // By default SIGPIPE would end the test program at the write; when it is ignored, the write
    // fails with EPIPE instead.
    auto* oldHandler = std::signal(SIGPIPE, SIG_IGN);
    TextFileWriter writer;
    ASSERT_TRUE(writer.BeginStream(pipe.WriteEnd()));
    // This succeeds because the line is only buffered; the closed reader is noticed when Commit
    // writes it out.
    EXPECT_TRUE(writer.WriteLine("1"));
    EXPECT_FALSE(writer.Commit());
    std::signal(SIGPIPE, oldHandler);
    EXPECT_EQ(writer.Error(), EPIPE);

    EXPECT_FALSE(writer.BeginStream(-1));
    EXPECT_EQ(writer.Error(), EBADF);
    // Duplicating and then closing yields a number that looks valid but is no longer open. Nothing
    // may open a descriptor before BeginStream, or the number could be in use again.
    const int closed = ::dup(pipe.WriteEnd());
    ::close(closed);
    EXPECT_FALSE(writer.BeginStream(closed));
    EXPECT_EQ(writer.Error(), EBADF);
}

}  // namespace
}  // namespace zorvik::runtime
