#include "dedup/spill_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorvik::dedup {
namespace {

constexpr std::uint64_t kKeepFlag = std::uint64_t{1} << 63;
constexpr std::uint64_t kIntegerFlag = std::uint64_t{1} << 62;
constexpr std::uint64_t kOrdinalMask = kIntegerFlag - 1;

}  // namespace

SpillFile::SpillFile(int fd, std::size_t bufferSize) : fd_(fd), buffer_(bufferSize) {}

bool SpillFile::Fail(int error) noexcept {
    if (error_ == 0) error_ = error;
    return false;
}

void SpillFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::vector<char>().swap(buffer_);
    std::string().swap(longKey_);
}

bool SpillFile::WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        if (written == 0) return Fail(ENOSPC);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool SpillFile::Flush() {
    const std::size_t buffered = end_;
    end_ = 0;
    return WriteAll(buffer_.data(), buffered);
}

bool SpillFile::Append(const LineKey& key, std::uint64_t ordinal, bool keepIfNew) {
    if (error_ != 0) return false;
    std::uint64_t head[2];
    head[0] =
        (ordinal & kOrdinalMask) | (keepIfNew ? kKeepFlag : 0) | (key.isInteger ? kIntegerFlag : 0);
    head[1] = key.isInteger ? static_cast<std::uint64_t>(key.integer) : key.bytes.size();
    const std::size_t tail = key.isInteger ? 0 : key.bytes.size();
    ++(key.isInteger ? integerRecords_ : byteRecords_);
    if (buffer_.size() - end_ < sizeof head + tail) {
        if (!Flush()) return false;
        if (buffer_.size() < sizeof head + tail) {
            return WriteAll(reinterpret_cast<const char*>(head), sizeof head) &&
                   WriteAll(key.bytes.data(), tail);
        }
    }
    std::memcpy(buffer_.data() + end_, head, sizeof head);
    if (tail != 0) std::memcpy(buffer_.data() + end_ + sizeof head, key.bytes.data(), tail);
    end_ += sizeof head + tail;
    return true;
}

bool SpillFile::Rewind() {
    if (error_ != 0) return false;
    if (!reading_ && !Flush()) return false;
    if (::lseek(fd_, 0, SEEK_SET) != 0) return Fail(errno);
    reading_ = true;
    eof_ = false;
    begin_ = end_ = 0;
    return true;
}

bool SpillFile::Have(std::size_t bytes) {
    if (end_ - begin_ >= bytes) return true;
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < bytes && !eof_) {
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        if (got == 0) eof_ = true;
        end_ += static_cast<std::size_t>(got);
    }
    return end_ >= bytes;
}

bool SpillFile::Next(Record& record) {
    std::uint64_t head[2];
    if (error_ != 0) return false;
    if (!Have(sizeof head)) return error_ == 0 && end_ != begin_ ? Fail(EIO) : false;
    std::memcpy(head, buffer_.data() + begin_, sizeof head);
    begin_ += sizeof head;
    record.ordinal = head[0] & kOrdinalMask;
    record.keepIfNew = (head[0] & kKeepFlag) != 0;
    if ((head[0] & kIntegerFlag) != 0) {
        record.key = LineKey::Integer(static_cast<std::int64_t>(head[1]));
        return true;
    }
    const std::uint64_t length = head[1];
    if (length <= buffer_.size()) {
        if (!Have(length)) return error_ == 0 ? Fail(EIO) : false;
        record.key = LineKey::Bytes(std::string_view(buffer_.data() + begin_, length));
        begin_ += length;
        return true;
    }
    // Longer than the buffer: what is buffered, then the rest straight from the file.
    longKey_.assign(buffer_.data() + begin_, end_ - begin_);
    begin_ = end_ = 0;
    std::size_t have = longKey_.size();
    longKey_.resize(length);
    while (have < length) {
        const ssize_t got = ::read(fd_, longKey_.data() + have, length - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return Fail(got < 0 ? errno : EIO);
        have += static_cast<std::size_t>(got);
    }
    record.key = LineKey::Bytes(longKey_);
    return true;
}

}  // namespace zorvik::dedup
