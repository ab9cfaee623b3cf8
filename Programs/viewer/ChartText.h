#pragma once
// What the chart's tabs share to show what the model keeps: stored Windows-1252 text as Qt text,
// the model's date-times as Qt's, and the line a value that cannot be read shows in its place.
#include <QDateTime>
#include <QString>

#include <exception>
#include <string>

#include "Platform/Persistence/Persistence.h"

namespace kv::viewer {

// Stored text, shown always as plain text.
QString Text(const std::string& stored);

// The model's local date-time (days since 30 December 1899, the fraction the time of day) and
// back; 0 is no date and an invalid QDateTime.
QDateTime ToQDateTime(kv::persistence::DateTime value);
kv::persistence::DateTime FromQDateTime(const QDateTime& value);

// "This document cannot be read: <reason>", the one wording of every damaged value.
QString CannotBeRead(const QString& reason);
QString CannotBeRead(const std::exception& error);

// Runs read, which reads values off the database; a failure gives "This document cannot be
// read: ..." instead, so one damaged row never ends the program.
template <class Read>
QString Readable(Read&& read) {
    try {
        return read();
    } catch (const std::exception& e) {
        return CannotBeRead(e);
    }
}

}  // namespace kv::viewer
