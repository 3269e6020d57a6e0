/*
 * Makes a private temporary folder for one run, removes it at the end, and clears away folders
 * that ended runs left behind. A lock on a file inside tells a folder in use from an abandoned
 * one, since the kernel drops the lock once its descriptor is closed, even by a crash. Create
 * takes the lock, RemoveAbandoned tries it on folders with a matching name, and the destructor
 * empties the folder before letting go.
 */
#include "dedup/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace zorvik::dedup {
namespace {

constexpr std::string_view kNamePrefix = "zorvik-dedup-";
constexpr std::size_t kNameSuffixLength = 6;  // mkdtemp's XXXXXX
constexpr const char* kLockName = "lock";
// Taken before the lock file has its name, so that no other run can see it unlocked.
constexpr const char* kLockingName = "lock.new";
// Deeper trees are not ours: a work folder holds at most a folder of spill files.
constexpr int kMaxDepth = 8;

// Removes everything inside the folder open as `folderFd`, never following a symbolic link.
void RemoveContents(int folderFd, int depth) {
    // The directory stream takes over the descriptor it is given and closes it, so it gets a
    // duplicate and folderFd stays the caller's.
    const int listFd = ::dup(folderFd);
    if (listFd < 0) return;
    DIR* folder = ::fdopendir(listFd);
    if (folder == nullptr) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Without AT_REMOVEDIR this fails on a folder, which then goes on to be emptied below.
        if (::unlinkat(folderFd, name, 0) == 0) continue;
        // The work folder's own entries are at depth 0. A folder met at depth 8 stays, and so do
        // its parents, since only empty folders can be removed.
        if (depth >= kMaxDepth) continue;
        const int childFd =
            ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0) continue;
        RemoveContents(childFd, depth + 1);
        ::close(childFd);
        ::unlinkat(folderFd, name, AT_REMOVEDIR);
    }
    ::closedir(folder);
}

// The prefix has 13 characters, so a match has 19: `zorvik-dedup-a1B2c3` passes,
// `zorvik-dedup-old` does not.
bool LooksLikeWorkFolder(std::string_view name) {
    return name.size() == kNamePrefix.size() + kNameSuffixLength && name.starts_with(kNamePrefix);
}

// Removes the work folder `name` under `parentFd` when its owner is gone.
bool RemoveIfAbandoned(int parentFd, const char* name) {
    struct stat info {};
    // A symbolic link is judged as a link here, not by its target, and so fails the folder test.
    if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return false;
    }
    const int folderFd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) return false;
    bool removed = false;
    struct stat opened {};
    // The folder looked at is the folder opened, still ours.
    if (::fstat(folderFd, &opened) == 0 && opened.st_dev == info.st_dev &&
        opened.st_ino == info.st_ino && opened.st_uid == ::geteuid()) {
        // O_NONBLOCK keeps the open from waiting for a writer should the name belong to a FIFO;
        // the S_ISREG test then turns it down.
        const int lockFd =
            ::openat(folderFd, kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat lockInfo {};
        // A folder without a lock file may be one being made: it is left alone.
        if (lockFd >= 0 && ::fstat(lockFd, &lockInfo) == 0 && S_ISREG(lockInfo.st_mode) &&
            lockInfo.st_uid == ::geteuid() && ::flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
            RemoveContents(folderFd, 0);
            // This fails when RemoveContents had to leave something behind, and the folder is then
            // not counted.
            removed = ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
        }
        if (lockFd >= 0) ::close(lockFd);
    }
    ::close(folderFd);
    return removed;
}

}  // namespace

std::string WorkFolder::TemporaryParent() {
    const char* parent = std::getenv("TMPDIR");
    return parent != nullptr && *parent != '\0' ? parent : "/tmp";
}

int WorkFolder::RemoveAbandoned(const std::string& parent) {
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return 0;
    const int listFd = ::dup(parentFd);
    DIR* folder = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (folder == nullptr) {
        if (listFd >= 0) ::close(listFd);
        ::close(parentFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (LooksLikeWorkFolder(entry->d_name) && RemoveIfAbandoned(parentFd, entry->d_name)) {
            ++removed;
        }
    }
    ::closedir(folder);
    ::close(parentFd);
    return removed;
}

bool WorkFolder::Create(const std::string& parent) {
    std::string pattern = parent;
    if (pattern.empty() || pattern.back() != '/') pattern.push_back('/');
    // For the parent `/tmp` this gives `/tmp/zorvik-dedup-XXXXXX`; mkdtemp overwrites the X's in
    // place, so pattern then holds the real path.
    pattern.append(kNamePrefix).append(kNameSuffixLength, 'X');
    if (::mkdtemp(pattern.data()) == nullptr) {
        error_ = errno;
        return false;
    }
    // Set before the lock is made, so that the destructor removes the folder even when a later
    // step fails.
    path_ = std::move(pattern);
    const std::string locking = path_ + "/" + kLockingName;
    lock_.Reset(::open(locking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock_.IsOpen() || ::flock(lock_.Get(), LOCK_EX) != 0 ||
        ::rename(locking.c_str(), (path_ + "/" + kLockName).c_str()) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

WorkFolder::~WorkFolder() {
    if (!path_.empty()) {
        const int folderFd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd >= 0) {
            RemoveContents(folderFd, 0);
            ::close(folderFd);
        }
        ::rmdir(path_.c_str());
    }
    // Released last: while the folder is being emptied, the held lock keeps other runs from taking
    // it for abandoned.
    lock_.Reset();
}

}  // namespace zorvik::dedup
