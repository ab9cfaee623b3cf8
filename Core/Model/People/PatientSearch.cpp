#include "Core/Model/People/PatientSearch.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "Core/Model/People/Entities.h"
#include "Platform/Charset/Cp1252.h"

namespace kv {

namespace {

// The names whose start is text: as typed, and with a capital first letter when that differs.
void AddNameMatches(kp::Connector& connector, const std::string& attribute, const std::string& text,
                    std::size_t limit, std::vector<kp::Handle<TRespondent>>& found) {
    std::vector<std::string> prefixes{text};
    const std::string capital = std::string(1, static_cast<char>(charset::UpperCp1252(static_cast<unsigned char>(text[0])))) +
                                text.substr(1);
    if (capital != text) prefixes.push_back(capital);
    for (const std::string& prefix : prefixes) {
        // "starting with", not "like": the database answers it through the name's index.
        kp::Query query("select * from TRespondent where " + attribute + " starting with :Prefix order by LastName, FirstName, Id",
                        &connector);
        query.SetParam("Prefix", prefix);
        query.SetMaxRows(limit);
        for (kp::Handle<TRespondent>& patient : query.OpenAs<TRespondent>()) found.push_back(std::move(patient));
    }
}

}  // namespace

std::vector<kp::Handle<TRespondent>> FindPatients(kp::Connector& connector, const std::string& text,
                                                  std::size_t limit) {
    std::vector<kp::Handle<TRespondent>> found;
    if (limit == 0) return found;
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return found;
    const std::string trimmed = text.substr(first, text.find_last_not_of(' ') - first + 1);
    AddNameMatches(connector, "LastName", trimmed, limit, found);
    AddNameMatches(connector, "FirstName", trimmed, limit, found);
    kp::Query accounts("select * from TRespondentInfo where AccountNumber = :Number", &connector);
    accounts.SetParam("Number", trimmed);
    accounts.SetMaxRows(limit);
    for (const kp::Handle<TRespondentInfo>& info : accounts.OpenAs<TRespondentInfo>())
        if (auto patient = kp::Retrieve<TRespondent>(info->Id(), &connector)) found.push_back(std::move(patient));

    std::sort(found.begin(), found.end(), [](const kp::Handle<TRespondent>& a, const kp::Handle<TRespondent>& b) {
        return std::make_tuple(a->GetLastName(), a->GetFirstName(), a->Id()) <
               std::make_tuple(b->GetLastName(), b->GetFirstName(), b->Id());
    });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const kp::Handle<TRespondent>& a, const kp::Handle<TRespondent>& b) { return a->Id() == b->Id(); }),
                found.end());
    if (found.size() > limit) found.resize(limit);
    return found;
}

}  // namespace kv
