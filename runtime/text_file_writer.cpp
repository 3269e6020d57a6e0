#include "runtime/text_file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>

#include "runtime/descriptor_io.h"
#include "runtime/unique_fd.h"

namespace zorvik::runtime {
namespace {

// Linux's own limit on the links followed in one path lookup.
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;

std::atomic<bool> forceNamedTemporaryFile{false};

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::size_t kHiddenHexDigits = 16;
constexpr std::string_view kHiddenEnd = ".tmp";

// The start of the hidden names beside `target`: a dot, the target's name (cut short, so that a
// whole name stays within NAME_MAX even for a long target name) and a dot.
std::string HiddenPrefix(const std::string& target) {
    return "." + NameOf(target).substr(0, NAME_MAX - 40) + ".";
}

// A hidden name beside `target` that no file is likely to have: the prefix, 16 hex digits, .tmp.
std::string HiddenName(const std::string& target, std::mt19937_64& random) {
    char digits[kHiddenHexDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
    return FolderOf(target) + "/" + HiddenPrefix(target) + digits + std::string(kHiddenEnd);
}

bool IsHiddenName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kHiddenHexDigits + kHiddenEnd.size() ||
        !name.starts_with(prefix) || !name.ends_with(kHiddenEnd)) {
        return false;
    }
    const std::string_view digits = name.substr(prefix.size(), kHiddenHexDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Takes the lock that tells other runs the writer of the file open as `fd` lives; waits while
// a run that took the file for a leftover holds it. Where the file system has no such locks the
// writer goes on without: RemoveLeftovers, unable to lock the file either, then leaves it alone.
void LockNewFile(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
}

// Removes the hidden files beside `target` that a writer killed before its rename left: files of
// this user, named as HiddenName names them for this target, that no writer holds locked. A
// file still being written, or renamed, is locked by its writer; nothing else is touched.
// Nothing here fails the new writer: a leftover that cannot be removed stays as it was.
void RemoveLeftovers(const std::string& target) {
    const UniqueFd folderFd(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.IsOpen()) return;
    UniqueFd listFd(::dup(folderFd.Get()));
    if (!listFd.IsOpen()) return;
    const auto closeListing = [](DIR* listing) { ::closedir(listing); };
    const std::unique_ptr<DIR, decltype(closeListing)> listing(::fdopendir(listFd.Get()),
                                                               closeListing);
    if (listing == nullptr) return;
    listFd.Release();  // the listing's now
    const std::string prefix = HiddenPrefix(target);
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!IsHiddenName(entry->d_name, prefix)) continue;
        UniqueFd file;
        // A file with only read or only write permission is opened for that.
        for (int mode : {O_RDONLY, O_WRONLY}) {
            if (!file.IsOpen()) {
                file.Reset(::openat(folderFd.Get(), entry->d_name,
                                    mode | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            }
        }
        struct stat info {};
        if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Held until the name is gone, so that a writer that made the file meanwhile finds it
        // unlinked once it has its lock, and makes another.
        ::unlinkat(folderFd.Get(), entry->d_name, 0);
    }
}

std::mt19937_64 MakeRandom() {
    std::random_device device;
    return std::mt19937_64(device());
}

// Follows symbolic links at the end of `path` as open(2) would, and on through a link whose
// file does not exist yet: `target` is the file to write, `info` its lstat when it exists.
FileError ResolveTarget(const std::string& path, std::string& target, struct stat& info,
                        bool& exists) {
    target = path;
    for (int links = 0;; ++links) {
        if (::lstat(target.c_str(), &info) != 0) {
            if (errno != ENOENT) return errno;
            exists = false;
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            return 0;
        }
        if (links == kMaxLinks) return ELOOP;
        char next[PATH_MAX];
        const ssize_t size = ::readlink(target.c_str(), next, sizeof next);
        if (size < 0) return errno;
        if (static_cast<std::size_t>(size) == sizeof next) return ENAMETOOLONG;
        if (size == 0) return FileError::Cause::kEmptyLink;
        // A relative link names a file beside the link itself.
        std::string resolved = next[0] == '/' ? std::string() : FolderOf(target) + "/";
        resolved.append(next, static_cast<std::size_t>(size));
        target = std::move(resolved);
    }
}

}  // namespace

TextFileWriter::TextFileWriter(std::size_t bufferSize) : buffer_(bufferSize < 2 ? 2 : bufferSize) {}

void TextFileWriter::ForceNamedTemporaryFile(bool force) noexcept {
    forceNamedTemporaryFile.store(force);
}

bool TextFileWriter::Fail(FileError error) noexcept {
    if (!error_.Failed()) error_ = error;
    return false;
}

bool TextFileWriter::Begin(const std::string& path) {
    Discard();
    error_ = {};
    if (path.empty()) return Fail(FileError::Cause::kNoPath);

    struct stat existing {};
    bool replacing = false;
    if (const FileError error = ResolveTarget(path, targetPath_, existing, replacing);
        error.Failed()) {
        return Fail(error);
    }
    if (replacing) {
        if (S_ISDIR(existing.st_mode)) return Fail(EISDIR);
        if (!S_ISREG(existing.st_mode)) return Fail(FileError::Cause::kNotRegularFile);
        // A file the user may not write stays as it is, although its folder would allow the
        // rename; root passes access(2) for every file, so the write bits judge for it.
        if (::faccessat(AT_FDCWD, targetPath_.c_str(), W_OK, AT_EACCESS) != 0) {
            return Fail(errno);
        }
        if ((existing.st_mode & 0222) == 0) return Fail(EACCES);
    }

    RemoveLeftovers(targetPath_);
    if (!forceNamedTemporaryFile.load()) {
        if (handle_.Open(FolderOf(targetPath_), O_TMPFILE | O_WRONLY, 0666)) {
            anonymous_ = true;
            // Locked before it has a name: see LinkAnonymous.
            LockNewFile(handle_.Fd());
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Fail(errno);
        }
    }
    if (!anonymous_ && !CreateNamed()) return false;

    if (replacing) {
        const bool kept =
            (::geteuid() != 0 || ::fchown(handle_.Fd(), existing.st_uid, existing.st_gid) == 0) &&
            ::fchmod(handle_.Fd(), existing.st_mode & 0777) == 0;
        if (!kept) {
            const int error = errno;
            Discard();
            return Fail(error);
        }
    }
    return true;
}

bool TextFileWriter::CreateNamed() {
    std::mt19937_64 random = MakeRandom();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = HiddenName(targetPath_, random);
        if (handle_.Open(candidate, O_WRONLY | O_CREAT | O_EXCL, 0666)) {
            // Named before it is locked, the file may be taken for a leftover in between by
            // another run (RemoveLeftovers), which then unlinks it: a file found unlinked once
            // locked is given up for another name.
            LockNewFile(handle_.Fd());
            struct stat info {};
            if (::fstat(handle_.Fd(), &info) != 0) {
                const int error = errno;
                handle_.Close();
                ::unlink(candidate.c_str());
                return Fail(error);
            }
            if (info.st_nlink == 0) {
                handle_.Close();
                continue;
            }
            temporaryPath_ = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) return Fail(errno);
    }
    return Fail(EEXIST);
}

bool TextFileWriter::BeginStream(int fd) {
    Discard();
    error_ = {};
    if (::fcntl(fd, F_GETFL) == -1) return Fail(errno);
    stream_ = true;
    streamFd_ = fd;
    return true;
}

bool TextFileWriter::WriteOut(const char* data, std::size_t size) {
    const int error = WriteAll(Fd(), data, size);
    // Revoked meanwhile, the bytes may have gone to /dev/null.
    if (Revoked()) return Fail(FileError::Cause::kClosedAll);
    return error == 0 || Fail(error);
}

bool TextFileWriter::Flush() {
    if (error_.Failed()) return false;
    if (Fd() < 0) return Fail(FileError::Cause::kNotOpen);
    const bool ok = WriteOut(buffer_.data(), used_);
    used_ = 0;
    return ok;
}

bool TextFileWriter::Append(int fd, std::uint64_t bytes) {
    if (!Flush()) return false;
    loff_t from = 0;
    // Kernel to kernel where the file system allows it (a file, not a stream); else through the
    // buffer.
    bool direct = !stream_;
    while (bytes > 0) {
        const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, 1 << 30));
        ssize_t got = -1;
        if (direct) {
            got = ::copy_file_range(fd, &from, Fd(), nullptr, most, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                direct = false;
                continue;
            }
            if (got < 0) return Fail(errno);
        } else {
            got = ::pread(fd, buffer_.data(), std::min(most, buffer_.size()), from);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return Fail(errno);
            if (got > 0 && !WriteOut(buffer_.data(), static_cast<std::size_t>(got))) return false;
            from += got;
        }
        // Shorter than it was said to be.
        if (got == 0) return Fail(EIO);
        if (Revoked()) return Fail(FileError::Cause::kClosedAll);
        bytes -= static_cast<std::uint64_t>(got);
    }
    return true;
}

