#pragma once
// The model's dates and times to and from std::chrono and ISO 8601 text. A DateTime counts days
// since 30 December 1899 in the practice's local time, its fraction the time of day; 0 means "no
// date". Before that day the whole days count towards zero and the fraction's magnitude is still
// the time of day (-1.25 is 29 December 1899, 06:00), as the other sites read them.
//
//   kv::persistence::IsoDate(patient->GetDOB())                        // "1984-07-02", "" for none
//   patient->SetDOB(kv::persistence::FromLocalDays(std::chrono::local_days{1984y / July / 2}));
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Persistence/Metadata.h"

namespace kv::persistence {

// The local date and time of a DateTime, to the millisecond.
std::chrono::local_time<std::chrono::milliseconds> ToLocalTime(DateTime value);
// The DateTime of a local date and time, or of a day at midnight.
DateTime FromLocalTime(std::chrono::local_time<std::chrono::milliseconds> time);
DateTime FromLocalDays(std::chrono::local_days day);

// "2023-03-15" and "2023-03-15T12:00:00" (rounded to the second); empty for 0 (no date).
std::string IsoDate(DateTime value);
std::string IsoDateTime(DateTime value);
// "YYYY-MM-DD", optionally followed by "THH:MM" or "THH:MM:SS" (a blank may stand for the T);
// nothing for any other text or a day or time that does not exist.
std::optional<DateTime> ParseIsoDateTime(std::string_view text);

}  // namespace kv::persistence
