/*
 * One insert both looks the line up and records it, and its result becomes the verdict, never
 * kDeferred.
 */
#include "dedup/engine/sqlite_engine.h"

namespace zorvik::dedup {

LineEngine::Verdict SqliteEngine::KeepIfNew(std::string_view line, std::uint64_t /*position*/) {
    switch (tables_.InsertIfNew(line)) {
        case WorkTables::Lookup::kNew:
            return Verdict::kNew;
        case WorkTables::Lookup::kFound:
            return Verdict::kFound;
        case WorkTables::Lookup::kError:
            break;
    }
    // Failure() passes on the tables' own status.
    return Verdict::kError;
}

}  // namespace zorvik::dedup
