#include "runtime/byte_checksum.h"

#include <xxhash.h>

#include <new>

namespace zorvik::runtime {

ByteChecksum::ByteChecksum() : state_(XXH3_createState()) {
    if (state_ == nullptr) throw std::bad_alloc();
    Reset();
}

ByteChecksum::~ByteChecksum() {
    XXH3_freeState(state_);
}

void ByteChecksum::Reset() {
    XXH3_64bits_reset(state_);
    bytes_ = 0;
}

int ByteChecksum::Take(const char* data, std::size_t size) {
    XXH3_64bits_update(state_, data, size);
    bytes_ += size;
    return 0;
}

ByteChecksum::Sum ByteChecksum::Result() const {
    return Sum{bytes_, XXH3_64bits_digest(state_)};
}

}  // namespace zorvik::runtime
