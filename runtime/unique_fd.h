#pragma once

#include <unistd.h>

namespace zorvik::runtime {

// The sole owner of a file descriptor: closed when the owner goes, moved but never copied.
// A close error is not reported. Most descriptors held this way (spill files, the copy of
// standard input, locks, folders) are scratch whose contents nobody keeps; an output stream's
// bytes have already gone through write(2), which reported any failure, and closing this copy
// of the descriptor delivers nothing more. An output file whose close may report a late write
// error is held by TextFileHandle instead, which reports it.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const noexcept { return fd_; }
    bool IsOpen() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (close(2) is not retried after EINTR on Linux: it is gone
    // either way) and holds `fd` instead.
    void Reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

}  // namespace zorvik::runtime
