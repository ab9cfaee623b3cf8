/*
 * Converts between Windows-1252 byte strings and QString one unit at a time, using the platform's
 * code-page tables. Each byte becomes one UTF-16 unit, and each unit or surrogate pair becomes one
 * byte.
 */
#include "Core/UI/Win1252.h"

#include "Platform/Charset/Cp1252.h"

namespace kv {
namespace {

char16_t ToUnicode(unsigned char byte) {
    return static_cast<char16_t>(charset::Cp1252ToUnicode(byte));
}

char FromUnicode(char16_t unit) {
    // A unit with no byte in the code page comes back empty and is written as '?'.
    return static_cast<char>(charset::UnicodeToCp1252(unit).value_or('?'));
}

}  // namespace

QString FromWin1252(std::string_view text) {
    QString result;
    // Sizing the string first lets each index be written directly, since one byte always makes one
    // unit.
    result.resize(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i)
        result[static_cast<qsizetype>(i)] = QChar(ToUnicode(static_cast<unsigned char>(text[i])));
    return result;
}

std::string ToWin1252(const QString& text) {
    std::string result;
    result.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // A surrogate pair is one character outside the code page: one '?' for both halves.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        result.push_back(FromUnicode(ch.unicode()));
    }
    return result;
}

}  // namespace kv
