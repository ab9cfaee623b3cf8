/*
 * Fills a two-column tree with one top-level item per questionnaire response in the chart, with
 * each of its questions and answers as a child. Show clears the tree first, so calling it again
 * replaces the content.
 */
#include "AnswersTab.h"

#include <QVBoxLayout>

#include <exception>

#include "Core/Model/Questionnaires/Questionnaires.h"
#include "ChartText.h"
#include "DocumentContent.h"

namespace kv::viewer {

AnswersTab::AnswersTab(QWidget* parent) : QWidget(parent), answers_(new QTreeWidget) {
    answers_->setObjectName("answers");
    answers_->setHeaderLabels({tr("Question"), tr("Answer")});
    answers_->setColumnWidth(0, 280);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(answers_);
}

void AnswersTab::Clear() { answers_->clear(); }

void AnswersTab::Show(const PatientChart& chart) {
    Clear();
    for (const TRespondentAnswer* response : chart.responses) {
        auto* top = new QTreeWidgetItem(answers_);
        // A failure while reading one response only retitles that item with the error; children
        // added before the throw stay, and later responses are still listed.
        try {
            const TQuestionnaire* questionnaire = response->GetQuestionnaire();
            // A response without a questionnaire is titled by its own name.
            top->setText(0, Text(questionnaire ? questionnaire->GetName() : response->GetName()));
            top->setText(1, ToQDateTime(response->GetDateCreated()).toString("yyyy-MM-dd HH:mm"));
            for (int i = 0; i < response->AnswerCount(); ++i) {
                const TAnswer* answer = response->GetAnswers(i);
                const TQuestion* question = answer->GetQuestion();
                // A missing question leaves the first column empty, but the answer is still
                // listed.
                new QTreeWidgetItem(top, {question ? PlainText(question->GetName()) : QString(), Text(answer->GetName())});
            }
        } catch (const std::exception& e) {
            top->setText(0, CannotBeRead(e));
        }
        top->setExpanded(true);
    }
}

}  // namespace kv::viewer
