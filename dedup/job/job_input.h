#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dedup/job/split_sums.h"
#include "runtime/descriptor_copy.h"
#include "runtime/status.h"
#include "runtime/text_encoding.h"
#include "runtime/text_file_handle.h"
#include "runtime/text_file_reader.h"
#include "runtime/unique_fd.h"

namespace zorvik::dedup {

// One input of a job, from its first reading to its second: a job that reads an input again
// reads it from a line it names in the first reading, and must find there the very bytes the
// first reading found. A file stays open from one reading to the other and its bytes from that
// line on are summed; a stream, which can be read only once (standard input, or a FIFO, device
// or socket named as the input where the host takes streams), is copied from that line on into
// a private folder, and the second reading reads the copy. The job's reader reads every input
// in turn, handed to the input for each of its readings; a lane (see SplitReading) reads a
// file's later stretch with a reader of its own.
class JobInput {
  public:
    // `streams`: the host takes streams: "-" is the process's standard input, and a path that
    // names a FIFO, device or socket is read as one (see OpenStreamSource); otherwise every
    // input must be a regular file.
    JobInput(int field, std::string path, bool streams)
        : field_(field), path_(std::move(path)), streams_(streams) {}
    JobInput(const JobInput&) = delete;
    JobInput& operator=(const JobInput&) = delete;

    int Field() const noexcept { return field_; }
    const std::string& Path() const noexcept { return path_; }

    // The input's encoding as far as the reading under way (or the last one) knows it, and the
    // number of the line last read (from 1; 0 before the first).
    runtime::TextEncoding Encoding() const noexcept { return encoding_; }
    std::uint64_t LineNumber() const noexcept { return lineNumber_; }

    // The first reading, by `reader`, which reads this input until EndFirst.
    runtime::Status OpenFirst(runtime::TextFileReader& reader);
    // After OpenFirst or OpenSecond (and ReadAgainFromHere, whose copy or sum takes every byte
    // from the start): the reader's first look, which finds a byte order mark or takes the
    // encoding forced on the input.
    void Begin();
    // The next line of the reading (valid until the next call); false at the end of the text or
    // on failure (see ReadingFailure).
    bool ReadLine(std::string_view& line) {
        if (!reader_->ReadLine(line)) return false;
        ++lineNumber_;
        encoding_ = reader_->Encoding();
        return true;
    }
    // The second reading reads the input from the line just read on (from the start before the
    // first line), whose position is `position`. `scratchFolder`: where standard input's copy
    // goes (and a named stream's).
    runtime::Status ReadAgainFromHere(std::uint64_t position, const std::string& scratchFolder);
    // After the last line of a reading: the failure of the reading, if any.
    runtime::Status ReadingFailure() const;
    // After the first reading succeeded, `endPosition` one past its last line's position: the
    // reader is closed and let go.
    void EndFirst(std::uint64_t endPosition);

    // The file a file input names, open from its first reading to its second; null for a
    // stream, and once the input needs no second reading.
    const runtime::TextFileHandle* File() const noexcept { return file_.get(); }
    // The sums that check a file input's second reading.
    SplitSums& Sums() noexcept { return sums_; }
    // The line just read and those after it to the end, `lines` in all, were read by another
    // reader (a lane, see SplitReading) in `encoding`, the first of them at `position`;
    // `readAgainHere`: the second reading begins with them.
    void ReadElsewhere(std::uint64_t lines, runtime::TextEncoding encoding, bool readAgainHere,
                       std::uint64_t position);

    // The stretch a lane read in the first reading, from a line after the second reading's
    // first: the second reading may hand it to another reader (see LaneRereading).
    struct LaneStretch {
        std::uint64_t from = 0;          // the offset of its first line
        runtime::ByteChecksum::Sum sum;  // of its bytes from there, as the lane read them
        runtime::TextEncoding encoding = runtime::TextEncoding::kAscii;
        std::uint64_t position = 0;     // of its first line
        std::uint64_t endPosition = 0;  // one past its last line's
        std::uint64_t lineNumber = 0;   // of the line before it
    };
    // After the first reading: whether there is such a stretch, and what it is.
    bool StretchAfterAgain(LaneStretch& stretch) const;

    bool ReadAgain() const noexcept { return readAgain_; }
    // The position of the second reading's first line.
    std::uint64_t AgainPosition() const noexcept { return againPosition_; }
    // And its offset.
    std::uint64_t AgainOffset() const noexcept { return againOffset_; }
    // The second reading, by `reader`, which reads this input until EndSecond; `stretchElsewhere`:
    // up to the lane's stretch (see StretchAfterAgain) alone, which another reader reads.
    runtime::Status OpenSecond(runtime::TextFileReader& reader, bool stretchElsewhere = false);
    // After the second reading's last line, `endPosition` one past its last position: whether
    // it read what the first one read. The reader is closed and let go.
    runtime::Status EndSecond(std::uint64_t endPosition);
    // The failure of the other reader that read the lane's stretch again (see OpenSecond), up to
    // `endPosition`, one past its last line's, its bytes summed as `sum`; `readFailure`: a
    // failure to read, if any.
    runtime::Status EndStretch(std::uint64_t endPosition, const runtime::ByteChecksum::Sum& sum,
                               runtime::FileError readFailure) const;

  private:
    runtime::Status StartCopy();
    // A failure of the copy of this stream input, kept in the scratch folder.
    runtime::Status StreamFailure(runtime::Status::What what, runtime::FileError error) const;
    // The input as a stream: standard input, or what the path names when it is one; -1 for a
    // file. 0, or the errno value of a stream that could not be opened.
    int OpenStream(int& fd);

    int field_;
    std::string path_;
    bool streams_;
    runtime::TextFileReader* reader_ = nullptr;  // during a reading
    runtime::TextEncoding encoding_ = runtime::TextEncoding::kAscii;
    std::uint64_t lineNumber_ = 0;
    // Open from the first reading to the second; null for a stream, and once the input needs no
    // second reading.
    std::unique_ptr<runtime::TextFileHandle> file_;
    runtime::UniqueFd stream_;  // a named stream, for its first reading
    std::uint64_t endPosition_ = 0;
    bool readAgain_ = false;
    std::uint64_t againOffset_ = 0;
    std::uint64_t againPosition_ = 0;
    std::uint64_t againLineNumber_ = 0;
    runtime::TextEncoding laneEncoding_ = runtime::TextEncoding::kAscii;
    std::uint64_t lanePosition_ = 0;
    std::uint64_t laneLineNumber_ = 0;
    bool stretchElsewhere_ = false;  // in the second reading
    SplitSums sums_;
    std::string scratchFolder_;
    runtime::UniqueFd copyFd_;  // the copy of a stream, unnamed
    std::optional<runtime::DescriptorCopy> copy_;
};

}  // namespace zorvik::dedup
