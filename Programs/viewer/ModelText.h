#pragma once
// The model keeps texts as Windows-1252 bytes; the viewer's fields hold Qt text. Every text
// crossing between them goes through these, so nothing is changed on the way without a word.
#include <QString>

#include <string>
#include <string_view>

namespace kv::viewer {

// Stored text as Qt text; every stored byte has its character.
QString ToQtText(std::string_view stored);

// Qt text as the model stores it. Throws kv::charset::TextNotStorable for a character
// Windows-1252 lacks; NotStorableMessage says which.
std::string ToModelText(const QString& text);

// A message that says why something failed, as Qt text. The engine and the system write UTF-8
// (mostly ASCII), while the model's messages quote stored text in Windows-1252: a message that
// is not UTF-8 is read as Windows-1252, so none of its characters is lost.
QString MessageText(std::string_view message);

// Why the text cannot be stored, for the person who typed it: each character the database
// cannot hold, with the nearest spelling it can where there is one. Empty when it can be stored.
QString NotStorableMessage(const QString& text);

}  // namespace kv::viewer
