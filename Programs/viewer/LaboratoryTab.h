#pragma once
// The patient's laboratory page: each lab order with its ordered panels and their results, every
// value beside its test's reference range and flagged when outside it, results that belong to no
// order apart; and the home test tracks, their daily readings in a table and drawn against the
// target range.
#include <QLabel>
#include <QString>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include "Chart.h"

namespace kv::viewer {

// "High" above the range, "Low" below it, else empty; also empty for a value that is not a
// number or a test without a range (both ends 0). A high end of 0 above a low end means no upper
// end.
QString LabFlag(const QString& value, double low, double high);
// "3.5 - 5.1", "from 3.5", or empty without a range.
QString ReferenceRange(double low, double high);

class LaboratoryTab : public QWidget {
    Q_OBJECT
public:
    explicit LaboratoryTab(QWidget* parent = nullptr);

    // Columns: test, result, units, reference range, flag, notes. Orders at the top level, panels
    // under them, results under the panels.
    QTreeWidget& Results() { return *results_; }
    // Columns: date, then the day's readings.
    QTableWidget& TrackDays() { return *trackDays_; }
    QLabel& TargetRange() { return *targetRange_; }
    QLineSeries& Readings() { return *readings_; }

    void Show(const PatientChart& chart);
    void Clear();

private:
    void ShowResults(const PatientChart& chart);
    void ShowTracks(const PatientChart& chart);

    QTreeWidget* results_;
    QLabel* targetRange_;
    QTableWidget* trackDays_;
    QChartView* trackChart_;
    QLineSeries* readings_;
    QLineSeries* targetLow_;
    QLineSeries* targetHigh_;
};

}  // namespace kv::viewer
