#pragma once

#include <atomic>
#include <string>

namespace zorvik::runtime {

// A file descriptor opened by the text-file commands. Every open handle is listed in one
// process-wide registry so that CloseAll can end them all when the window goes away.
//
// CloseAll does not free the descriptor number under its owner: it points the number at
// /dev/null and marks the handle revoked. The owner's next read or write then sees
// Revoked() and reports a failure instead of touching whatever file might have reused the
// number; the owner's own Close releases it.
class TextFileHandle {
  public:
    TextFileHandle() = default;
    TextFileHandle(const TextFileHandle&) = delete;
    TextFileHandle& operator=(const TextFileHandle&) = delete;
    ~TextFileHandle() { Close(); }

    // open(2) with O_CLOEXEC added; false with errno set on failure.
    bool Open(const std::string& path, int flags, unsigned mode = 0);
    // Closes the descriptor; false (errno set) when close(2) reported an error.
    bool Close();

    int Fd() const noexcept { return fd_; }
    bool IsOpen() const noexcept { return fd_ >= 0; }
    bool Revoked() const noexcept { return revoked_.load(std::memory_order_acquire); }

    // Revokes every handle still open; returns how many there were.
    static int CloseAll();

  private:
    int fd_ = -1;
    std::atomic<bool> revoked_{false};
};

// Closes every text file that is still open (the window's will-be-destroyed handler).
inline int CloseAllTextFiles() {
    return TextFileHandle::CloseAll();
}

}  // namespace zorvik::runtime
