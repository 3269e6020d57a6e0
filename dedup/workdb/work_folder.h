#pragma once

#include <string>

#include "runtime/file_error.h"
#include "runtime/unique_fd.h"

namespace zorvik::dedup {

// The private folder of one run, `zorvik-dedup-XXXXXX` under a parent folder (mode 0700):
// the work database, the copy of standard input, the spill files. A file named "lock" inside
// is held with flock for as long as the run lives, so that a later run can tell a folder whose
// owner is gone (killed, or the power cut) from one in use, and remove it.
class WorkFolder {
  public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    // Removes the folder with everything in it, then lets go of the lock.
    ~WorkFolder();

    // $TMPDIR, or /tmp when it is not set.
    static std::string TemporaryParent();
    // Removes the work folders under `parent` whose owner is gone: folders (never symbolic
    // links) owned by this user, named like a work folder, holding a lock file that nobody
    // holds, or (left by a run killed while it made its folder) an unheld lock file not yet
    // renamed, or nothing at all. Returns how many went.
    static int RemoveAbandoned(const std::string& parent);

    // Makes the folder and takes its lock; false with Error() on failure.
    bool Create(const std::string& parent);
    const std::string& Path() const noexcept { return path_; }
    runtime::FileError Error() const noexcept { return error_; }

  private:
    // Makes and locks the lock file of the folder just made; false with Error() set: ENOENT or
    // kFolderTaken where another run removed the folder first.
    bool TakeLock();

    std::string path_;
    runtime::UniqueFd lock_;
    runtime::FileError error_;
};

}  // namespace zorvik::dedup
