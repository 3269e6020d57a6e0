#include "runtime/byte_checksum.h"

#include <xxhash.h>

#include <cerrno>

namespace zorvik::runtime {

ByteChecksum::ByteChecksum() : state_(XXH3_createState()) {
    Reset();
}

ByteChecksum::~ByteChecksum() {
    XXH3_freeState(state_);
}

void ByteChecksum::Reset() {
    if (state_ == nullptr) state_ = XXH3_createState();
    if (state_ != nullptr) XXH3_64bits_reset(state_);
    bytes_ = 0;
}

int ByteChecksum::Take(const char* data, std::size_t size) {
    // Without its state the sum cannot be made: the reading fails instead of comparing nothing.
    if (state_ == nullptr) return ENOMEM;
    XXH3_64bits_update(state_, data, size);
    bytes_ += size;
    return 0;
}

ByteChecksum::Sum ByteChecksum::Result() const {
    return Sum{bytes_, state_ != nullptr ? XXH3_64bits_digest(state_) : 0};
}

}  // namespace zorvik::runtime
