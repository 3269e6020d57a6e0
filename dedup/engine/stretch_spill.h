#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "dedup/key/integer_text.h"
#include "dedup/key/line_hash.h"
#include "dedup/key/make_line_key.h"
#include "dedup/spill/spill_partitions.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// The lines of a later stretch of the input under way, taken on a thread of their own while
// the engine takes the lines before them (LineEngine::OpenLane). Every one is deferred: spilled
// into a set of files of the stretch's own, chosen by the same bits of the hash, with positions
// counted from 0. The engine then joins each file after its own file of those bits, its
// positions moved on to where the stretch begins (JoinInto), so that the files read exactly as
// if one thread had spilled every line in order. Engines and plans pass it on unopened.
class StretchSpill {
  public:
    // A set of files from `spill` for the lines of a stretch hashed by `hash`: null where
    // `spill` cannot give one with the first level's bits (a set with fewer would leave the
    // engine's own files short of descriptors). `keepIfNew`: what the lines are taken as.
    static std::unique_ptr<StretchSpill> Open(SpillPartitions& spill, const LineHash& hash,
                                              bool keepIfNew);
    StretchSpill(const StretchSpill&) = delete;
    StretchSpill& operator=(const StretchSpill&) = delete;

    // The next line of the stretch, trimmed, not empty, in the form the engines compare. False
    // on failure (see Failure).
    bool Take(std::string_view line) {
        KeyIdentity key;
        if (!MakeKeyIdentity(integers_, hash_, line, true, key, failure_)) return false;
        SpillFile& file = set_.For(key.hash);
        if (!file.Append(key, lines_, keepIfNew_)) {
            failure_ =
                runtime::Status(runtime::Status::What::kWriteTemporaryFile, file.Error(), "");
            return false;
        }
        ++lines_;
        return true;
    }
    // The lines taken, which is the positions the stretch takes up.
    std::uint64_t Lines() const noexcept { return lines_; }
    bool KeepIfNew() const noexcept { return keepIfNew_; }
    const runtime::Status& Failure() const noexcept { return failure_; }

    // After the last line: the files joined after those of `spill`'s first set, their positions
    // moved on by `position`; this set is left empty.
    runtime::Status JoinInto(SpillPartitions& spill, std::uint64_t position) {
        return spill.Join(set_, position);
    }

  private:
    StretchSpill(const LineHash& hash, bool keepIfNew) : hash_(hash), keepIfNew_(keepIfNew) {}

    IntegerText integers_;
    const LineHash& hash_;
    bool keepIfNew_;
    SpillPartitions::Set set_;
    std::uint64_t lines_ = 0;
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
