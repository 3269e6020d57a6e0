#include "dedup/spill/spill_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "runtime/descriptor_io.h"

namespace zorvik::dedup {
namespace {

constexpr std::uint64_t kKeepFlag = 1;
constexpr std::uint64_t kIntegerFlag = 2;
constexpr std::uint64_t kCountFlag = 4;
constexpr int kFlagBits = 3;
constexpr std::size_t kCacheLine = 64;
// Three varints of at most ten bytes each.
constexpr std::size_t kMaxHead = 30;

char* PutVarint(char* p, std::uint64_t value) noexcept {
    while (value >= 0x80) {
        *p++ = static_cast<char>(value | 0x80);
        value >>= 7;
    }
    *p++ = static_cast<char>(value);
    return p;
}

// The varint at p, if whole before `end` (and at most ten bytes long): past it, else nullptr.
inline const char* GetVarint(const char* p, const char* end, std::uint64_t& value) noexcept {
    if (p < end && static_cast<unsigned char>(*p) < 0x80) {
        value = static_cast<unsigned char>(*p);
        return p + 1;
    }
    std::uint64_t result = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        result |= std::uint64_t{byte & 0x7fu} << shift;
        if (byte < 0x80) {
            value = result;
            return p;
        }
    }
    return nullptr;
}

std::uint64_t ZigZag(std::int64_t value) noexcept {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t UnZigZag(std::uint64_t value) noexcept {
    return static_cast<std::int64_t>((value >> 1) ^ (~(value & 1) + 1));
}

}  // namespace

SpillFile::SpillFile(runtime::UniqueFd fd, std::size_t bufferSize, const LineHash& hash,
                     char* buffer)
    : hash_(hash), file_(std::move(fd)), bufferSize_(bufferSize), buffer_(buffer) {}

void SpillFile::Chain(std::unique_ptr<SpillFile> later, std::uint64_t base) noexcept {
    if (later_ != nullptr) {
        later_->Chain(std::move(later), base - base_);
        return;
    }
    later_ = std::move(later);
    base_ = base;
}

void SpillFile::Close() {
    later_.reset();
    file_.Close();
    ownBuffer_.reset();
    buffer_ = nullptr;
    std::string().swap(longKey_);
}

char* SpillFile::MakeBuffer() {
    ownBuffer_ = std::make_unique_for_overwrite<char[]>(bufferSize_);
    return ownBuffer_.get();
}

bool SpillFile::Flush() {
    const std::size_t buffered = end_;
    end_ = 0;
    return file_.Write(buffer_, buffered);
}

bool SpillFile::AppendHere(const LineKey& key, std::uint64_t position, bool keepIfNew,
                           std::uint64_t count) {
    if (file_.Error() != 0) return false;
    position &= kPositionMask;
    const std::uint64_t distance = (position - lastWritten_) & kPositionMask;
    lastWritten_ = position;
    const std::size_t tail = key.isInteger ? 0 : key.bytes.size();
    ++(key.isInteger ? integerRecords_ : byteRecords_);
    const auto putHead = [&](char* p) {
        p = PutVarint(p, distance << kFlagBits | (keepIfNew ? kKeepFlag : 0) |
                             (key.isInteger ? kIntegerFlag : 0) | (count != 1 ? kCountFlag : 0));
        p = PutVarint(p, key.isInteger ? ZigZag(key.integer) : key.bytes.size());
        return count != 1 ? PutVarint(p, count) : p;
    };
    if (bufferSize_ - end_ < kMaxHead + tail || buffer_ == nullptr) {
        // A buffer of its own is made with the first record: a file that gets none costs
        // nothing.
        if (buffer_ == nullptr) {
            buffer_ = MakeBuffer();
        } else if (!Flush()) {
            return false;
        }
        if (bufferSize_ < kMaxHead + tail) {
            char head[kMaxHead];
            const std::size_t headSize = static_cast<std::size_t>(putHead(head) - head);
            return file_.Write(head, headSize) && file_.Write(key.bytes.data(), tail);
        }
    }
    char* p = putHead(buffer_ + end_);
    if (tail != 0) std::memcpy(p, key.bytes.data(), tail);
    end_ = static_cast<std::size_t>(p + tail - buffer_);
    // The line the next record goes to, fetched now: a set's buffers are far larger than the
    // caches, so it would miss by the time this file's next record comes, a few hundred later.
    __builtin_prefetch(buffer_ + std::min(end_ + kCacheLine, bufferSize_ - 1), 1);
    return true;
}

bool SpillFile::Rewind() {
    return RewindFrom(0);
}

bool SpillFile::RewindFrom(std::uint64_t origin) {
    if (!file_.Rewind(buffer_, reading_ ? 0 : end_)) return false;
    if (buffer_ == nullptr) buffer_ = MakeBuffer();
    reading_ = true;
    eof_ = false;
    begin_ = end_ = 0;
    lastRead_ = origin & kPositionMask;
    readingLater_ = false;
    return later_ == nullptr || later_->RewindFrom(origin + base_);
}

bool SpillFile::Have(std::size_t bytes) {
    while (end_ - begin_ < bytes && !eof_) {
        std::size_t got = 0;
        if (const int error =
                runtime::Refill(file_.Fd(), {buffer_, bufferSize_}, begin_, end_, got)) {
            return file_.Fail(error);
        }
        eof_ = got == 0;
    }
    return end_ - begin_ >= bytes;
}

std::size_t SpillFile::ReadHead(const char* p, const char* end, Head& head) noexcept {
    const char* const start = p;
    if ((p = GetVarint(p, end, head.word)) == nullptr) return 0;
    if ((p = GetVarint(p, end, head.value)) == nullptr) return 0;
    head.count = 1;
    if ((head.word & kCountFlag) != 0 && (p = GetVarint(p, end, head.count)) == nullptr) return 0;
    return static_cast<std::size_t>(p - start);
}

void SpillFile::Take(const Head& head, Record& record) noexcept {
    lastRead_ = (lastRead_ + (head.word >> kFlagBits)) & kPositionMask;
    record.position = lastRead_;
    record.keepIfNew = (head.word & kKeepFlag) != 0;
    record.count = head.count;
}

bool SpillFile::NextBuffered(Record& record) {
    if (readingLater_) return later_->NextBuffered(record);
    return NextBufferedHere(record);
}

bool SpillFile::Next(Record& record) {
    if (readingLater_) return later_->Next(record);
    if (NextHere(record)) return true;
    if (later_ == nullptr || file_.Error() != 0 || !reading_) return false;
    readingLater_ = true;
    return later_->Next(record);
}

bool SpillFile::NextBufferedHere(Record& record) {
    if (file_.Error() != 0 || !reading_) return false;
    const char* const p = buffer_ + begin_;
    const char* const end = buffer_ + end_;
    Head head;
    const std::size_t headSize = ReadHead(p, end, head);
    if (headSize == 0) return false;
    if ((head.word & kIntegerFlag) != 0) {
        record.key = hash_.KeyOfInteger(UnZigZag(head.value));
        begin_ += headSize;
    } else {
        if (static_cast<std::uint64_t>(end - p) - headSize < head.value) return false;
        record.key = hash_.KeyOfBytes(std::string_view(p + headSize, head.value));
        begin_ += headSize + head.value;
    }
    Take(head, record);
    return true;
}

bool SpillFile::NextHere(Record& record) {
    if (NextBufferedHere(record)) return true;
    if (file_.Error() != 0 || !reading_) return false;
    // A head may lie across the buffer's end: at least a whole one, unless the file ends first.
    if (!Have(kMaxHead) && file_.Error() != 0) return false;
    if (NextBufferedHere(record)) return true;
    if (file_.Error() != 0 || begin_ == end_) return false;
    Head head;
    const std::size_t headSize = ReadHead(buffer_ + begin_, buffer_ + end_, head);
    // Here the head is that of a byte key whose bytes are not all buffered; anything else is a
    // file cut short or spoilt.
    if (headSize == 0 || (head.word & kIntegerFlag) != 0) return file_.Fail(EIO);
    if (head.value <= bufferSize_ - headSize) {
        if (!Have(headSize + head.value)) return file_.Error() == 0 ? file_.Fail(EIO) : false;
        return NextBufferedHere(record) || file_.Fail(EIO);
    }
    begin_ += headSize;
    Take(head, record);
    return NextLong(head.value, record);
}

bool SpillFile::NextLong(std::uint64_t length, Record& record) {
    // What is buffered, then the rest straight from the file.
    longKey_.assign(buffer_ + begin_, end_ - begin_);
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
