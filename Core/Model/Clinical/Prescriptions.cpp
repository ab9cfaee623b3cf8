/*
 * Turns prescription texts into numbers to build the daily-dose, dispensed and price texts and the
 * expiry date. IsNumberText decides what counts as a number using the C locale's decimal
 * separator. ExtractDosageUnitsEx splits a dosage into its leading numbers and a units suffix, and
 * SplitUnitPerNumber applies it to each slash-separated part when every number carries its own
 * unit. GetFrequencyValue yields times per day from the text or a TDrugFrequency row. GetDaily and
 * DaysOfSupply multiply these, and BeforeStore writes StartDate plus the supply days into ExpDate.
 */
#include "Core/Model/Clinical/Prescriptions.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>


namespace kv {

namespace {

// Read from the C locale on each call, so a setlocale change alters which character the parsers
// accept.
char DecimalSeparator() { return std::localeconv()->decimal_point[0]; }

// The number of a text that passes IsNumberText (strtod reads the locale's separator too).
double NumberOf(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// "%g": the shortest form with up to 15 significant digits.
std::string GeneralFormat(double value) {
    // 64 bytes hold any %.15g result; 1750.0 prints "1750" and 0.1 + 0.2 prints "0.3".
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// The days a non-template prescription lasts.
double DaysOfSupply(const TScript& script) {
    const double frequency = script.GetFrequencyValue();
    if (!ModelSwitches().ScriptExpiryFromDosage) {
        const double perDay = script.GetQuantityPerDos() * frequency;
        // Supply by quantity: 30 units, 2 refills, 1 per dose twice a day last 30 x 3 / 2 = 45
        // days; a zero daily amount gives 180.
        if (perDay != 0) return script.GetQuantity() * (script.GetRefills() + 1) / perDay;
        return 180;
    }
    // A dosage that is not a plain number counts as 0.
    double doses = 0;
    // Supply by dosage: dosage "10", QuantityPerDos 2, once a day gives 10 / 2 / 1 = 5 days;
    // QuantityPerDos of 0 or below gives 0 days, frequency of 0 or below gives 90.
    if (script.GetQuantityPerDos() > 0) {
        const double dosage = IsNumberText(script.GetDosage()) ? NumberOf(script.GetDosage()) : 0;
        doses = dosage / script.GetQuantityPerDos();
    }
    return frequency > 0 ? doses / frequency : 90;
}

// A dosage whose numbers each carry their own unit ("875mg/125mg", "875 mg / 125 mg"): each
// "/"-separated part as its number and its unit. False for every other dosage, which keeps the
// one-units-text reading ("5mg", "5/10 mg", "1/2/4mg").
bool SplitUnitPerNumber(const std::string& dosage, std::vector<std::pair<double, std::string>>& parts) {
    parts.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = dosage.find('/', start);
        std::string part = dosage.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Leading blanks must go: ExtractDosageUnitsEx reads no number from a text starting with a
        // blank and would hand it all to the units.
        part.erase(0, part.find_first_not_of(' '));
        std::vector<double> values;
        std::string units;
        try {
            ExtractDosageUnitsEx(part, values, units);
        } catch (const EConvertError&) {
            return false;
        }
        const auto first = units.find_first_not_of(' ');
        // A part without a number is left empty and one without units fails, so "5/10 mg" is
        // rejected at its first part "5", while "875mg/125mg" gives (875, "mg") and (125, "mg").
        if (part.empty() || values.size() != 1 || first == std::string::npos) return false;
        units = units.substr(first, units.find_last_not_of(' ') - first + 1);
        parts.emplace_back(values[0], units);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // A single part, as in "5mg", is left to the one-units reading.
    return parts.size() > 1;
}

}  // namespace

bool IsNumberText(const std::string& text) {
    const char separator = DecimalSeparator();
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    bool separatorSeen = false;
    for (; i < n; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            digits = true;
        } else if (text[i] == separator && digits && !separatorSeen) {
            separatorSeen = true;
        } else {
            break;
        }
    }
    if (!digits) return false;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        // An exponent needs at least one digit: "5e" fails, "5e3" passes.
        if (i == start) return false;
    }
    while (i < n && text[i] == ' ') ++i;
    // Trailing blanks are allowed, which lets ExtractDosageUnitsEx take "10 " as a number.
    return i == n;
}

void ExtractDosageUnitsEx(std::string& dosage, std::vector<double>& values, std::string& units) {
    const char separator = DecimalSeparator();
    units.clear();
    // The first number overwrites this 0; later ones are appended.
    values.assign(1, 0.0);
    std::size_t count = 0;
    std::string rest = dosage;
    while (!rest.empty()) {
        // Only one slash is skipped before each number, so "5/10" reads both numbers while "5//10"
        // stops and leaves "/10" as units.
        if (rest.front() == '/') rest.erase(0, 1);
        std::string number;
        for (const char c : rest) {
            // The number grows while it stays number text, and a separator is always taken so "5."
            // can go on to "5.25"; "5/10 mg" yields 5, then "10 " with its blank, leaving "mg".
            if (c == separator || IsNumberText(number + c))
                number += c;
            else
                break;
        }
        if (!IsNumberText(number)) {
            // A separator with no digit is no number: it stays in the units text.
            if (number.find_first_of("0123456789") == std::string::npos) break;
            throw EConvertError("'" + number + "' is not a valid floating point value");
        }
        if (count < values.size())
            values[count] = NumberOf(number);
        else
            values.push_back(NumberOf(number));
        ++count;
        rest.erase(0, number.size());
    }
    units = rest;
    // units is a suffix of the original text, so cutting its length leaves exactly the number
    // part, e.g. "5/10 ".
    dosage.resize(dosage.size() - units.size());
}

// ---- TScript ---------------------------------------------------------------------------------

std::int64_t TScript::GetPrice() const { return static_cast<std::int64_t>(std::nearbyint(GetCost() * GetQuantity())); }

double TScript::GetFrequencyValue() const {
    const std::string frequency = GetFrequency();
    if (IsNumberText(frequency)) return NumberOf(frequency);
    // A non-numeric frequency is looked up by name; the first row found supplies TimesPerDay, and
    // no row gives 0.
    kp::Connector& connector = const_cast<TScript*>(this)->GetConnector();
    RelationalOf(connector);
    kp::Query query("select * from TDrugFrequency where Name = :Name", &connector);
    query.SetParam("Name", frequency);
    const std::vector<kp::Handle<TDrugFrequency>> found = query.OpenAs<TDrugFrequency>();
    return found.empty() ? 0 : found.front()->GetTimesPerDay();
}

std::string TScript::GetDaily() {
    const double frequency = GetFrequencyValue();
    if (frequency > 0) {
        if (GetQuantityPerDos() == 0) SetQuantityPerDos(1);
        std::string dosage = GetDosage();
        std::vector<std::pair<double, std::string>> parts;
        if (SplitUnitPerNumber(dosage, parts)) {
            std::string daily;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (i > 0) daily += "/";
                daily += GeneralFormat(GetQuantityPerDos() * parts[i].first * frequency) + " " + parts[i].second;
            }
            return daily;
        }
        std::vector<double> values;
        std::string units;
        // An EConvertError from a malformed dosage is not caught here and reaches the caller.
        ExtractDosageUnitsEx(dosage, values, units);
        std::string daily;
        for (std::size_t i = 0; i < values.size(); ++i) {
            daily += GeneralFormat(GetQuantityPerDos() * values[i] * frequency) + " ";
            if (i + 1 < values.size()) daily += "/";
        }
        return daily + units;
    }
    // Any negative frequency other than -1 gives an empty text.
    if (frequency == -1) return "See Instructions";
    if (frequency == 0) return GetDosage() + " prn";
    return {};
}

