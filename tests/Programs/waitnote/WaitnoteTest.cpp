// The wait-message window on the offscreen platform: caption rule, layout, centring, wrapping.
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/fixtures/qt/QtTestApplication.h"

#include <vector>

#include "Programs/waitnote/CaptionForm.h"

namespace {

using kv::waitnote::CaptionFromArguments;
using kv::waitnote::CenteredOnScreen;
using kv::waitnote::TCaptionForm;



// Rows of the label's picture that hold caption ink (dark pixels).
std::pair<int, int> InkRows(const QImage& image) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 100) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

TEST(WaitnoteCaption, FirstParameterOrDefault) {
    struct Case {
        std::vector<const char*> argv;
        QString expected;
    };
    const Case cases[] = {
        {{"waitnote"}, QStringLiteral("Please wait...")},
        {{"waitnote", "Saving the note"}, QStringLiteral("Saving the note")},
        {{"waitnote", "Saving", "the", "note"}, QStringLiteral("Saving")},
        {{"waitnote", ""}, QString()},
        {{"waitnote", "-platform"}, QStringLiteral("-platform")},
        {{"waitnote", "Bitte warten \xC3\xA4"}, QStringLiteral("Bitte warten \u00E4")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaptionFromArguments(static_cast<int>(c.argv.size()), c.argv.data()), c.expected)
            << c.argv.size() << " arguments";
    }
}

TEST(WaitnoteCentring, CentresOrFallsBackToTheScreenOrigin) {
    const QSize window(547, 369);
    EXPECT_EQ(CenteredOnScreen(QRect(0, 0, 1024, 768), window), QPoint(238, 199));
    EXPECT_EQ(CenteredOnScreen(QRect(0, 0, 547, 369), window), QPoint(0, 0));
    EXPECT_EQ(CenteredOnScreen(QRect(0, 0, 500, 300), window), QPoint(0, 0));
    EXPECT_EQ(CenteredOnScreen(QRect(0, 0, 500, 800), window), QPoint(0, 215));
    EXPECT_EQ(CenteredOnScreen(QRect(1280, 0, 1024, 768), window), QPoint(1518, 199));
}

TEST(WaitnoteForm, DesignedLayout) {
    TCaptionForm form;
    EXPECT_EQ(form.size(), QSize(547, 369));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.Image1()->geometry(), QRect(0, 0, 547, 369));
    EXPECT_TRUE(form.Image1()->hasScaledContents());
    EXPECT_EQ(form.CaptionLabel()->geometry(), QRect(11, 26, 525, 95));
    EXPECT_EQ(form.CaptionLabel()->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(form.CaptionLabel()->wordWrap());
    EXPECT_EQ(form.CaptionLabel()->font().pixelSize(), 15);
    EXPECT_TRUE(form.CaptionLabel()->font().bold());
    const auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(form.CaptionLabel()->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->offset(), QPointF(1, 1));
    EXPECT_EQ(shadow->color(), QColor(192, 192, 192));
}

TEST(WaitnoteForm, ResizeRecentresTheCaptionRoundingEachHalfTowardsZero) {
    TCaptionForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const struct {
        int width;
        int left;
    } cases[] = {{600, 38}, {548, 12}, {547, 11}, {301, -112}};
    for (const auto& c : cases) {
        form.setFixedSize(c.width, 369);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.Image1()->width() == c.width; }, 2000));
        EXPECT_EQ(form.Image1()->width(), c.width);
        EXPECT_EQ(form.CaptionLabel()->x(), c.left) << c.width;
    }
}

TEST(WaitnoteForm, ShownCentredOnTheScreen) {
    TCaptionForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The offscreen screen is 800 x 800 and the window 547 x 369: the spare 253 x 431 pixels
    // split with the odd one on the right and at the bottom.
    ASSERT_EQ(form.screen()->geometry(), QRect(0, 0, 800, 800));
    ASSERT_EQ(form.size(), QSize(547, 369));
    EXPECT_EQ(form.pos(), QPoint(126, 215));
    EXPECT_EQ(form.CaptionLabel()->x(), 11);
}

TEST(WaitnoteForm, LongCaptionWrapsAndStaysVerticallyCentred) {
    TCaptionForm form;
    const QString longCaption = QStringLiteral(
        "Please wait while the documents of the selected patient are copied to the practice server "
        "and checked, this can take a few minutes");
    form.CaptionLabel()->setText(longCaption);
    const int oneLine = form.CaptionLabel()->fontMetrics().height();
    const int wrapped = form.CaptionLabel()->heightForWidth(525);
    EXPECT_GE(wrapped, 2 * oneLine);
    EXPECT_LE(wrapped, 95);

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QImage label = form.grab(form.CaptionLabel()->geometry()).toImage();
    const auto [first, last] = InkRows(label);
    ASSERT_GE(first, 0) << "no caption drawn";
    EXPECT_GE(last - first, oneLine) << "the caption should take more than one line";
    // Equal room above and below the text, give or take the shadow and rounding.
    EXPECT_NEAR(first, label.height() - 1 - last, 4);
    // Nothing of the text is cut off at the sides.
    EXPECT_EQ(form.CaptionLabel()->width(), 525);
}

// First and last columns of a picture that hold caption ink (dark pixels).
std::pair<int, int> InkColumns(const QImage& image) {
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < 100) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

TEST(WaitnoteForm, TagLikeCaptionIsDrawnLetterForLetter) {
    TCaptionForm form;
    const QString tagged = QStringLiteral("<h1>Saving</h1> &amp; <i>x</i>");
    form.CaptionLabel()->setText(tagged);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.CaptionLabel()->textFormat(), Qt::PlainText);
    const QImage label = form.grab(form.CaptionLabel()->geometry()).toImage();
    // One line of 15-pixel text as wide as the literal caption; read as markup it would be a
    // large heading "Saving & x", much narrower and taller.
    const auto [firstRow, lastRow] = InkRows(label);
    ASSERT_GE(firstRow, 0) << "no caption drawn";
    EXPECT_LE(lastRow - firstRow + 1, 18);
    const auto [firstColumn, lastColumn] = InkColumns(label);
    // (The advance includes the blank bearings at both ends.)
    EXPECT_NEAR(lastColumn - firstColumn + 1, form.CaptionLabel()->fontMetrics().horizontalAdvance(tagged), 8);
}

TEST(WaitnoteForm, PictureOfTheWindow) {
    TCaptionForm form;
    form.CaptionLabel()->setText(QStringLiteral("Please wait..."));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QImage picture = form.grab().toImage();
    EXPECT_EQ(picture.size(), QSize(547, 369));
    // The background wash is white at 45 % of its height, pale blue at the top and bottom.
    EXPECT_EQ(QColor(picture.pixel(273, 166)).name(), QStringLiteral("#ffffff"));
    EXPECT_GT(qBlue(picture.pixel(273, 340)), qRed(picture.pixel(273, 340)));
    // Black caption ink in the label's band only.
    const auto [first, last] = InkRows(picture);
    EXPECT_GE(first, 26);
    EXPECT_LE(last, 26 + 95);
    EXPECT_TRUE(kv::testing::SaveScreenshot(picture, QStringLiteral("waitnote.png")));
}

}  // namespace
