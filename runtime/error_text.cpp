/*
 * Looks an error number up in a fixed table and falls back to the system's text.
 */
#include "runtime/error_text.h"

#include <cerrno>
#include <cstring>

namespace zorvik::runtime {
namespace {

struct Reason {
    int error;
    const char* text;
};

// Our own numbers start at 65536, above the errno values, so both kinds share one table without
// clashing.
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
    {kNotRegularFile, "不是普通文件"},
    {kOddByteCount, "UTF-16 文件的字节数不是偶数"},
};

}  // namespace

std::string ErrorText(int error) {
    for (const Reason& reason : kReasons) {
        if (reason.error == error) return reason.text;
    }
    // strerror's text for numbers we have no words of our own for.
    char buffer[256];
    // This is GNU's strerror_r: the text it returns may lie outside `buffer`, so the returned
    // pointer is what gets copied into the string.
    return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace zorvik::runtime
