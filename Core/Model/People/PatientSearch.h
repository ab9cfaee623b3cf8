#pragma once
// Finding a practice's patients the way a host program asks for them: by the start of a name or
// by an account number, through the model's object queries (the text always travels as a bound
// parameter) and through indexed columns, so the cost does not grow with the practice.
#include <cstddef>
#include <string>
#include <vector>

#include "Core/Model/People/People.h"

namespace kv {

// At most this many patients are returned by one search.
inline constexpr std::size_t kPatientSearchLimit = 200;

// Patients whose last or first name starts with text, or whose account number (of the side
// record TRespondentInfo) is text; sorted by last name, first name and Id, at most limit of
// them, each once. Names compare as written: a text starting with a small letter also finds
// names written with a capital one ("tur" finds "Turner"). The text is taken literally ("%" and
// "_" are characters like any other); blank text finds nobody.
std::vector<kp::Handle<TRespondent>> FindPatients(kp::Connector& connector, const std::string& text,
                                                  std::size_t limit = kPatientSearchLimit);

}  // namespace kv
