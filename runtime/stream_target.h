#pragma once

#include <string>

#include "runtime/unique_fd.h"

namespace zorvik::runtime {

// An output path that names a character device, FIFO or socket (after symbolic links), or one of
// this process's descriptors, is written as a stream, the way every Unix tool writes it:
// -o /dev/null, -o /dev/stdout, -o >(gzip > x.gz). Nothing is created or replaced there; a block
// device is no stream.
struct StreamTarget {
    bool isStream = false;  // false: a regular file, a folder, a block device, or nothing yet
    UniqueFd fd;            // open for writing when isStream and error == 0
    int error = 0;          // errno of a stream target that could not be opened
};

// Opens `path` for writing when it is a stream target. The names of this process's own
// descriptors (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) give a copy of the
// descriptor itself, since a socket cannot be opened by name; they are stream targets whatever
// they lead to (a regular file too: written at its offset, as -o - writes), except a block
// device. A FIFO without a reader blocks until one comes, or until a signal interrupts the
// wait (EINTR).
StreamTarget OpenStreamTarget(const std::string& path);

// The same for an input path, opened for reading: a character device, FIFO or socket (after
// symbolic links), or one of this process's descriptors that is none of a regular file, a folder
// or a block device: /dev/stdin of a pipe, /dev/fd/63 of `<(zcat a.gz)`. A regular file named
// through a descriptor is no stream: it is read from its start, and can be read again. A FIFO
// without a writer blocks until one comes, or until a signal interrupts the wait (EINTR).
StreamTarget OpenStreamSource(const std::string& path);

}  // namespace zorvik::runtime
