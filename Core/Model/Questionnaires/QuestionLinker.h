#pragma once
// The base of the suite's question-link editors: here it removes the links (TQuestionLink)
// that touch one questionnaire, which the questionnaire's removal uses.
#include "Core/Model/Questionnaires/Questionnaires.h"

namespace kv {

class TBaseQuestionLinker {
public:
    // Works on connector (the default connector when none is given).
    explicit TBaseQuestionLinker(kp::Connector* connector = nullptr);

    // Disposes, in one transaction level, every link whose first question belongs to
    // questionnaire and, with bothSides, every link whose second question does. A missing
    // questionnaire fails the assertion "You must assign questionnaire".
    void ClearLinks(const TQuestionnaire* questionnaire, bool bothSides);

private:
    kp::Connector& connector_;
};

}  // namespace kv
