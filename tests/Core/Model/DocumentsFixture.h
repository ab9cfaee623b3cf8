#pragma once
// Documents need people: an author, patients with fixed identifiers (so their keys are the ones
// of the reference vectors) and the fixed main groups of the suite's database.
#include <fstream>
#include <sstream>
#include <string>

#include "Core/Model/Answers/Answers.h"
#include "Core/Model/Documents/BaseDocument.h"
#include "Core/Model/Documents/DocumentKinds.h"
#include "Core/Model/People/People.h"
#include "Core/Model/Questionnaires/Questionnaires.h"
#include "tests/Core/Model/AuthorFixture.h"

namespace kvtest {

// A cell of the cipher's reference vectors: the column `column` of row `id`.
inline std::string CipherVector(const std::string& id, int column) {
    std::ifstream file(KV_CIPHER_VECTORS);
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        std::string cell;
        while (std::getline(row, cell, '\t')) cells.push_back(cell);
        if (!cells.empty() && cells[0] == id) return column < static_cast<int>(cells.size()) ? cells[column] : std::string();
    }
    throw std::runtime_error("no row " + id + " in " KV_CIPHER_VECTORS);
}
inline std::string VectorOutput(const std::string& id) { return CipherVector(id, 8); }
inline std::string VectorInput(const std::string& id) { return CipherVector(id, 7); }

class DocumentTest : public AuthoredTest {
protected:

    // A form answer to a stored questionnaire: an answer without a questionnaire has no name,
    // and the rules under test read the name.
    kp::Handle<kv::TRespondentAnswer> FormAnswer(kv::TCreator* writer) {
        auto questionnaire = kp::Create<kv::TQuestionnaire>(&connector());
        questionnaire->Store();
        auto answer = kv::TBaseDocument::Create<kv::TRespondentAnswer>(writer);
        answer->SetQuestionnaire(questionnaire.get());
        return answer;
    }

    // A stored patient with that identifier.
    kp::Handle<kv::TRespondent> Patient(const std::string& id) {
        auto patient = kp::Create<kv::TRespondent>(&connector());
        patient->SetId(id);
        patient->SetFirstName("Pat");
        patient->SetLastName(id);
        patient->Store();
        return patient;
    }
    // The suite's fixed group records.
    template <class TGroup = kv::TBaseGroup>
    void AddGroup(const std::string& id) {
        auto group = kp::Create<TGroup>(&connector());
        group->SetId(id);
        group->SetName(id);
        group->Store();
    }
    std::string Column(const std::string& table, const std::string& column, const std::string& id) {
        auto rows = db->Select("SELECT " + column + " FROM " + table + " WHERE Id = ?", {id});
        if (rows.empty()) throw std::runtime_error("no row " + id + " in " + table);
        return rows[0][0];
    }
};

}  // namespace kvtest
