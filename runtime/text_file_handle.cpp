/*
 * Keeps a process-wide set of the open handles, so that one call can cut them all off from their
 * files. Open lists a handle and Close takes it out, both under the registry's mutex, which
 * CloseAll holds for its whole pass.
 */
#include "runtime/text_file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_set>

#include "runtime/unique_fd.h"

namespace zorvik::runtime {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<TextFileHandle*> handles;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // never destroyed: handles may outlive statics
    return *registry;
}

}  // namespace

bool TextFileHandle::Open(const std::string& path, int flags, unsigned mode) {
    Close();
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // Number, flag and listing change under one lock, so CloseAll never meets a half-opened
    // handle.
    fd_ = fd;
    revoked_.store(false, std::memory_order_release);
    registry.handles.insert(this);
    return true;
}

bool TextFileHandle::Close() {
    if (fd_ < 0) return true;
    int fd;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        // Delisted before close(2): otherwise CloseAll could redirect a number that another open
        // had already reused.
        registry.handles.erase(this);
        fd = fd_;
        fd_ = -1;
    }
    // close(2) must not be retried after EINTR on Linux: the descriptor is gone either way.
    if (::close(fd) != 0 && errno != EINTR) return false;
    return true;
}

int TextFileHandle::CloseAll() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const UniqueFd nullFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    int count = 0;
    for (TextFileHandle* handle : registry.handles) {
        // Marked before the redirect, so an owner whose read reaches /dev/null finds Revoked()
        // already true.
        handle->revoked_.store(true, std::memory_order_release);
        // dup3 swaps the file behind the number in one step and, unlike dup2, can keep
        // close-on-exec set.
        if (nullFd.IsOpen()) ::dup3(nullFd.Get(), handle->fd_, O_CLOEXEC);
        ++count;
    }
    return count;
}

}  // namespace zorvik::runtime
