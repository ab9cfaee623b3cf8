// When the viewer pops a note up: the next run of each kind of recurrence, worked out by hand on
// the 2026 calendar (1 January 2026 is a Thursday), whether a note is due, and whom it addresses.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PopupSchedule.h"

namespace kvtest {
namespace {

using kv::viewer::IsAddressedTo;
using kv::viewer::IsDue;
using kv::viewer::NextRun;
using kv::viewer::PopupTiming;
using kv::viewer::Recurrence;

// Parses "yyyy-MM-dd HH:mm" text. Text that does not match gives an invalid QDateTime.
QDateTime At(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm"); }

// A Wednesday morning.
const char* const kStart = "2026-01-07 09:00";

// Only the interval is set; recurrenceType, dailyType and the range fields keep their defaults,
// which is how a plain daily recurrence with no end is made.
Recurrence Daily(int every) {
    Recurrence r;
    r.dailyDay = every;
    return r;
}
// weekdays is indexed by day, with Sunday at 0 (see the constants below). An empty list ticks no
// day.
Recurrence Weekly(int every, std::initializer_list<int> days) {
    Recurrence r;
    r.recurrenceType = 1;
    r.weeklyWeek = every;
    for (int day : days) r.weekdays[day] = true;
    return r;
}
Recurrence MonthlyDay(int day, int every) {
    Recurrence r;
    r.recurrenceType = 2;
    r.monthlyDayDay = day;
    r.monthlyDayMonth = every;
    return r;
}
// which counts from 0 for the first, up to kLast for the last. kind is either a day of the week or
// one of the weekday and weekend-day kinds.
Recurrence MonthlyThe(int which, int kind, int every) {
    Recurrence r;
    r.recurrenceType = 2;
    r.monthlyType = 1;
    r.monthlyTheType = which;
    r.monthlyTheTypeForDay = kind;
    r.monthlyTheMonth = every;
    return r;
}
Recurrence YearlyEvery(int month, int day) {
    Recurrence r;
    r.recurrenceType = 3;
    r.yearlyEveryMonth = month;
    r.yearlyEveryDay = day;
    return r;
}
Recurrence YearlyThe(int which, int kind, int month) {
    Recurrence r;
    r.recurrenceType = 3;
    r.yearlyType = 1;
    r.yearlyTheType = which;
    r.yearlyTheTypeForDay = kind;
    r.yearlyTheMonth = month;
    return r;
}
// dailyType 1 makes the daily recurrence run on weekdays only, not every N days.
Recurrence Weekdays() {
    Recurrence r;
    r.dailyType = 1;
    return r;
}
// rangeType 1 ends the recurrence after a number of runs, with the start itself counted as the
// first run.
Recurrence EndingAfter(Recurrence r, int runs) {
    r.rangeType = 1;
    r.rangeEndAfterCount = runs;
    return r;
}
// rangeType 2 ends it on a date, and that day's own run still counts.
Recurrence EndingBy(Recurrence r, const char* day) {
    r.rangeType = 2;
    r.rangeEndByDate = QDate::fromString(QString::fromLatin1(day), "yyyy-MM-dd");
    return r;
}

// Day numbers 0 to 6 run from Sunday. 8 and 9 are the weekday and weekend-day kinds, and 4 as the
// which-index means the last occurrence.
constexpr int kSunday = 0, kMonday = 1, kTuesday = 2, kThursday = 4, kFriday = 5;
constexpr int kWeekday = 8, kWeekendDay = 9, kLast = 4;

struct RunCase {
    const char* what;
    Recurrence recurrence;
    const char* after;
    // A null next means NextRun must return no run at all.
    const char* next;  // null: no run
};

class NextRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(NextRunTest, FallsOnTheDayWorkedOutByHand) {
    const RunCase& c = GetParam();
    // Each case uses the same Wednesday start and varies only the time after which the next run is
    // wanted.
    const std::optional<QDateTime> next = NextRun(c.recurrence, At(kStart), At(c.after));
    if (!c.next) {
        // The message is evaluated only when the expectation fails, which is when next holds a
        // value, so dereferencing it there is safe.
        EXPECT_FALSE(next) << next->toString(Qt::ISODate).toStdString();
        return;
    }
    ASSERT_TRUE(next);
    EXPECT_EQ(next->toString("yyyy-MM-dd HH:mm").toStdString(), c.next);
}

// The times are worked out from the Wednesday start. Every other Monday skips the Monday five days
// later, because weeks are counted from the start's week, and lands 12 days after the start.
// Daily(3) runs on the start, then 3 and 6 days later, so asking from one day after the start
// gives the run 3 days after it. With a count of three runs, the third run is two days after the
// start and nothing comes after it.
const RunCase kRuns[] = {
    {"every day", Daily(1), kStart, "2026-01-08 09:00"},
    {"before the start: the start", Daily(1), "2026-01-01 12:00", "2026-01-07 09:00"},
    {"every third day, counted from the start", Daily(3), "2026-01-08 12:00", "2026-01-10 09:00"},
    {"an interval of 0 is 1", Daily(0), kStart, "2026-01-08 09:00"},
    {"every weekday: Friday to Monday", Weekdays(), "2026-01-09 10:00", "2026-01-12 09:00"},
    {"Mondays and Fridays", Weekly(1, {kMonday, kFriday}), kStart, "2026-01-09 09:00"},
    {"every other Monday, weeks counted from the start's", Weekly(2, {kMonday}), kStart, "2026-01-19 09:00"},
    {"weekly with no day ticked: the start's day", Weekly(1, {}), kStart, "2026-01-14 09:00"},
    {"day 31: January's", MonthlyDay(31, 1), kStart, "2026-01-31 09:00"},
    {"day 31 in February: its last day", MonthlyDay(31, 1), "2026-01-31 09:00", "2026-02-28 09:00"},
    {"day 15 every two months", MonthlyDay(15, 2), "2026-01-15 09:00", "2026-03-15 09:00"},
    {"the second Tuesday", MonthlyThe(1, kTuesday, 1), kStart, "2026-01-13 09:00"},
    {"the last weekday: Friday 30 January", MonthlyThe(kLast, kWeekday, 1), kStart, "2026-01-30 09:00"},
    {"the first weekend day: Sunday 1 February", MonthlyThe(0, kWeekendDay, 1), kStart, "2026-02-01 09:00"},
    {"the first Sunday every three months", MonthlyThe(0, kSunday, 3), kStart, "2026-04-05 09:00"},
    {"every 1 March", YearlyEvery(3, 1), kStart, "2026-03-01 09:00"},
    {"every 29 February: the 28th, then the 29th of a leap year", YearlyEvery(2, 29), "2027-03-01 00:00",
     "2028-02-29 09:00"},
    {"the fourth Thursday of November", YearlyThe(3, kThursday, 11), kStart, "2026-11-26 09:00"},
    {"after three runs: none after the third", EndingAfter(Daily(1), 3), "2026-01-09 09:00", nullptr},
    {"after three runs: the third", EndingAfter(Daily(1), 3), "2026-01-08 09:00", "2026-01-09 09:00"},
    {"by a date: that day's run", EndingBy(Daily(1), "2026-01-08"), kStart, "2026-01-08 09:00"},
    {"by a date: none after it", EndingBy(Daily(1), "2026-01-08"), "2026-01-08 09:00", nullptr},
    {"a thirteenth month never comes", YearlyThe(4, 7, 13), kStart, nullptr},
};

// Cases are named by index because the descriptions contain spaces and punctuation, which test
// names cannot hold.
INSTANTIATE_TEST_SUITE_P(Recurrences, NextRunTest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return "Case" + std::to_string(info.index); });

// An invalid last-shown time means the note was never shown. A note without recurrence is due on
// every opening between its start and its end. A recurring one is due only when a run has fallen
// after it was last shown, and not before the hour of its first run.
TEST(PopupDueTest, ANoteIsDueFromItsStartUntilItsEndAndARecurringOneOncePerRun) {
    PopupTiming once;
    once.start = At(kStart);
    PopupTiming ended = once;
    ended.end = At("2026-01-20 18:00");
    PopupTiming mondays = once;
    mondays.isRecurrence = true;
    mondays.recurrence = Weekly(1, {kMonday});
    const struct {
        const char* what;
        PopupTiming timing;
        const char* now;
        const char* lastShown;  // null: never
        bool due;
    } cases[] = {
        {"before its start", once, "2026-01-07 08:59", nullptr, false},
        {"at its start", once, kStart, nullptr, true},
        {"shown before: a note without recurrence pops up on every opening", once, "2026-02-01 10:00", "2026-01-31 10:00", true},
        {"without a start date", PopupTiming{}, "2026-01-07 08:00", nullptr, true},
        {"before its end", ended, "2026-01-20 17:00", nullptr, true},
        {"after its end", ended, "2026-01-20 18:01", nullptr, false},
        {"a run has come and was never shown", mondays, "2026-01-12 10:00", nullptr, true},
        {"a run has come since it was last shown", mondays, "2026-01-12 10:00", "2026-01-09 10:00", true},
        {"shown since the latest run", mondays, "2026-01-14 10:00", "2026-01-12 09:30", false},
        {"the first run's hour has not come", mondays, "2026-01-12 08:00", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsDue(c.timing, At(c.now), c.lastShown ? At(c.lastShown) : QDateTime()), c.due);
    }
}

TEST(PopupDueTest, ANoteIsAddressedToItsRecipientsOrToEveryone) {
    // The user is identified three ways: by id, by full name and by login. A correspondent matches
    // if it equals any of them.
    const QStringList helen{"U-17", "Helen Marsh", "hmarsh"};
    const struct {
        const char* correspondents;
        bool addressed;
    } cases[] = {
        {"", true},  {" ; ", true},           {"hmarsh", true}, {"HMARSH; oprice", true},
        {"U-17", true}, {"oprice", false},    {"Helen", false}, {"oprice\r\nhelen marsh", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.correspondents);
        EXPECT_EQ(IsAddressedTo(QString::fromLatin1(c.correspondents), helen), c.addressed);
    }
}

}  // namespace
}  // namespace kvtest
