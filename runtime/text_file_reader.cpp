#include "runtime/text_file_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "runtime/error_text.h"

namespace zorvik::runtime {
namespace {

constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kCtrlZ = 0x1A;

// Bytes that stop the plain scan: line feed, NUL, Ctrl-Z and every high-bit byte.
constexpr std::array<bool, 256> MakeStopTable() {
    std::array<bool, 256> table{};
    table[kLineFeed] = true;
    table[0] = true;
    table[kCtrlZ] = true;
    for (int b = 0x80; b < 256; ++b) table[b] = true;
    return table;
}
constexpr std::array<bool, 256> kStop = MakeStopTable();

}  // namespace

TextFileReader::TextFileReader(std::size_t bufferSize) : buffer_(bufferSize < 2 ? 2 : bufferSize) {}

bool TextFileReader::Open(const std::string& path) {
    Close();
    // A device or pipe is refused before it is opened: opening one may wait or act.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        error_ = kNotRegularFile;
        return false;
    }
    // Non-blocking, so that a named pipe put in the file's place meanwhile is refused below
    // instead of waiting for a writer forever; on a regular file the flag changes nothing.
    if (!handle_.Open(path, O_RDONLY | O_NONBLOCK)) {
        error_ = errno;
        return false;
    }
    if (::fstat(handle_.Fd(), &info) != 0) {
        error_ = errno;
        handle_.Close();
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error_ = S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFile;
        handle_.Close();
        return false;
    }
    fd_ = handle_.Fd();
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool TextFileReader::OpenDescriptor(int fd) {
    Close();
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        error_ = EBADF;
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        // What is left from the descriptor's offset on (a file given as `< FILE` may have
        // been read in part).
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && at <= info.st_size) size_ = static_cast<std::uint64_t>(info.st_size - at);
    }
    fd_ = fd;
    return true;
}

void TextFileReader::Close() {
    handle_.Close();
    fd_ = -1;
    copyFd_ = -1;
    copyFailed_ = false;
    begin_ = end_ = 0;
    eof_ = textEnded_ = false;
    error_ = 0;
    size_ = bytesRead_ = 0;
    longLine_.clear();
}

void TextFileReader::Fail(int error) noexcept {
    error_ = error;
    eof_ = true;
    begin_ = end_ = 0;
}

bool TextFileReader::Copy(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(copyFd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            copyFailed_ = true;
            Fail(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TextFileReader::Fill() {
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (true) {
        const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (handle_.IsOpen() && handle_.Revoked()) {
            Fail(EBADF);
            return false;
        }
        if (n > 0) {
            if (copyFd_ >= 0 && !Copy(buffer_.data() + end_, static_cast<std::size_t>(n))) {
                return false;
            }
            end_ += static_cast<std::size_t>(n);
            bytesRead_ += static_cast<std::uint64_t>(n);
            return true;
        }
        if (n == 0) {
            eof_ = true;
            return true;
        }
        if (errno == EINTR) continue;
        // A descriptor somebody else made non-blocking: wait for its bytes.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, -1) >= 0 || errno == EINTR) continue;
        }
        Fail(errno);
        return false;
    }
}

bool TextFileReader::AtEnd() {
    if (fd_ < 0 || textEnded_ || error_ != 0) return true;
    if (begin_ == end_) {
        if (eof_) return true;
        if (!Fill()) return true;
        if (begin_ == end_) return true;
    }
    const auto first = static_cast<unsigned char>(buffer_[begin_]);
    if (first == 0 || first == kCtrlZ) textEnded_ = true;
    return textEnded_;
}

bool TextFileReader::ReadLine(std::string_view& line) {
    line = {};
    if (error_ != 0) return false;
    if (fd_ < 0 || textEnded_) return true;

    bool gathered = false;  // the line's first part is in longLine_
    std::size_t i = begin_;
    std::size_t cut;   // end of the line's bytes in the buffer
    std::size_t next;  // where reading goes on
    while (true) {
        const auto* data = reinterpret_cast<const unsigned char*>(buffer_.data());
        while (i < end_ && !kStop[data[i]]) ++i;
        if (i < end_) {
            const unsigned char c = data[i];
            if (c == kLineFeed) {
                cut = i;
                next = i + 1;
                break;
            }
            if (c == 0 || c == kCtrlZ) {
                cut = next = i;
                textEnded_ = true;
                break;
            }
            // A lead byte takes the next byte with it, unless that byte is a NUL.
            if (i + 1 < end_) {
                if (data[i + 1] == 0) {
                    cut = i;
                    next = i + 1;
                    textEnded_ = true;
                    break;
                }
                i += 2;
                continue;
            }
            // The lead byte is the last byte read: the next one decides.
        }
        if (eof_) {
            cut = next = end_;
            break;
        }
        // More bytes are needed. A line that fills the whole buffer moves on into longLine_.
        if (begin_ == 0 && end_ == buffer_.size()) {
            if (!gathered) longLine_.clear();
            gathered = true;
            longLine_.append(buffer_.data(), i);
            begin_ = i;  // at most a lone lead byte stays unread
        }
        const std::size_t scanned = i - begin_;
        if (!Fill()) return false;
        i = begin_ + scanned;
    }

    const std::size_t start = begin_;
    begin_ = next;
    if (gathered) {
        longLine_.append(buffer_.data() + start, cut - start);
        line = longLine_;
    } else {
        line = std::string_view(buffer_.data() + start, cut - start);
    }
    if (!line.empty() && static_cast<unsigned char>(line.back()) == kCarriageReturn) {
        line.remove_suffix(1);
    }
    return true;
}

}  // namespace zorvik::runtime
