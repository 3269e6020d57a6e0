/*
 * Checks the exact Chinese text shown for a job's failures and ends, punctuation included. The
 * first test runs a table of hand-made Status values through StatusMessage, then checks that
 * StatusWhere gives the path and reason alone. The second takes one JobOutcome through its ends
 * and compares what EndMessage returns, which for a failed job comes from the stored Status. Paths
 * and errno values are plain data here, so no file named in a status has to exist.
 */
#include "dedup/job/status_message.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace zorvik::dedup {
namespace {

using runtime::FileError;
using runtime::Status;
using runtime::TextEncoding;
using What = Status::What;

// Every failure's words, in one place: what the window and the command line show.
TEST(StatusMessage, EachFailureHasItsWords) {
    // The status stands first because the rows are brace-initialised in member order: in
    // {{What::kOutOfMemory, 0}, "..."} the inner braces build the Status, and an empty pair gives
    // the default one, which has no words.
    struct Case {
        Status status;
        std::string text;
    };
    // In the first failure row, input number 1 becomes 文件1, the path goes between the quotes, and
    // ENOENT becomes the reason in brackets. Rows that differ in one argument pin down a choice of
    // wording: kCopyStream speaks of standard input without an input number and of 文件2 with number
    // 2; InvalidBytes mentions a conversion only when its two encodings differ; Sqlite shows code
    // 13 only because its message is empty. The EXDEV row calls strerror itself, since that text
    // belongs to the system and may vary with it.
    const Case cases[] = {
        {{}, ""},
        {Status::OfInput(What::kOpenInput, 1, ENOENT, "/d/1.txt"),
         "无法打开文件1：“/d/1.txt”（没有这个文件或文件夹）"},
        // The quotes show a path of blanks for what it is.
        {Status::OfInput(What::kOpenInput, 1, EISDIR, " "), "无法打开文件1：“ ”（是一个文件夹）"},
        {Status::OfInput(What::kOpenInput, 2, FileError::Cause::kNotRegularFile, "/d/p"),
         "无法打开文件2：“/d/p”（不是普通文件）"},
        {Status::OfInput(What::kReadInput, 2, FileError::Cause::kOddByteCount, "/d/2.txt"),
         "无法读取文件2：“/d/2.txt”（UTF-16 文件的字节数不是偶数）"},
        {Status::OfInput(What::kInputChanged, 1, 0, "/d/1.txt"),
         "文件1在去重复时被改动：“/d/1.txt”"},
        {{What::kCreateOutput, FileError::Cause::kNotRegularFile, "/d/o"},
         "无法创建输出文件：“/d/o”（不是普通文件）"},
        {{What::kCreateOutput, EACCES, "/d/o"}, "无法创建输出文件：“/d/o”（没有权限）"},
        {{What::kCreateOutput, FileError::Cause::kNoPath, ""},
         "无法创建输出文件：“”（没有给出文件名）"},
        {{What::kCreateOutput, FileError::Cause::kEmptyLink, "/d/o"},
         "无法创建输出文件：“/d/o”（符号链接为空）"},
        {{What::kWriteOutput, FileError::Cause::kNotOpen, "/d/o"},
         "无法写入输出文件：“/d/o”（文件未打开）"},
        {{What::kWriteOutput, FileError::Cause::kClosedAll, "/d/o"},
         "无法写入输出文件：“/d/o”（文件已被关闭）"},
        {Status::OfInput(What::kReadInput, 1, FileError::Cause::kClosedAll, "/d/1.txt"),
         "无法读取文件1：“/d/1.txt”（文件已被关闭）"},
        {{What::kWriteOutput, FileError::Cause::kNotUtf8, "/d/o"},
         "无法写入输出文件：“/d/o”（含有无效的 UTF-8 字节，无法写成 UTF-16）"},
        {{What::kWriteOutput, ENOSPC, "/d/o"}, "无法写入输出文件：“/d/o”（磁盘已满）"},
        {{What::kCopyStream, EDQUOT, "/t"}, "无法保存标准输入的副本：“/t”（超出磁盘配额）"},
        {{What::kRereadStream, EIO, "/t"}, "无法再次读取标准输入：“/t”（输入输出错误）"},
        {Status::OfInput(What::kCopyStream, 2, ENOSPC, "/t"),
         "无法保存文件2的副本：“/t”（磁盘已满）"},
        {Status::OfInput(What::kRereadStream, 2, EIO, "/t"),
         "无法再次读取文件2的副本：“/t”（输入输出错误）"},
        {{What::kCreateTemporaryFolder, EROFS, "/t"}, "无法创建临时文件夹：“/t”（文件系统只读）"},
        {{What::kCreateTemporaryFolder, FileError::Cause::kFolderTaken, "/t"},
         "无法创建临时文件夹：“/t”（文件夹被另一个进程删除）"},
        {{What::kCopyStream, FileError::Cause::kNoScratchFolder, ""},
         "无法保存标准输入的副本：“”（没有存放副本的文件夹）"},
        {{What::kCreateTemporaryFile, EMFILE, "/t"}, "无法创建临时文件：“/t”（打开的文件太多）"},
        {{What::kWriteTemporaryFile, EFBIG, "/t"}, "无法写入临时文件：“/t”（文件太大）"},
        {{What::kReadTemporaryFile, ELOOP, "/t"}, "无法读取临时文件：“/t”（符号链接太多或成环）"},
        {Status::OpenWorkDatabase("/r/vex.db", "unable to open database file"),
         "数据库链接失败：“/r/vex.db”（unable to open database file）"},
        {{What::kOpenWorkDatabase, ENAMETOOLONG, "/r/vex.db"},
         "数据库链接失败：“/r/vex.db”（文件名太长）"},
        {{What::kOpenWorkDatabase, FileError::Cause::kNotGbkPath, "/r/\U0001F600/vex.db"},
         "数据库链接失败：“/r/\U0001F600/vex.db”（路径中有 GBK 无法表示的字符）"},
        {Status::LineTooLong(100).At(2, "/d/2.txt", 4),
         "文件2第 4 行太长：“/d/2.txt”（超过 SQLite 的上限 100 字节）"},
        {Status::InvalidBytes(TextEncoding::kGbk, TextEncoding::kUtf8).At(2, "/d/2.txt", 2),
         "文件2第 2 行含有无效的 GBK 字节，无法转换为 UTF-8：“/d/2.txt”"},
        {Status::InvalidBytes(TextEncoding::kUtf16Le, TextEncoding::kUtf16Le).At(1, "/d/1.txt", 3),
         "文件1第 3 行含有无效的 UTF-16LE 字节：“/d/1.txt”"},
        {Status::MissingConverter(1, TextEncoding::kGbk, TextEncoding::kUtf16Be),
         "无法把文件1从 GBK 转换为 UTF-16BE（缺少转换器）"},
        {{What::kFoldUnavailable, 0}, "无法比较折叠后的行（缺少 ICU 数据）"},
        {{What::kOutOfMemory, 0}, "内存不足"},
        {Status::Sqlite(1, "no such table: kt"), "数据库操作失败：no such table: kt"},
        {Status::Sqlite(13, ""), "数据库操作失败：错误码 13"},
        {Status::Sqlite(10, "disk I/O error", What::kClearWorkDatabase),
         "工作数据库未能清空：数据库操作失败：disk I/O error"},
        // Nobody is left to read: no words.
        {{What::kOutputClosed, EPIPE}, ""},
        // errno values without words of their own have the system's.
        {{What::kWriteOutput, EXDEV, "/d/o"},
         std::string("无法写入输出文件：“/d/o”（") + std::strerror(EXDEV) + "）"},
    };
    for (const Case& c : cases) {
        // A mismatch does not end the loop, so one run reports every wrong row; the expected text
        // printed with it tells which row it was.
        EXPECT_EQ(StatusMessage(c.status), c.text);
    }
    // The same status as the table's first failure, here without the leading 无法打开文件1：, so the two
    // functions must agree on the path and reason.
    EXPECT_EQ(StatusWhere(Status::OfInput(What::kOpenInput, 1, ENOENT, "/d/1.txt")),
              "“/d/1.txt”（没有这个文件或文件夹）");
}

TEST(StatusMessage, EachEndHasItsWords) {
    // One outcome is reused throughout, and its failure stays at the default until the last step,
    // so the done and stopped texts are checked without any failure set.
    JobOutcome outcome;
    EXPECT_EQ(EndMessage(outcome), "");
    outcome.end = JobOutcome::End::kDone;
    EXPECT_EQ(EndMessage(outcome), "去重复完毕！");
    outcome.end = JobOutcome::End::kStopped;
    EXPECT_EQ(EndMessage(outcome), "已中止。");
    outcome.end = JobOutcome::End::kFailed;
    // The failed end has no fixed sentence of its own: the kind, path and errno set here supply
    // all the words expected below.
    outcome.failure = Status(What::kCreateTemporaryFolder, EACCES, "/t");
    EXPECT_EQ(EndMessage(outcome), "无法创建临时文件夹：“/t”（没有权限）");
}

}  // namespace
}  // namespace zorvik::dedup
