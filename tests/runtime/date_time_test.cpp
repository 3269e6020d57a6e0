/*
 * Checks that date text becomes a count of days from 1899-12-30 with the time as a fraction, that
 * variants turn into text, and that a pending-event hook runs only while it is installed. Text
 * that is no date must give kEarliestDateTime, which is also the value of the valid date
 * 0100-01-01, so the result alone does not tell the two apart.
 */
#include "runtime/date_time.h"

#include <gtest/gtest.h>

#include <atomic>

#include "runtime/events.h"
#include "runtime/variant.h"

namespace zorvik::runtime {
namespace {

// 2015-03-26 is day 42089 after 1899-12-30.
constexpr double kMarch26 = 42089.0;
// 45045 of a day's 86400 seconds, about 0.52135. The sum is an int, so the divisor must stay a
// double: an integer division would give 0.
constexpr double kHalfPast12 = (12 * 3600 + 30 * 60 + 45) / 86400.0;

struct DateCase {
    const char* name;
    std::string text;
    double expected;
};

TEST(TextToDateTime, Cases) {
    // The unit rows split their literals because a hex escape takes in every hex digit behind it,
    // as the 3 after \xEA. In the row before the epoch, 1899-12-29 is day -1 and 06:00 adds 0.25
    // to the magnitude: -1.25, not -0.75.
    const DateCase cases[] = {
        {"engine date-time", "2015-03-26 12:30:45", kMarch26 + kHalfPast12},
        {"engine date", "2015-03-26", kMarch26},
        {"slashes, one-digit month", "2015/3/26", kMarch26},
        {"dots", "2015.03.26", kMarch26},
        {"unit characters",
         "2015\xC4\xEA"
         "3\xD4\xC2"
         "26\xC8\xD5",
         kMarch26},
        {"units with time and second unit",
         "2015\xC4\xEA"
         "3\xD4\xC2"
         "26\xC8\xD5"
         "12\xCA\xB1"
         "30\xB7\xD6"
         "45\xC3\xEB",
         kMarch26 + kHalfPast12},
        {"text after the second unit is not read", "2015-03-26 12:30:45\xC3\xEBxyz",
         kMarch26 + kHalfPast12},
        {"hour and minute only", "2015-03-26 12:30", kMarch26 + (12 * 60 + 30) / 1440.0},
        {"no separators", "20150326", kMarch26},
        {"epoch", "1899-12-30", 0.0},
        {"before the epoch the time still counts up", "1899-12-29 06:00:00", -1.25},
        {"earliest", "0100-01-01", kEarliestDateTime},
        {"latest day", "9999-12-31", 2958465.0},
        {"leap day", "2016-02-29", 42429.0},
        {"no leap day in 1900", "1900-02-29", kEarliestDateTime},
        {"February 30", "2015-02-30", kEarliestDateTime},
        {"T between date and time", "2015-03-26T12:30:45", kEarliestDateTime},
        {"empty", "", kEarliestDateTime},
        {"year alone", "2015", kEarliestDateTime},
        {"day missing", "2015-03", kEarliestDateTime},
        {"year below 100", "99-01-01", kEarliestDateTime},
        {"month 13", "2015-13-01", kEarliestDateTime},
        {"hour 24", "2015-03-26 24:00:00", kEarliestDateTime},
        {"minute 60", "2015-03-26 12:60", kEarliestDateTime},
        {"trailing garbage", "2015-03-26 12:30:45x", kEarliestDateTime},
        {"two separators", "2015--03-26", kEarliestDateTime},
        {"leading blank", " 2015-03-26", kEarliestDateTime},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(TextToDateTime(c.text), c.expected) << c.name;
    }
}

TEST(VariantToText, EachKind) {
    EXPECT_EQ(VariantToText(VariantValue{std::int32_t{-42}}), "-42");
    EXPECT_EQ(VariantToText(VariantValue{std::string("\xD6\xD0")}), "\xD6\xD0");
    // The explicit length keeps the NUL and the b; from the pointer alone the expected string
    // would end after the a.
    EXPECT_EQ(VariantToText(VariantValue{ByteBlock{'a', 0, 'b'}}), std::string("a\0b", 3));
}

std::atomic<int> g_hookCalls{0};

TEST(PendingEvents, NoOpUntilAHookIsInstalled) {
    ProcessPendingEvents();
    SetPendingEventHook([] { ++g_hookCalls; });
    ProcessPendingEvents();
    ProcessPendingEvents();
    // Taking the hook out also keeps it from running in later tests of this process. Two of the
    // four calls fall while it is installed.
    SetPendingEventHook(nullptr);
    ProcessPendingEvents();
    EXPECT_EQ(g_hookCalls.load(), 2);
}

}  // namespace
}  // namespace zorvik::runtime
