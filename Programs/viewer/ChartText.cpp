#include "ChartText.h"

#include <QCoreApplication>

#include <cmath>

#include "ModelText.h"

namespace kv::viewer {

namespace {
const QDate kModelEpoch(1899, 12, 30);
}

QString Text(const std::string& stored) { return ToQtText(stored); }

QDateTime ToQDateTime(kv::persistence::DateTime value) {
    if (value == 0) return {};
    const double wholeDays = std::floor(value);
    const qint64 milliseconds = std::llround((value - wholeDays) * 86400000.0);
    return QDateTime(kModelEpoch.addDays(static_cast<qint64>(wholeDays)), QTime(0, 0)).addMSecs(milliseconds);
}

kv::persistence::DateTime FromQDateTime(const QDateTime& value) {
    if (!value.isValid()) return 0;
    return static_cast<double>(kModelEpoch.daysTo(value.date())) + value.time().msecsSinceStartOfDay() / 86400000.0;
}

QString CannotBeRead(const std::exception& error) {
    return QCoreApplication::translate("kv::viewer::ChartText", "This document cannot be read: %1")
        .arg(QString::fromUtf8(error.what()));
}

}  // namespace kv::viewer
