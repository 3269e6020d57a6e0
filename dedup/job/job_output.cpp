/*
 * Chooses between a file and a stream for a job's output, then reports the failures of whichever
 * was chosen. Begin settles this before any line is written, and Failure later reads the same flag
 * and the writer's last error.
 */
#include "dedup/job/job_output.h"

#include <unistd.h>

#include <cerrno>

#include "runtime/stream_target.h"

namespace zorvik::dedup {

using What = runtime::Status::What;

runtime::Status JobOutput::Begin(const std::string& path, bool standardStreams) {
    path_ = path;
    stream_ = standardStreams && path_ == "-";
    if (!stream_ && standardStreams) {
        runtime::StreamTarget target = runtime::OpenStreamTarget(path_);
        if (target.isStream && target.error != 0) {
            return runtime::Status(What::kCreateOutput, target.error, path_);
        }
        stream_ = target.isStream;
        streamFd_ = std::move(target.fd);
    }
    // For "-" no descriptor was opened, so streamFd_ is still closed and the writer gets standard
    // output's.
    const int fd = streamFd_.IsOpen() ? streamFd_.Get() : STDOUT_FILENO;
    if (stream_ ? writer_.BeginStream(fd) : writer_.Begin(path_)) return {};
    return runtime::Status(What::kCreateOutput, writer_.Error(), path_);
}

runtime::Status JobOutput::Failure() const {
    // A stream's reader that went away wants no more: the job ends without a word.
    if (stream_ && writer_.Error() == EPIPE) return runtime::Status(What::kOutputClosed, EPIPE);
    return runtime::Status(What::kWriteOutput, writer_.Error(), path_);
}

}  // namespace zorvik::dedup
