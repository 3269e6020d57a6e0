/*
 * Moves the cursor by row number over a statement that can only step forward or start again. The
 * other moves reduce to MoveTo, which keeps position_ and the engine's row in step and uses
 * rowCount_ from the last open as the upper bound. A move outside the rows resets the statement
 * and records -1 or -2.
 */
#include "db/recordset.h"
#include "runtime/events.h"

namespace zorvik::db {
namespace {

// Without a statement a reset has nothing to undo and succeeds.
int ResetStatement(sqlite3_stmt* statement) {
    return statement != nullptr ? sqlite3_reset(statement) : SQLITE_OK;
}

int DataCount(sqlite3_stmt* statement) {
    return statement != nullptr ? sqlite3_data_count(statement) : 0;
}

}  // namespace

bool RecordSet::IsBeforeFirst() const {
    return DataCount(Stmt()) == 0 && position_ == -1;
}

bool RecordSet::IsAfterLast() const {
    return DataCount(Stmt()) == 0 && position_ == -2;
}

bool RecordSet::MoveFirst() {
    return MoveTo(0);
}

bool RecordSet::MoveLast() {
    return MoveTo(rowCount_ - 1);
}

bool RecordSet::MoveTo(int target) {
    sqlite3_stmt* statement = Stmt();
    // With a rowCount_ of -1 or 0 this branch takes every target, so nothing is stepped when no
    // rows were counted.
    if (target < 0 || target >= rowCount_) {
        ResetStatement(statement);
        position_ = target < 0 ? -1 : -2;
        return false;
    }

    int steps = 0;
    if (target < position_) {
        // The engine only steps forward: go back by starting again from the first row.
        if (ResetStatement(statement) != SQLITE_OK) {
            position_ = -1;
            return false;
        }
        // Going from row 5 to row 2 takes a reset and 3 steps, over rows 0, 1 and 2.
        steps = target + 1;
    } else {
        // After the last row the statement has already been reset, so -2 counts as standing before
        // row 0: target 3 takes 4 steps.
        const int from = position_ == -2 ? -1 : position_;
        steps = target - from;
    }

    for (int i = 0; i < steps; ++i) {
        if (statement == nullptr || sqlite3_step(statement) != SQLITE_ROW) {
            position_ = -1;
            ResetStatement(statement);
            return false;
        }
        runtime::ProcessPendingEvents();
    }
    position_ = target;
    return true;
}

bool RecordSet::MovePrevious() {
    return MoveTo(position_ - 1);
}

bool RecordSet::MoveNext() {
    return MoveTo(position_ + 1);
}

void RecordSet::GetNavigationState(int current, int total, NavigationState& state) const {
    bool atFirst = false;
    bool atLast = false;
    // Numbers here start at 1, unlike position_: of 5 records, 1 is the first, 5 the last, and 3
    // clears all four flags.
    if (total <= 1) {
        atFirst = true;
        atLast = true;
    } else if (current == 1) {
        atFirst = true;
    } else if (current == total) {
        atLast = true;
    } else if (current > total) {
        return;  // a number beyond the total changes nothing
    }
    state.atFirstA = atFirst;
    state.atFirstB = atFirst;
    state.atLastA = atLast;
    state.atLastB = atLast;
}

}  // namespace zorvik::db
