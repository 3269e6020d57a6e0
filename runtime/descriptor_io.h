#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace zorvik::runtime {

// The read and write loops every file of the system goes through. Each returns 0 or the errno
// value of the failure; a call cut short by a signal (EINTR) is retried, and a descriptor that
// somebody else made non-blocking is waited for instead of failing with EAGAIN.

// Writes all `size` bytes, however many write(2) calls that takes. A write that takes nothing
// fails with EIO.
int WriteAll(int fd, const void* data, std::size_t size);

// Whether a read cut short by a signal gives up (with EINTR) instead of being retried: a reader
// blocked on a pipe or a terminal that a user stops.
using StopCheck = std::function<bool()>;

// One read(2) of at most `size` bytes; `got` is 0 at the end of the file. A signal ends it with
// EINTR when `stop` is given and says so.
int ReadSome(int fd, void* data, std::size_t size, std::size_t& got,
             const StopCheck* stop = nullptr);

// A read buffer's refill: moves the unread bytes [begin, end) to the front of `buffer`, then
// reads once behind them, at most `most` bytes. `got` is how many bytes came (0 at the end of
// the file, or when `most` is 0); `end` has moved past them.
int Refill(int fd, std::span<char> buffer, std::size_t& begin, std::size_t& end, std::size_t& got,
           std::size_t most = SIZE_MAX, const StopCheck* stop = nullptr);

}  // namespace zorvik::runtime
