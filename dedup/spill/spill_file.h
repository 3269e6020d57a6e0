#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dedup/key/key_identity.h"
#include "dedup/key/line_hash.h"
#include "dedup/spill/spill_stream.h"
#include "runtime/unique_fd.h"

namespace zorvik::dedup {

// One spill file: records of (key, position, keep-if-new, count) appended through a buffer, then
// read back in the order written. A record is a few varints (LEB128): the distance of its
// position from the previous record's, modulo 2^61, with three flags below it (keep-if-new, an
// integer key, a count other than 1 follows); the integer (zigzag) or the length of the key;
// that count; then, for a byte key, its 16-byte identity (KeyIdentity), never its bytes.
// Positions of a file mostly rise by a little, so a record of an integer takes a few bytes and
// one of a byte key about 19, whatever the key's length; a position that falls costs a long
// distance, never a wrong one.
class SpillFile {
  public:
    // Positions are below 2^61, as the job's line numbers always are; higher bits are dropped.
    static constexpr std::uint64_t kPositionMask = (std::uint64_t{1} << 61) - 1;

    struct Record {
        std::uint64_t position;
        bool keepIfNew;
        std::uint64_t count;
        KeyIdentity key;
    };

    // `fd`: an empty file open for reading and writing. `hash`: the keys' hash, that of an
    // integer made again as it is read back; it must outlive the file. `buffer`: bufferSize bytes
    // of the caller's that outlive the file, or nullptr for a buffer of its own, made with the
    // first record.
    SpillFile(runtime::UniqueFd fd, std::size_t bufferSize, const LineHash& hash,
              char* buffer = nullptr);
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    ~SpillFile() { Close(); }

    bool Append(const KeyIdentity& key, std::uint64_t position, bool keepIfNew,
                std::uint64_t count = 1) {
        if (later_ != nullptr) return later_->Append(key, position - base_, keepIfNew, count);
        return AppendHere(key, position, keepIfNew, count);
    }
    // Joins `later`, a file of the records of a stretch of lines spilled apart with positions
    // counted from 0, after this file's records, its positions moved on by `base`: from now on
    // the file reads as this file's records, then later's, and takes new records after
    // later's. Nothing is copied. `later`'s buffer must outlive this file.
    void Chain(std::unique_ptr<SpillFile> later, std::uint64_t base) noexcept;
    // Writes what is buffered and turns to reading from the start.
    bool Rewind();
    // Writes what is buffered and gives the buffer's pages back to the system, so that the files
    // of a set wait their turn to be read holding no memory. Records may still be appended; a
    // file being read is read again from Rewind. False on a failure.
    bool Park();
    // The next record; false at the end or on a failure (Error() != 0).
    bool Next(Record& record);
    // The next record if it is whole in the buffer, false (and nothing read) if not: several
    // records are read at once this way, so that their keys can be looked up together.
    bool NextBuffered(Record& record);
    // Frees the buffer (a parked file's shared one: its pages) and the file's space.
    void Close();

    int Error() const noexcept {
        return file_.Error() != 0 || later_ == nullptr ? file_.Error() : later_->Error();
    }
    // Records appended, by the kind of their key.
    std::uint64_t IntegerRecords() const noexcept {
        return integerRecords_ + (later_ != nullptr ? later_->IntegerRecords() : 0);
    }
    std::uint64_t ByteRecords() const noexcept {
        return byteRecords_ + (later_ != nullptr ? later_->ByteRecords() : 0);
    }
    std::uint64_t Records() const noexcept { return IntegerRecords() + ByteRecords(); }

  private:
    struct Head {
        std::uint64_t word;   // the distance and the flags
        std::uint64_t value;  // the integer (zigzag) or the key's length
        std::uint64_t count;
    };
    // Rewind for a file whose positions are counted from `origin`.
    bool RewindFrom(std::uint64_t origin);
    bool AppendHere(const KeyIdentity& key, std::uint64_t position, bool keepIfNew,
                    std::uint64_t count);
    bool NextHere(Record& record);
    bool NextBufferedHere(Record& record);
    // The head at p, if whole before `end`: its size, else 0.
    static std::size_t ReadHead(const char* p, const char* end, Head& head) noexcept;
    // Fills `record` from a head, but for its key; moves the reading position on.
    void Take(const Head& head, Record& record) noexcept;
    char* MakeBuffer();
    bool Flush();
    // Makes `bytes` unread bytes available at begin_ (moving and reading as needed).
    bool Have(std::size_t bytes);

    const LineHash& hash_;
    SpillStream file_;
    std::size_t bufferSize_;
    char* buffer_;
    std::unique_ptr<char[]> ownBuffer_;
    std::size_t begin_ = 0;          // reading: first unread byte
    std::size_t end_ = 0;            // writing: bytes buffered; reading: end of the bytes read
    std::uint64_t lastWritten_ = 0;  // the position of the last record appended
    std::uint64_t lastRead_ = 0;     // the position of the last record read
    std::uint64_t integerRecords_ = 0;
    std::uint64_t byteRecords_ = 0;
    bool reading_ = false;
    bool eof_ = false;
    std::unique_ptr<SpillFile> later_;  // see Chain
    std::uint64_t base_ = 0;
    bool readingLater_ = false;  // this file's own records are all read
    bool parked_ = false;        // see Park
};

}  // namespace zorvik::dedup
