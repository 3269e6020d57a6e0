#include "dedup/workdb/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

namespace zorvik::dedup {
namespace {

constexpr std::string_view kNamePrefix = "zorvik-dedup-";
constexpr std::size_t kNameSuffixLength = 6;  // mkdtemp's XXXXXX
constexpr const char* kLockName = "lock";
// The lock file's name until it is locked. A file cannot be made and locked in one step, and a
// later run takes a folder whose "lock" nobody holds for abandoned: so the file is made under
// this name, locked, and only then renamed. A run killed in between leaves this name.
constexpr const char* kLockingName = "lock.new";
// Runs that lost their new folder to another run's clean-up (see Create) try again this often.
constexpr int kCreateAttempts = 8;
// Deeper trees are not ours: a work folder holds at most a folder of spill files.
constexpr int kMaxDepth = 8;

// A folder's listing, closed with its descriptor when the owner goes.
struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, CloseListing>;

// The listing of the folder open as `folderFd`, through a descriptor of its own (closedir
// closes the descriptor it reads). Null when it cannot be made.
Listing OpenListing(int folderFd) {
    runtime::UniqueFd listFd(::dup(folderFd));
    if (!listFd.IsOpen()) return nullptr;
    Listing listing(::fdopendir(listFd.Get()));
    if (listing != nullptr) listFd.Release();  // the listing's now
    return listing;
}

// Removes everything inside the folder open as `folderFd`, never following a symbolic link.
void RemoveContents(int folderFd, int depth) {
    const Listing folder = OpenListing(folderFd);
    if (folder == nullptr) return;
    while (const dirent* entry = ::readdir(folder.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (::unlinkat(folderFd, name, 0) == 0) continue;
        if (depth >= kMaxDepth) continue;
        {
            const runtime::UniqueFd childFd(
                ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!childFd.IsOpen()) continue;
            RemoveContents(childFd.Get(), depth + 1);
        }
        ::unlinkat(folderFd, name, AT_REMOVEDIR);
    }
}

bool LooksLikeWorkFolder(std::string_view name) {
    return name.size() == kNamePrefix.size() + kNameSuffixLength && name.starts_with(kNamePrefix);
}

// Removes the work folder `name` under `parentFd` when its owner is gone.
bool RemoveIfAbandoned(int parentFd, const char* name) {
    struct stat info {};
    if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return false;
    }
    const runtime::UniqueFd folderFd(
        ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd.IsOpen()) return false;
    struct stat opened {};
    // The folder looked at is the folder opened, still ours.
    if (::fstat(folderFd.Get(), &opened) != 0 || opened.st_dev != info.st_dev ||
        opened.st_ino != info.st_ino || opened.st_uid != ::geteuid()) {
        return false;
    }
    // The lock file, or the one a run killed before its rename left. Held until the folder is
    // gone: a run that made the folder and locks its file only now finds it gone, and starts
    // again (see WorkFolder::Create).
    runtime::UniqueFd lockFd;
    bool unlocked = false;
    for (const char* lockName : {kLockName, kLockingName}) {
        lockFd.Reset(
            ::openat(folderFd.Get(), lockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!lockFd.IsOpen()) continue;
        struct stat lockInfo {};
        unlocked = ::fstat(lockFd.Get(), &lockInfo) == 0 && S_ISREG(lockInfo.st_mode) &&
                   lockInfo.st_uid == ::geteuid() && ::flock(lockFd.Get(), LOCK_EX | LOCK_NB) == 0;
        break;
    }
    if (unlocked) {
        RemoveContents(folderFd.Get(), 0);
    } else if (lockFd.IsOpen()) {
        return false;
    }
    // A folder with neither file holds nothing when a run was killed right after making it; one
    // that holds anything else stays, and rmdir removes no folder that holds anything.
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

std::string WorkFolder::TemporaryParent() {
    const char* parent = std::getenv("TMPDIR");
    return parent != nullptr && *parent != '\0' ? parent : "/tmp";
}

int WorkFolder::RemoveAbandoned(const std::string& parent) {
    const runtime::UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.IsOpen()) return 0;
    const Listing folder = OpenListing(parentFd.Get());
    if (folder == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(folder.get())) {
        if (LooksLikeWorkFolder(entry->d_name) &&
            RemoveIfAbandoned(parentFd.Get(), entry->d_name)) {
            ++removed;
        }
    }
    return removed;
}

bool WorkFolder::Create(const std::string& parent) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string pattern = parent;
        if (pattern.empty() || pattern.back() != '/') pattern.push_back('/');
        pattern.append(kNamePrefix).append(kNameSuffixLength, 'X');
        if (::mkdtemp(pattern.data()) == nullptr) {
            error_ = errno;
            return false;
        }
        path_ = std::move(pattern);
        if (TakeLock()) return true;
        // Another run's RemoveAbandoned took the folder, not yet locked, for abandoned: it is
        // gone, or going once that run lets go of the file.
        if (error_ != ENOENT && error_ != runtime::FileError::Cause::kFolderTaken) return false;
        lock_.Reset();
        path_.clear();
    }
    return false;
}

bool WorkFolder::TakeLock() {
    const std::string locking = path_ + "/" + kLockingName;
    lock_.Reset(::open(locking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat info {};
    if (!lock_.IsOpen() || ::flock(lock_.Get(), LOCK_EX) != 0 || ::fstat(lock_.Get(), &info) != 0) {
        error_ = errno;
        return false;
    }
    if (info.st_nlink == 0) {
        error_ = runtime::FileError::Cause::kFolderTaken;
        return false;
    }
    if (::rename(locking.c_str(), (path_ + "/" + kLockName).c_str()) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

WorkFolder::~WorkFolder() {
    if (!path_.empty()) {
        const runtime::UniqueFd folderFd(
            ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folderFd.IsOpen()) RemoveContents(folderFd.Get(), 0);
        ::rmdir(path_.c_str());
    }
    lock_.Reset();
}

}  // namespace zorvik::dedup
