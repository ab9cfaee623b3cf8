#include "SearchText.h"

#include <QRegularExpression>
#include <QStringList>

namespace kv::viewer {

namespace {

constexpr qsizetype kMostNameWords = 4;

// True when the locale's short date names the day before the month.
bool DayFirst(const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype day = format.indexOf('d');
    const qsizetype month = format.indexOf('M');
    return day >= 0 && month >= 0 && day < month;
}

SearchText Date(const QString& text, int year, int month, int day) {
    SearchText read;
    read.text = text;
    read.birthDate = QDate(year, month, day);
    read.kind = read.birthDate.isValid() ? SearchText::Kind::BirthDate : SearchText::Kind::NoSuchDate;
    return read;
}

}  // namespace

SearchText ReadSearchText(const QString& typed, const QLocale& locale) {
    const QString text = typed.simplified();
    if (text.isEmpty()) return {};

    static const QRegularExpression iso(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)");
    static const QRegularExpression dotted(R"(^(\d{1,2})\.(\d{1,2})\.(\d{4})$)");
    static const QRegularExpression slashed(R"(^(\d{1,2})/(\d{1,2})/(\d{4})$)");
    if (const auto m = iso.match(text); m.hasMatch())
        return Date(text, m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (const auto m = dotted.match(text); m.hasMatch())
        return Date(text, m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (const auto m = slashed.match(text); m.hasMatch()) {
        const int first = m.captured(1).toInt();
        const int second = m.captured(2).toInt();
        return DayFirst(locale) ? Date(text, m.captured(3).toInt(), second, first)
                                : Date(text, m.captured(3).toInt(), first, second);
    }

    SearchText read;
    read.kind = SearchText::Kind::Words;
    read.text = text;
    if (const qsizetype comma = text.indexOf(','); comma >= 0) {
        NameStarts name{text.left(comma).trimmed(), text.mid(comma + 1).trimmed()};
        if (!name.last.isEmpty() && !name.first.isEmpty()) {
            read.names.push_back(name);
        } else {
            read.text = name.last.isEmpty() ? name.first : name.last;  // "Turner," is a last name
        }
        return read;
    }
    // Words in either order: each split of the words into first and last names, both ways, so
    // "Mary Ann Smith" and "van Dijk Lena" are found too. A longer text is no name.
    const QStringList words = text.split(' ');
    if (words.size() > kMostNameWords) return read;
    for (qsizetype split = 1; split < words.size(); ++split) {
        const QString before = words.mid(0, split).join(' ');
        const QString after = words.mid(split).join(' ');
        read.names.push_back({after, before});
        read.names.push_back({before, after});
    }
    return read;
}

}  // namespace kv::viewer
