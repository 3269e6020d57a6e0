/*
 * Makes a private folder on demand and hands out descriptors to numbered files in it whose names
 * are already unlinked. NewFile goes through Create, which does nothing more once the folder
 * exists; Remove resets that state, so a later NewFile makes a new folder and numbers from 0
 * again. Nothing here locks, so threads sharing a folder must take turns.
 */
#include "dedup/spill_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "runtime/error_text.h"

namespace zorvik::dedup {

bool SpillFolder::Create() {
    if (created_) return true;
    const char* temporary = std::getenv("TMPDIR");
    path_ = !parent_.empty()                             ? parent_
            : temporary != nullptr && *temporary != '\0' ? temporary
                                                         : "/tmp";
    std::string pattern = path_;
    if (pattern.back() != '/') pattern.push_back('/');
    pattern.append("zorvik-dedup-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        // The message names the parent folder: that is where the problem lies.
        error_ = errno;
        createFailed_ = true;
        return false;
    }
    path_ = std::move(pattern);
    created_ = true;
    return true;
}

runtime::UniqueFd SpillFolder::NewFile() {
    // Cleared on each call so that FailureText tells which step failed last: making the folder, or
    // opening a file in it.
    createFailed_ = false;
    if (!Create()) return {};
    const std::string name = path_ + "/" + std::to_string(files_++);
    runtime::UniqueFd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.IsOpen()) {
        error_ = errno;
        return {};
    }
    ::unlink(name.c_str());
    return fd;
}

void SpillFolder::Remove() {
    if (!created_) return;
    // rmdir takes only an empty folder, so the entries left in it go first.
    if (DIR* folder = ::opendir(path_.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") ::unlink((path_ + "/" + name).c_str());
        }
        ::closedir(folder);
    }
    ::rmdir(path_.c_str());
    created_ = false;
    files_ = 0;
}

std::string SpillFolder::FailureText() const {
    return std::string(createFailed_ ? "无法创建临时文件夹：“" : "无法创建临时文件：“") + path_ +
           "”（" + runtime::ErrorText(error_) + "）";
}

}  // namespace zorvik::dedup
