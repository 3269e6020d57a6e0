/*
 * Takes one input of a job through a first reading and, where part of it is needed again, a second
 * that must find the same text. OpenFirst and Begin start the first; ReadAgainFromHere or
 * ReadElsewhere marks where the second begins, and EndFirst lets go of the reader and of what is
 * no longer needed. OpenSecond resumes at the mark, and EndSecond and EndStretch compare what was
 * found with what the first reading left. A file is reread through its open handle and checked by
 * checksum, a stream from a copy in the scratch folder.
 */
#include "dedup/job/job_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/stream_target.h"

namespace zorvik::dedup {

using What = runtime::Status::What;

// A return of 0 with fd still -1 means that the path is to be opened as a file, so the caller
// tests both. Standard input is not put into stream_, so EndFirst does not close it.
int JobInput::OpenStream(int& fd) {
    fd = -1;
    if (!streams_) return 0;
    if (path_ == "-") {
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
    reader_ = &reader;
    lineNumber_ = 0;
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

void JobInput::Begin() {
    reader_->AtEnd();
    encoding_ = reader_->Encoding();
}

runtime::Status JobInput::ReadAgainFromHere(std::uint64_t position,
                                            const std::string& scratchFolder) {
    readAgain_ = true;
    againOffset_ = reader_->LineOffset();
    againPosition_ = position;
    // The line just read, or none yet.
    againLineNumber_ = lineNumber_ > 0 ? lineNumber_ - 1 : 0;
    scratchFolder_ = scratchFolder;
    if (file_ == nullptr) return StartCopy();
    reader_->Tap(&sums_.StartFirst());
    return {};
}

void JobInput::ReadElsewhere(std::uint64_t lines, runtime::TextEncoding encoding,
                             bool readAgainHere, std::uint64_t position) {
    const std::uint64_t from = reader_->LineOffset();
    sums_.JoinLane(from, readAgainHere);
    // The line just read is the other reader's first.
    const std::uint64_t before = lineNumber_ - 1;
    lineNumber_ = before + lines;
    laneEncoding_ = encoding;
    lanePosition_ = position;
    laneLineNumber_ = before;
    if (!readAgainHere) return;
    readAgain_ = true;
    againOffset_ = from;
    againPosition_ = position;
    againLineNumber_ = before;
}

// Field 0 stands for standard input, which no input field names. The path reported is the scratch
// folder's, since it is the copy that failed.
runtime::Status JobInput::StreamFailure(runtime::Status::What what,
                                        runtime::FileError error) const {
    return runtime::Status::OfInput(what, path_ == "-" ? 0 : field_, error, scratchFolder_);
}

runtime::Status JobInput::StartCopy() {
    if (scratchFolder_.empty()) {
        return StreamFailure(What::kCopyStream, runtime::FileError::Cause::kNoScratchFolder);
    }
    // A job may copy more than one stream.
    const std::string path = scratchFolder_ + "/input-" + std::to_string(field_);
    copyFd_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!copyFd_.IsOpen()) return StreamFailure(What::kCopyStream, errno);
    // Unnamed at once, so that the copy goes with its descriptor whatever the job's end.
    ::unlink(path.c_str());
    copy_.emplace(copyFd_.Get());
    reader_->Tap(&*copy_);
    if (!reader_->TapFailed()) return {};
    return StreamFailure(What::kCopyStream, reader_->Error());
}

// The tap is asked first because its failure is also told by Error(): a stream whose copy failed
// would otherwise be reported as an input that cannot be read.
runtime::Status JobInput::ReadingFailure() const {
    // The tap of a file is its checksum, whose failure is the reading's.
    if (reader_->TapFailed() && file_ == nullptr) {
        return StreamFailure(What::kCopyStream, reader_->Error());
    }
    if (!reader_->Error().Failed()) return {};
    return runtime::Status::OfInput(What::kReadInput, field_, reader_->Error(), path_);
}

void JobInput::EndFirst(std::uint64_t endPosition) {
    endPosition_ = endPosition;
    if (readAgain_) sums_.EndFirst();
    reader_->Close();
    reader_ = nullptr;
    // A FIFO's writer learns at once that nothing more is read.
    stream_.Reset();
    // An input to be read again keeps its handle, so the second reading gets the same file even if
    // another has since taken its path.
    if (!readAgain_) file_.reset();
}

// With the second reading starting at offset 100 and the stretch at 500, the stretch can be read
// apart from the 400 bytes before it. If both start at the same offset nothing lies before it, and
// the answer is false.
bool JobInput::StretchAfterAgain(LaneStretch& stretch) const {
    if (!readAgain_ || file_ == nullptr || !sums_.Laned() || sums_.LaneFrom() <= againOffset_) {
        return false;
    }
    stretch.from = sums_.LaneFrom();
    stretch.sum = sums_.LaneSum();
    stretch.encoding = laneEncoding_;
    stretch.position = lanePosition_;
    stretch.endPosition = endPosition_;
    stretch.lineNumber = laneLineNumber_;
    return true;
}

runtime::Status JobInput::OpenSecond(runtime::TextFileReader& reader, bool stretchElsewhere) {
    reader_ = &reader;
    lineNumber_ = againLineNumber_;
    stretchElsewhere_ = stretchElsewhere && file_ != nullptr;
    if (file_ != nullptr) {
        if (!reader.Read(*file_, againOffset_)) {
            return runtime::Status::OfInput(What::kReadInput, field_, reader.Error(), path_);
        }
        if (stretchElsewhere_) {
            sums_.StartSecondBefore(reader, againOffset_);
        } else {
            sums_.StartSecond(reader, againOffset_);
        }
    } else if (::lseek(copyFd_.Get(), 0, SEEK_SET) != 0 || !reader.OpenDescriptor(copyFd_.Get())) {
        // The copy is read from its own byte 0, which corresponds to againOffset_ in the stream.
        return StreamFailure(What::kRereadStream, errno);
    }
    // From a line after the start, the text reads on as the first reading read it there.
    if (againOffset_ > 0) reader.ContinueIn(encoding_);
    return {};
}

runtime::Status JobInput::EndSecond(std::uint64_t endPosition) {
    // The checksum must take in the bytes the caller left unread, or an unchanged file would seem
    // changed.
    reader_->SkipRest();
    runtime::Status failure = ReadingFailure();
    if (!failure.Ok()) return failure;
    // When the stretch is read elsewhere, this reading ends where the stretch begins, and
    // EndStretch answers for the rest.
    const std::uint64_t end = stretchElsewhere_ ? lanePosition_ : endPosition_;
    const bool same = endPosition == end && (file_ == nullptr || sums_.Same());
    reader_->Close();
    reader_ = nullptr;
    file_.reset();
    if (same) return {};
    return runtime::Status::OfInput(What::kInputChanged, field_, 0, path_);
}

// Judges by the figures passed in and those kept from the first reading, so it needs neither
// reader_ nor file_, which EndSecond lets go.
runtime::Status JobInput::EndStretch(std::uint64_t endPosition,
                                     const runtime::ByteChecksum::Sum& sum,
                                     runtime::FileError readFailure) const {
    if (readFailure.Failed()) {
        return runtime::Status::OfInput(What::kReadInput, field_, readFailure, path_);
    }
    if (endPosition == endPosition_ && sum == sums_.LaneSum()) return {};
    return runtime::Status::OfInput(What::kInputChanged, field_, 0, path_);
}

}  // namespace zorvik::dedup
