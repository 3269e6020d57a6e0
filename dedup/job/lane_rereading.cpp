#include "dedup/job/lane_rereading.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "dedup/job/line_form.h"

namespace zorvik::dedup {

LaneRereading::~LaneRereading() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

bool LaneRereading::Start(const runtime::TextFileHandle& file, const std::string& scratchFolder,
                          runtime::TextEncoding encoding, bool crlf) {
    // A descriptor of its own, for an offset of its own, on the very file the job holds open
    // (its path may name another by now).
    char procPath[32];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", file.Fd());
    struct stat mine {};
    struct stat its {};
    if (!file_.Open(procPath, O_RDONLY) || ::fstat(file.Fd(), &mine) != 0 ||
        ::fstat(file_.Fd(), &its) != 0 || mine.st_dev != its.st_dev || mine.st_ino != its.st_ino) {
        return false;
    }
    scratchFolder_ = scratchFolder;
    fd_.Reset(::open(scratchFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd_.IsOpen()) {
        // File systems without unnamed files: a name, dropped at once.
        std::string path = scratchFolder + "/stretch-XXXXXX";
        fd_.Reset(::mkostemp(path.data(), O_CLOEXEC));
        if (!fd_.IsOpen()) return false;
        ::unlink(path.c_str());
    }
    if (!writer_.BeginStream(fd_.Get()) || !reader_.Read(file_, stretch_.from)) return false;
    writer_.SetEncoding(encoding, false);
    writer_.SetLineEnding(crlf);
    reader_.ContinueIn(stretch_.encoding);
    reader_.LimitTo(stretch_.sum.bytes);
    reader_.Tap(&sum_);
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool LaneRereading::WaitFor(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!ended_.wait_for(lock, wait, [this] { return done_; })) return false;
    lock.unlock();
    if (thread_.joinable()) thread_.join();
    return true;
}

void LaneRereading::Run() {
    // The bytes after the last line too, up to where the lane's sum ends.
    if (ReadAll() && !reader_.SkipRest()) readFailure_ = reader_.Error();
    bytesRead_.store(reader_.BytesRead(), std::memory_order_relaxed);
    reader_.Close();
    file_.Close();
    if (!writer_.Commit() && !writeFailure_.Failed()) writeFailure_ = writer_.Error();
    struct stat written {};
    if (::fstat(fd_.Get(), &written) == 0) {
        bytesWritten_ = static_cast<std::uint64_t>(written.st_size);
    } else if (!writeFailure_.Failed()) {
        writeFailure_ = errno;
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_one();
}

bool LaneRereading::ReadAll() {
    // How often the counts are handed over: the job shows them, now and then.
    constexpr std::uint64_t kLinesPerCount = 4096;
    const runtime::TextEncoding encoding = stretch_.encoding;
    std::uint64_t position = stretch_.position;
    std::uint64_t lines = 0;
    std::uint64_t written = 0;
    std::string_view line;
    while (!reader_.AtEnd()) {
        if (!reader_.ReadLine(line)) break;
        if (++lines % kLinesPerCount == 0) {
            if (stop_.load(std::memory_order_relaxed)) {
                stopped_ = true;
                return false;
            }
            bytesRead_.store(reader_.BytesRead(), std::memory_order_relaxed);
            linesWritten_.store(written, std::memory_order_relaxed);
        }
        // The first reading read the stretch in this encoding throughout: other bytes now.
        if (reader_.Encoding() != encoding) {
            position_ = UINT64_MAX;
            return false;
        }
        const bool ascii = reader_.LineIsAscii();
        std::string_view prepared = LineForm::Trim(encoding, line, ascii);
        if (encoding == runtime::TextEncoding::kGbk && !ascii && reader_.MayHoldOldGbkCodes()) {
            prepared = mender_.Mend(prepared);
        }
        if (prepared.empty()) continue;
        if (plan_.KeptAt(position)) {
            if (!writer_.WriteLine(prepared)) {
                writeFailure_ = writer_.Error();
                return false;
            }
            ++written;
        }
        ++position;
    }
    linesWritten_.store(written, std::memory_order_relaxed);
    position_ = position;
    if (!reader_.Error().Failed()) return true;
    readFailure_ = reader_.Error();
    return false;
}

}  // namespace zorvik::dedup
