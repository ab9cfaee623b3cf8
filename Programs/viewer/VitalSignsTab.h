#pragma once
// Every vital-signs record of the patient in full, newest first, as a flowsheet: height, weight, body-mass index
// and body surface, blood pressure and mean arterial pressure, pulse, respiration, temperature,
// oxygen saturation, visual acuity and the technician; blood pressure charted beside weight and
// body-mass index. A switch shows the records in metric units (cm, kg, °C); it converts what is
// shown only, never what is stored.
#include <QCheckBox>
#include <QTableWidget>
#include <QWidget>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include "Chart.h"

namespace kv::viewer {

// What a stored measurement reads as, in US units (as stored) or metric: height "5 ft 6 in" or
// "167.6" (cm), weight "152.0" or "68.9" (kg), temperature "98.4" or "36.9" (°C). Empty for 0
// (not measured).
QString HeightText(double feetAndInches, bool metric);
QString WeightText(double pounds, bool metric);
QString TemperatureText(double fahrenheit, bool metric);

class VitalSignsTab : public QWidget {
    Q_OBJECT
public:
    enum Column { Date, Height, Weight, BMI, BSA, BloodPressure, MAP, Pulse, Respiration, Temperature, SpO2,
                  AcuityLeft, AcuityRight, Technician, Columns };

    explicit VitalSignsTab(QWidget* parent = nullptr);

    // A flowsheet, so that a narrow screen still shows every measurement: one column per record,
    // newest first, its date and time in the column's header; one row per measurement, in the
    // order of Column after Date (Row(Weight) is the weights' row).
    QTableWidget& Table() { return *table_; }
    static int Row(Column measurement) { return measurement - 1; }
    QCheckBox& MetricSwitch() { return *metric_; }
    QLineSeries& Systolic() { return *systolic_; }
    QLineSeries& Diastolic() { return *diastolic_; }
    QLineSeries& Weights() { return *weight_; }
    QLineSeries& BodyMass() { return *bodyMass_; }
    QChartView& PressureChart() { return *pressureChart_; }
    QChartView& WeightChart() { return *weightChart_; }

    void Show(const PatientChart& chart);
    void Clear();

private:
    void Fill();

    const PatientChart* chart_ = nullptr;
    QCheckBox* metric_;
    QTableWidget* table_;
    QChartView* pressureChart_;
    QChartView* weightChart_;
    QLineSeries* systolic_;
    QLineSeries* diastolic_;
    QLineSeries* weight_;
    QLineSeries* bodyMass_;
};

}  // namespace kv::viewer
