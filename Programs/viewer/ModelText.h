#pragma once
// The model keeps texts as Windows-1252 bytes; the viewer's fields hold Qt text.
#include <QList>
#include <QString>

#include <string>

namespace kv::viewer {

// Qt text as Windows-1252 bytes; characters outside it become "?". (The way back is
// kv::richtext::ToQString.)
std::string ToModelText(const QString& text);

}  // namespace kv::viewer
