#pragma once
// Finding a practice's patients the way a host program asks for them: by the start of a name, by
// the starts of the last and first names together, by an account number or by the date of birth,
// through the model's object queries (the text always travels as a bound parameter) and through
// indexed columns, so the cost does not grow with the practice.
#include <cstddef>
#include <string>
#include <vector>

#include "Core/Model/People/People.h"

namespace kv {

// At most this many patients are returned by one search.
inline constexpr std::size_t kPatientSearchLimit = 200;

// Every search below returns its patients sorted by last name, first name and Id, at most limit
// of them, each once. Names compare as written: a text starting with a small letter also finds
// names written with a capital one ("tur" finds "Turner"). Texts are taken literally ("%" and
// "_" are characters like any other).

// Patients whose last or first name starts with text, or whose account number (of the side
// record TRespondentInfo) is text. Blank text finds nobody.
std::vector<kp::Handle<TRespondent>> FindPatients(kp::Connector& connector, const std::string& text,
                                                  std::size_t limit = kPatientSearchLimit);

// Patients whose last name starts with lastName and whose first name starts with firstName
// ("Turner, Al"). Either blank finds nobody.
std::vector<kp::Handle<TRespondent>> FindPatientsByName(kp::Connector& connector, const std::string& lastName,
                                                        const std::string& firstName,
                                                        std::size_t limit = kPatientSearchLimit);

// Patients born on the day of `day` (its time of day is ignored, and so is a stored one).
std::vector<kp::Handle<TRespondent>> FindPatientsBornOn(kp::Connector& connector, kp::DateTime day,
                                                        std::size_t limit = kPatientSearchLimit);

}  // namespace kv
