#pragma once
// What a person typed into the patient search, read as what it is: nothing (the user's own
// patients), a date of birth, or a name's start or account number, with the last and first
// names it may hold ("Turner, Alice", "Alice Turner", "Turner Alice"). A date with slashes is
// read in the order of the locale's own short date: 05/01/1961 is 1 May where the month comes
// first, 5 January where the day does.
#include <QDate>
#include <QLocale>
#include <QString>

#include <vector>

namespace kv::viewer {

struct NameStarts {
    QString last;
    QString first;
    bool operator==(const NameStarts&) const = default;
};

struct SearchText {
    enum class Kind {
        OwnPatients,  // blank
        Words,        // a name's start or an account number, and the name pairs it may hold
        BirthDate,    // a valid date of birth
        NoSuchDate,   // written as a date, but no day of the calendar
    };
    Kind kind = Kind::OwnPatients;
    QString text;                  // trimmed, inner spaces kept
    std::vector<NameStarts> names; // Words: last and first name starts to try as well
    QDate birthDate;               // BirthDate
};

SearchText ReadSearchText(const QString& typed, const QLocale& locale = QLocale());

}  // namespace kv::viewer
