/*
 * Repeats read(2) and write(2) past signals and full or empty non-blocking descriptors. WriteAll
 * and ReadSome try the call first; when it would block, they sleep in WaitFor and try again.
 * Refill makes room in a caller's buffer, then reads once through ReadSome. Nothing is kept
 * between calls.
 */
#include "runtime/descriptor_io.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zorvik::runtime {
namespace {

// Waits until a non-blocking descriptor is ready for `events`; 0 or errno.
int WaitFor(int fd, short events, const StopCheck* stop = nullptr) {
    pollfd entry{fd, events, 0};
    // The events that came are not looked at: a hang-up or error also ends the wait, and the
    // repeated read or write reports it.
    while (::poll(&entry, 1, -1) < 0) {
        if (errno != EINTR) return errno;
        if (stop != nullptr && (*stop)()) return EINTR;
    }
    return 0;
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

int WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if (WouldBlock(error)) {
                if (const int waited = WaitFor(fd, POLLOUT)) return waited;
                continue;
            }
            return error;
        }
        // No errno comes with a count of 0, and trying again could loop forever.
        if (n == 0) return EIO;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int ReadSome(int fd, void* data, std::size_t size, std::size_t& got, const StopCheck* stop) {
    got = 0;
    while (true) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return 0;
        }
        const int error = errno;
        if (error == EINTR) {
            if (stop != nullptr && (*stop)()) return EINTR;
            continue;
        }
        if (!WouldBlock(error)) return error;
        if (const int waited = WaitFor(fd, POLLIN, stop)) return waited;
    }
}

int Refill(int fd, std::span<char> buffer, std::size_t& begin, std::size_t& end, std::size_t& got,
           std::size_t most, const StopCheck* stop) {
    // With 16 bytes, begin 6 and end 10, four bytes move to the front and room is 12.
    if (begin > 0) {
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    got = 0;
    const std::size_t room = std::min(buffer.size() - end, most);
    // A full buffer also ends here with `got` 0, which is not the end of the file.
    if (room == 0) return 0;
    const int error = ReadSome(fd, buffer.data() + end, room, got, stop);
    // ReadSome leaves `got` 0 on failure, so `end` then stays put.
    end += got;
    return error;
}

}  // namespace zorvik::runtime
