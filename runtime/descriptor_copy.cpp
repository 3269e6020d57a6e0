/*
 * Hands each piece to WriteAll, whose errno value fails the tapped reading.
 */
#include "runtime/descriptor_copy.h"

#include "runtime/descriptor_io.h"

namespace zorvik::runtime {

int DescriptorCopy::Take(const char* data, std::size_t size) {
    return WriteAll(fd_, data, size);
}

}  // namespace zorvik::runtime
