#pragma once
// When a pop-up note pops up. The model stores a note's calendar recurrence as codes it leaves to
// the programs; the codes the viewer reads (and writes, for a note it makes) are these:
//   RecurrenceType 0 daily, 1 weekly, 2 monthly, 3 yearly.
//   Daily: DailyType 0 every DailyDay days, 1 every weekday (Monday to Friday).
//   Weekly: every WeeklyWeek weeks (weeks begin on Monday) on the days ticked; none ticked: the
//     start's day of the week.
//   Monthly: MonthlyType 0 day MonthlyDayDay of every MonthlyDayMonth months (a day past the
//     month's end: its last day); 1 the MonthlyTheType-th MonthlyTheTypeForDay of every
//     MonthlyTheMonth months.
//   Yearly: YearlyType 0 every YearlyEveryDay of month YearlyEveryMonth (1-12); 1 the
//     YearlyTheType-th YearlyTheTypeForDay of month YearlyTheMonth.
//   Which: 0 first, 1 second, 2 third, 3 fourth, 4 last. Kind of day: 0 Sunday ... 6 Saturday,
//     7 any day, 8 weekday, 9 weekend day.
//   RangeType 0 no end, 1 ends after RangeEndAfterCount runs, 2 ends by the day of RangeEndByDate.
// Every run falls on its day at the start's time of day, never before the start; intervals count
// from the start's day, week, month. An interval of 0 counts as 1.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace kv {
class TFlagnote;
}

namespace kv::viewer {

struct Recurrence {
    int recurrenceType = 0;
    int dailyType = 0, dailyDay = 1;
    int weeklyWeek = 1;
    bool weekdays[7] = {};  // Sunday first, as the kinds of day
    int monthlyType = 0, monthlyDayDay = 1, monthlyDayMonth = 1;
    int monthlyTheType = 0, monthlyTheTypeForDay = 0, monthlyTheMonth = 1;
    int yearlyType = 0, yearlyEveryDay = 1, yearlyEveryMonth = 1;
    int yearlyTheType = 0, yearlyTheTypeForDay = 0, yearlyTheMonth = 1;
    int rangeType = 0, rangeEndAfterCount = 0;
    QDate rangeEndByDate;
};

// What decides whether a note pops up, read off the note.
struct PopupTiming {
    QDateTime start;        // invalid: no start date, so it has come
    QDateTime end;          // invalid: no end
    bool isRecurrence = false;
    Recurrence recurrence;
};

PopupTiming TimingOf(const TFlagnote& note);

// The first run of the recurrence that starts at start, strictly after `after`; none when the
// range has ended (or no run falls within fifty years).
std::optional<QDateTime> NextRun(const Recurrence& recurrence, const QDateTime& start, const QDateTime& after);
// The latest run at or before now; none before the first.
std::optional<QDateTime> LatestRun(const Recurrence& recurrence, const QDateTime& start, const QDateTime& now);

// Whether the note pops up now. A note without recurrence: from its start until its end, on every
// opening of the chart. A recurring note: when a run has come since it last popped up (lastShown,
// invalid when it never did), until its end.
bool IsDue(const PopupTiming& timing, const QDateTime& now, const QDateTime& lastShown);

// Whether a note with these recipients (the note's Correspondents: ids or names separated by
// ";", "," or line breaks; empty for everyone) is addressed to someone known by any of these ids
// and names (names compared without regard to case).
bool IsAddressedTo(const QString& correspondents, const QStringList& identities);

}  // namespace kv::viewer
