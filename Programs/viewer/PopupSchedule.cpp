/*
 * Works out when a pop-up note is due. TimingOf copies a note's start, end and recurrence codes
 * into plain structs. IsDue checks the start-to-end window and, for a recurring note, whether the
 * latest run at or before now is later than the last showing. ForEachRun steps one day at a time
 * from the start's date for up to fifty years, asks OccursOn whether each day fits the pattern,
 * and stops at the range's end. IsAddressedTo matches a note's recipient list against the user's
 * ids and names.
 */
#include "PopupSchedule.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

#include "Core/Model/Notes/Flagnote.h"
#include "ChartText.h"

namespace kv::viewer {

namespace {

constexpr int kDaily = 0, kWeekly = 1, kMonthly = 2, kYearly = 3;
constexpr int kAnyDay = 7, kWeekday = 8, kWeekendDay = 9;
constexpr int kLast = 4;
constexpr int kEndAfterCount = 1, kEndByDate = 2;
// How far ahead a run is looked for: a recurrence with none within this many years has none.
constexpr int kSearchYears = 50;

// An interval of zero or less counts as 1, which also keeps the modulo below from dividing by
// zero.
int AtLeastOne(int interval) { return std::max(interval, 1); }

// Qt numbers the days Monday 1 to Sunday 7; the codes Sunday 0 to Saturday 6.
int DayCode(const QDate& date) { return date.dayOfWeek() % 7; }

bool IsKindOfDay(const QDate& date, int kind) {
    // Saturday is 6 and Sunday is 7 in Qt's numbering.
    const bool weekend = date.dayOfWeek() >= 6;
    switch (kind) {
        case kAnyDay: return true;
        case kWeekday: return !weekend;
        case kWeekendDay: return weekend;
        default: return DayCode(date) == kind;
    }
}

// Whether date is the which-th (or last) day of that kind in its month.
bool IsNthOfMonth(const QDate& date, int which, int kind) {
    std::vector<int> days;
    // Collects the matching days. In a month starting on a Tuesday, the Tuesdays (kind 2) are 1,
    // 8, 15, 22 and 29, so which 1 is day 8 and kLast is day 29.
    for (int day = 1; day <= date.daysInMonth(); ++day)
        if (IsKindOfDay(QDate(date.year(), date.month(), day), kind)) days.push_back(day);
    if (days.empty()) return false;
    if (which == kLast) return date.day() == days.back();
    // A which past the matching days, such as a fifth Tuesday in a month that has four, never
    // matches.
    return which >= 0 && which < static_cast<int>(days.size()) && date.day() == days[static_cast<std::size_t>(which)];
}

// Day `day` of the date's month, or the month's last day when it has fewer.
bool IsDayOfMonth(const QDate& date, int day) { return date.day() == std::min(std::max(day, 1), date.daysInMonth()); }

// Counts calendar months regardless of day: January 31 to February 1 gives 1.
int MonthsBetween(const QDate& from, const QDate& to) { return (to.year() - from.year()) * 12 + to.month() - from.month(); }

bool OccursOn(const Recurrence& r, const QDate& first, const QDate& date) {
    if (date < first) return false;
    switch (r.recurrenceType) {
        case kDaily:
            // The weekday form ignores DailyDay.
            if (r.dailyType == 1) return date.dayOfWeek() <= 5;
            // With DailyDay 3 from a Monday, the runs fall on Monday, Thursday, Sunday and so on.
            return first.daysTo(date) % AtLeastOne(r.dailyDay) == 0;
        case kWeekly: {
            // Both dates are moved back to the Monday of their week, so the interval counts whole
            // weeks. Days of the first week before the start are excluded by the check above.
            const QDate firstMonday = first.addDays(1 - first.dayOfWeek());
            const QDate monday = date.addDays(1 - date.dayOfWeek());
            if ((firstMonday.daysTo(monday) / 7) % AtLeastOne(r.weeklyWeek) != 0) return false;
            const bool anyTicked = std::any_of(std::begin(r.weekdays), std::end(r.weekdays), [](bool day) { return day; });
            return anyTicked ? r.weekdays[DayCode(date)] : DayCode(date) == DayCode(first);
        }
        case kMonthly:
            if (r.monthlyType == 1)
                return MonthsBetween(first, date) % AtLeastOne(r.monthlyTheMonth) == 0 &&
                       IsNthOfMonth(date, r.monthlyTheType, r.monthlyTheTypeForDay);
            return MonthsBetween(first, date) % AtLeastOne(r.monthlyDayMonth) == 0 && IsDayOfMonth(date, r.monthlyDayDay);
        case kYearly:
            // Yearly runs have no interval; only the month and day decide.
            if (r.yearlyType == 1)
                return date.month() == r.yearlyTheMonth && IsNthOfMonth(date, r.yearlyTheType, r.yearlyTheTypeForDay);
            return date.month() == r.yearlyEveryMonth && IsDayOfMonth(date, r.yearlyEveryDay);
        default:
            return false;
    }
}

// Walks the runs from the start in order, calling visit(run) until it returns false or the range
// ends.
template <class Visit>
void ForEachRun(const Recurrence& r, const QDateTime& start, Visit&& visit) {
    const QDate first = start.date();
    const QDate last = first.addYears(kSearchYears);
    int runs = 0;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        // The end date is inclusive. An invalid end date sets no end.
        if (r.rangeType == kEndByDate && r.rangeEndByDate.isValid() && day > r.rangeEndByDate) return;
        if (!OccursOn(r, first, day)) continue;
        // Only days that occur count, so with a count of 3 the walk stops on the fourth matching
        // day.
        if (r.rangeType == kEndAfterCount && runs >= r.rangeEndAfterCount) return;
        ++runs;
        // Each run takes the start's time of day.
        if (!visit(QDateTime(day, start.time()))) return;
    }
}

}  // namespace

