#pragma once
// Who the patient is and how to reach them: contacts (phones, e-mail, address), the primary and
// alternative contact persons, next of kin, guarantor, pharmacy, primary and referring doctor,
// marital status and occupation, the photo when there is one, and the patient's insurances with
// the policy holder. All plain text; an empty value is left out.
#include <QLabel>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>

#include "Chart.h"

namespace kv::viewer {

class DemographicsTab : public QWidget {
    Q_OBJECT
public:
    explicit DemographicsTab(QWidget* parent = nullptr);

    // Sections at the top level ("Contact", "Next of kin", ...), their fields under them: field
    // name, value.
    QTreeWidget& Fields() { return *fields_; }
    // Columns: company, plan, policy number, group number, financial class, effective, expires,
    // phone.
    QTableWidget& Insurances() { return *insurances_; }
    // The photo, or "No photo".
    QLabel& Photo() { return *photo_; }

    void Show(const PatientChart& chart);
    void Clear();

private:
    void ShowInsurances(const ChartRecords<TInsuranceRespondentLink>& links);

    QTreeWidget* fields_;
    QTableWidget* insurances_;
    QLabel* photo_;
};

}  // namespace kv::viewer
