#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "runtime/unique_fd.h"

namespace zorvik::dedup {

// The private folder of a job's spill files: made on first use under its parent folder (by
// default $TMPDIR, else /tmp) with mkdtemp (mode 0700), never beside the output. Each file is
// unlinked as soon as it is made, so its space goes with its descriptor even when the process is
// killed; Remove (and the destructor) takes away the folder with anything left in it.
class SpillFolder {
  public:
    // `parent`: where the folder is made; empty for $TMPDIR, else /tmp.
    explicit SpillFolder(std::string parent = {}) : parent_(std::move(parent)) {}
    SpillFolder(const SpillFolder&) = delete;
    SpillFolder& operator=(const SpillFolder&) = delete;
    ~SpillFolder() { Remove(); }

    // A new empty file open for reading and writing; not open on failure (FailureText()).
    runtime::UniqueFd NewFile();
    void Remove();

    // What went wrong at the last failure, for the user.
    std::string FailureText() const;
    // The folder (for messages); empty before it was made.
    const std::string& Path() const noexcept { return created_ ? path_ : kNone; }

  private:
    inline static const std::string kNone;

    bool Create();

    std::string parent_;
    std::string path_;  // the folder; before it exists, the folder it was to be made in
    bool created_ = false;
    bool createFailed_ = false;
    int error_ = 0;
    std::uint64_t files_ = 0;
};

}  // namespace zorvik::dedup
