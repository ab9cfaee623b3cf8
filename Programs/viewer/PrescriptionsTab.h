#pragma once
// Every prescription of the patient in full: drug, dosage, form, frequency, daily dose,
// instructions, start, stop and stop reason, refills, generic and over-the-counter, dispensed,
// price and expiry. Active prescriptions (no stop date, or one still to come) first, newest
// start first; stopped ones apart below, the latest stopped first.
#include <QDate>
#include <QLabel>
#include <QTableWidget>
#include <QWidget>

#include "Chart.h"

namespace kv::viewer {

class PrescriptionsTab : public QWidget {
    Q_OBJECT
public:
    enum Column { Drug, Dosage, Form, Frequency, Daily, Instructions, Start, Stop, StopReason, Refills, Generic, OTC,
                  Dispensed, Price, Expiry, Columns };

    explicit PrescriptionsTab(QWidget* parent = nullptr);

    QTableWidget& Active() { return *active_; }
    QTableWidget& Stopped() { return *stopped_; }
    QLabel& StoppedCaption() { return *stoppedCaption_; }

    // Which are active is told on `today`.
    void Show(const PatientChart& chart, const QDate& today);
    void Clear();

private:
    QTableWidget* active_;
    QLabel* stoppedCaption_;
    QTableWidget* stopped_;
};

}  // namespace kv::viewer
