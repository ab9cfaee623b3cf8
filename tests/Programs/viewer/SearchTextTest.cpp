// What the patient search makes of typed text: dates in the three written forms (slashes in the
// locale's order), names with a comma or in either order, and the blank search.
#include "SearchText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kvtest {
namespace {

using kv::viewer::NameStarts;
using kv::viewer::ReadSearchText;
using Kind = kv::viewer::SearchText::Kind;

struct Case {
    const char* typed;
    const char* locale;
    Kind kind;
    const char* text;                // Words: what is searched as a name's start or account number
    std::vector<NameStarts> names;   // Words
    QDate date;                      // BirthDate
};

void PrintTo(const Case& c, std::ostream* out) { *out << '"' << c.typed << "\" in " << c.locale; }

class SearchTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(SearchTextTest, ReadsWhatWasTyped) {
    const Case& c = GetParam();
    const kv::viewer::SearchText read = ReadSearchText(QString::fromUtf8(c.typed), QLocale(QString::fromUtf8(c.locale)));
    EXPECT_EQ(read.kind, c.kind);
    if (c.kind == Kind::Words) {
        EXPECT_EQ(read.text.toStdString(), c.text);
        EXPECT_EQ(read.names, c.names);
    }
    if (c.kind == Kind::BirthDate) {
        EXPECT_EQ(read.birthDate, c.date);
    }
}

const Case kCases[] = {
    {"", "en_US", Kind::OwnPatients, "", {}, {}},
    {"   ", "en_US", Kind::OwnPatients, "", {}, {}},
    {"Turner", "en_US", Kind::Words, "Turner", {}, {}},
    {"  tur ", "en_US", Kind::Words, "tur", {}, {}},
    {"A-1042", "en_US", Kind::Words, "A-1042", {}, {}},
    {"Turner, Alice", "en_US", Kind::Words, "Turner, Alice", {{"Turner", "Alice"}}, {}},
    {"Turner,Al", "en_US", Kind::Words, "Turner,Al", {{"Turner", "Al"}}, {}},
    {"Turner,", "en_US", Kind::Words, "Turner", {}, {}},
    {", Alice", "en_US", Kind::Words, "Alice", {}, {}},
    {"Alice  Turner", "en_US", Kind::Words, "Alice Turner", {{"Turner", "Alice"}, {"Alice", "Turner"}}, {}},
    {"Lena van Dijk", "en_US", Kind::Words, "Lena van Dijk",
     {{"van Dijk", "Lena"}, {"Lena", "van Dijk"}, {"Dijk", "Lena van"}, {"Lena van", "Dijk"}}, {}},
    {"a b c d e", "en_US", Kind::Words, "a b c d e", {}, {}},
    // Dates: ISO and dotted read the same everywhere, slashes by the locale.
    {"1961-05-01", "en_US", Kind::BirthDate, "", {}, QDate(1961, 5, 1)},
    {"1961-5-1", "de_DE", Kind::BirthDate, "", {}, QDate(1961, 5, 1)},
    {"01.05.1961", "en_US", Kind::BirthDate, "", {}, QDate(1961, 5, 1)},
    {"1.5.1961", "de_DE", Kind::BirthDate, "", {}, QDate(1961, 5, 1)},
    {"05/01/1961", "en_US", Kind::BirthDate, "", {}, QDate(1961, 5, 1)},
    {"05/01/1961", "en_GB", Kind::BirthDate, "", {}, QDate(1961, 1, 5)},
    {"05/01/1961", "fr_FR", Kind::BirthDate, "", {}, QDate(1961, 1, 5)},
    {"12/31/1999", "en_US", Kind::BirthDate, "", {}, QDate(1999, 12, 31)},
    {"12/31/1999", "en_GB", Kind::NoSuchDate, "", {}, {}},
    {"1961-02-30", "en_US", Kind::NoSuchDate, "", {}, {}},
    {"31.04.1961", "en_US", Kind::NoSuchDate, "", {}, {}},
    {"1961-13-01", "en_US", Kind::NoSuchDate, "", {}, {}},
    // Not dates: too few digits in the year, or other separators.
    {"05/01/61", "en_US", Kind::Words, "05/01/61", {}, {}},
    {"1961/05/01", "en_US", Kind::Words, "1961/05/01", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Typed, SearchTextTest, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace kvtest