// Every recurrence field is copied even when the note does not recur; IsDue reads them only when
// isRecurrence is set.
PopupTiming TimingOf(const TFlagnote& n) {
    PopupTiming timing;
    timing.start = ToQDateTime(n.GetStartDate());
    timing.end = ToQDateTime(n.GetEndDate());
    timing.isRecurrence = n.GetIsRecurrence();
    Recurrence& r = timing.recurrence;
    r.recurrenceType = n.GetRecurrenceType();
    r.dailyType = n.GetDailyType();
    r.dailyDay = n.GetDailyDay();
    r.weeklyWeek = n.GetWeeklyWeek();
    const bool days[7] = {n.GetWeeklySunday(),   n.GetWeeklyMonday(), n.GetWeeklyTuesday(), n.GetWeeklyWednesday(),
                          n.GetWeeklyThursday(), n.GetWeeklyFriday(), n.GetWeeklySaturday()};
    std::copy(std::begin(days), std::end(days), std::begin(r.weekdays));
    r.monthlyType = n.GetMonthlyType();
    r.monthlyDayDay = n.GetMonthlyDayDay();
    r.monthlyDayMonth = n.GetMonthlyDayMonth();
    r.monthlyTheType = n.GetMonthlyTheType();
    r.monthlyTheTypeForDay = n.GetMonthlyTheTypeForDay();
    r.monthlyTheMonth = n.GetMonthlyTheMonth();
    r.yearlyType = n.GetYearlyType();
    r.yearlyEveryDay = n.GetYearlyEveryDay();
    r.yearlyEveryMonth = n.GetYearlyEveryMonth();
    r.yearlyTheType = n.GetYearlyTheType();
    r.yearlyTheTypeForDay = n.GetYearlyTheTypeForDay();
    r.yearlyTheMonth = n.GetYearlyTheMonth();
    r.rangeType = n.GetRangeType();
    r.rangeEndAfterCount = n.GetRangeEndAfterCount();
    // Only the date is kept, so the end-by check compares whole days.
    r.rangeEndByDate = ToQDateTime(n.GetRangeEndByDate()).date();
    return timing;
}

std::optional<QDateTime> NextRun(const Recurrence& recurrence, const QDateTime& start, const QDateTime& after) {
    std::optional<QDateTime> next;
    if (!start.isValid()) return next;
    ForEachRun(recurrence, start, [&](const QDateTime& run) {
        if (run > after) next = run;
        // Stops at the first run after `after`.
        return !next;
    });
    return next;
}

std::optional<QDateTime> LatestRun(const Recurrence& recurrence, const QDateTime& start, const QDateTime& now) {
    std::optional<QDateTime> latest;
    if (!start.isValid()) return latest;
    ForEachRun(recurrence, start, [&](const QDateTime& run) {
        // Stops at the first run past now, so latest holds the run before it, or nothing when the
        // first run is still to come.
        if (run > now) return false;
        latest = run;
        return true;
    });
    return latest;
}

bool IsDue(const PopupTiming& timing, const QDateTime& now, const QDateTime& lastShown) {
    // A start still to come means not due; an invalid start counts as already come.
    if (timing.start.isValid() && timing.start > now) return false;
    if (timing.end.isValid() && timing.end < now) return false;
    if (!timing.isRecurrence) return true;
    const std::optional<QDateTime> run = LatestRun(timing.recurrence, timing.start, now);
    // Take a daily note at 08:00. Opened today at 10:00 after a showing yesterday, the run of
    // 08:00 is newer and the note is due. That showing is recorded as 10:00, so opening again at
    // 11:00 finds 08:00 not newer.
    return run && (!lastShown.isValid() || *run > lastShown);
}

bool IsAddressedTo(const QString& correspondents, const QStringList& identities) {
    static const QRegularExpression separators("[;,\\r\\n]");
    // Empty pieces are dropped, for example between ";;".
    const QStringList recipients = correspondents.split(separators, Qt::SkipEmptyParts);
    bool anyone = false;
    for (const QString& recipient : recipients) {
        const QString name = recipient.trimmed();
        // Entries that are only whitespace do not count as recipients.
        if (name.isEmpty()) continue;
        anyone = true;
        for (const QString& identity : identities)
            if (!identity.isEmpty() && name.compare(identity.trimmed(), Qt::CaseInsensitive) == 0) return true;
    }
    // True when there were no recipients at all, which means everyone; false when names were
    // listed but none matched.
    return !anyone;
}

}  // namespace kv::viewer
