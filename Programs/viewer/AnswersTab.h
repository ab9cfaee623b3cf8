#pragma once
// The patient's questionnaires as answered: each response with its date, its questions and
// answers under it.
#include <QTreeWidget>
#include <QWidget>

#include "Chart.h"

namespace kv::viewer {

class AnswersTab : public QWidget {
    Q_OBJECT
public:
    explicit AnswersTab(QWidget* parent = nullptr);

    // Columns: question, answer; each response at the top level, titled by its questionnaire.
    QTreeWidget& Answers() { return *answers_; }

    void Show(const PatientChart& chart);
    void Clear();

private:
    QTreeWidget* answers_;
};

}  // namespace kv::viewer
