#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "runtime/file_error.h"
#include "runtime/text_encoding.h"

namespace zorvik::runtime {

// The one value that carries a failure up the layers: what failed, why (an errno value or a
// FileError cause of our own), the path it concerned, the input file it concerned, and SQLite's own
// words where SQLite failed. Code deep down fills it in and never builds text for people; the words
// are made once, where the failure is shown (dedup::StatusMessage). A default Status is success.
class Status {
  public:
    enum class What : unsigned char {
        kNone,          // success
        kOpenInput,     // Input() could not be opened
        kReadInput,     // reading Input() failed
        kInputChanged,  // Input() differs at the second reading (no errno)
        kCreateOutput,  // the output file could not be begun
        kWriteOutput,   // writing or committing the output failed
        // The copy of a stream input (standard input when Input() is 0, else a FIFO, device or
        // socket) could not be kept in folder Path(), or not read again.
        kCopyStream,
        kRereadStream,
        kCreateTemporaryFolder,
        kCreateTemporaryFile,
        kWriteTemporaryFile,
        kReadTemporaryFile,
        kSqlite,            // SQLite failed: Error() is its result code, Detail() its words
        kLineTooLong,       // line Line() of Input() is longer than SQLite takes: Limit() bytes
        kOpenWorkDatabase,  // the work database Path() could not be opened: errno or Detail()
        kOutOfMemory,
        // line Line() of Input() is not valid From() text, or cannot be written as To()
        kInvalidBytes,
        kMissingConverter,   // no converter from From() to To() for Input()
        kOutputClosed,       // the reader of the output stream went away (no words are shown)
        kFoldUnavailable,    // lines cannot be folded: ICU lacks the data
        kClearWorkDatabase,  // the work database could not be emptied after a job: as kSqlite
        kWorkTables,         // the work database's tables could not be made, or it is held
        // the comparison cannot be used: Error() a KeyFinder::Problem, Detail() RE2's words
        kBadComparison,
        // a batch's output Path() is another file of the batch, or another file's output
        kOutputInBatch,
    };

    Status() = default;
    Status(What what, FileError error, std::string path = {}) noexcept
        : what_(what), error_(error.Errno()), cause_(error.Why()), path_(std::move(path)) {}

    // `detail`: SQLite's message (UTF-8), empty when it gave none. `what`: kSqlite, or
    // kClearWorkDatabase.
    static Status Sqlite(int code, std::string detail, What what = What::kSqlite) {
        Status status(what, 0);
        status.error_ = code;
        status.detail_ = std::move(detail);
        return status;
    }
    static Status BadComparison(int problem, std::string detail) {
        Status status(What::kBadComparison, 0);
        status.error_ = problem;
        status.detail_ = std::move(detail);
        return status;
    }
    // The failure of input file `file` (from 1).
    static Status OfInput(What what, int file, FileError error, std::string path) {
        Status status(what, error, std::move(path));
        status.input_ = file;
        return status;
    }
    // SQLite could not open `path`; `detail` is its message (UTF-8).
    static Status OpenWorkDatabase(std::string path, std::string detail) {
        Status status(What::kOpenWorkDatabase, 0, std::move(path));
        status.detail_ = std::move(detail);
        return status;
    }
    // A line longer than `limit` bytes, which is all SQLite takes; where it stands is told by
    // At, by whoever knows.
    static Status LineTooLong(std::uint64_t limit) {
        Status status(What::kLineTooLong, 0);
        status.limit_ = limit;
        return status;
    }
    // Bytes of `from` that are not valid, or cannot be converted to `to` (equal when only the
    // validity is at stake); where they stand is told by At.
    static Status InvalidBytes(TextEncoding from, TextEncoding to) {
        Status status(What::kInvalidBytes, 0);
        status.from_ = from;
        status.to_ = to;
        return status;
    }
    static Status MissingConverter(int file, TextEncoding from, TextEncoding to) {
        Status status(What::kMissingConverter, 0);
        status.input_ = file;
        status.from_ = from;
        status.to_ = to;
        return status;
    }
    // The line `line` (from 1) of input file `file` is the one concerned.
    Status& At(int file, std::string path, std::uint64_t line) {
        input_ = file;
        path_ = std::move(path);
        line_ = line;
        return *this;
    }

    bool Ok() const noexcept { return what_ == What::kNone; }
    What Kind() const noexcept { return what_; }
    // errno, SQLite's result code for kSqlite; 0 when none.
    int Error() const noexcept { return error_; }
    // Why, where no errno value says it (Error() is then 0).
    FileError::Cause Cause() const noexcept { return cause_; }
    const std::string& Path() const noexcept { return path_; }
    // The input file (from 1) for the failures of an input; 0 otherwise.
    int Input() const noexcept { return input_; }
    const std::string& Detail() const noexcept { return detail_; }
    // The line concerned (from 1), 0 when none; the limit a line went past.
    std::uint64_t Line() const noexcept { return line_; }
    std::uint64_t Limit() const noexcept { return limit_; }
    // The encodings of kInvalidBytes and kMissingConverter.
    TextEncoding From() const noexcept { return from_; }
    TextEncoding To() const noexcept { return to_; }

  private:
    What what_ = What::kNone;
    int error_ = 0;
    FileError::Cause cause_ = FileError::Cause::kErrno;
    int input_ = 0;
    std::uint64_t line_ = 0;
    std::uint64_t limit_ = 0;
    TextEncoding from_ = TextEncoding::kAscii;
    TextEncoding to_ = TextEncoding::kAscii;
    std::string path_;
    std::string detail_;
};

}  // namespace zorvik::runtime
