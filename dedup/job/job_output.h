#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/status.h"
#include "runtime/text_encoding.h"
#include "runtime/text_file_writer.h"
#include "runtime/unique_fd.h"

namespace zorvik::dedup {

// Where a job's lines go: a file that replaces the one at its path only when the job commits
// it, or a stream (standard output, a device, FIFO or socket) written as the lines come.
class JobOutput {
  public:
    // `bufferBytes`: how many bytes the writer gathers before it writes them out.
    explicit JobOutput(std::size_t bufferBytes) : writer_(bufferBytes) {}
    JobOutput(const JobOutput&) = delete;
    JobOutput& operator=(const JobOutput&) = delete;

    // `standardStreams`: "-" names standard output, and a device, FIFO or socket is written as
    // a stream (a command line); otherwise every path names a file to make.
    runtime::Status Begin(const std::string& path, bool standardStreams);
    bool Streamed() const noexcept { return stream_; }

    void SetLineEnding(bool crlf) noexcept { writer_.SetLineEnding(crlf); }
    void SetEncoding(runtime::TextEncoding encoding, bool byteOrderMark) {
        writer_.SetEncoding(encoding, byteOrderMark);
    }
    // False on failure (see Failure).
    bool Write(std::string_view line) {
        if (!writer_.WriteLine(line)) return false;
        ++linesWritten_;
        return true;
    }
    // After the lines so far: `lines` lines that another writer set like this one's (Encoding,
    // CrLf) wrote into the first `bytes` bytes of the regular file `fd`. False on failure.
    bool Append(int fd, std::uint64_t bytes, std::uint64_t lines) {
        if (!writer_.Append(fd, bytes)) return false;
        linesWritten_ += lines;
        return true;
    }
    runtime::TextEncoding Encoding() const noexcept { return writer_.Encoding(); }
    bool CrLf() const noexcept { return writer_.CrLf(); }
    std::uint64_t LinesWritten() const noexcept { return linesWritten_; }

    // The file takes the place of the one at the path; the stream is flushed.
    bool Commit() { return writer_.Commit(); }
    // Nothing of the file is left; what went down a stream is gone already.
    void Discard() { writer_.Discard(); }
    // Why the last Write or Commit failed.
    runtime::Status Failure() const;

  private:
    std::string path_;
    bool stream_ = false;
    // A device, FIFO or socket named as the output; outlives the writer that writes to it.
    runtime::UniqueFd streamFd_;
    runtime::TextFileWriter writer_;
    std::uint64_t linesWritten_ = 0;
};

}  // namespace zorvik::dedup
