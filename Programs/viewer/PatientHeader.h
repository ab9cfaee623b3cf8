#pragma once
// The lines under the patient's name that a clinician reads first: sex, age, date of birth,
// account number and primary doctor, and the patient's health text (alerts, allergies) on a line
// that stands out. Everything is plain text.
#include <QDate>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "Core/Model/People/People.h"

namespace kv::viewer {

// Age on `today` of someone born on `born`: whole years from two years on ("65 years"), months
// below ("14 months"), days below one month ("20 days"); empty without a date of birth or for
// one after today.
QString AgeText(const QDate& born, const QDate& today);

class PatientHeader : public QWidget {
    Q_OBJECT
public:
    explicit PatientHeader(QWidget* parent = nullptr);

    QLabel& Details() { return *details_; }
    // Hidden when the patient has no health text.
    QLabel& Health() { return *health_; }

    void Show(const TRespondent& patient, const QDate& today);
    void Clear();

private:
    QLabel* details_;
    QLabel* health_;
};

}  // namespace kv::viewer
