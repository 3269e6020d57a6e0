#include "dedup/job/progress_meter.h"

#include <sys/stat.h>
#include <unistd.h>

#include "dedup/engine/line_engine.h"

namespace zorvik::dedup {
namespace {

constexpr std::uint64_t kUnknown = LineEngine::kUnknownSize;

// The size of what `path` names (0 for no path); kUnknown when it is not a regular file.
std::uint64_t SizeOf(const std::string& path) {
    if (path.empty()) return 0;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return kUnknown;
    return static_cast<std::uint64_t>(info.st_size);
}

// What is left of standard input when it is a regular file (`< FILE`); kUnknown when not.
std::uint64_t SizeOfStandardInput() {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return kUnknown;
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    return at >= 0 && at <= info.st_size ? static_cast<std::uint64_t>(info.st_size - at) : kUnknown;
}

}  // namespace

void ProgressMeter::CountTotals(const JobSettings& settings, const JobPlan& plan) {
    const int fields = settings.InputCount();
    sizes_.assign(static_cast<std::size_t>(fields), 0);
    readsTwice_.assign(static_cast<std::size_t>(fields), false);
    inputBytes_ = 0;
    for (int field = 1; field <= fields; ++field) {
        readsTwice_[field - 1] = plan.ReadsWholeAgain(field);
        const std::string& path = settings.Input(field);
        const bool standardInput = path == "-" && settings.standardStreams;
        const std::uint64_t size = standardInput ? SizeOfStandardInput() : SizeOf(path);
        // The progress total counts what is not known as nothing until its reading finds it.
        sizes_[field - 1] = size == kUnknown ? 0 : size;
        // Standard input is read as a stream even from a file (`< FILE`): copied if read again.
        const bool stream = standardInput || size == kUnknown;
        inputBytes_ = stream || inputBytes_ == kUnknown ? kUnknown : inputBytes_ + size;
    }
}

void ProgressMeter::SetSize(int field, std::uint64_t size) {
    if (field >= 1 && static_cast<std::size_t>(field) <= sizes_.size()) sizes_[field - 1] = size;
}

JobProgress ProgressMeter::Progress(std::uint64_t bytesInReading,
                                    std::uint64_t linesWritten) const {
    JobProgress progress;
    progress.bytesRead = bytesOfClosedInputs_ + bytesInReading;
    for (std::size_t i = 0; i < sizes_.size(); ++i) {
        progress.bytesTotal += readsTwice_[i] ? 2 * sizes_[i] : sizes_[i];
    }
    if (progress.bytesRead > progress.bytesTotal) progress.bytesTotal = progress.bytesRead;
    progress.linesRead = linesRead_;
    progress.linesWritten = linesWritten;
    return progress;
}

}  // namespace zorvik::dedup
