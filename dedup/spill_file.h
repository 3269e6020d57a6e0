#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dedup/line_hash.h"
#include "dedup/line_key.h"
#include "dedup/spill_stream.h"
#include "runtime/unique_fd.h"

namespace zorvik::dedup {

// One spill file: records of (key, position, keep-if-new, count) appended through a buffer, then
// read back in the order written. A record is a word (the position, the keep flag in bit 63, the
// integer flag in bit 62, and in bit 61 whether a count other than 1 follows), the integer or the
// length of the key, that count, then the key's bytes.
class SpillFile {
  public:
    struct Record {
        std::uint64_t position;
        bool keepIfNew;
        std::uint64_t count;
        LineKey key;  // its bytes stay valid until the next call on the file
    };

    // `fd`: an empty file open for reading and writing. `hash`: the keys' hash, made again as
    // they are read back; it must outlive the file.
    SpillFile(runtime::UniqueFd fd, std::size_t bufferSize, const LineHash& hash);
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    ~SpillFile() { Close(); }

    bool Append(const LineKey& key, std::uint64_t position, bool keepIfNew,
                std::uint64_t count = 1);
    // Writes what is buffered and turns to reading from the start.
    bool Rewind();
    // The next record; false at the end or on a failure (Error() != 0).
    bool Next(Record& record);
    // The next record if it is whole in the buffer, false (and nothing read) if not: the keys
    // of the records read since the last Next stay valid, so that several can be looked up at
    // once.
    bool NextBuffered(Record& record);
    // Frees the buffer and the file's space.
    void Close();

    int Error() const noexcept { return file_.Error(); }
    // Records appended, by the kind of their key.
    std::uint64_t IntegerRecords() const noexcept { return integerRecords_; }
    std::uint64_t ByteRecords() const noexcept { return byteRecords_; }
    std::uint64_t Records() const noexcept { return integerRecords_ + byteRecords_; }

  private:
    bool Flush();
    // Makes `bytes` unread bytes available at begin_ (moving and reading as needed).
    bool Have(std::size_t bytes);

    const LineHash& hash_;
    SpillStream file_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // reading: first unread byte
    std::size_t end_ = 0;    // writing: bytes buffered; reading: end of the bytes read
    std::uint64_t integerRecords_ = 0;
    std::uint64_t byteRecords_ = 0;
    bool reading_ = false;
    bool eof_ = false;
    std::string longKey_;  // a key longer than the buffer, while it is read
};

}  // namespace zorvik::dedup
