#pragma once
// The audit of what the signed-in user does with the practice's records, as the model's
// histories keep it: a patient's chart opened, a document shown, documents printed or exported.
// Recording never stands in the way: a record that cannot be stored is reported and the user's
// work goes on.
#include <QObject>
#include <QStatusBar>
#include <QString>

#include <string>
#include <vector>

#include "Core/Model/Documents/BaseDocument.h"
#include "Chart.h"
#include "ChartView.h"

namespace kv::viewer {

// Each records one event through the model's recorder and returns what went wrong, for the
// person to read, or an empty text when it was recorded; none throws.
QString RecordPatientOpened(TRespondent& patient);
QString RecordDocumentViewed(TBaseDocument& document);

// Records each document the chart shows as viewed (once until another is shown) and keeps the
// chart's "History" tab on the shown document; failures to record go to the status bar.
class ChartAudit : public QObject {
    Q_OBJECT
public:
    ChartAudit(ChartView& view, const PatientChart& chart, QStatusBar& status, QObject* parent = nullptr);

    // A new patient's chart was opened: records it, and views in it count afresh.
    void PatientOpened();
    // Shows a failure to record on the status bar; nothing for an empty text.
    void Report(const QString& problem);

private:
    void DocumentShown(const QString& id);

    ChartView& view_;
    const PatientChart& chart_;
    QStatusBar& status_;
    std::string lastViewed_;
};

}  // namespace kv::viewer
