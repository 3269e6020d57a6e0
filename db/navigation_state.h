#pragma once

namespace zorvik::db {

// What a record navigator shows: whether the current record is the first and/or the last.
// The A and B members always carry the same value.
struct NavigationState {
    bool atFirstA = false;
    bool atFirstB = false;
    bool atLastA = false;
    bool atLastB = false;
};

}  // namespace zorvik::db
