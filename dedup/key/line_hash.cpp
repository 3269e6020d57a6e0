#include "dedup/key/line_hash.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>

// Inlined here: the hash of a short key costs less than a call into the library.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace zorvik::dedup {

static_assert(LineHash::kSecretSize >= XXH3_SECRET_SIZE_MIN);

void LineHash::Redraw() {
    std::array<unsigned char, 32> seed{};
    std::size_t have = 0;
    while (have < seed.size()) {
        const ssize_t got = ::getrandom(seed.data() + have, seed.size() - have, 0);
        if (got > 0) {
            have += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    // Without getrandom (an old kernel, a seccomp filter): the C++ library's own source.
    if (have < seed.size()) {
        std::random_device device;
        for (unsigned char& byte : seed) byte = static_cast<unsigned char>(device());
    }
    XXH3_generateSecret(secret_.data(), secret_.size(), seed.data(), seed.size());
    KeyIntegers();
}

void LineHash::KeyIntegers() noexcept {
    integerFlip_ = XXH_readLE64(secret_.data() + 8) ^ XXH_readLE64(secret_.data() + 16);
}

std::uint64_t LineHash::Bytes(std::string_view bytes) const noexcept {
    return XXH3_64bits_withSecret(bytes.data(), bytes.size(), secret_.data(), secret_.size());
}

KeyIdentity LineHash::IdentityOfBytes(std::string_view bytes) const noexcept {
    const XXH128_hash_t identity =
        XXH3_128bits_withSecret(bytes.data(), bytes.size(), secret_.data(), secret_.size());
    return KeyIdentity::Bytes(identity.high64, identity.low64, bytes.size());
}

}  // namespace zorvik::dedup
