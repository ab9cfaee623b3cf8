/*
 * Each search runs one or more row-capped queries over indexed patient columns and gathers the
 * handles into one list. InNameOrder then sorts it by last name, first name and Id, drops repeated
 * Ids and cuts it to the limit. Name searches try the text as typed and with a capital first
 * letter. A single-name search therefore runs up to two queries per column, and a combined
 * last-and-first search up to four.
 */
#include "Core/Model/People/PatientSearch.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "Core/Model/People/Entities.h"
#include "Platform/Charset/Cp1252.h"

namespace kv {

namespace {

using Patients = std::vector<kp::Handle<TRespondent>>;

// Strips only blanks at both ends, so tabs stay; "  Tur " gives "Tur", and an all-blank text gives
// empty.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A name's start as typed, and with a capital first letter when that differs.
std::vector<std::string> NameStarts(const std::string& text) {
    // text must not be empty, since text[0] is read; both callers pass a trimmed, non-blank text.
    // "tur" yields "tur" and "Tur", while "Tur" yields only "Tur".
    std::vector<std::string> starts{text};
    const std::string capital =
        std::string(1, static_cast<char>(charset::UpperCp1252(static_cast<unsigned char>(text[0])))) + text.substr(1);
    if (capital != text) starts.push_back(capital);
    return starts;
}

void AddQueried(kp::Query& query, std::size_t limit, Patients& found) {
    // The row cap bounds each query; the merged list can still exceed limit until InNameOrder
    // trims it.
    query.SetMaxRows(limit);
    for (kp::Handle<TRespondent>& patient : query.OpenAs<TRespondent>()) found.push_back(std::move(patient));
}

// The names whose start is text. "starting with", not "like": the database answers it through
// the name's index.
void AddNameMatches(kp::Connector& connector, const std::string& attribute, const std::string& text,
                    std::size_t limit, Patients& found) {
    for (const std::string& start : NameStarts(text)) {
        // The column name is joined into the SQL text while the start is bound; callers pass only
        // "LastName" or "FirstName".
        kp::Query query("select * from TRespondent where " + attribute + " starting with :Start order by LastName, FirstName, Id",
                        &connector);
        query.SetParam("Start", start);
        AddQueried(query, limit, found);
    }
}

// In name order, each patient once, at most limit.
Patients InNameOrder(Patients found, std::size_t limit) {
    std::sort(found.begin(), found.end(), [](const kp::Handle<TRespondent>& a, const kp::Handle<TRespondent>& b) {
        return std::make_tuple(a->GetLastName(), a->GetFirstName(), a->Id()) <
               std::make_tuple(b->GetLastName(), b->GetFirstName(), b->Id());
    });
    // Equal Ids sit next to each other after the sort because their names match too, so unique
    // removes every repeat.
    found.erase(std::unique(found.begin(), found.end(),
                            [](const kp::Handle<TRespondent>& a, const kp::Handle<TRespondent>& b) { return a->Id() == b->Id(); }),
                found.end());
    if (found.size() > limit) found.resize(limit);
    return found;
}

}  // namespace

Patients FindPatients(kp::Connector& connector, const std::string& text, std::size_t limit) {
    Patients found;
    const std::string trimmed = Trimmed(text);
    // A zero limit or blank text returns before any query runs.
    if (limit == 0 || trimmed.empty()) return found;
    AddNameMatches(connector, "LastName", trimmed, limit, found);
    AddNameMatches(connector, "FirstName", trimmed, limit, found);
    kp::Query accounts("select * from TRespondentInfo where AccountNumber = :Number", &connector);
    accounts.SetParam("Number", trimmed);
    accounts.SetMaxRows(limit);
    // A side record shares its patient's Id, so the patient is retrieved by that Id; a record with
    // no patient is skipped.
    for (const kp::Handle<TRespondentInfo>& info : accounts.OpenAs<TRespondentInfo>())
        if (auto patient = kp::Retrieve<TRespondent>(info->Id(), &connector)) found.push_back(std::move(patient));
    return InNameOrder(std::move(found), limit);
}

Patients FindPatientsByName(kp::Connector& connector, const std::string& lastName, const std::string& firstName,
                            std::size_t limit) {
    Patients found;
    const std::string last = Trimmed(lastName);
    const std::string first = Trimmed(firstName);
    if (limit == 0 || last.empty() || first.empty()) return found;
    for (const std::string& lastStart : NameStarts(last))
        for (const std::string& firstStart : NameStarts(first)) {
            kp::Query query("select * from TRespondent where LastName starting with :Last and FirstName starting with :First "
                            "order by LastName, FirstName, Id",
                            &connector);
            query.SetParam("Last", lastStart);
            query.SetParam("First", firstStart);
            AddQueried(query, limit, found);
        }
    return InNameOrder(std::move(found), limit);
}

Patients FindPatientsBornOn(kp::Connector& connector, kp::DateTime day, std::size_t limit) {
    Patients found;
    if (limit == 0) return found;
    // Rounding down gives the day's start; 45000.75, for example, gives the range from 45000 up to
    // but not including 45001.
    const kp::DateTime start = std::floor(day);
    kp::Query query("select * from TRespondent where DOB >= :Start and DOB < :End order by LastName, FirstName, Id",
                    &connector);
    query.SetParam("Start", start);
    query.SetParam("End", start + 1);
    AddQueried(query, limit, found);
    return InNameOrder(std::move(found), limit);
}

}  // namespace kv