bool TextFileWriter::Put(std::string_view bytes) {
    if (buffer_.size() - used_ < bytes.size()) {
        if (!Flush()) return false;
        if (bytes.size() > buffer_.size()) return WriteOut(bytes.data(), bytes.size());
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
}

void TextFileWriter::SetEncoding(TextEncoding encoding, bool byteOrderMark) {
    encoding_ = encoding;
    // A failure sticks: the next line fails with it.
    if (byteOrderMark && !error_.Failed()) Put(ByteOrderMark(encoding));
}

bool TextFileWriter::WriteUtf16Line(std::string_view line) {
    units_.resize(line.size() + 2);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(units_.data(), static_cast<int32_t>(units_.size()), &length, line.data(),
                  static_cast<int32_t>(line.size()), &status);
    if (U_FAILURE(status)) return Fail(FileError::Cause::kNotUtf8);
    units_.resize(static_cast<std::size_t>(length));
    if (crlf_) units_.push_back(u'\r');
    units_.push_back(u'\n');
    const bool bigEndian = encoding_ == TextEncoding::kUtf16Be;
    encoded_.resize(2 * units_.size());
    char* out = encoded_.data();
    for (char16_t unit : units_) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        *out++ = bigEndian ? high : low;
        *out++ = bigEndian ? low : high;
    }
    return Put(encoded_);
}

