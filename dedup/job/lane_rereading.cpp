/*
 * Reads a known stretch of the input a second time on its own thread and sorts its lines, by what
 * the plan says of each position, into a file of kept lines and, where asked, one of the rest.
 * Start opens the input and the outputs and sets the reader up, and only then starts the thread.
 * Run reads the lines, then the bytes after them, ends the outputs and sets done_ under the mutex.
 * Apart from the atomic counts the results are plain fields, so they may be read only after
 * WaitFor has returned true.
 */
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

bool LaneRereading::Written::Open(const std::string& folder, runtime::TextEncoding encoding,
                                  bool crlf) {
    fd_.Reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd_.IsOpen()) {
        // File systems without unnamed files: a name, dropped at once.
        std::string path = folder + "/stretch-XXXXXX";
        // mkostemp writes the chosen name over the X's, so it needs the string's own buffer, and
        // the unlink that follows uses the filled-in name.
        fd_.Reset(::mkostemp(path.data(), O_CLOEXEC));
        if (!fd_.IsOpen()) return false;
        ::unlink(path.c_str());
    }
    if (!writer_.BeginStream(fd_.Get())) return false;
    writer_.SetEncoding(encoding, false);
    writer_.SetLineEnding(crlf);
    return true;
}

bool LaneRereading::Written::End() {
    if (!writer_.Commit()) {
        // A failed WriteLine, stored by ReadAll, came first and stays the reported cause.
        if (!failure_.Failed()) failure_ = writer_.Error();
        return false;
    }
    // The size is asked for after Commit, so that lines the writer still held are counted.
    struct stat written {};
    if (::fstat(fd_.Get(), &written) != 0) {
        failure_ = errno;
        return false;
    }
    bytes_ = static_cast<std::uint64_t>(written.st_size);
    return true;
}

bool LaneRereading::Start(const runtime::TextFileHandle& file, const std::string& scratchFolder,
                          runtime::TextEncoding encoding, bool crlf, bool removing) {
    // A descriptor of its own, for an offset of its own, on the very file the job holds open
    // (its path may name another by now).
    char procPath[32];
    // Opening through /proc makes a new open file description; dup would share the job's offset.
    // The longest path fits: 14 characters, at most 10 digits and the NUL make 25 of 32 bytes.
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", file.Fd());
    struct stat mine {};
    struct stat its {};
    if (!file_.Open(procPath, O_RDONLY) || ::fstat(file.Fd(), &mine) != 0 ||
        ::fstat(file_.Fd(), &its) != 0 || mine.st_dev != its.st_dev || mine.st_ino != its.st_ino) {
        return false;
    }
    scratchFolder_ = scratchFolder;
    if (!kept_.Open(scratchFolder, encoding, crlf)) return false;
    if (removing) {
        removed_ = std::make_unique<Written>(bufferBytes_);
        if (!removed_->Open(scratchFolder, encoding, crlf)) return false;
    }
    if (!reader_.Read(file_, stretch_.from)) return false;
    reader_.ContinueIn(stretch_.encoding);
    // Ends this reading where the lane's sum ended, even if the file has grown since.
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
    // The outputs are ended after a stop or a failed read too, so one without a failure need not
    // be complete. When kept_ fails, removed_ is not ended and its Bytes() stays 0.
    if (kept_.End() && removed_ != nullptr) removed_->End();
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_one();
}

bool LaneRereading::ReadAll() {
    // How often the counts are handed over: the job shows them, now and then.
    constexpr std::uint64_t kLinesPerCount = 4096;
    const runtime::TextEncoding encoding = stretch_.encoding;
    // Positions count only lines that are not blank, kept or not. From position 1000, the lines
    // "a", blank, "b" ask the plan about 1000 and 1001 and end at 1002.
    std::uint64_t position = stretch_.position;
    std::uint64_t lines = 0;
    std::uint64_t kept = 0;
    std::uint64_t removed = 0;
    std::string_view line;
    while (!reader_.AtEnd()) {
        if (!reader_.ReadLine(line)) break;
        if (++lines % kLinesPerCount == 0) {
            if (stop_.load(std::memory_order_relaxed)) return false;
            bytesRead_.store(reader_.BytesRead(), std::memory_order_relaxed);
            kept_.lines_.store(kept, std::memory_order_relaxed);
            if (removed_ != nullptr) removed_->lines_.store(removed, std::memory_order_relaxed);
        }
        // The first reading read the stretch in this encoding throughout: other bytes now.
        if (reader_.Encoding() != encoding) {
            // No count of lines gets this far, so the end position cannot pass for that of a
            // matching reading.
            position_ = UINT64_MAX;
            return false;
        }
        const bool ascii = reader_.LineIsAscii();
        // These are the steps of LaneReading::ReadAll. Were they to differ, another line could
        // come out blank and every later position would be off.
        std::string_view prepared = LineForm::Trim(encoding, line, ascii);
        if (encoding == runtime::TextEncoding::kGbk && !ascii && reader_.MayHoldOldGbkCodes()) {
            prepared = mender_.Mend(prepared);
        }
        if (prepared.empty()) continue;
        if (plan_.KeptAt(position)) {
            if (!kept_.writer_.WriteLine(prepared)) {
                kept_.failure_ = kept_.writer_.Error();
                return false;
            }
            ++kept;
        } else if (removed_ != nullptr) {
            if (!removed_->writer_.WriteLine(prepared)) {
                removed_->failure_ = removed_->writer_.Error();
                return false;
            }
            ++removed;
        }
        ++position;
    }
    kept_.lines_.store(kept, std::memory_order_relaxed);
    if (removed_ != nullptr) removed_->lines_.store(removed, std::memory_order_relaxed);
    position_ = position;
    if (!reader_.Error().Failed()) return true;
    readFailure_ = reader_.Error();
    return false;
}

}  // namespace zorvik::dedup
