// The model's dates (days since 30 December 1899, local time) to and from std::chrono and ISO text.
#include <gtest/gtest.h>

#include "Platform/Persistence/Dates.h"

namespace kvtest {
namespace {

namespace kp = kv::persistence;
using namespace std::chrono;

// Each case pairs a model date with the text IsoDateTime must give for it. The same text must also
// parse back to the same value, to within 1e-9 of a day.
struct DateCase {
    kp::DateTime value;
    const char* iso;  // IsoDateTime
};

// The integer part counts whole days from day zero, and the fraction is the time of day. For
// example, 45000.5 is noon of 2023-03-15, and 45000.25 + 1/86400 is one second past 06:00 of that
// day.
const DateCase kDates[] = {
    {1, "1899-12-31T00:00:00"},
    {45000, "2023-03-15T00:00:00"},
    {45000.5, "2023-03-15T12:00:00"},
    {45000.25 + 1.0 / 86400, "2023-03-15T06:00:01"},
    {2.75, "1900-01-01T18:00:00"},
    {-1.25, "1899-12-29T06:00:00"},     // before day zero the fraction is still the time of day
    {-693593, "0001-01-01T00:00:00"},
    {2958465.5, "9999-12-31T12:00:00"},
};

// Each case is checked five ways: the date-time text, the first ten characters as the date text,
// the parse back, and the round trip through std::chrono local time.
TEST(Dates, TextAndChronoOfTheModelsDatesRoundTrip) {
    for (const DateCase& c : kDates) {
        SCOPED_TRACE(c.iso);
        EXPECT_EQ(kp::IsoDateTime(c.value), c.iso);
        EXPECT_EQ(kp::IsoDate(c.value), std::string(c.iso).substr(0, 10));
        const auto parsed = kp::ParseIsoDateTime(c.iso);
        ASSERT_TRUE(parsed);
        EXPECT_NEAR(*parsed, c.value, 1e-9);
        EXPECT_NEAR(kp::FromLocalTime(kp::ToLocalTime(c.value)), c.value, 1e-9);
    }
    EXPECT_EQ(kp::FromLocalDays(local_days{2023y / March / 15}), 45000);
    EXPECT_EQ(floor<days>(kp::ToLocalTime(45000.99)), local_days{2023y / March / 15});
    // -1.25 is six hours into 1899-12-29, not 18:00 of the day before. The fraction stays a
    // forward time of day even when the day count is negative.
    EXPECT_EQ(kp::ToLocalTime(-1.25), local_days{1899y / December / 29} + 6h);
}

TEST(Dates, NoDateIsEmptyAndTheLastMomentOfADayRoundsIntoTheNext) {
    // A value of 0 means no date, so both text forms are empty rather than day zero.
    EXPECT_EQ(kp::IsoDateTime(0), "");
    EXPECT_EQ(kp::IsoDate(0), "");
    // 0.9999999 of a day is 86399.991 seconds. That rounds to 86400 seconds, so the time rolls
    // over into 2023-03-16 and the date text follows it.
    EXPECT_EQ(kp::IsoDateTime(45000.9999999), "2023-03-16T00:00:00");
    EXPECT_EQ(kp::IsoDate(45000.9999999), "2023-03-16");
}

TEST(Dates, OnlyDaysAndTimesThatExistAreRead) {
    // A space may stand in for the T, and the seconds may be left out.
    EXPECT_NEAR(*kp::ParseIsoDateTime("2023-03-15 12:00"), 45000.5, 1e-9);
    // 2024-02-29 is 366 days after 2023-03-15, less 15: 45000 + 366 - 15 = 45351.
    EXPECT_NEAR(*kp::ParseIsoDateTime("2024-02-29"), 45351, 1e-9);
    // Each text is refused for one reason: the wrong digit count, field order or separator; a day
    // or month that does not exist; an hour, minute or second at its limit; a missing minute; a
    // zone suffix; trailing characters; or a sign before the year.
    for (const char* text : {"", "2023-3-15", "15.03.2023", "2023-02-29", "2023-13-01", "2023-03-15T24:00",
                             "2023-03-15T12:60", "2023-03-15T12:00:60", "2023-03-15T12", "2023-03-15T12:00:00Z",
                             "2023-03-15x", "+023-03-15", "2023/03/15"})
        EXPECT_FALSE(kp::ParseIsoDateTime(text)) << text;
}

}  // namespace
}  // namespace kvtest
