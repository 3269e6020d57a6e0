/*
 * Pins down where a cursor stands after each move: row numbers count from 0, while -1 means before
 * the first row and -2 after the last. The central test plays lists of moves on the fixture's
 * three rows and compares result, position, value and step count after each one, with the state
 * carried from move to move. Around it stand the cases with no database, no rows, rows deleted
 * after counting, and a closed statement. The last test checks navigation flags, which an unbound
 * cursor works out from two numbers passed in.
 */
#include <gtest/gtest.h>

#include "tests/db/recordset_fixture.h"

namespace zorvik::db {
namespace {

using RecordSetNavigationTest = RecordSetTest;

TEST(RecordSetNewCursor, MoveFirstGoesAfterTheLast) {
    RecordSet cursor;
    EXPECT_EQ(cursor.GetPosition(), 0);
    EXPECT_FALSE(cursor.MoveFirst());  // 0 is not below the row count 0
    EXPECT_EQ(cursor.GetPosition(), -2);
    EXPECT_TRUE(cursor.IsAfterLast());
    EXPECT_FALSE(cursor.IsBeforeFirst());
    // The step adds 1 to the position, so from -2 it aims at -1 and passes from one marker to the
    // other without meeting a row.
    EXPECT_FALSE(cursor.MoveNext());  // target -1
    EXPECT_EQ(cursor.GetPosition(), -1);
    EXPECT_TRUE(cursor.IsBeforeFirst());
}

TEST_F(RecordSetNavigationTest, QueryWithoutRowsStandsBeforeTheFirst) {
    MakeThreeRows();
    EXPECT_FALSE(cursor_.OpenQuery("select * from t where a > 5"));
    EXPECT_TRUE(cursor_.IsBeforeFirst());
    EXPECT_FALSE(cursor_.IsAfterLast());
}

// One move and the state expected right after it. For example {kNext, 0, true, 1, 2, 1} means
// MoveNext succeeds and stands on row 1, where a is 2, after one step.
struct Move {
    enum Kind { kNext, kPrevious, kFirst, kLast, kTo } kind;
    int target;  // for kTo
    bool result;
    int position;
    int a;           // column a of the current row; 0 when none
    int eventCalls;  // steps taken, one pending-event call after each
};

// The enum value is the index, so the names must keep the order of Kind.
const char* KindName(Move::Kind kind) {
    static const char* const names[] = {"MoveNext", "MovePrevious", "MoveFirst", "MoveLast",
                                        "MoveTo"};
    return names[kind];
}

// Moving forward costs one step per row, but moving back restarts the statement and steps from its
// beginning: from row 2 to row 1 takes two steps, rows 0 and 1. Moves that end on a marker take no
// step.
TEST_F(RecordSetNavigationTest, Walks) {
    MakeThreeRows();
    struct Walk {
        const char* name;
        std::vector<Move> moves;
    } const walks[] = {
        {"forward through both markers and back to the start",
         {{Move::kNext, 0, true, 1, 2, 1},
          {Move::kNext, 0, true, 2, 3, 1},
          {Move::kNext, 0, false, -2, 0, 0},
          {Move::kNext, 0, false, -1, 0, 0},
          {Move::kNext, 0, true, 0, 1, 1}}},
        {"previous from the first row",
         {{Move::kPrevious, 0, false, -1, 0, 0}, {Move::kNext, 0, true, 0, 1, 1}}},
        {"previous after the last row",
         {{Move::kTo, 3, false, -2, 0, 0}, {Move::kPrevious, 0, false, -1, 0, 0}}},
        {"previous steps again from the start",
         {{Move::kLast, 0, true, 2, 3, 2}, {Move::kPrevious, 0, true, 1, 2, 2}}},
        {"to the current row steps nothing", {{Move::kTo, 0, true, 0, 1, 0}}},
        {"back from row 2 to row 1 resets and steps twice",
         {{Move::kTo, 2, true, 2, 3, 2}, {Move::kTo, 1, true, 1, 2, 2}}},
        {"first from the last",
         {{Move::kLast, 0, true, 2, 3, 2}, {Move::kFirst, 0, true, 0, 1, 1}}},
        {"below zero", {{Move::kTo, -5, false, -1, 0, 0}, {Move::kTo, 1, true, 1, 2, 2}}},
        {"from after the last, a target counts from before the first",
         {{Move::kTo, 7, false, -2, 0, 0}, {Move::kTo, 1, true, 1, 2, 2}}},
    };
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.name);
        // Reopening puts the cursor back on row 0, so no walk depends on where the one before it
        // ended. The ordering makes row i hold a = i + 1.
        ASSERT_TRUE(cursor_.OpenQuery("select a from t order by a"));
        ASSERT_EQ(cursor_.GetRecordCount(), 3);
        for (const Move& move : walk.moves) {
            SCOPED_TRACE(KindName(move.kind));
            eventCalls_ = 0;
            bool result = false;
            switch (move.kind) {
                case Move::kNext:
                    result = cursor_.MoveNext();
                    break;
                case Move::kPrevious:
                    result = cursor_.MovePrevious();
                    break;
                case Move::kFirst:
                    result = cursor_.MoveFirst();
                    break;
                case Move::kLast:
                    result = cursor_.MoveLast();
                    break;
                case Move::kTo:
                    result = cursor_.MoveTo(move.target);
                    break;
            }
            EXPECT_EQ(result, move.result);
            EXPECT_EQ(cursor_.GetPosition(), move.position);
            EXPECT_EQ(eventCalls_, move.eventCalls);
            // Starting from -1 shows that ReadInt writes 0 when there is no current row, rather
            // than leaving the variable alone.
            std::int32_t a = -1;
            cursor_.ReadInt("a", a);
            EXPECT_EQ(a, move.a);
            EXPECT_EQ(cursor_.IsBeforeFirst(), move.position == -1);
            EXPECT_EQ(cursor_.IsAfterLast(), move.position == -2);
        }
    }
}

