/*
 * Builds the laboratory page from a PatientChart: a tree of results grouped by order, then panel,
 * then result, and a home-test section with a table of days and a chart. Show clears everything,
 * then runs ShowResults and ShowTracks, which both read only from the chart. Each part catches its
 * own read failures, so an unreadable record shows a "cannot be read" line instead of stopping the
 * page. LabFlag and ReferenceRange share one rule: both range ends 0 means no range, and a high
 * end not above the low end means no upper end. The chart's three series are made once in the
 * constructor and only refilled after that.
 */
#include "LaboratoryTab.h"

#include <QHeaderView>
#include <QSplitter>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Model/Clinical/Laboratory.h"
#include "ChartText.h"

namespace kv::viewer {

namespace {

// One per GetMetering1 to GetMetering7; the day table has 1 + 7 = 8 columns, the first holding the
// date.
constexpr int kReadingsPerDay = 7;

// Uses 'g' with 10 significant digits, so 3.5 prints as "3.5", not "3.500000", and trailing zeros
// are dropped.
QString Number(double value) { return QString::number(value, 'g', 10); }

// A result line: test, value, units, range, flag, notes; the flag in bold red.
QTreeWidgetItem* ResultItem(QTreeWidgetItem* parent, const TTestResult& result) {
    // The item is attached to its parent before anything is read, so a result that throws still
    // gets a line, with the message in column 0.
    auto* item = new QTreeWidgetItem(parent);
    try {
        const TTestResultHeader* header = result.GetHeader();
        const TLabTest* test = header ? header->GetLabTest() : nullptr;
        const QString value = Text(result.GetResultValue());
        // Without a test, both ends are 0, which ReferenceRange and LabFlag treat as no range: no
        // range and no flag are shown.
        const double low = test ? test->GetRefRangeLow() : 0;
        const double high = test ? test->GetRefRangeHigh() : 0;
        item->setText(0, test ? Text(test->GetName()) : QObject::tr("(no test named)"));
        item->setText(1, value);
        item->setText(2, test ? Text(test->GetUnits()) : QString());
        item->setText(3, ReferenceRange(low, high));
        item->setText(4, LabFlag(value, low, high));
        item->setText(5, Text(result.GetNotes()).simplified());
        // Only a Low or High flag highlights the line. The bold font is derived from column 1's
        // own font, so only the weight changes.
        if (!item->text(4).isEmpty()) {
            QFont bold = item->font(1);
            bold.setBold(true);
            for (int column : {1, 4}) {
                item->setFont(column, bold);
                item->setForeground(column, QColor(0xb0, 0, 0));
            }
        }
    } catch (const std::exception& e) {
        item->setText(0, CannotBeRead(e));
    }
    return item;
}

QString OrderTitle(const TObservationtOrder& order) {
    QString title = QObject::tr("Order %1").arg(Text(order.GetOrderNumber()));
    // The laboratory is appended only when the order has one.
    if (const TLaboratory* lab = order.GetLaboratory()) title += QObject::tr(", %1").arg(Text(lab->GetName()));
    // A collected or received time of 0 is treated as unset and left out of the title.
    if (order.GetCollected() != 0)
        title += QObject::tr(", collected %1").arg(ToQDateTime(order.GetCollected()).toString("yyyy-MM-dd HH:mm"));
    if (order.GetReceived() != 0)
        title += QObject::tr(", received %1").arg(ToQDateTime(order.GetReceived()).toString("yyyy-MM-dd HH:mm"));
    return title;
}

QString PanelTitle(const TTestPanel* panel) {
    const TLabPanel* catalogue = panel ? panel->GetLabPanel() : nullptr;
    if (!catalogue) return QObject::tr("Panel");
    const QString code = Text(catalogue->GetCode());
    // With catalogue name "Basic metabolic" and code "BMP" this gives "Basic metabolic (BMP)";
    // with an empty code, the name alone.
    return code.isEmpty() ? Text(catalogue->GetName()) : QObject::tr("%1 (%2)").arg(Text(catalogue->GetName()), code);
}


}  // namespace

// Example: value " 2.9 " with 3.5 to 5.1 trims to 2.9, which is below 3.5, so "Low". The value "6"
// with 3.5 and 0 is not low, and high > low fails, so the result is empty. A non-numeric value
// such as "positive" is never flagged.
QString LabFlag(const QString& value, double low, double high) {
    bool number = false;
    const double v = value.trimmed().toDouble(&number);
    if (!number || (low == 0 && high == 0)) return {};
    if (v < low) return QObject::tr("Low");
    // The high > low guard makes a high end of 0, or any high end not above the low end, an open
    // upper end, so only Low can be flagged.
    if (high > low && v > high) return QObject::tr("High");
    return {};
}

QString ReferenceRange(double low, double high) {
    if (low == 0 && high == 0) return {};
    // 3.5 and 5.1 give "3.5 - 5.1"; 3.5 and 0 give "from 3.5"; 0 and 5 give "0 - 5", since only
    // both ends 0 count as no range.
    if (high > low) return QObject::tr("%1 - %2").arg(Number(low), Number(high));
    return QObject::tr("from %1").arg(Number(low));
}

LaboratoryTab::LaboratoryTab(QWidget* parent)
    : QWidget(parent),
      results_(new QTreeWidget),
      targetRange_(new QLabel),
      trackDays_(new QTableWidget(0, 1 + kReadingsPerDay)),
      trackChart_(new QChartView),
      readings_(new QLineSeries),
      targetLow_(new QLineSeries),
      targetHigh_(new QLineSeries) {
    setObjectName("laboratory");
    results_->setObjectName("labResults");
    results_->setHeaderLabels({tr("Test"), tr("Result"), tr("Units"), tr("Reference range"), tr("Flag"), tr("Notes")});
    results_->setColumnWidth(0, 260);
    targetRange_->setObjectName("trackTargetRange");
    targetRange_->setTextFormat(Qt::PlainText);
    trackDays_->setObjectName("trackDays");
    QStringList headers{tr("Day")};
    for (int i = 1; i <= kReadingsPerDay; ++i) headers << tr("Reading %1").arg(i);
    trackDays_->setHorizontalHeaderLabels(headers);
    trackDays_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trackDays_->verticalHeader()->setVisible(false);

    readings_->setName(tr("Readings"));
    readings_->setPointsVisible(true);
    targetLow_->setName(tr("Target low"));
    targetHigh_->setName(tr("Target high"));
    auto* chart = new QChart;
    chart->setTitle(tr("Home test readings against the target range"));
    auto* time = new QDateTimeAxis;
    time->setFormat("yyyy-MM-dd");
    time->setTickCount(4);
    auto* values = new QValueAxis;
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    // All three series are attached to the same two axes, so the target lines and the readings
    // share one scale.
    for (QLineSeries* series : {readings_, targetLow_, targetHigh_}) {
        chart->addSeries(series);
        series->attachAxis(time);
        series->attachAxis(values);
    }
    // The view's own empty chart is given up (and no longer deleted by it) when it takes this one.
    QChart* empty = trackChart_->chart();
    trackChart_->setChart(chart);
    delete empty;
    trackChart_->setRenderHint(QPainter::Antialiasing);

    auto* tracks = new QWidget;
    auto* tracksLayout = new QVBoxLayout(tracks);
    tracksLayout->setContentsMargins(0, 0, 0, 0);
    tracksLayout->addWidget(targetRange_);
    auto* tracksSplit = new QSplitter(Qt::Horizontal);
    tracksSplit->addWidget(trackDays_);
    tracksSplit->addWidget(trackChart_);
    tracksLayout->addWidget(tracksSplit, 1);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(results_);
    split->addWidget(tracks);
    split->setSizes({300, 260});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    // Clear also sets the placeholder text of the target-range label.
    Clear();
}

void LaboratoryTab::Clear() {
    results_->clear();
    trackDays_->setRowCount(0);
    targetRange_->setText(tr("No home test track"));
    readings_->clear();
    targetLow_->clear();
    targetHigh_->clear();
}

void LaboratoryTab::Show(const PatientChart& chart) {
    Clear();
    if (!chart.patient) return;
    ShowResults(chart);
    ShowTracks(chart);
}

void LaboratoryTab::ShowResults(const PatientChart& chart) {
    // Every result of the patient, under its ordered panel's order; those of no order apart.
    std::map<std::string, QTreeWidgetItem*> orders, panels;
    QTreeWidgetItem* unordered = nullptr;
    // The first pass makes a top-level item for every order document in chart order, so an order
    // with no results still appears, without children.
    for (const ChartDocument& line : chart.documents) {
        const auto* order = dynamic_cast<const TObservationtOrder*>(line.document.get());
        if (!order) continue;
        auto* item = new QTreeWidgetItem(results_);
        item->setText(0, Readable([&] { return OrderTitle(*order); }));
        item->setFirstColumnSpanned(true);
        orders[order->Id()] = item;
    }
    // The results problem line sits after all order items and before any line for unordered or
    // unreadable results.
    if (!chart.labResultsProblem.empty()) new QTreeWidgetItem(results_, {CannotBeRead(Text(chart.labResultsProblem))});
    for (const LabResults& header : chart.labResults) {
        for (const auto& result : header.results) {
            QTreeWidgetItem* parent = nullptr;
            try {
                const TTestPanel* panel = result->GetTestPanel();
                const TObservationtOrder* order = panel ? panel->GetObservationOrder() : nullptr;
                // A panel whose order is not among the chart's documents falls through to the
                // group of results of no order.
                if (order && orders.count(order->Id())) {
                    // operator[] inserts a null pointer the first time, so the panel item is
                    // created once and reused for every later result of that panel.
                    QTreeWidgetItem*& panelItem = panels[panel->Id()];
                    if (!panelItem) {
                        panelItem = new QTreeWidgetItem(orders[order->Id()], {PanelTitle(panel)});
                        panelItem->setFirstColumnSpanned(true);
                    }
                    parent = panelItem;
                }
            } catch (const std::exception& e) {
                // A result whose panel or order cannot be read gets its own top-level error line,
                // one per such result, rather than joining the unordered group.
                parent = new QTreeWidgetItem(results_, {CannotBeRead(e)});
            }
            if (!parent) {
                // The unordered group is created only when needed, at the position of the first
                // result that needs it.
                if (!unordered) unordered = new QTreeWidgetItem(results_, {tr("Results of no order")});
                parent = unordered;
            }
            ResultItem(parent, *result);
        }
    }
    results_->expandAll();
    // Column 0 keeps its fixed 260 width. The others are sized after expandAll, so the texts of
    // child rows are counted.
    for (int column = 1; column < results_->columnCount(); ++column) results_->resizeColumnToContents(column);
}

void LaboratoryTab::ShowTracks(const PatientChart& chart) {
    try {
        // A problem in either list is thrown, so the section shows only that message in the
        // target-range label; Clear has already emptied the table and the series.
        for (const std::string* problem : {&chart.testTracks.problem, &chart.testTrackDays.problem})
            if (!problem->empty()) throw std::runtime_error(*problem);
        const auto& tracks = chart.testTracks.items;
        const auto& days = chart.testTrackDays.items;
        int low = 0, high = 0;
        // The target range comes from the first track only. Without tracks, low and high stay 0:
        // cells are not coloured and no target lines are drawn.
        if (!tracks.empty()) {
            low = tracks.front()->GetTargetRangeMin();
            high = tracks.front()->GetTargetRangeMax();
            targetRange_->setText(tr("Target range %1 - %2").arg(low).arg(high));
        }
        // Rows are sized up front, one per day. row advances even for a day that throws, so each
        // day keeps its own row.
        trackDays_->setRowCount(static_cast<int>(days.size()));
        QList<QPointF> points;
        // The value bounds start from the target range so the target lines stay in view. Without
        // tracks they start at 0, so the value axis then always includes 0.
        double lowest = low, highest = high;
        int row = 0;
        for (const auto& day : days) {
            try {
                const QDateTime date = ToQDateTime(day->GetTheDate());
                trackDays_->setItem(row, 0, new QTableWidgetItem(date.toString("yyyy-MM-dd")));
                const int values[kReadingsPerDay] = {day->GetMetering1(), day->GetMetering2(), day->GetMetering3(),
                                                     day->GetMetering4(), day->GetMetering5(), day->GetMetering6(),
                                                     day->GetMetering7()};
                const kp::DateTime times[kReadingsPerDay] = {day->GetMeteringTime1(), day->GetMeteringTime2(),
                                                             day->GetMeteringTime3(), day->GetMeteringTime4(),
                                                             day->GetMeteringTime5(), day->GetMeteringTime6(),
                                                             day->GetMeteringTime7()};
                for (int i = 0; i < kReadingsPerDay; ++i) {
                    // A reading of 0 is taken as no reading: its cell stays empty and no point is
                    // drawn.
                    if (values[i] == 0) continue;
                    auto* cell = new QTableWidgetItem(QString::number(values[i]));
                    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                    // tracks.size() guards the comparison, because without a track low and high
                    // are 0 and every reading would be coloured.
                    if (tracks.size() && (values[i] < low || values[i] > high)) cell->setForeground(QColor(0xb0, 0, 0));
                    trackDays_->setItem(row, 1 + i, cell);
                    // A reading without its time is drawn at noon plus its number in hours.
                    const QDateTime when = times[i] != 0 ? ToQDateTime(times[i]) : date.addSecs((12 + i) * 3600);
                    points.append({static_cast<qreal>(when.toMSecsSinceEpoch()), static_cast<qreal>(values[i])});
                    lowest = std::min<double>(lowest, values[i]);
                    highest = std::max<double>(highest, values[i]);
                }
            } catch (const std::exception& e) {
                trackDays_->setItem(row, 0, new QTableWidgetItem(CannotBeRead(e)));
            }
            ++row;
        }
        trackDays_->resizeColumnsToContents();
        // Readings with and without times, across days, can come out of order, and a line series
        // joins its points in list order, so they are sorted by time first.
        std::sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        readings_->replace(points);
        // With no points, the axes and the empty target series are left as Clear left them.
        if (points.isEmpty()) return;
        // The time axis is padded by one day on each side of the first and last reading.
        const QDateTime first = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(points.front().x())).addDays(-1);
        const QDateTime last = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(points.back().x())).addDays(1);
        if (!tracks.empty()) {
            const qreal from = static_cast<qreal>(first.toMSecsSinceEpoch()), to = static_cast<qreal>(last.toMSecsSinceEpoch());
            // Each target line is a two-point horizontal line across the whole padded time range.
            targetLow_->replace(QList<QPointF>{{from, static_cast<qreal>(low)}, {to, static_cast<qreal>(low)}});
            targetHigh_->replace(QList<QPointF>{{from, static_cast<qreal>(high)}, {to, static_cast<qreal>(high)}});
        }
        QChart* plot = trackChart_->chart();
        // front() relies on the constructor having added exactly one horizontal axis and one
        // vertical axis.
        plot->axes(Qt::Horizontal).front()->setRange(first, last);
        // Adds a 10% margin, rounded outward: lowest 70 and highest 180 give a range of 63 to 198.
        plot->axes(Qt::Vertical).front()->setRange(std::floor(lowest * 0.9), std::ceil(highest * 1.1));
    } catch (const std::exception& e) {
        // The table may already hold some rows when this replaces the target-range text.
        targetRange_->setText(CannotBeRead(e));
    }
}

}  // namespace kv::viewer
