#include "runtime/text_file_writer.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace zorvik::runtime {
namespace {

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

// A symbolic link as the target: write to the file it names, and keep the link.
std::string ResolveTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return path;
}

}  // namespace

TextFileWriter::TextFileWriter(std::size_t bufferSize) : buffer_(bufferSize < 2 ? 2 : bufferSize) {}

bool TextFileWriter::Fail(int error) noexcept {
    if (error_ == 0) error_ = error;
    return false;
}

bool TextFileWriter::Begin(const std::string& path) {
    Discard();
    error_ = 0;
    used_ = 0;
    if (path.empty()) return Fail(ENOENT);
    targetPath_ = ResolveTarget(path);

    struct stat existing {};
    const bool replacing = ::stat(targetPath_.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) return Fail(EISDIR);
    // A file the user may not write stays as it is, although its folder would allow the rename.
    if (replacing && ::access(targetPath_.c_str(), W_OK) != 0) return Fail(errno);

    const std::string folder = FolderOf(targetPath_);
    const std::string name = NameOf(targetPath_);
    std::random_device device;
    std::mt19937_64 random(device());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        // A short name stays within NAME_MAX even for a long target name.
        std::string candidate = folder + "/." + name.substr(0, NAME_MAX - 40) + suffix;
        if (handle_.Open(candidate, O_WRONLY | O_CREAT | O_EXCL, 0666)) {
            temporaryPath_ = std::move(candidate);
            break;
        }
        if (errno != EEXIST) return Fail(errno);
    }
    if (temporaryPath_.empty()) return Fail(EEXIST);
    if (replacing && ::fchmod(handle_.Fd(), existing.st_mode & 07777) != 0) {
        const int error = errno;
        Discard();
        return Fail(error);
    }
    return true;
}

bool TextFileWriter::WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(handle_.Fd(), data, size);
        if (handle_.Revoked()) return Fail(EBADF);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        if (n == 0) return Fail(EIO);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TextFileWriter::Flush() {
    if (error_ != 0) return false;
    if (!handle_.IsOpen()) return Fail(EBADF);
    const bool ok = WriteAll(buffer_.data(), used_);
    used_ = 0;
    return ok;
}

bool TextFileWriter::WriteLine(std::string_view line) {
    if (error_ != 0) return false;
    const std::size_t needed = line.size() + 2;
    if (buffer_.size() - used_ < needed) {
        if (!Flush()) return false;
        if (needed > buffer_.size()) {
            // A line longer than the buffer goes out directly.
            if (!WriteAll(line.data(), line.size())) return false;
            line = {};
        }
    }
    char* out = buffer_.data() + used_;
    if (!line.empty()) std::memcpy(out, line.data(), line.size());
    out[line.size()] = '\r';
    out[line.size() + 1] = '\n';
    used_ += line.size() + 2;
    return true;
}

bool TextFileWriter::Commit() {
    if (!Flush()) return false;
    if (::fsync(handle_.Fd()) != 0) return Fail(errno);
    if (handle_.Revoked()) return Fail(EBADF);
    if (!handle_.Close()) return Fail(errno);
    if (::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) return Fail(errno);
    temporaryPath_.clear();
    // Make the rename itself durable. The new contents are already in place whatever this
    // gives, so its result cannot change the outcome.
    const int folder = ::open(FolderOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void TextFileWriter::Discard() {
    handle_.Close();
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
    used_ = 0;
}

}  // namespace zorvik::runtime