bool TextFileWriter::WriteLine(std::string_view line) {
    if (error_.Failed()) return false;
    if (IsUtf16(encoding_)) return WriteUtf16Line(line);
    const std::size_t ending = crlf_ ? 2 : 1;
    const std::size_t needed = line.size() + ending;
    if (buffer_.size() - used_ < needed) {
        if (!Flush()) return false;
        if (needed > buffer_.size()) {
            // A line longer than the buffer goes out directly.
            if (!WriteOut(line.data(), line.size())) return false;
            line = {};
        }
    }
    char* out = buffer_.data() + used_;
    if (!line.empty()) std::memcpy(out, line.data(), line.size());
    if (crlf_) {
        out[line.size()] = '\r';
        out[line.size() + 1] = '\n';
    } else {
        out[line.size()] = '\n';
    }
    used_ += line.size() + ending;
    return true;
}

// Gives the unnamed new file a hidden name beside the target, for the rename. The file needs a
// name for a while because rename(2) is the only call that puts a file in the target's place at
// once, and it moves a name: linkat cannot put an unnamed file over an existing one. A run killed
// between the link and the rename leaves the hidden file; its writer's lock on it, held from
// before the link to after the rename, tells the next run's RemoveLeftovers whether its writer
// still lives.
bool TextFileWriter::LinkAnonymous() {
    char procPath[32];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", handle_.Fd());
    std::mt19937_64 random = MakeRandom();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = HiddenName(targetPath_, random);
        int linked = ::linkat(AT_FDCWD, procPath, AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
            // No /proc: AT_EMPTY_PATH, which older kernels allow only with CAP_DAC_READ_SEARCH.
            linked = ::linkat(handle_.Fd(), "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
        }
        if (linked == 0) {
            temporaryPath_ = std::move(candidate);
            // Revoked meanwhile, the descriptor may have named /dev/null when it was linked.
            if (handle_.Revoked()) return Fail(FileError::Cause::kClosedAll);
            anonymous_ = false;
            return true;
        }
        if (errno != EEXIST) return Fail(errno);
    }
    return Fail(EEXIST);
}

bool TextFileWriter::Commit() {
    if (stream_) {
        const bool ok = Flush();
        stream_ = false;
        streamFd_ = -1;
        return ok;
    }
    if (!Flush()) return false;
    if (::fsync(handle_.Fd()) != 0) return Fail(errno);
    if (handle_.Revoked()) return Fail(FileError::Cause::kClosedAll);
    if (anonymous_ && !LinkAnonymous()) return false;
    // The lock stays on the file through the rename, on a descriptor of its own: the file is
    // closed first, since a close may report a failed write. Without a descriptor to spare the
    // lock goes with the close, and a run that takes the file for a leftover in that moment
    // makes the rename fail, which is reported.
    const UniqueFd lock(::fcntl(handle_.Fd(), F_DUPFD_CLOEXEC, 0));
    if (!handle_.Close()) return Fail(errno);
    if (::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) return Fail(errno);
    temporaryPath_.clear();
    // Make the rename itself durable. The new contents are already in place whatever this
    // gives, so its result cannot change the outcome.
    const UniqueFd folder(
        ::open(FolderOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.IsOpen()) ::fsync(folder.Get());
    return true;
}

void TextFileWriter::Discard() {
    handle_.Close();
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
    stream_ = false;
    streamFd_ = -1;
    anonymous_ = false;
    used_ = 0;
    encoding_ = TextEncoding::kGbk;
}

}  // namespace zorvik::runtime
