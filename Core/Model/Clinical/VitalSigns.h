#pragma once
// Vital signs: one set of measurements of a patient, in US units (weight in pounds, height in
// feet and inches written as one number), with the body-mass index and body surface formulas,
// the weight category of an index, and the look-ups of a patient's last height and of the
// vital-signs document of a day.
#include <string>

#include "Core/Model/Documents/BaseDocument.h"

namespace kv {

class TVitalSigns : public TBaseDocument {
    KV_PERSISTENT(TVitalSigns, TBaseDocument)
    // Body-mass index in kg/m² (CalcBMI: pounds and inches), as the caller computed and stored it.
    KV_FLOAT(BMI)
    // Body surface area in square metres (CalcBSA), as the caller computed and stored it.
    KV_FLOAT(BSA)
    // Diastolic blood pressure in mmHg.
    KV_FLOAT(Diastolic)
    // Height in feet.inches: the whole part feet, the digits after the point inches (5.11 is 5 ft 11 in).
    KV_FLOAT(Height)
    // Mean arterial pressure in mmHg.
    KV_FLOAT(MAP)
    // Pulse in beats per minute.
    KV_FLOAT(Pulse)
    // Respiration rate in breaths per minute.
    KV_FLOAT(Respiration)
    // Oxygen saturation in percent.
    KV_FLOAT(SPO2)
    // Systolic blood pressure in mmHg.
    KV_FLOAT(Systolic)
    // Who took the measurements (at most 100 characters); a new record takes the signed-in second user's name.
    KV_STRING(Technician, KV_SIZE(100))
    // Body temperature in degrees Fahrenheit (°F).
    KV_FLOAT(Temperature)
    // Left-eye visual acuity as written (at most 20 characters, "20/20").
    KV_STRING(VisualAcuity_L, KV_SIZE(20))
    // Right-eye visual acuity as written (at most 20 characters).
    KV_STRING(VisualAcuity_R, KV_SIZE(20))
    // Weight in pounds.
    KV_FLOAT(Weight)

public:
    // The height written as feet.inches in inches: 5.11 is 71, 5.5 and 5.05 are 65, 5.1 is 61.
    static double HeightInInches(double height);
    // Weight in pounds times 703 over the squared height in inches; 0 when that cannot be
    // computed (never raises).
    static double CalcBMI(double height, double weight);
    // The DuBois body surface in square metres; 0 when it cannot be computed (never raises).
    static double CalcBSA(double height, double weight);
    // "Underweight", "Normal weight", "Overweight" or "Obesity"; empty for exactly 0.
    static std::string CalcBMIDesc(double bmi);

    // The height of the patient's vital signs of the latest date, rounded to 2 decimals; 0 when
    // there is none. On connector or the default connector (both relational).
    static double GetLastHeight(const TCreator& respondent, kp::Connector* connector = nullptr);
    // The identifier of the patient's latest vital-signs document of date's day (times of day
    // ignored); empty when none or without a respondent.
    static std::string GetDocumentForDate(const TCreator* respondent, kp::Connector* connector, kp::DateTime date);

protected:
    void AfterCreate() override;
};

}  // namespace kv
