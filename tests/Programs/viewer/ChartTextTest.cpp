// The model's date-times as the chart's pages show them, read through the model's own date rules:
// the days since 30 December 1899 with the time of day as the fraction, also before that day,
// where the fraction still counts forward from midnight.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ChartText.h"
#include "ModelText.h"

namespace kvtest {
namespace {

struct DateCase {
    double stored;
    const char* shown;  // as "yyyy-MM-dd HH:mm:ss.zzz"
};

const DateCase kDates[] = {
    {1.0, "1899-12-31 00:00:00.000"},
    {2.5, "1900-01-01 12:00:00.000"},
    {46004.75, "2025-12-13 18:00:00.000"},
    {-1.25, "1899-12-29 06:00:00.000"},
    {-693593.0, "0001-01-01 00:00:00.000"},
    {2958465.999, "9999-12-31 23:58:33.600"},
};

TEST(ChartTextTest, AStoredDateTimeShowsAsTheModelReadsItAndGoesBackUnchanged) {
    for (const DateCase& c : kDates) {
        SCOPED_TRACE(c.shown);
        const QDateTime shown = kv::viewer::ToQDateTime(c.stored);
        EXPECT_EQ(shown.toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString(), c.shown);
        EXPECT_NEAR(kv::viewer::FromQDateTime(shown), c.stored, 1e-8);
    }
    EXPECT_FALSE(kv::viewer::ToQDateTime(0).isValid()) << "0 is no date";
    EXPECT_EQ(kv::viewer::FromQDateTime(QDateTime()), 0);
}

TEST(ChartTextTest, EveryValueThatCannotBeReadSaysSoInOneWording) {
    EXPECT_EQ(kv::viewer::CannotBeRead(std::runtime_error("the row is gone")).toStdString(),
              "This document cannot be read: the row is gone");
    EXPECT_EQ(kv::viewer::CannotBeRead(QString("bad key")).toStdString(), "This document cannot be read: bad key");
}

// A failure's message keeps every character whichever side wrote it: the engine and the system in
// UTF-8, the model quoting stored text in Windows-1252.
TEST(ChartTextTest, AMessageShowsEveryCharacterWhetherUtf8OrStoredText) {
    const struct {
        const char* message;
        const char* shown;  // UTF-8
    } cases[] = {
        {"connection shutdown", "connection shutdown"},
        {"Patient \"M\xC3\xBCller\" is locked", "Patient \"M\xC3\xBCller\" is locked"},
        {"Patient \"M\xFCller\" is locked", "Patient \"M\xC3\xBCller\" is locked"},
        {"Dose \x93twice\x94 refused", "Dose \xE2\x80\x9Ctwice\xE2\x80\x9D refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(kv::viewer::MessageText(c.message).toStdString(), c.shown);
    }
    EXPECT_EQ(kv::viewer::CannotBeRead(std::runtime_error("key of \"M\xFCller\"")).toStdString(),
              "This document cannot be read: key of \"M\xC3\xBCller\"");
}

}  // namespace
}  // namespace kvtest