std::string TScript::GetDispensed() const {
    // Quantity 30, 2 refills and Form "tablet" give "90 tablet dispensed".
    return GeneralFormat(GetQuantity() * (GetRefills() + 1)) + " " + GetForm() + " dispensed";
}

void TScript::AfterCreate() {
    Inherited::AfterCreate();
    // floor keeps only the whole-day part of the local time.
    SetStartDate(std::floor(LocalNow()));
}

void TScript::BeforeStore() {
    kp::Object::BeforeStore();
    // Templates keep whatever ExpDate they hold; otherwise the supply days are rounded to the
    // nearest whole day (halves to even in the default rounding mode), e.g. StartDate + 45.
    if (GetIsTemplate()) return;
    SetExpDate(GetStartDate() + std::nearbyint(DaysOfSupply(*this)));
}

void TScript::AfterDispose() {
    kp::Object::AfterDispose();
    kp::Connector& connector = GetConnector();
    // Only relational connectors hold the link table; rows naming this prescription as child are
    // deleted by direct SQL.
    if (!connector.IsRelational()) return;
    RunDirectScript(connector, "delete from ScriptConcept_Scripts where childid = :ID",
                    {fb::ScriptParam::Text("ID", Id())});
}

// ---- TPharmacy -------------------------------------------------------------------------------

void TPharmacy::AfterDispose() { kp::Object::AfterDispose(); }

}  // namespace kv
