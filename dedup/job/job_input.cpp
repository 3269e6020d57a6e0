#include "dedup/job/job_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "runtime/stream_target.h"

namespace zorvik::dedup {

using What = runtime::Status::What;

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
    checksum_.Reset();
    reader_->Tap(&checksum_);
    return {};
}

bool JobInput::FindLineStart(std::uint64_t from, runtime::TextEncoding encoding,
                             std::uint64_t& start) const {
    if (file_ == nullptr) return false;
    constexpr std::size_t kNear = std::size_t{64} << 10;
    std::vector<char> bytes(kNear);
    const ssize_t got = ::pread(file_->Fd(), bytes.data(), bytes.size(), static_cast<off_t>(from));
    if (got <= 0) return false;
    const auto high = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]) >= 0x80; };
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
        if (bytes[i] != '\n') continue;
        // In GBK a byte of the high bit takes the byte after it, a line feed too: the line feed
        // ends a line when the run of such bytes before it is even, a run whose start is seen.
        // In UTF-8 every line feed does.
        std::size_t run = 0;
        while (encoding != runtime::TextEncoding::kUtf8 && run < i && high(i - 1 - run)) ++run;
        if (encoding == runtime::TextEncoding::kUtf8 || (run < i && run % 2 == 0)) {
            start = from + i + 1;
            return true;
        }
    }
    return false;
}

bool JobInput::OpenLane(runtime::TextFileHandle& file, runtime::TextFileReader& reader,
                        std::uint64_t from, runtime::TextEncoding encoding) {
    if (file_ == nullptr || !file.Open(path_, O_RDONLY)) return false;
    // The path may name another file by now: the lane reads this one or none.
    struct stat mine {};
    struct stat its {};
    if (::fstat(file_->Fd(), &mine) != 0 || ::fstat(file.Fd(), &its) != 0 ||
        mine.st_dev != its.st_dev || mine.st_ino != its.st_ino || !reader.Read(file, from)) {
        file.Close();
        return false;
    }
    reader.ContinueIn(encoding);
    laneChecksum_.Reset();
    reader.Tap(&laneChecksum_);
    return true;
}

void JobInput::JoinLane(std::uint64_t from, std::uint64_t lines, bool readAgainHere,
                        std::uint64_t position) {
    lane_ = true;
    laneFrom_ = from;
    laneSum_ = laneChecksum_.Result();
    // The line just read is the lane's first.
    const std::uint64_t before = lineNumber_ - 1;
    lineNumber_ = before + lines;
    if (!readAgainHere) return;
    readAgain_ = true;
    againOffset_ = from;
    againPosition_ = position;
    againLineNumber_ = before;
    // The job's reader sums nothing: every byte read again is the lane's.
    checksum_.Reset();
}

void JobInput::TwoSums::Begin(runtime::ByteChecksum& first, std::uint64_t firstBytes,
                              runtime::ByteChecksum& second, std::uint64_t secondFrom) noexcept {
    first_ = &first;
    second_ = &second;
    firstBytes_ = firstBytes;
    secondFrom_ = secondFrom;
    seen_ = 0;
}

int JobInput::TwoSums::Take(const char* data, std::size_t size) {
    const std::uint64_t end = seen_ + size;
    if (seen_ < firstBytes_) {
        const auto take = static_cast<std::size_t>(std::min(end, firstBytes_) - seen_);
        if (const int error = first_->Take(data, take)) return error;
    }
    if (end > secondFrom_) {
        const auto skip = static_cast<std::size_t>(secondFrom_ > seen_ ? secondFrom_ - seen_ : 0);
        if (const int error = second_->Take(data + skip, size - skip)) return error;
    }
    seen_ = end;
    return 0;
}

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
    if (readAgain_) sum_ = checksum_.Result();
    reader_->Close();
    reader_ = nullptr;
    // A FIFO's writer learns at once that nothing more is read.
    stream_.Reset();
    if (!readAgain_) file_.reset();
}

runtime::Status JobInput::OpenSecond(runtime::TextFileReader& reader) {
    reader_ = &reader;
    lineNumber_ = againLineNumber_;
    if (file_ != nullptr) {
        if (!reader.Read(*file_, againOffset_)) {
            return runtime::Status::OfInput(What::kReadInput, field_, reader.Error(), path_);
        }
        checksum_.Reset();
        if (lane_) {
            const std::uint64_t laneAt = laneFrom_ - againOffset_;
            reader.LimitTo(laneAt + laneSum_.bytes);
            laneChecksum_.Reset();
            twoSums_.Begin(checksum_, sum_.bytes, laneChecksum_, laneAt);
            reader.Tap(&twoSums_);
        } else {
            reader.LimitTo(sum_.bytes);
            reader.Tap(&checksum_);
        }
    } else if (::lseek(copyFd_.Get(), 0, SEEK_SET) != 0 || !reader.OpenDescriptor(copyFd_.Get())) {
        return StreamFailure(What::kRereadStream, errno);
    }
    // From a line after the start, the text reads on as the first reading read it there.
    if (againOffset_ > 0) reader.ContinueIn(encoding_);
    return {};
}

runtime::Status JobInput::EndSecond(std::uint64_t endPosition) {
    reader_->SkipRest();
    runtime::Status failure = ReadingFailure();
    if (!failure.Ok()) return failure;
    const bool same = endPosition == endPosition_ &&
                      (file_ == nullptr || (checksum_.Result() == sum_ &&
                                            (!lane_ || laneChecksum_.Result() == laneSum_)));
    reader_->Close();
    reader_ = nullptr;
    file_.reset();
    if (same) return {};
    return runtime::Status::OfInput(What::kInputChanged, field_, 0, path_);
}

}  // namespace zorvik::dedup
