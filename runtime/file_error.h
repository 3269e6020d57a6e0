#pragma once

namespace zorvik::runtime {

// Why a file could not be opened, read or written: an errno value, or a reason of our own that
// errno has no value for. A default FileError is no error.
class FileError {
  public:
    enum class Cause : unsigned char {
        kErrno,            // Errno() says why (no error when it is 0)
        kNotRegularFile,   // a device, FIFO or socket where a regular file is wanted
        kOddByteCount,     // UTF-16 text whose bytes do not make whole code units
        kNoPath,           // an empty path where a file is named
        kEmptyLink,        // a symbolic link that names nothing
        kNotOpen,          // no file is open to write to
        kClosedAll,        // CloseAllTextFiles closed the file under its reader or writer
        kNotUtf8,          // a line to be written as UTF-16 is not well-formed UTF-8
        kNotGbkPath,       // a path the database layer cannot take: it is not GBK text
        kNoScratchFolder,  // no folder was given for a stream input's copy
        kFolderTaken,      // another run removed the folder just made before it was locked
    };

    constexpr FileError() noexcept = default;
    // Implicit: an errno value is the common reason, passed on as the calls that set it give it.
    constexpr FileError(int error) noexcept
        : error_(error) {}  // NOLINT(google-explicit-constructor)
    constexpr FileError(Cause cause) noexcept
        : cause_(cause) {}  // NOLINT(google-explicit-constructor)

    constexpr bool Failed() const noexcept { return error_ != 0 || cause_ != Cause::kErrno; }
    // The errno value; 0 for a reason of our own.
    constexpr int Errno() const noexcept { return error_; }
    constexpr Cause Why() const noexcept { return cause_; }
    constexpr bool operator==(const FileError&) const noexcept = default;

  private:
    int error_ = 0;
    Cause cause_ = Cause::kErrno;
};

}  // namespace zorvik::runtime
