#include "dedup/spill/spill_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
// A byte key's identity after its head: its high half, then its low half, in the host's order
// (only the process that wrote a file reads it).
constexpr std::size_t kIdentityBytes = 16;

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

// Gives the whole pages within `size` bytes at `data` back to the system; they read as zeros
// when next touched.
void ReleasePages(char* data, std::size_t size) noexcept {
    static const auto kPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
    if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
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
    // A parked file's buffer in a set's block lives as long as the block: its pages at least go
    // now, as they went when it was parked.
    if (parked_ && buffer_ != nullptr && ownBuffer_ == nullptr) ReleasePages(buffer_, bufferSize_);
    ownBuffer_.reset();
    buffer_ = nullptr;
}

bool SpillFile::Park() {
    if (later_ != nullptr && !later_->Park()) return false;
    if (file_.Error() != 0) return false;
    if (buffer_ == nullptr) return true;
    if (!reading_ && end_ != 0 && !Flush()) return false;
    if (reading_) begin_ = end_ = 0;
    ReleasePages(buffer_, bufferSize_);
    parked_ = true;
    return true;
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

bool SpillFile::AppendHere(const KeyIdentity& key, std::uint64_t position, bool keepIfNew,
                           std::uint64_t count) {
    if (file_.Error() != 0) return false;
    position &= kPositionMask;
    const std::uint64_t distance = (position - lastWritten_) & kPositionMask;
    lastWritten_ = position;
    ++(key.isInteger ? integerRecords_ : byteRecords_);
    if (bufferSize_ - end_ < kMaxHead + kIdentityBytes || buffer_ == nullptr) {
        // A buffer of its own is made with the first record: a file that gets none costs
        // nothing.
        if (buffer_ == nullptr) {
            buffer_ = MakeBuffer();
        } else if (!Flush()) {
            return false;
        }
    }
    char* p = buffer_ + end_;
    p = PutVarint(p, distance << kFlagBits | (keepIfNew ? kKeepFlag : 0) |
                         (key.isInteger ? kIntegerFlag : 0) | (count != 1 ? kCountFlag : 0));
    p = PutVarint(p, key.isInteger ? ZigZag(key.integer) : key.length);
    if (count != 1) p = PutVarint(p, count);
    if (!key.isInteger) {
        std::memcpy(p, &key.hash, 8);
        std::memcpy(p + 8, &key.low, 8);
        p += kIdentityBytes;
    }
    end_ = static_cast<std::size_t>(p - buffer_);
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
        record.key = hash_.IdentityOfInteger(UnZigZag(head.value));
        begin_ += headSize;
    } else {
        if (static_cast<std::size_t>(end - p) - headSize < kIdentityBytes) return false;
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        std::memcpy(&high, p + headSize, 8);
        std::memcpy(&low, p + headSize + 8, 8);
        record.key = KeyIdentity::Bytes(high, low, head.value);
        begin_ += headSize + kIdentityBytes;
    }
    Take(head, record);
    return true;
}

bool SpillFile::NextHere(Record& record) {
    if (NextBufferedHere(record)) return true;
    if (file_.Error() != 0 || !reading_) return false;
    // A record may lie across the buffer's end: at least a whole one, unless the file ends first.
    if (!Have(kMaxHead + kIdentityBytes) && file_.Error() != 0) return false;
    if (NextBufferedHere(record)) return true;
    if (file_.Error() != 0 || begin_ == end_) return false;
    // Bytes are left that make no whole record: a file cut short or spoilt.
    return file_.Fail(EIO);
}

}  // namespace zorvik::dedup
