/*
 * Moves a spill file's bytes out through its descriptor and takes it back to the start for
 * reading, turning error codes into the stream's sticky first failure.
 */
#include "dedup/spill/spill_stream.h"

#include <unistd.h>

#include <cerrno>

#include "runtime/descriptor_io.h"

namespace zorvik::dedup {

bool SpillStream::Write(const void* data, std::size_t size) {
    const int error = runtime::WriteAll(fd_.Get(), data, size);
    return error == 0 || Fail(error);
}

bool SpillStream::Rewind(const void* buffered, std::size_t size) {
    if (error_ != 0 || (size != 0 && !Write(buffered, size))) return false;
    return ::lseek(fd_.Get(), 0, SEEK_SET) == 0 || Fail(errno);
}

}  // namespace zorvik::dedup
