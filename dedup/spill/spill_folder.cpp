/*
 * Makes temporary files that lose their name at once, in the given folder or in one created at the
 * first request.
 */
#include "dedup/spill/spill_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zorvik::dedup {

SpillFolder::SpillFolder(std::string folder) : given_(std::move(folder)) {}

SpillFolder::~SpillFolder() = default;

runtime::UniqueFd SpillFolder::NewFile() {
    using What = runtime::Status::What;
    if (given_.empty() && !own_) {
        auto own = std::make_unique<WorkFolder>();
        const std::string parent = WorkFolder::TemporaryParent();
        if (!own->Create(parent)) {
            // The message names the parent folder: that is where the problem lies.
            failure_ = runtime::Status(What::kCreateTemporaryFolder, own->Error(), parent);
            return {};
        }
        // Stored only once created, so after a failure own_ stays null and the next call tries
        // again.
        own_ = std::move(own);
    }
    // The number moves on even if the open fails, and O_EXCL refuses a name that already exists.
    const std::string name = Path() + "/spill-" + std::to_string(files_++);
    runtime::UniqueFd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.IsOpen()) {
        failure_ = runtime::Status(What::kCreateTemporaryFile, errno, Path());
        return {};
    }
    ::unlink(name.c_str());
    return fd;
}

void SpillFolder::Remove() {
    // Without own_, the next NewFile creates a fresh folder unless one was given.
    own_.reset();
    files_ = 0;
}

}  // namespace zorvik::dedup
