/*
 * Converts text between Qt strings and the model's Windows-1252 bytes through the charset library,
 * decodes failure messages that may be in either encoding, and explains which typed characters
 * cannot be stored. NotStorableMessage tests each character alone with the same conversion
 * ToModelText uses, so its list matches what the conversion refuses. Where the fixed table has a
 * replacement spelling for a character, the message adds it.
 */
#include "ModelText.h"

#include <QStringDecoder>
#include <QStringList>

#include <exception>
#include <utility>

#include "Platform/Charset/Utf8.h"

namespace kv::viewer {

namespace {

// Spellings a clinician writes anyway where the symbol is missing.
constexpr std::pair<char32_t, const char*> kNearest[] = {
    {U'\u2265', ">="}, {U'\u2264', "<="}, {U'\u2260', "!="}, {U'\u2248', "~"},  {U'\u2212', "-"},
    {U'\u2010', "-"},  {U'\u2011', "-"},  {U'\u2192', "->"}, {U'\u2190', "<-"}, {U'\u2191', "up"},
    {U'\u2193', "down"}, {U'\u2032', "'"}, {U'\u2033', "\""}, {U'\u221E', "infinity"},
    {U'\u03B1', "alpha"}, {U'\u03B2', "beta"}, {U'\u03B3', "gamma"}, {U'\u03B4', "delta"},
    {U'\u0394', "delta"}, {U'\u03BA', "kappa"}, {U'\u03BB', "lambda"}, {U'\u2713', "yes"},
    {U'\u2714', "yes"}, {U'\u2717', "no"},  {U'\u2718', "no"},  {U'\u2082', "2"},  {U'\u2083', "3"},
};

// A linear search of the small table; returns null for a character with no entry.
const char* NearestSpelling(char32_t character) {
    for (const auto& [symbol, spelling] : kNearest)
        if (symbol == character) return spelling;
    return nullptr;
}

// Tries the conversion and discards the result. Only TextNotStorable is caught, so any other
// exception passes to the caller.
bool Storable(const QString& text) {
    try {
        charset::Utf8ToCp1252(text.toStdString());
        return true;
    } catch (const charset::TextNotStorable&) {
        return false;
    }
}

}  // namespace

QString ToQtText(std::string_view stored) { return QString::fromStdString(charset::Cp1252ToUtf8(stored)); }

std::string ToModelText(const QString& text) { return charset::Utf8ToCp1252(text.toStdString()); }

QString MessageText(std::string_view message) {
    // Built from pointer and size, so the view need not be null-terminated and embedded zero bytes
    // are kept.
    const QByteArray bytes(message.data(), static_cast<qsizetype>(message.size()));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // If any byte sequence is invalid UTF-8, the whole message is decoded as Windows-1252, never a
    // mix of the two.
    return utf8.hasError() ? ToQtText(message) : text;
}

QString NotStorableMessage(const QString& text) {
    QStringList named;
    QStringList seen;
    // toUcs4 yields whole code points, so a character outside the BMP is tested as one character,
    // not as two surrogate halves.
    for (const char32_t character : text.toUcs4()) {
        const QString one = QString::fromUcs4(&character, 1);
        // seen keeps each refused character once: a text with "≥" three times names it once.
        if (seen.contains(one) || Storable(one)) continue;
        seen.append(one);
        // The hex is upper-case and padded to four digits: 0x2265 gives "U+2265", and 0xE9 would
        // give "U+00E9".
        const QString code = "U+" + QString::number(static_cast<uint>(character), 16).toUpper().rightJustified(4, '0');
        if (const char* nearest = NearestSpelling(character))
            named.append(QString("\"%1\" (%2; write \"%3\" instead)").arg(one, code, QString::fromUtf8(nearest)));
        else
            named.append(QString("\"%1\" (%2)").arg(one, code));
    }
    if (named.isEmpty()) return {};
    // One refused character is worded in the singular; several are joined with commas in the order
    // they first appear.
    return QString("The practice's database cannot keep %1: it holds Windows-1252 text only.")
        .arg(named.size() == 1 ? "the character " + named.front() : "the characters " + named.join(", "));
}

}  // namespace kv::viewer
