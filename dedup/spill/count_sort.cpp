#include "dedup/spill/count_sort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/descriptor_io.h"

namespace zorvik::dedup {
namespace {

using What = runtime::Status::What;

// Most frequent first, then first seen first.
bool Before(std::uint64_t countA, std::uint64_t positionA, std::uint64_t countB,
            std::uint64_t positionB) noexcept {
    return countA != countB ? countA > countB : positionA < positionB;
}

// A record's head: count, position and the line's size.
constexpr std::size_t kHead = 3 * sizeof(std::uint64_t);

}  // namespace

// A sorted run in a spill file: appended through a buffer, then read back in order.
class CountSort::Run {
  public:
    Run(runtime::UniqueFd fd, std::size_t bufferBytes) : file_(std::move(fd)), size_(bufferBytes) {}

    bool Append(std::uint64_t count, std::uint64_t position, std::string_view line) {
        if (file_.Error() != 0) return false;
        if (buffer_.size() + kHead + line.size() > size_ && !Flush()) return false;
        const std::uint64_t head[3] = {count, position, line.size()};
        buffer_.append(reinterpret_cast<const char*>(head), kHead);
        // A line longer than the buffer goes straight to the file.
        if (line.size() > size_) return Flush() && file_.Write(line.data(), line.size());
        buffer_.append(line);
        return true;
    }
    bool Rewind() {
        if (!file_.Rewind(buffer_.data(), buffer_.size())) return false;
        std::string().swap(buffer_);
        return true;
    }
    // The next entry into `entry` (its line valid until the next call); false at the end or on a
    // failure (Error() != 0).
    bool Next(Entry& entry) {
        std::uint64_t head[3];
        if (!Take(reinterpret_cast<char*>(head), kHead, true)) return false;
        line_.resize(head[2]);
        if (!Take(line_.data(), line_.size(), false)) return false;
        entry = {head[0], head[1], line_};
        return true;
    }
    int Error() const noexcept { return file_.Error(); }

  private:
    bool Flush() {
        const bool ok = file_.Write(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }
    // Copies `size` bytes of the file into `into`; false at its end (a failure unless `mayEnd`
    // and no byte was copied) or on a read error.
    bool Take(char* into, std::size_t size, bool mayEnd) {
        if (file_.Error() != 0) return false;
        std::size_t copied = 0;
        while (copied < size) {
            if (begin_ == buffer_.size()) {
                buffer_.resize(size_);
                std::size_t got = 0;
                if (const int error = runtime::ReadSome(file_.Fd(), buffer_.data(), size_, got)) {
                    return file_.Fail(error);
                }
                buffer_.resize(got);
                begin_ = 0;
                if (got == 0) return mayEnd && copied == 0 ? false : file_.Fail(EIO);
            }
            const std::size_t step = std::min(size - copied, buffer_.size() - begin_);
            std::memcpy(into + copied, buffer_.data() + begin_, step);
            begin_ += step;
            copied += step;
        }
        return true;
    }

    SpillStream file_;
    std::size_t size_;
    std::string buffer_;
    std::size_t begin_ = 0;  // reading: the next unread byte of buffer_
    std::string line_;
};

// The runs' entries merged in count order.
class CountSort::Merge {
  public:
    explicit Merge(std::vector<Run*> runs) : runs_(std::move(runs)) {}

    // The next entry; false at the end or when a run failed (Failed() says which).
    bool Next(Entry& entry) {
        if (failed_ != nullptr) return false;
        if (!started_) {
            started_ = true;
            for (Run* run : runs_) {
                if (!Push(run)) return false;
            }
        } else if (last_ != nullptr && !Push(last_)) {
            return false;
        }
        last_ = nullptr;
        if (heap_.empty()) return false;
        std::pop_heap(heap_.begin(), heap_.end(), Later);
        entry = heap_.back().entry;
        last_ = heap_.back().run;
        heap_.pop_back();
        return true;
    }
    const Run* Failed() const noexcept { return failed_; }

  private:
    struct Head {
        Entry entry;
        Run* run;
    };
    static bool Later(const Head& a, const Head& b) noexcept {
        return Before(b.entry.count, b.entry.position, a.entry.count, a.entry.position);
    }
    bool Push(Run* run) {
        Head head{{}, run};
        if (run->Next(head.entry)) {
            heap_.push_back(head);
            std::push_heap(heap_.begin(), heap_.end(), Later);
            return true;
        }
        if (run->Error() == 0) return true;
        failed_ = run;
        return false;
    }

