#pragma once

#include <cstdint>
#include <string_view>

#include "dedup/key/integer_text.h"
#include "dedup/key/line_hash.h"
#include "dedup/key/make_line_key.h"
#include "dedup/spill/spill_partitions.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// The lines of a later stretch of the input under way, taken on a thread of their own while
// the engine takes the lines before them (HashEngine::OpenLane). Every one is deferred: spilled
// into a set of files of the lane's own, chosen by the same bits of the hash, with positions
// counted from 0. The engine then joins each file after its own file of those bits, its
// positions moved on to where the stretch begins (HashEngine::JoinLane), so that the files read
// exactly as if one thread had spilled every line in order.
class SpillLane {
  public:
    SpillLane(const LineHash& hash, bool keepIfNew) : hash_(hash), keepIfNew_(keepIfNew) {}
    SpillLane(const SpillLane&) = delete;
    SpillLane& operator=(const SpillLane&) = delete;

    // The next line of the stretch, trimmed, not empty, in the form the engines compare. False
    // on failure (see Failure).
    bool Take(std::string_view line) {
        LineKey key;
        if (!MakeLineKey(integers_, hash_, line, true, key, failure_)) return false;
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

  private:
    friend class HashEngine;

    IntegerText integers_;
    const LineHash& hash_;
    bool keepIfNew_;
    SpillPartitions::Set set_;
    std::uint64_t lines_ = 0;
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
