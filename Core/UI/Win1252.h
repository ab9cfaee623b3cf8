#pragma once
// Exact conversion between the model's single-byte Windows-1252 text and Qt's QString.
//
//   QString shown = kv::FromWin1252(document.GetName());   // model -> widget
//   std::string stored = kv::ToWin1252(edit->text());     // widget -> model
//
// QString::fromLatin1 is wrong for 0x80-0x9F (the euro sign, curly quotes, dashes ...), so every
// window of the kit converts through these two functions. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value, so all 256
// bytes survive a round trip.
#include <QString>
#include <string>
#include <string_view>

namespace kv {

QString FromWin1252(std::string_view text);

// Characters that Windows-1252 cannot hold become '?'.
std::string ToWin1252(const QString& text);

}  // namespace kv