TEST_F(RecordSetNavigationTest, ShorterResultThanCountedResetsToBeforeTheFirst) {
    MakeThreeRows();
    ASSERT_TRUE(cursor_.OpenQuery("select a from t order by a"));
    ASSERT_TRUE(cursor_.MoveTo(2));
    // Just the row with a = 3 remains, so target 1 is still below the counted 3 but the second
    // step finds no row.
    Run("delete from t where a<3");
    // Going back runs the statement again, which now gives one row instead of three.
    EXPECT_FALSE(cursor_.MoveTo(1));
    EXPECT_EQ(cursor_.GetPosition(), -1);
    EXPECT_TRUE(cursor_.IsBeforeFirst());
}

TEST_F(RecordSetNavigationTest, WithoutAStatementEveryMoveToARowFails) {
    MakeThreeRows();
    ASSERT_TRUE(cursor_.OpenQuery("select a from t"));
    cursor_.Close();
    EXPECT_FALSE(cursor_.MoveNext());
    EXPECT_EQ(cursor_.GetPosition(), -1);
    EXPECT_TRUE(cursor_.IsBeforeFirst());
    EXPECT_FALSE(cursor_.MoveLast());
    EXPECT_EQ(cursor_.GetPosition(), -1);
}

// The current number counts from 1 here, unlike GetPosition: 1 of 5 is the first and 5 of 5 the
// last. With a total of 1 or less both ends are reported whatever the current number is, as for 7
// of 1.
TEST(RecordSetNavigationState, Cases) {
    struct Case {
        int current;
        int total;
        bool atFirst;
        bool atLast;
    } const cases[] = {
        {1, 5, true, false},  {5, 5, false, true},   {3, 5, false, false},
        {0, 5, false, false}, {-3, 5, false, false}, {1, 1, true, true},
        {7, 1, true, true},   {0, 0, true, true},    {4, -2, true, true},
    };
    const RecordSet cursor;
    for (const auto& c : cases) {
        // The flags start true, so a case that expects false proves the call wrote them.
        NavigationState state{true, true, true, true};
        cursor.GetNavigationState(c.current, c.total, state);
        SCOPED_TRACE(std::to_string(c.current) + " of " + std::to_string(c.total));
        EXPECT_EQ(state.atFirstA, c.atFirst);
        EXPECT_EQ(state.atFirstB, c.atFirst);
        EXPECT_EQ(state.atLastA, c.atLast);
        EXPECT_EQ(state.atLastB, c.atLast);
    }
    // A number beyond the total leaves the state as it was.
    NavigationState state{true, false, false, true};
    // The mixed flags would show a write to either pair, since the cases above always give both
    // flags of a pair the same value.
    cursor.GetNavigationState(6, 5, state);
    EXPECT_TRUE(state.atFirstA);
    EXPECT_FALSE(state.atFirstB);
    EXPECT_FALSE(state.atLastA);
    EXPECT_TRUE(state.atLastB);
}

}  // namespace
}  // namespace zorvik::db
