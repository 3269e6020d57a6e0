/*
 * Opens a spill set for a stretch and hands the stretch over only with the full first-level split.
 */
#include "dedup/engine/stretch_spill.h"

namespace zorvik::dedup {

std::unique_ptr<StretchSpill> StretchSpill::Open(SpillPartitions& spill, const LineHash& hash,
                                                 bool keepIfNew) {
    // The constructor is private, so make_unique cannot call it.
    std::unique_ptr<StretchSpill> stretch(new StretchSpill(hash, keepIfNew));
    if (!spill.Open(0, SpillPartitions::kFirstLevelBits, stretch->set_).Ok() ||
        stretch->set_.bits != SpillPartitions::kFirstLevelBits) {
        // Returning here destroys the stretch and its set.
        return nullptr;
    }
    return stretch;
}

}  // namespace zorvik::dedup
