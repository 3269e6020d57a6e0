#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/byte_buffer.h"
#include "runtime/file_error.h"
#include "runtime/text_encoding.h"
#include "runtime/text_file_handle.h"

namespace zorvik::runtime {

// Writes a text file so that nothing is lost and nothing is harmed.
//
// A file target: the lines go to a new file in the target's folder, and only Commit puts it in
// the target's place (rename over it). Until then the target is untouched, so the target may
// even be a file that is still being read. Where the file system allows it the new file has no
// name until Commit (O_TMPFILE), so a killed process leaves nothing behind; elsewhere it is a
// hidden temporary file next to the target, removed by Discard. A writer destroyed without a
// successful Commit discards its file. The new file is locked (flock) from before it has a name
// to after the rename, so that Begin can tell the hidden files of this target that writers
// killed before their rename left (no lock on them) from those still being written, and remove
// the former.
//
// Begin refuses, before anything is written:
// - a target that is not a regular file (a device, FIFO or socket, directly or through symbolic
//   links): FileError::Cause::kNotRegularFile; a folder: EISDIR;
// - a target the user may not write, judged by access(2) and by the file's write bits, so that
//   root too leaves a read-only file alone: EACCES (or access's own error, e.g. EROFS);
// - a loop of symbolic links: ELOOP.
// A symbolic link as the target is followed, even when the file it names does not exist yet:
// that file is written (created) and the link stays. A replaced file's permission bits 0777 go
// to the new file (never setuid, setgid or sticky); run as root, its owner and group too.
//
// A stream target (BeginStream): an open descriptor such as standard output, written as is; no
// temporary file, and Commit only writes out what is buffered.
//
// Lines are gathered in a large buffer; every write(2) is checked for its count. The first
// failure sticks: later calls fail too, and Error() holds its errno value (or cause).
class TextFileWriter {
  public:
    static constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 20;

    explicit TextFileWriter(std::size_t bufferSize = kDefaultBufferSize);
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;
    ~TextFileWriter() { Discard(); }

    // Checks the target and creates the new file in its folder (mode 0666 less the umask, or
    // the permission bits of the file already at `path`). False with Error() set on a refusal.
    bool Begin(const std::string& path);
    // Writes to `fd`, which stays open and the caller's. A write that fails with EPIPE (a
    // reader that went away, SIGPIPE ignored) fails with Error() == EPIPE. False (EBADF) when
    // `fd` is not an open descriptor.
    bool BeginStream(int fd);
    // Before the first line: the file's encoding (GBK until then), and whether it starts with
    // the encoding's byte-order mark. GBK and UTF-8 lines are written as they are given; for
    // UTF-16 they are given in UTF-8 and converted as they are written (ill-formed UTF-8 fails
    // with EILSEQ).
    void SetEncoding(TextEncoding encoding, bool byteOrderMark);
    TextEncoding Encoding() const noexcept { return encoding_; }
    // Lines end in CR LF (the default) or, `crlf` false, in LF alone.
    void SetLineEnding(bool crlf) noexcept { crlf_ = crlf; }
    bool CrLf() const noexcept { return crlf_; }
    // The line's bytes, then CR LF or LF (in the file's encoding).
    bool WriteLine(std::string_view line);
    // After the lines so far: the first `bytes` bytes of the regular file `fd` (the caller's),
    // as they are, for lines another writer wrote in this one's encoding and line ending.
    bool Append(int fd, std::uint64_t bytes);
    // A file: writes what is buffered, syncs and closes the file, and renames it over the
    // target. A stream: writes what is buffered, nothing more.
    bool Commit();
    // A file: closes and removes the new file; the target stays as it was. A stream: drops
    // what is buffered (what was already written stays written).
    void Discard();

    const FileError& Error() const noexcept { return error_; }
    // The new file's name while it has one: the hidden temporary file where O_TMPFILE is not
    // available; empty for a file that has no name yet, and for a stream.
    const std::string& TemporaryPath() const noexcept { return temporaryPath_; }

    // For tests: Begin acts as on a file system without O_TMPFILE.
    static void ForceNamedTemporaryFile(bool force) noexcept;

  private:
    int Fd() const noexcept { return stream_ ? streamFd_ : handle_.Fd(); }
    bool Revoked() const noexcept { return !stream_ && handle_.Revoked(); }
    bool CreateNamed();
    bool LinkAnonymous();
    bool Flush();
    bool WriteUtf16Line(std::string_view line);
    // Bytes through the buffer, or straight out when they are longer than it.
    bool Put(std::string_view bytes);
    bool WriteOut(const char* data, std::size_t size);
    bool Fail(FileError error) noexcept;

    TextFileHandle handle_;
    ByteBuffer buffer_;
    std::size_t used_ = 0;
    FileError error_;
    bool stream_ = false;
    int streamFd_ = -1;
    bool anonymous_ = false;  // the new file has no name yet (O_TMPFILE)
    std::string targetPath_;
    std::string temporaryPath_;
    TextEncoding encoding_ = TextEncoding::kGbk;
    bool crlf_ = true;
    std::u16string units_;  // a UTF-16 line's code units
    std::string encoded_;   // and its bytes
};

}  // namespace zorvik::runtime
