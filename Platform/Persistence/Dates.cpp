/*
 * Converts the model's day-count DateTime values to and from std::chrono local times and ISO 8601
 * text. ToLocalTime and FromLocalTime apply the sign rule for dates before day zero. IsoDateTime
 * formats through ToLocalTime, and IsoDate cuts its result down to the date. ParseIsoDateTime
 * checks fixed character positions before it builds its value through FromLocalTime.
 */
#include "Platform/Persistence/Dates.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kv::persistence {

namespace {

using namespace std::chrono;

constexpr local_days kDayZero{1899y / December / 30};
constexpr double kMillisecondsPerDay = 86400000.0;

// Digits of exactly that count at text[at...], else -1.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    // Checking the end first keeps the read inside text; a field that from_chars cannot read
    // whole, up to exactly count characters, gives -1.
    if (at + count > text.size()) return -1;
    int value = 0;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + count, value);
    return error == std::errc() && end == first + count ? value : -1;
}

}  // namespace

local_time<milliseconds> ToLocalTime(DateTime value) {
    const double wholeDays = std::trunc(value);
    // The fraction's magnitude is the time of day whatever the sign: for -1.25, trunc gives -1,
    // and 0.25 × 86400000 rounds to 21600000 ms, which is 06:00.
    const auto timeOfDay = milliseconds(std::llround(std::fabs(value - wholeDays) * kMillisecondsPerDay));
    // Adding -1 days to 30 December 1899 gives the 29th, and the time is then added forward, which
    // matches the header's example.
    return kDayZero + days(static_cast<long>(wholeDays)) + timeOfDay;
}

DateTime FromLocalTime(local_time<milliseconds> time) {
    // floor, not truncation, so a time before the 1970 epoch still lands on midnight of its own
    // day: 29 December 1899 06:00 gives the 29th.
    const local_days day = floor<days>(time);
    const double wholeDays = static_cast<double>((day - kDayZero).count());
    const double fraction = static_cast<double>((time - day).count()) / kMillisecondsPerDay;
    // Undoes ToLocalTime's sign rule: day -1 with fraction 0.25 gives -1.25, not -0.75.
    return wholeDays >= 0 ? wholeDays + fraction : wholeDays - fraction;
}

DateTime FromLocalDays(local_days day) { return FromLocalTime(local_time<milliseconds>(day)); }

// The empty text for no date stays empty, since substr(0, 10) of an empty string is empty.
std::string IsoDate(DateTime value) { return IsoDateTime(value).substr(0, 10); }

std::string IsoDateTime(DateTime value) {
    if (value == 0) return {};
    // Rounds to the second before splitting off the day, so 23:59:59.6 carries into the next date
    // instead of producing hour 24.
    const auto time = round<seconds>(ToLocalTime(value));
    const local_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::optional<DateTime> ParseIsoDateTime(std::string_view text) {
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), dayOfMonth = Digits(text, 8, 2);
    // The digit reads come first: once the day's two digits at 8 are read, text has at least 10
    // characters, so text[4] and text[7] are in range.
    if (year < 0 || month < 0 || dayOfMonth < 0 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(dayOfMonth))};
    // Rejects days that do not exist, such as 2023-02-30.
    if (!date.ok()) return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    if (text.size() > 10) {
        if (text[10] != 'T' && text[10] != ' ') return std::nullopt;
        hour = Digits(text, 11, 2);
        minute = Digits(text, 14, 2);
        // A successful read of the minute at 14 guarantees that text[13] exists;
        // "2023-03-15T12:00" ends here with size 16 and second 0.
        if (hour < 0 || minute < 0 || text[13] != ':' || hour > 23 || minute > 59) return std::nullopt;
        if (text.size() > 16) {
            second = Digits(text, 17, 2);
            if (text.size() != 19 || text[16] != ':' || second < 0 || second > 59) return std::nullopt;
        } else if (text.size() != 16) {
            return std::nullopt;
        }
    }
    return FromLocalTime(local_days{date} + hours(hour) + minutes(minute) + seconds(second));
}

}  // namespace kv::persistence
