/*
 * Works out how far a job has come, in bytes and lines. CountTotals notes each input's size and
 * whether it is read twice, which Progress needs for its total; SetSize can replace a size
 * afterwards. Inputs are numbered from 1, the arrays from 0.
 */
#include "dedup/progress_meter.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::dedup {
namespace {

// The size of what `path` names, for the progress total; 0 when it cannot be read.
std::uint64_t SizeOf(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// What is left of standard input when it is a regular file (`< FILE`), for the progress total.
std::uint64_t SizeOfStandardInput() {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    // At offset 300 of a 1000-byte file 700 bytes are left; a failed seek or an offset past the
    // end gives 0 instead of a wrapped difference.
    return at >= 0 && at <= info.st_size ? static_cast<std::uint64_t>(info.st_size - at) : 0;
}

}  // namespace

void ProgressMeter::CountTotals(JobHost& host, const JobPlan& plan) {
    const int fields = host.InputCount();
    sizes_.assign(static_cast<std::size_t>(fields), 0);
    readsTwice_.assign(static_cast<std::size_t>(fields), false);
    for (int field = 1; field <= fields; ++field) {
        readsTwice_[field - 1] = plan.ReadsWholeAgain(field);
        const std::string path = host.ReadPathField(field);
        // The path "-" means standard input only when the host allows it, otherwise a file of that
        // name.
        sizes_[field - 1] =
            path == "-" && host.StandardStreams() ? SizeOfStandardInput() : SizeOf(path);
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
    // An input of unknown size counts as 0, so the total is raised to at least what was read.
    if (progress.bytesRead > progress.bytesTotal) progress.bytesTotal = progress.bytesRead;
    progress.linesRead = linesRead_;
    progress.linesWritten = linesWritten;
    return progress;
}

}  // namespace zorvik::dedup
