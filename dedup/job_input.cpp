/*
 * Opens a job's input, either a descriptor to stream from or a file by path, and lets it be read a
 * second time from a chosen line. After OpenFirst, ReadAgainFromHere may put a tap on the reader:
 * a checksum for a file, a scratch copy for a stream. EndFirst ends that reading; OpenSecond and
 * EndSecond then repeat it and report an input that changed in between. A null file_ marks the
 * stream case throughout.
 */
#include "dedup/job_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/stream_target.h"

namespace zorvik::dedup {

using What = runtime::Status::What;

// Result 0 with fd left at -1 means the path is to be opened as a file; a nonzero result is the
// error of a stream source.
int JobInput::OpenStream(int& fd) {
    fd = -1;
    if (!streams_) return 0;
    if (path_ == "-") {
        // Not handed to stream_, so the reset in EndFirst leaves standard input alone.
        fd = STDIN_FILENO;
        return 0;
    }
    runtime::StreamTarget source = runtime::OpenStreamSource(path_);
    if (!source.isStream) return 0;
    if (source.error != 0) return source.error;
    stream_ = std::move(source.fd);
    fd = stream_.Get();
    return 0;
}

runtime::Status JobInput::OpenFirst(runtime::TextFileReader& reader) {
    int fd;
    runtime::FileError error = OpenStream(fd);
    if (!error.Failed() && fd >= 0) {
        if (!reader.OpenDescriptor(fd)) error = reader.Error();
    } else if (!error.Failed()) {
        file_ = std::make_unique<runtime::TextFileHandle>();
        error = runtime::TextFileReader::OpenFile(path_, *file_);
        if (!error.Failed() && !reader.Read(*file_, 0)) error = reader.Error();
    }
    if (!error.Failed()) return {};
    return runtime::Status::OfInput(What::kOpenInput, field_, error, path_);
}

runtime::Status JobInput::ReadAgainFromHere(runtime::TextFileReader& reader, std::uint64_t position,
                                            const std::string& scratchFolder) {
    readAgain_ = true;
    againOffset_ = reader.LineOffset();
    againPosition_ = position;
    // The line just read, or none yet.
    againLineNumber_ = lineNumber > 0 ? lineNumber - 1 : 0;
    scratchFolder_ = scratchFolder;
    if (file_ == nullptr) return StartCopy(reader);
    checksum_.Reset();
    reader.Tap(&checksum_);
    return {};
}

runtime::Status JobInput::StreamFailure(runtime::Status::What what,
                                        runtime::FileError error) const {
    return runtime::Status::OfInput(what, path_ == "-" ? 0 : field_, error, scratchFolder_);
}

runtime::Status JobInput::StartCopy(runtime::TextFileReader& reader) {
    // With an empty folder and field_ 3 the path would become /input-3, in the root directory.
    if (scratchFolder_.empty()) {
        return StreamFailure(What::kCopyStream, ENOENT);
    }
    // A job may copy more than one stream.
    const std::string path = scratchFolder_ + "/input-" + std::to_string(field_);
    // O_EXCL fails on a name that already exists, so the copy never overwrites another file.
    copyFd_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!copyFd_.IsOpen()) return StreamFailure(What::kCopyStream, errno);
    // Unnamed at once, so that the copy goes with its descriptor whatever the job's end.
    ::unlink(path.c_str());
    copy_.emplace(copyFd_.Get());
    reader.Tap(&*copy_);
    if (!reader.TapFailed()) return {};
    return StreamFailure(What::kCopyStream, reader.Error());
}

runtime::Status JobInput::ReadingFailure(const runtime::TextFileReader& reader) const {
    // The tap of a file is its checksum, whose failure is the reading's.
    if (reader.TapFailed() && file_ == nullptr) {
        return StreamFailure(What::kCopyStream, reader.Error());
    }
    if (!reader.Error().Failed()) return {};
    return runtime::Status::OfInput(What::kReadInput, field_, reader.Error(), path_);
}

void JobInput::EndFirst(runtime::TextFileReader& reader, std::uint64_t endPosition) {
    endPosition_ = endPosition;
    if (readAgain_) sum_ = checksum_.Result();
    reader.Close();
    // A FIFO's writer learns at once that nothing more is read.
    stream_.Reset();
    // A file to be read again stays open, as OpenSecond would take a null file_ for a scratch
    // copy.
    if (!readAgain_) file_.reset();
}

runtime::Status JobInput::OpenSecond(runtime::TextFileReader& reader) {
    if (file_ != nullptr) {
        if (!reader.Read(*file_, againOffset_)) {
            return runtime::Status::OfInput(What::kReadInput, field_, reader.Error(), path_);
        }
        // Holds the second reading to the byte count of the first, so that text appended since is
        // not read.
        reader.LimitTo(sum_.bytes);
        checksum_.Reset();
        reader.Tap(&checksum_);
    } else if (::lseek(copyFd_.Get(), 0, SEEK_SET) != 0 || !reader.OpenDescriptor(copyFd_.Get())) {
        return StreamFailure(What::kRereadStream, errno);
    }
    // From a line after the start, the text reads on as the first reading read it there.
    if (againOffset_ > 0) reader.ContinueIn(encoding);
    return {};
}

runtime::Status JobInput::EndSecond(runtime::TextFileReader& reader, std::uint64_t endPosition) {
    // The caller may stop before the end: the checksum must still cover the rest, and a failure
    // there must reach the check below.
    reader.SkipRest();
    runtime::Status failure = ReadingFailure(reader);
    if (!failure.Ok()) return failure;
    // A stream's copy has no checksum, so its end position alone is compared.
    const bool same =
        endPosition == endPosition_ && (file_ == nullptr || checksum_.Result() == sum_);
    reader.Close();
    file_.reset();
    if (same) return {};
    return runtime::Status::OfInput(What::kInputChanged, field_, 0, path_);
}

}  // namespace zorvik::dedup
