/*
 * Turns the values a job carries into the Chinese sentences a user reads. A failure goes through
 * StatusMessage, which answers some kinds outright and builds the rest from Head, naming the step
 * that failed, and StatusWhere, adding the path with its reason or limit. EndMessage picks the
 * words for a job's end and hands failures on to StatusMessage. The functions share no mutable
 * state, and an empty string means there is nothing to tell.
 */
#include "dedup/job/status_message.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "dedup/key/key_finder.h"

namespace zorvik::dedup {
namespace {

using What = runtime::Status::What;
using Cause = runtime::FileError::Cause;

// One row of the table ErrnoText searches from the top. The texts are string literals, so the
// pointers stay valid for the whole run.
struct Reason {
    int error;
    const char* text;
};

// Chinese for the errno values a user meets; strerror's words for the rest.
constexpr Reason kReasons[] = {
    {ENOENT, "没有这个文件或文件夹"},
    {EACCES, "没有权限"},
    {EPERM, "没有权限"},
    {EISDIR, "是一个文件夹"},
    {ENOTDIR, "路径中有一部分不是文件夹"},
    {ENOSPC, "磁盘已满"},
    {EROFS, "文件系统只读"},
    {EDQUOT, "超出磁盘配额"},
    {EIO, "输入输出错误"},
    {ELOOP, "符号链接太多或成环"},
    {ENAMETOOLONG, "文件名太长"},
    {EFBIG, "文件太大"},
    {EMFILE, "打开的文件太多"},
    {ENFILE, "打开的文件太多"},
    {ENOMEM, "内存不足"},
    {EPIPE, "管道已断开"},
};

// The problem comes as a plain int because a Status carries it in Error(); the cast turns it back.
// Only a bad pattern uses `detail`. kNone gives an empty text, which ComparisonProblem passes on
// as "usable".
std::string FinderProblemText(int problem, const std::string& detail) {
    switch (static_cast<KeyFinder::Problem>(problem)) {
        case KeyFinder::Problem::kBadPattern:
            return "正则表达式无效：" + detail;
        case KeyFinder::Problem::kNoSeparator:
            return "分隔符无法用 GBK 表示";
        case KeyFinder::Problem::kNoConverter:
            return "无法按 UTF-8 读 GBK 的行（缺少转换器）";
        case KeyFinder::Problem::kNone:
            break;
    }
    return {};
}

// "2", "2、4", "2-3".
std::string FieldsText(const std::vector<LineComparison::FieldSpan>& fields) {
    std::string text;
    for (const LineComparison::FieldSpan& span : fields) {
        // The mark goes before each span but the first, so none trails: spans 2-2 and 4-6 give
        // "2、4-6".
        if (!text.empty()) text += "、";
        text += std::to_string(span.first);
        if (span.last != span.first) text += "-" + std::to_string(span.last);
    }
    return text;
}

std::string ErrnoText(int error) {
    for (const Reason& reason : kReasons) {
        if (reason.error == error) return reason.text;
    }
    char buffer[256];
    // This needs the GNU strerror_r, which returns the text's address, perhaps not that of
    // `buffer`. The returned std::string copies the text before `buffer` goes out of scope.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// The reason in brackets after the path; empty when there is none to tell.
std::string ReasonText(const runtime::Status& status) {
    switch (status.Cause()) {
        case Cause::kNotRegularFile:
            return "不是普通文件";
        case Cause::kOddByteCount:
            return "UTF-16 文件的字节数不是偶数";
        case Cause::kNoPath:
            return "没有给出文件名";
        case Cause::kEmptyLink:
            return "符号链接为空";
        case Cause::kNotOpen:
            return "文件未打开";
        case Cause::kClosedAll:
            return "文件已被关闭";
        case Cause::kNotUtf8:
            return "含有无效的 UTF-8 字节，无法写成 UTF-16";
        case Cause::kNotGbkPath:
            return "路径中有 GBK 无法表示的字符";
        case Cause::kNoScratchFolder:
            return "没有存放副本的文件夹";
        case Cause::kFolderTaken:
            return "文件夹被另一个进程删除";
        case Cause::kErrno:
            break;
    }
    // An error of 0 is no errno to put into words, so the detail stands in; where that is empty
    // too, StatusWhere leaves the brackets out.
    if (status.Error() != 0) return ErrnoText(status.Error());
    return status.Detail();
}

// SQLite's result code is not an errno, so it never goes through ErrnoText; the bare number is
// shown only when there is no detail.
std::string SqliteText(const runtime::Status& status) {
    return "数据库操作失败：" +
           (status.Detail().empty() ? "错误码 " + std::to_string(status.Error()) : status.Detail());
}

std::string InputName(const runtime::Status& status) {
    return "文件" + std::to_string(status.Input());
}

// Standard input has no field of its own to name.
std::string StreamName(const runtime::Status& status) {
    return status.Input() == 0 ? "标准输入" : InputName(status);
}

// Each text ends in a colon because StatusWhere's quoted path follows it directly.
std::string Head(const runtime::Status& status) {
    switch (status.Kind()) {
        case What::kOpenInput:
            return "无法打开" + InputName(status) + "：";
        case What::kReadInput:
            return "无法读取" + InputName(status) + "：";
        case What::kInputChanged:
            return InputName(status) + "在去重复时被改动：";
        case What::kCreateOutput:
            return "无法创建输出文件：";
        case What::kWriteOutput:
            return "无法写入输出文件：";
        case What::kCopyStream:
            return "无法保存" + StreamName(status) + "的副本：";
        case What::kRereadStream:
            return status.Input() == 0 ? "无法再次读取标准输入："
                                       : "无法再次读取" + InputName(status) + "的副本：";
        case What::kCreateTemporaryFolder:
            return "无法创建临时文件夹：";
        case What::kCreateTemporaryFile:
            return "无法创建临时文件：";
        case What::kWriteTemporaryFile:
            return "无法写入临时文件：";
        case What::kReadTemporaryFile:
            return "无法读取临时文件：";
        case What::kOutputInBatch:
            return "输出文件是本批中另一文件或其输出，未处理：";
        case What::kOpenWorkDatabase:
            return "数据库链接失败：";
        case What::kLineTooLong:
            return InputName(status) + "第 " + std::to_string(status.Line()) + " 行太长：";
        case What::kInvalidBytes: {
            std::string head = InputName(status) + "第 " + std::to_string(status.Line()) +
                               " 行含有无效的 " +
                               std::string(runtime::EncodingName(status.From())) + " 字节";
            // The target encoding is named only when a conversion was under way: GBK to UTF-8 adds
            // the second clause, while UTF-8 to UTF-8 complains of the bytes alone.
            if (status.To() != status.From()) {
                head += "，无法转换为 ";
                head += runtime::EncodingName(status.To());
            }
            return head + "：";
        }
        // StatusMessage answers these kinds before it would call Head. A new kind needs its words
        // either here or there, or its message starts at the path.
        case What::kNone:
        case What::kSqlite:
        case What::kOutOfMemory:
        case What::kMissingConverter:
        case What::kOutputClosed:
        case What::kFoldUnavailable:
        case What::kClearWorkDatabase:
        case What::kWorkTables:
        case What::kBadComparison:
            break;
    }
    return {};
}

}  // namespace

std::string StatusMessage(const runtime::Status& status) {
    switch (status.Kind()) {
        case What::kNone:
        case What::kOutputClosed:
            return {};
        case What::kFoldUnavailable:
            return "无法比较折叠后的行（缺少 ICU 数据）";
        case What::kMissingConverter:
            return "无法把" + InputName(status) + "从 " +
                   std::string(runtime::EncodingName(status.From())) + " 转换为 " +
                   std::string(runtime::EncodingName(status.To())) + "（缺少转换器）";
        case What::kOutOfMemory:
            // The kind alone says enough, so the table's ENOMEM words are used whatever Error()
            // holds.
            return ErrnoText(ENOMEM);
        case What::kSqlite:
            return SqliteText(status);
        case What::kClearWorkDatabase:
            return "工作数据库未能清空：" + SqliteText(status);
        case What::kWorkTables:
            return kWorkTablesFailedMessage;
        case What::kBadComparison:
            // For this kind Error() holds a KeyFinder::Problem, not an errno, and must not reach
            // ErrnoText.
            return FinderProblemText(status.Error(), status.Detail());
        default:
            break;
    }
    return Head(status) + StatusWhere(status);
}

std::string StatusWhere(const runtime::Status& status) {
    std::string text;
    text.append("“").append(status.Path()).append("”");
    // The limit takes the place of a reason here, so ReasonText is not asked. Other kinds give,
    // for EACCES, “/a/b.txt”（没有权限）.
    if (status.Kind() == What::kLineTooLong) {
        text.append("（超过 SQLite 的上限 ")
            .append(std::to_string(status.Limit()))
            .append(" 字节）");
    } else if (const std::string reason = ReasonText(status); !reason.empty()) {
        text.append("（").append(reason).append("）");
    }
    return text;
}

std::string EndMessage(const JobOutcome& outcome) {
    switch (outcome.end) {
        case JobOutcome::End::kDone:
            // The warning joins two ready-made texts of the counts: which inputs were mostly
            // unread, and where their text ended.
            if (!EndIsWarning(outcome)) return kDoneMessage;
            return "去重复完毕，但" + outcome.counts.mostlyUnread +
                   "大半未读，可能不是文本或编码不符：" + outcome.counts.textEnds;
        case JobOutcome::End::kFailed:
            return StatusMessage(outcome.failure);
        case JobOutcome::End::kStopped:
            return kStoppedMessage;
        case JobOutcome::End::kCancelled:
            // A cancelled job leaves the switch for the empty text below, so a caller can tell it
            // from a stopped one, which has words.
            break;
    }
    return {};
}

bool EndIsWarning(const JobOutcome& outcome) {
    // Failed and stopped jobs are never warnings here, even if their counts name unread inputs.
    return outcome.end == JobOutcome::End::kDone && !outcome.counts.mostlyUnread.empty();
}

std::string InputNamed(int field, const std::string& path) {
    return "文件" + std::to_string(field) + (path == "-" ? "（标准输入）" : "“" + path + "”");
}

const char* DefaultOutputName(JobKind kind) {
    switch (kind) {
        case JobKind::kMerge:
            return kMergeDefaultName;
        case JobKind::kSubtract:
            return kSubtractDefaultName;
        case JobKind::kCount:
            return kCountDefaultName;
        case JobKind::kRepeated:
            return kRepeatedDefaultName;
        case JobKind::kUnique:
            return kUniqueDefaultName;
        case JobKind::kCommon:
            return kCommonDefaultName;
    }
    // Reached only by a value outside the cases above; the merge name keeps the result from being
    // null.
    return kMergeDefaultName;
}

std::string TextEndNotice(int field, std::uint64_t line, std::uint64_t bytes) {
    return "文件" + std::to_string(field) + "在第 " + std::to_string(line) +
           " 行后遇到 NUL（或 Ctrl-Z），其后 " + std::to_string(bytes) + " 字节未读";
}

// The done count is told even at 0, the others only above it: 3, 1 and 0 give "3 个文件完成，1 个失败".
std::string BatchEndMessage(int done, int failed, int notRun) {
    std::string text = std::to_string(done) + " 个文件完成";
    if (failed > 0) text += "，" + std::to_string(failed) + " 个失败";
    if (notRun > 0) text += "，" + std::to_string(notRun) + " 个未处理（已中止）";
    return text;
}

std::string BatchFileMessage(const std::string& input, const JobOutcome& outcome) {
    return "“" + input + "”：" + EndMessage(outcome);
}

std::string EncodingsMessage(const JobProgress& progress) {
    // This check also guards the dereference of outputEncoding below.
    if (!progress.outputEncoding) return {};
    std::string text;
    for (const auto& [field, encoding] : progress.inputEncodings) {
        text.append("文件").append(std::to_string(field)).append("：");
        // The full-width space parts this entry from the next, or from the output's.
        text.append(runtime::EncodingName(encoding)).append("　");
    }
    text.append("输出：").append(runtime::EncodingName(*progress.outputEncoding));
    return text;
}

// The cheap checks come first, for what has its own wording; then a throwaway KeyFinder is opened
// to try the comparison. It is opened for UTF-8, so the answer speaks for that encoding.
std::string ComparisonProblem(const LineComparison& comparison) {
    using By = LineComparison::By;
    if (comparison.by == By::kFields) {
        if (comparison.fields.empty()) return "请指定要比较的列";
        // A double quote is refused only under CSV, where it already marks quoted fields; a plain
        // separator may be one.
        if (comparison.csv && comparison.separator == "\"") return "CSV 的分隔符不能是双引号";
    }
    if (comparison.by == By::kPattern && comparison.pattern.empty()) return "正则表达式为空";
    KeyFinder finder;
    const KeyFinder::Problem problem = finder.Open(comparison, runtime::TextEncoding::kUtf8);
    return FinderProblemText(static_cast<int>(problem), finder.PatternError());
}

std::string ComparisonSummary(const LineComparison& comparison) {
    std::string text;
    switch (comparison.by) {
        case LineComparison::By::kWholeLine:
            text = "按整行比较";
            break;
        case LineComparison::By::kFields: {
            text = "按第 " + FieldsText(comparison.fields) + " 列比较";
            const std::string& separator = comparison.separator;
            // A tab between quotation marks would look like blank space, so it is named in words.
            const std::string named = separator == "\t" ? "制表符" : "“" + separator + "”";
            if (comparison.csv) {
                // An empty separator and a comma are both told as plain CSV; only another one is
                // spelled out, such as "（CSV，以制表符分隔）". Without CSV, an empty separator adds
                // nothing.
                text += separator.empty() || separator == "," ? "（CSV）"
                                                              : "（CSV，以" + named + "分隔）";
            } else if (!separator.empty()) {
                text += "（以" + named + "分隔）";
            }
            break;
        }
        case LineComparison::By::kPattern:
            text = "按正则 " + comparison.pattern + " 比较";
            break;
    }
    // The two options are independent and keep this order when both are set.
    if (comparison.exact) text += "，精确比较";
    if (comparison.ignoreCase) text += "，忽略大小写";
    return text;
}

std::string KeylessMessage(const JobProgress& progress, const LineComparison& comparison) {
    if (progress.keylessLines == 0) return {};
    // Only a pattern gets the regex wording; every other comparison is told in terms of columns.
    const char* what =
        comparison.by == LineComparison::By::kPattern ? " 行没有匹配正则" : " 行没有所选的列";
    return std::to_string(progress.keylessLines) + what + "，按整行比较";
}

}  // namespace zorvik::dedup
