#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dedup/workdb/work_folder.h"
#include "runtime/status.h"
#include "runtime/unique_fd.h"

namespace zorvik::dedup {

// Where a job's spill files go: a private folder of the caller's (the run's locked WorkFolder),
// or, when none is given, a WorkFolder of the engine's own under $TMPDIR (else /tmp), made on
// first use and gone with Remove. Never beside the output. Each file is unlinked as soon as it
// is made, so its space goes with its descriptor even when the process is killed.
class SpillFolder {
  public:
    // `folder`: the caller's private folder; empty for one of the engine's own.
    explicit SpillFolder(std::string folder = {});
    SpillFolder(const SpillFolder&) = delete;
    SpillFolder& operator=(const SpillFolder&) = delete;
    ~SpillFolder();

    // A new empty file open for reading and writing; not open on failure (Failure() says why).
    runtime::UniqueFd NewFile();
    // Removes the engine's own folder; the caller's stays (nothing of the spill is left in it).
    void Remove();

    const runtime::Status& Failure() const noexcept { return failure_; }
    // The folder the files go to (for messages); empty before the engine's own was made.
    const std::string& Path() const noexcept { return own_ ? own_->Path() : given_; }

  private:
    std::string given_;
    std::unique_ptr<WorkFolder> own_;
    runtime::Status failure_;
    std::uint64_t files_ = 0;
};

}  // namespace zorvik::dedup