    std::vector<Run*> runs_;
    std::vector<Head> heap_;  // the first in count order on top
    Run* last_ = nullptr;     // gave the entry last taken: its next entry is read on the next call
    Run* failed_ = nullptr;
    bool started_ = false;
};

CountSort::CountSort(std::size_t limitBytes, std::string folder)
    : limit_(std::max<std::size_t>(limitBytes, 4096)),
      bufferBytes_(std::clamp<std::size_t>(limitBytes / (2 * kMostRuns), 4096, 1 << 20)),
      folder_(std::move(folder)) {}

CountSort::~CountSort() = default;

bool CountSort::Failed(What what, int error) {
    failure_ = runtime::Status(what, error, folder_.Path());
    return false;
}

bool CountSort::Add(std::uint64_t count, std::uint64_t position, std::string_view line) {
    // A run first where the entry would grow what is held past the limit: measured after the
    // growth, a doubling could take it to twice the limit.
    if (!held_.empty() && GrownBytes(line.size()) > limit_ && !WriteRun()) return false;
    held_.push_back({count, position, bytes_.size(), line.size()});
    bytes_.append(line);
    return true;
}

std::size_t CountSort::GrownBytes(std::size_t lineSize) const noexcept {
    // Both double when full (the standard library's growth).
    const std::size_t entries =
        held_.size() < held_.capacity() ? held_.capacity() : 2 * held_.capacity();
    const std::size_t bytes = bytes_.size() + lineSize <= bytes_.capacity()
                                  ? bytes_.capacity()
                                  : std::max(2 * bytes_.capacity(), bytes_.size() + lineSize);
    return entries * sizeof(Held) + bytes;
}

void CountSort::SortHeld() {
    std::sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) {
        return Before(a.count, a.position, b.count, b.position);
    });
}

bool CountSort::WriteRun() {
    spilled_ = true;
    runtime::UniqueFd fd = folder_.NewFile();
    if (!fd.IsOpen()) {
        failure_ = folder_.Failure();
        return false;
    }
    auto run = std::make_unique<Run>(std::move(fd), bufferBytes_);
    SortHeld();
    for (const Held& held : held_) {
        const std::string_view line(bytes_.data() + held.offset, held.size);
        if (!run->Append(held.count, held.position, line)) {
            return Failed(What::kWriteTemporaryFile, run->Error());
        }
    }
    if (!run->Rewind()) return Failed(What::kWriteTemporaryFile, run->Error());
    std::vector<Held>().swap(held_);
    std::string().swap(bytes_);
    runs_.push_back(std::move(run));
    return runs_.size() < kMostRuns || MergeRuns();
}

bool CountSort::MergeRuns() {
    runtime::UniqueFd fd = folder_.NewFile();
    if (!fd.IsOpen()) {
        failure_ = folder_.Failure();
        return false;
    }
    auto into = std::make_unique<Run>(std::move(fd), bufferBytes_);
    std::vector<Run*> pointers;
    for (const auto& run : runs_) pointers.push_back(run.get());
    Merge merge(std::move(pointers));
    Entry entry;
    while (merge.Next(entry)) {
        if (!into->Append(entry.count, entry.position, entry.line)) {
            return Failed(What::kWriteTemporaryFile, into->Error());
        }
    }
    if (merge.Failed() != nullptr) return Failed(What::kReadTemporaryFile, merge.Failed()->Error());
    if (!into->Rewind()) return Failed(What::kWriteTemporaryFile, into->Error());
    runs_.clear();
    runs_.push_back(std::move(into));
    return true;
}

bool CountSort::Finish() {
    if (!failure_.Ok()) return false;
    if (!spilled_) {
        SortHeld();
        next_ = 0;
        return true;
    }
    if (!held_.empty() && !WriteRun()) return false;
    std::vector<Run*> pointers;
    for (const auto& run : runs_) pointers.push_back(run.get());
    merge_ = std::make_unique<Merge>(std::move(pointers));
    return true;
}

bool CountSort::Next(Entry& entry) {
    if (merge_ == nullptr) {
        if (next_ == held_.size()) return false;
        const Held& held = held_[next_++];
        entry = {held.count, held.position,
                 std::string_view(bytes_.data() + held.offset, held.size)};
        return true;
    }
    if (merge_->Next(entry)) return true;
    if (merge_->Failed() != nullptr) {
        return Failed(What::kReadTemporaryFile, merge_->Failed()->Error());
    }
    merge_.reset();
    runs_.clear();
    folder_.Remove();
    return false;
}

}  // namespace zorvik::dedup
