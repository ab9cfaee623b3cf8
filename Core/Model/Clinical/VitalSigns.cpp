/*
 * Converts a height written as feet.inches, computes body-mass index, body surface area and weight
 * category from it, and looks up a patient's stored vital signs. CalcBMI and CalcBSA both go
 * through HeightInInches and turn any std::exception into 0. Both look-ups join base-document rows
 * to vital-signs rows by identifier on a relational connector. A new record takes its technician
 * from the signed-in second user.
 */
#include "Core/Model/Clinical/VitalSigns.h"

#include <clocale>
#include <cmath>
#include <cstdio>

#include "Core/Model/History/HistoryManager.h"
#include "Core/Utils/SystemProbes.h"

namespace kv {

double TVitalSigns::HeightInInches(double height) {
    const double feet = std::trunc(height);
    // Rounding first removes binary noise, so 5.11 - 5 gives 0.11 rather than 0.10999…; a whole
    // 6.0 returns 72.
    const double fraction = static_cast<double>(RoundFloat(height - feet, 2));
    if (fraction == 0) return feet * 12;
    // The inches are the digits after the decimal separator as written, not a fraction of a foot.
    char text[64];
    // %.15g writes the locale's decimal separator, which is why the separator is taken from
    // localeconv: 0.11 prints "0.11", so the inches are 11.
    std::snprintf(text, sizeof text, "%.15g", fraction);
    const std::string written(text);
    const std::string separator = std::localeconv()->decimal_point;
    const std::size_t pos = written.find(separator);
    if (pos == std::string::npos) throw Error("height without inches: " + written);
    return feet * 12 + std::stoi(written.substr(pos + separator.size()));
}

double TVitalSigns::CalcBMI(double height, double weight) {
    try {
        const double inches = HeightInInches(height);
        // A zero height returns 0 instead of dividing by zero.
        if (inches * inches == 0) return 0;
        const double bmi = weight * 703 / (inches * inches);
        return std::isfinite(bmi) ? bmi : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

double TVitalSigns::CalcBSA(double height, double weight) {
    try {
        const double inches = HeightInInches(height);
        // Pounds / 2.2 gives kilograms and inches × 2.54 gives centimetres. For 71 in and 160 lb
        // that is 72.73 kg and 180.34 cm, about 1.92 m².
        const double bsa = 0.007184 * std::pow(weight / 2.2, 0.425) * std::pow(inches * 2.54, 0.725);
        return std::isfinite(bsa) ? bsa : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::string TVitalSigns::CalcBMIDesc(double bmi) {
    // 22.31 (160 lb at 71 in) is "Normal weight"; 30 and above is "Obesity".
    if (bmi == 0) return {};
    if (bmi < 18.5) return "Underweight";
    if (bmi < 25) return "Normal weight";
    if (bmi < 30) return "Overweight";
    return "Obesity";
}

double TVitalSigns::GetLastHeight(const TCreator& respondent, kp::Connector* connector) {
    kp::Connector& source = ConnectorOrDefault(connector);
    kp::RelationalConnector& relational = RelationalOf(source);
    fb::Statement statement(relational.GetDatabase(), relational.ReadTransaction());
    // The subquery finds the patient's latest vital-signs date; only the first row at that date is
    // read.
    statement.Prepare(
        "select v.height from vitalsigns v, basedocument b where v.id = b.id and b.respondentid = :R and "
        "b.BaseDocTheDate = (select max(b1.BaseDocTheDate) from vitalsigns v1, basedocument b1 where v1.id = b1.id "
        "and b1.respondentid = :R)");
    statement.SetString("R", respondent.Id());
    statement.Execute();
    double height = 0;
    if (statement.Fetch() && !statement.IsNull("height"))
        height = static_cast<double>(RoundFloat(statement.GetDouble("height"), 2));
    statement.CloseCursor();
    return height;
}

std::string TVitalSigns::GetDocumentForDate(const TCreator* respondent, kp::Connector* connector, kp::DateTime date) {
    if (!respondent) return {};
    kp::Connector& source = ConnectorOrDefault(connector);
    kp::RelationalConnector& relational = RelationalOf(source);
    fb::Statement statement(relational.GetDatabase(), relational.ReadTransaction());
    statement.Prepare(
        "select * from basedocument where class = :C and respondentid = :R and "
        "ExtractDate(BaseDocTheDate) = ExtractDate(:D) order by BaseDocTheDate desc");
    statement.SetString("C", "TVitalSigns");
    statement.SetString("R", respondent->Id());
    // floor drops the time of day before ExtractDate compares days; descending order makes the
    // first row the latest of that day.
    statement.SetDateTime("D", std::floor(date));
    statement.Execute();
    std::string id;
    if (statement.Fetch()) id = statement.GetString("id");
    statement.CloseCursor();
    return id;
}

void TVitalSigns::AfterCreate() {
    Inherited::AfterCreate();
    // With no second user signed in, Technician stays unset.
    if (TSecondUser* user = CurrentSecondUser()) SetTechnician(user->GetName());
}

}  // namespace kv
