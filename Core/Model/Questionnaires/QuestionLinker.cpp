#include "Core/Model/Questionnaires/QuestionLinker.h"

namespace kv {

namespace {

// Whether the question is assigned and belongs to the questionnaire with that identifier.
bool BelongsTo(TQuestion* question, const std::string& questionnaireId) {
    if (!question) return false;
    const kp::ReferenceSlot& owner = question->ReferenceOf(TQuestion::Attribute_Questionnaire);
    return owner.IsAssigned() && owner.Id() == questionnaireId;
}

}  // namespace

TBaseQuestionLinker::TBaseQuestionLinker(kp::Connector* connector) : connector_(ConnectorOrDefault(connector)) {}

void TBaseQuestionLinker::ClearLinks(const TQuestionnaire* questionnaire, bool bothSides) {
    if (!questionnaire) throw EAssertionFailed("You must assign questionnaire");
    const std::string& questionnaireId = questionnaire->Id();
    auto links = kp::Query("select * from TQuestionLink", &connector_).OpenAs<TQuestionLink>();
    // The deletions are applied together: all of them, or none when one fails.
    connector_.StartTransaction();
    try {
        for (const kp::Handle<TQuestionLink>& link : links) {
            if (BelongsTo(link->GetQuestion1(), questionnaireId) ||
                (bothSides && BelongsTo(link->GetQuestion2(), questionnaireId)))
                link->Dispose(kp::ConflictAction::Fail);
        }
        connector_.CommitTransaction();
    } catch (...) {
        connector_.RollbackTransaction();
        throw;
    }
}

}  // namespace kv
