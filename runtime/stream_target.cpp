#include "runtime/stream_target.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace zorvik::runtime {
namespace {

// The descriptor that `path` names in this process; -1 for any other path.
int OwnDescriptor(std::string_view path) {
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(prefix)) continue;
        const std::string_view digits = path.substr(prefix.size());
        int fd = -1;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (ec == std::errc() && end == digits.data() + digits.size()) return fd;
    }
    return -1;
}

}  // namespace

StreamTarget OpenStreamTarget(const std::string& path) {
    StreamTarget target;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return target;
    const int own = OwnDescriptor(path);
    // A descriptor of this process is written as it stands, even a regular file's: at its offset,
    // appending when it appends (-o /dev/stdout >> log), just as -o - writes.
    target.isStream =
        own >= 0 ? !S_ISBLK(info.st_mode) && !S_ISDIR(info.st_mode)
                 : S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    if (!target.isStream) return target;
    target.fd.Reset(own >= 0 ? ::fcntl(own, F_DUPFD_CLOEXEC, 3)
                             : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!target.fd.IsOpen()) target.error = errno;
    return target;
}

StreamTarget OpenStreamSource(const std::string& path) {
    StreamTarget source;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return source;
    source.isStream = S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    if (!source.isStream) return source;
    const int own = path == "/dev/stdin" ? 0 : OwnDescriptor(path);
    // A socket cannot be opened by name; a descriptor of this process is read as it stands.
    source.fd.Reset(own >= 0 ? ::fcntl(own, F_DUPFD_CLOEXEC, 3)
                             : ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!source.fd.IsOpen()) source.error = errno;
    return source;
}

}  // namespace zorvik::runtime
