/*
 * Packs keyed records into a buffer, writes it out when the next record does not fit, and later
 * decodes the same bytes back into records. One buffer serves both directions, so the order is
 * appends, then Rewind, then reads: end_ counts bytes awaiting a write before Rewind and marks the
 * end of the bytes read after it. Hashes are not stored; the LineHash makes each key again on
 * reading. The stream's first error sticks and stops later appends and reads.
 */
#include "dedup/spill_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/descriptor_io.h"

namespace zorvik::dedup {
namespace {

constexpr std::uint64_t kKeepFlag = std::uint64_t{1} << 63;
constexpr std::uint64_t kIntegerFlag = std::uint64_t{1} << 62;
constexpr std::uint64_t kCountFlag = std::uint64_t{1} << 61;
// Positions must stay below 2^61: the bits above carry the flags, and the mask cuts them off.
constexpr std::uint64_t kPositionMask = kCountFlag - 1;

}  // namespace

SpillFile::SpillFile(runtime::UniqueFd fd, std::size_t bufferSize, const LineHash& hash)
    : hash_(hash), file_(std::move(fd)), buffer_(bufferSize) {}

void SpillFile::Close() {
    file_.Close();
    std::vector<char>().swap(buffer_);
    std::string().swap(longKey_);
}

bool SpillFile::Flush() {
    const std::size_t buffered = end_;
    end_ = 0;
    return file_.Write(buffer_.data(), buffered);
}

bool SpillFile::Append(const LineKey& key, std::uint64_t position, bool keepIfNew,
                       std::uint64_t count) {
    if (Error() != 0) return false;
    std::uint64_t head[3];
    head[0] = (position & kPositionMask) | (keepIfNew ? kKeepFlag : 0) |
              (key.isInteger ? kIntegerFlag : 0) | (count != 1 ? kCountFlag : 0);
    head[1] = key.isInteger ? static_cast<std::uint64_t>(key.integer) : key.bytes.size();
    head[2] = count;
    // The count takes a word only when it is not 1: a 5-byte key costs 16 + 5 = 21 bytes without
    // it, and 24 + 5 = 29 with a count of 3.
    const std::size_t headSize = count != 1 ? sizeof head : 2 * sizeof head[0];
    const std::size_t tail = key.isInteger ? 0 : key.bytes.size();
    ++(key.isInteger ? integerRecords_ : byteRecords_);
    if (buffer_.size() - end_ < headSize + tail) {
        if (!Flush()) return false;
        // Too big even for the empty buffer: the record goes straight to the file, still in order
        // because the buffer was just flushed.
        if (buffer_.size() < headSize + tail) {
            return file_.Write(head, headSize) && file_.Write(key.bytes.data(), tail);
        }
    }
    std::memcpy(buffer_.data() + end_, head, headSize);
    if (tail != 0) std::memcpy(buffer_.data() + end_ + headSize, key.bytes.data(), tail);
    end_ += headSize + tail;
    return true;
}

bool SpillFile::Rewind() {
    // Once reading, end_ marks bytes that came from the file, so 0 is passed to keep them from
    // being written again; a file can thus be rewound and read more than once.
    if (!file_.Rewind(buffer_.data(), reading_ ? 0 : end_)) return false;
    reading_ = true;
    eof_ = false;
    begin_ = end_ = 0;
    return true;
}

bool SpillFile::Have(std::size_t bytes) {
    while (end_ - begin_ < bytes && !eof_) {
        std::size_t got = 0;
        if (const int error = runtime::Refill(file_.Fd(), buffer_, begin_, end_, got)) {
            return file_.Fail(error);
        }
        eof_ = got == 0;
    }
    return end_ - begin_ >= bytes;
}

// begin_ moves only when the whole record is known to be buffered, so after a false Next can
// decode the same record from its first byte.
bool SpillFile::NextBuffered(Record& record) {
    const char* p = buffer_.data() + begin_;
    const std::size_t have = end_ - begin_;
    std::uint64_t head[2];
    if (Error() != 0 || !reading_ || have < sizeof head) return false;
    std::memcpy(head, p, sizeof head);
    std::size_t size = sizeof head;
    std::uint64_t count = 1;
    if ((head[0] & kCountFlag) != 0) {
        if (have < size + sizeof count) return false;
        std::memcpy(&count, p + size, sizeof count);
        size += sizeof count;
    }
    const bool integer = (head[0] & kIntegerFlag) != 0;
    const std::uint64_t length = integer ? 0 : head[1];
    if (have - size < length) return false;
    record.position = head[0] & kPositionMask;
    record.keepIfNew = (head[0] & kKeepFlag) != 0;
    record.count = count;
    record.key = integer ? hash_.KeyOfInteger(static_cast<std::int64_t>(head[1]))
                         : hash_.KeyOfBytes(std::string_view(p + size, length));
    begin_ += size + length;
    return true;
}

bool SpillFile::Next(Record& record) {
    if (NextBuffered(record)) return true;
    std::uint64_t head[2];
    if (Error() != 0) return false;
    // No bytes left is the plain end, with Error() still 0; 1 to 15 leftover bytes are a cut-off
    // record and fail with EIO.
    if (!Have(sizeof head)) return Error() == 0 && end_ != begin_ ? file_.Fail(EIO) : false;
    std::memcpy(head, buffer_.data() + begin_, sizeof head);
    begin_ += sizeof head;
    record.position = head[0] & kPositionMask;
    record.keepIfNew = (head[0] & kKeepFlag) != 0;
    record.count = 1;
    if ((head[0] & kCountFlag) != 0) {
        if (!Have(sizeof record.count)) return Error() == 0 ? file_.Fail(EIO) : false;
        std::memcpy(&record.count, buffer_.data() + begin_, sizeof record.count);
        begin_ += sizeof record.count;
    }
    if ((head[0] & kIntegerFlag) != 0) {
        record.key = hash_.KeyOfInteger(static_cast<std::int64_t>(head[1]));
        return true;
    }
    const std::uint64_t length = head[1];
    if (length <= buffer_.size()) {
        if (!Have(length)) return Error() == 0 ? file_.Fail(EIO) : false;
        record.key = hash_.KeyOfBytes(std::string_view(buffer_.data() + begin_, length));
        begin_ += length;
        return true;
    }
    // Longer than the buffer: what is buffered, then the rest straight from the file.
    longKey_.assign(buffer_.data() + begin_, end_ - begin_);
    // All the buffered bytes went into longKey_, and the file offset is just past them, so the
    // reads below continue the key and leave the offset at the next record.
    begin_ = end_ = 0;
    std::size_t have = longKey_.size();
    longKey_.resize(length);
    while (have < length) {
        std::size_t got = 0;
        if (const int error =
                runtime::ReadSome(file_.Fd(), longKey_.data() + have, length - have, got)) {
            return file_.Fail(error);
        }
        if (got == 0) return file_.Fail(EIO);
        have += got;
    }
    record.key = hash_.KeyOfBytes(longKey_);
    return true;
}

}  // namespace zorvik::dedup
