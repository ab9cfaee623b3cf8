/*
 * Converts the model's stored values into what the Qt tabs show: text through ToQtText, and
 * date-times through the persistence layer's local time split into a calendar day plus
 * milliseconds since midnight, and back. Every damaged value is shown with the one "cannot be
 * read" wording.
 */
#include "ChartText.h"

#include <QCoreApplication>

#include <chrono>

#include "Platform/Persistence/Dates.h"
#include "ModelText.h"

namespace kv::viewer {

namespace kp = ::kv::persistence;

QString Text(const std::string& stored) { return ToQtText(stored); }

QDateTime ToQDateTime(kp::DateTime value) {
    if (value == 0) return {};
    using namespace std::chrono;
    const local_time<milliseconds> time = kp::ToLocalTime(value);
    // Flooring to days gives that day's midnight, and what remains is the time of day: 14:05 is
    // 50,700,000 ms.
    const local_days day = floor<days>(time);
    const year_month_day date(day);
    return QDateTime(QDate(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                           static_cast<int>(static_cast<unsigned>(date.day()))),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>((time - day).count())));
}

kp::DateTime FromQDateTime(const QDateTime& value) {
    if (!value.isValid()) return 0;
    using namespace std::chrono;
    const QDate date = value.date();
    // The day is rebuilt from the QDate's parts, then the milliseconds since midnight are added
    // before converting to the model's value.
    const local_days day{year(date.year()) / month(static_cast<unsigned>(date.month())) /
                         std::chrono::day(static_cast<unsigned>(date.day()))};
    return kp::FromLocalTime(day + milliseconds(value.time().msecsSinceStartOfDay()));
}

QString CannotBeRead(const QString& reason) {
    return QCoreApplication::translate("kv::viewer::ChartText", "This document cannot be read: %1").arg(reason);
}

QString CannotBeRead(const std::exception& error) { return CannotBeRead(MessageText(error.what())); }

}  // namespace kv::viewer
