/*
 * Shows every vital-signs record of a patient as a flowsheet table plus two line charts, with unit
 * converters for height, weight and temperature. The constructor builds the widgets and the charts
 * once. Show and Clear only set or drop the pointer to the patient's chart and call Fill, which
 * rebuilds the whole table and replaces the points of all four series. Toggling the metric switch
 * calls Fill again from the same chart, so conversion affects the display only.
 */
#include "VitalSignsTab.h"

#include <QHeaderView>
#include <QStringList>
#include <QSplitter>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "Core/Model/Clinical/VitalSigns.h"
#include "ChartText.h"

namespace kv::viewer {

namespace {

constexpr double kKilogramsPerPound = 0.45359237;
constexpr double kCentimetresPerInch = 2.54;

// A value of exactly 0 means not measured and shows as an empty cell; for example Fixed(98.4, 1)
// gives "98.4".
QString Fixed(double value, int decimals) { return value == 0 ? QString() : QString::number(value, 'f', decimals); }

// A chart of time against one or two value axes; the series on the right axis come second.
QChart* TimeChart(const QString& title, const std::vector<QLineSeries*>& left, QLineSeries* right) {
    // Each series is added to the chart before attachAxis, because Qt attaches an axis only to a
    // series and an axis that are in the same chart.
    auto* chart = new QChart;
    chart->setTitle(title);
    auto* time = new QDateTimeAxis;
    time->setFormat("yyyy-MM-dd");
    time->setTickCount(4);
    chart->addAxis(time, Qt::AlignBottom);
    auto* leftAxis = new QValueAxis;
    chart->addAxis(leftAxis, Qt::AlignLeft);
    for (QLineSeries* series : left) {
        series->setPointsVisible(true);
        chart->addSeries(series);
        series->attachAxis(time);
        series->attachAxis(leftAxis);
    }
    // The right-hand series gets its own axis, added after the left one, so Fill can reach it as
    // the second vertical axis.
    if (right) {
        auto* rightAxis = new QValueAxis;
        chart->addAxis(rightAxis, Qt::AlignRight);
        right->setPointsVisible(true);
        chart->addSeries(right);
        right->attachAxis(time);
        right->attachAxis(rightAxis);
    }
    return chart;
}

QChartView* NewChartView(QChart* chart) {
    auto* view = new QChartView;
    // The view's own empty chart is given up (and no longer deleted by it) when it takes this one.
    QChart* empty = view->chart();
    view->setChart(chart);
    delete empty;
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

// Sets an axis to the values' span with a margin, or leaves it when there are none.
void FitAxis(QAbstractAxis* axis, const QList<QPointF>& points) {
    // With no points the axis keeps its previous range; Fill hides such axes instead.
    if (points.isEmpty()) return;
    auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                           [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    // Pads the range by 10% and rounds it out to whole numbers: weights 150 to 180 give an axis
    // from 135 to 198.
    axis->setRange(std::floor(low->y() * 0.9), std::ceil(high->y() * 1.1));
}

}  // namespace

QString HeightText(double feetAndInches, bool metric) {
    // 0 is not measured, so the cell stays blank.
    if (feetAndInches == 0) return {};
    const double inches = TVitalSigns::HeightInInches(feetAndInches);
    if (metric) return QString::number(inches * kCentimetresPerInch, 'f', 1);
    // Rounds to whole inches before splitting into feet and inches, so 71.6 inches reads "6 ft 0
    // in", not "5 ft 12 in"; 66 inches reads "5 ft 6 in", or "167.6" in metric.
    const int whole = static_cast<int>(std::lround(inches));
    return QObject::tr("%1 ft %2 in").arg(whole / 12).arg(whole % 12);
}

// 152 lb times 0.45359237 is 68.946 kg, shown as "68.9".
QString WeightText(double pounds, bool metric) { return Fixed(metric ? pounds * kKilogramsPerPound : pounds, 1); }

QString TemperatureText(double fahrenheit, bool metric) {
    // 0 stays 0 so that Fixed blanks it rather than showing -17.8 °C; 98.4 °F becomes 66.4 × 5 / 9
    // = 36.89, shown as "36.9".
    return Fixed(metric && fahrenheit != 0 ? (fahrenheit - 32) * 5 / 9 : fahrenheit, 1);
}

// The table has one row per measurement but none for Date, which goes into each column's header;
// columns are added by Fill.
VitalSignsTab::VitalSignsTab(QWidget* parent)
    : QWidget(parent),
      metric_(new QCheckBox(tr("Metric units (cm, kg, °C)"))),
      table_(new QTableWidget(Columns - 1, 0)),
      systolic_(new QLineSeries),
      diastolic_(new QLineSeries),
      weight_(new QLineSeries),
      bodyMass_(new QLineSeries) {
    setObjectName("vitalSignsInFull");
    metric_->setObjectName("metricUnits");
    table_->setObjectName("allVitalSigns");
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectColumns);
    systolic_->setName(tr("Systolic"));
    diastolic_->setName(tr("Diastolic"));
    bodyMass_->setName(tr("Body-mass index"));
    pressureChart_ = NewChartView(TimeChart(tr("Blood pressure"), {systolic_, diastolic_}, nullptr));
    weightChart_ = NewChartView(TimeChart(tr("Weight and body-mass index"), {weight_}, bodyMass_));
    auto* charts = new QSplitter(Qt::Horizontal);
    charts->addWidget(pressureChart_);
    charts->addWidget(weightChart_);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(table_);
    split->addWidget(charts);
    split->setSizes({200, 300});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(metric_);
    layout->addWidget(split, 1);
    // Refills from the stored chart, so the stored values themselves are never converted.
    connect(metric_, &QCheckBox::toggled, this, [this] { Fill(); });
    Clear();
}

void VitalSignsTab::Clear() {
    // The constructor ends here, so a new tab starts with titles that say no vital signs are
    // recorded and with hidden axes.
    chart_ = nullptr;
    Fill();
}

void VitalSignsTab::Show(const PatientChart& chart) {
    // Only the address is kept: the PatientChart must stay alive until the next Show or Clear,
    // because toggling the switch reads it again.
    chart_ = &chart;
    Fill();
}

void VitalSignsTab::Fill() {
    const bool metric = metric_->isChecked();
    const QStringList measurements = {metric ? tr("Height (cm)") : tr("Height"),
                                      metric ? tr("Weight (kg)") : tr("Weight (lb)"), tr("BMI"), tr("BSA (m²)"),
                                      tr("Blood pressure"), tr("MAP"), tr("Pulse"), tr("Respiration"),
                                      metric ? tr("Temperature (°C)") : tr("Temperature (°F)"), tr("SpO2 (%)"),
                                      tr("Visual acuity L"), tr("Visual acuity R"), tr("Technician")};
    weight_->setName(metric ? tr("Weight (kg)") : tr("Weight (lb)"));
    const std::vector<TVitalSigns*> records = chart_ ? chart_->vitalSigns : std::vector<TVitalSigns*>();
    // clear() also drops the header labels, so they are set again after the new column count.
    table_->clear();
    table_->setColumnCount(static_cast<int>(records.size()));
    table_->setVerticalHeaderLabels(measurements);
    QList<QPointF> systolic, diastolic, weights, indexes;
    int column = 0;
    // The chart keeps them oldest first; the table shows the newest first.
    for (auto it = records.rbegin(); it != records.rend(); ++it, ++column) {
        const TVitalSigns* v = *it;
        try {
            const QString pressure =
                v->GetSystolic() == 0 ? QString() : tr("%1/%2").arg(v->GetSystolic()).arg(v->GetDiastolic());
            // Indexed by Column: cells[Date] becomes the header, and each cell at measure goes to
            // row measure - 1.
            const QString cells[Columns] = {
                ToQDateTime(v->GetDateCreated()).toString("yyyy-MM-dd\nHH:mm"),
                HeightText(v->GetHeight(), metric),
                WeightText(v->GetWeight(), metric),
                Fixed(v->GetBMI(), 1),
                Fixed(v->GetBSA(), 2),
                pressure,
                Fixed(v->GetMAP(), 0),
                Fixed(v->GetPulse(), 0),
                Fixed(v->GetRespiration(), 0),
                TemperatureText(v->GetTemperature(), metric),
                Fixed(v->GetSPO2(), 0),
                Text(v->GetVisualAcuity_L()),
                Text(v->GetVisualAcuity_R()),
                Text(v->GetTechnician()),
            };
            table_->setHorizontalHeaderItem(column, new QTableWidgetItem(cells[Date]));
            for (int measure = Height; measure < Columns; ++measure) {
                auto* item = new QTableWidgetItem(cells[measure]);
                // Numeric measurements are right-aligned; visual acuity and technician stay
                // left-aligned as text.
                if (measure < AcuityLeft) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table_->setItem(measure - 1, column, item);
            }
            const qreal when = static_cast<qreal>(ToQDateTime(v->GetDateCreated()).toMSecsSinceEpoch());
            if (v->GetSystolic() != 0) {
                // Prepending while walking newest to oldest leaves each list oldest first, so
                // front() and back() are the first and last dates used for the time axis.
                systolic.prepend({when, v->GetSystolic()});
                diastolic.prepend({when, v->GetDiastolic()});
            }
            // Uses the same factor as WeightText but without rounding, so the plotted point is
            // exact.
            if (v->GetWeight() != 0) weights.prepend({when, v->GetWeight() * (metric ? kKilogramsPerPound : 1.0)});
            if (v->GetBMI() != 0) indexes.prepend({when, v->GetBMI()});
        } catch (const std::exception& e) {
            // A record that cannot be read leaves its column empty except for the reason in the
            // first row.
            for (int measure = Height; measure < Columns; ++measure) table_->setItem(measure - 1, column, nullptr);
            table_->setItem(0, column, new QTableWidgetItem(CannotBeRead(e)));
        }
    }
    table_->resizeColumnsToContents();
    systolic_->replace(systolic);
    diastolic_->replace(diastolic);
    weight_->replace(weights);
    bodyMass_->replace(indexes);
    for (QChartView* view : {pressureChart_, weightChart_}) {
        const bool pressure = view == pressureChart_;
        const QList<QPointF>& first = pressure ? systolic : weights;
        QChart* plot = view->chart();
        // The title changes only when there are no records at all; records that simply lack a
        // measurement still keep the normal title.
        if (records.empty())
            plot->setTitle(tr("No vital signs recorded"));
        else
            plot->setTitle(pressure ? tr("Blood pressure") : tr("Weight and body-mass index"));
        // Without points the axes show nothing, not the previous patient's ranges.
        for (QAbstractAxis* axis : plot->axes()) axis->setVisible(!first.isEmpty());
        if (first.isEmpty()) continue;
        // The time axis runs from one day before the first point to one day after the last.
        const QDateTime from = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first.front().x())).addDays(-1);
        const QDateTime to = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first.back().x())).addDays(1);
        // Each chart has a single horizontal axis, the date axis added first in TimeChart.
        plot->axes(Qt::Horizontal).front()->setRange(from, to);
        if (pressure) {
            QList<QPointF> both = systolic;
            both.append(diastolic);
            // Fitted over systolic and diastolic together so that both lines fall inside the same
            // axis.
            FitAxis(plot->axes(Qt::Vertical).at(0), both);
        } else {
            FitAxis(plot->axes(Qt::Vertical).at(0), weights);
            // Index 1 is the right-hand axis for body-mass index, which follows the left one in
            // TimeChart's order of axes.
            FitAxis(plot->axes(Qt::Vertical).at(1), indexes);
        }
    }
}

}  // namespace kv::viewer
