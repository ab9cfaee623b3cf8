/*
 * Checks two windows of the window kit on the offscreen platform. TBaseMVResizedForm is tested for
 * its framed layout, a 12-pixel border of image pieces around a white centre panel. It is also
 * tested for the pixels it paints, for where show() places it under each TFormPosition, and for
 * hiding the registered main form while minimised. TCryptProgressForm is driven only through its
 * static Start and Stop, which share one instance, a main-thread id and a suppress flag. The
 * fixture sets and resets these around each test, so no window or setting carries over to the next
 * test.
 */
#include "Core/UI/CryptProgress.h"
#include "Core/UI/MainForm.h"
#include "Core/UI/ResizedForm.h"
#include "Core/UI/UIModule.h"
#include "tests/fixtures/qt/QtTestApplication.h"

#include <QApplication>
#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace kv {
namespace {

TEST(ResizedForm, FrameSurroundsAWhiteWorkingArea) {
    TBaseMVResizedForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // This is the designed size, and every rectangle below is derived from it and the 12-pixel
    // frame.
    EXPECT_EQ(form.size(), QSize(771, 576));
    EXPECT_EQ(form.objectName(), "TBaseMVResizedForm");
    // MPanel fills the whole form, so the frame pieces are laid out from the form's own origin.
    EXPECT_EQ(form.MPanel()->geometry(), form.rect());

    struct Piece { const char* name; QRect rect; };
    // With a 771 x 576 form and a 12-pixel frame, the middle is 771 - 24 = 747 wide and 576 - 24 =
    // 552 high. The right and bottom pieces start at 771 - 12 = 759 and 576 - 12 = 564, and
    // BottomPanel starts with zero height at the foot of the working area.
    const Piece pieces[] = {
        {"LeftUpImage", {0, 0, 12, 12}},       {"UpBgrImage", {12, 0, 747, 12}},
        {"RightUpImage", {759, 0, 12, 12}},    {"LeftDownImage", {0, 564, 12, 12}},
        {"DownBgrImage", {12, 564, 747, 12}},  {"RightDownImage", {759, 564, 12, 12}},
        {"LeftBgrImage", {0, 12, 12, 552}},    {"RightBgrImage", {759, 12, 12, 552}},
        {"CenterPanel", {12, 12, 747, 552}},   {"BottomPanel", {12, 564, 747, 0}},
    };
    for (const Piece& p : pieces) {
        // Pieces are looked up by object name, so a renamed piece fails here and the message
        // carries its name.
        auto* widget = form.findChild<QWidget*>(p.name);
        ASSERT_NE(widget, nullptr) << p.name;
        // The pieces sit inside nested panels, so their positions are mapped into form coordinates
        // before comparing.
        const QRect inForm(widget->mapTo(&form, QPoint(0, 0)), widget->size());
        EXPECT_EQ(inForm, p.rect) << p.name;
    }
    EXPECT_EQ(form.CenterPanel()->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(form.font().pixelSize(), 13);

    // As the screen shows it: the frame's dark outer line and pale inner edge on all four sides,
    // white inside.
    const QImage shown = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Each probe names a row or column of the frame: 0 is the outer line, 11 is the last frame
    // pixel, and 12..758 by 12..563 is the white area (12 + 747 - 1 and 12 + 552 - 1).
    const struct {
        const char* where;
        QPoint at;
        QRgb colour;
    } pixels[] = {
        {"top, outer line", {385, 0}, 0xFF4A6F96},         {"top, inner edge", {385, 11}, 0xFFE4EEF8},
        {"left, outer line", {0, 288}, 0xFF4A6F96},        {"left, inner edge", {11, 288}, 0xFFE4EEF8},
        {"right, outer line", {770, 288}, 0xFF4A6F96},     {"bottom, outer line", {385, 575}, 0xFF4A6F96},
        {"top-left corner", {0, 0}, 0xFF4A6F96},           {"bottom-right corner", {770, 575}, 0xFF4A6F96},
        {"working area, middle", {385, 288}, 0xFFFFFFFF},  {"working area, top left", {12, 12}, 0xFFFFFFFF},
        {"working area, bottom right", {758, 563}, 0xFFFFFFFF},
    };
    // pixel() on an RGB32 image includes the 0xFF alpha, which is why every expected colour
    // carries it.
    for (const auto& p : pixels) EXPECT_EQ(shown.pixel(p.at), p.colour) << p.where;

    // A button strip given height takes it from the working area.
    form.BottomPanel()->setFixedHeight(38);
    // The new height reaches the layout through posted events; processing them and then activating
    // the layout makes the geometry current before it is read.
    QApplication::processEvents();
    form.layout()->activate();
    // The result is 552 - 38 = 514: the centre shrinks by exactly the strip's height while the
    // form keeps its size.
    EXPECT_EQ(form.CenterPanel()->height(), 552 - 38);
    EXPECT_TRUE(kv::testing::SaveScreenshot(form.grab().toImage(), QStringLiteral("framed_form.png")));
}

TEST(ResizedForm, ShownCentredAtTheSizeItHasWhenShown) {
    // The offscreen platform's one screen is 800 x 800.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 800));
    struct Case {
        QSize size;
        TFormPosition position;
        QPoint shownAt;
    };
    // Each expected position is centring with integer halving: (800 - 771) / 2 = 14 and (800 -
    // 576) / 2 = 112, (800 - 433) / 2 = 183, and (800 - 419) / 2 = 190 with (800 - 260) / 2 = 270.
    // The 1000-wide form is held at x = 0 rather than a negative x, while its height still centres
    // at (800 - 700) / 2 = 50.
    const Case cases[] = {
        {{771, 576}, TFormPosition::DesktopCenter, {14, 112}},
        {{433, 92}, TFormPosition::DesktopCenter, {183, 354}},
        {{419, 260}, TFormPosition::ScreenCenter, {190, 270}},
        {{1000, 700}, TFormPosition::DesktopCenter, {0, 50}},   // wider than the screen
        {{433, 92}, TFormPosition::Designed, {5, 6}},            // stays where it was moved
    };
    for (const Case& c : cases) {
        TBaseMVResizedForm form;
        form.SetPosition(c.position);
        // The move comes before show, so the centring positions replace it, while Designed keeps
        // (5, 6).
        form.move(5, 6);
        // A fixed size makes the size at show time the one that is centred, rather than the
        // designed 771 x 576.
        form.setFixedSize(c.size);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.pos(), c.shownAt) << c.size.width() << "x" << c.size.height();
    }
}

TEST(ResizedForm, MinimisingHidesTheMainFormOnlyWhenAsked) {
    QWidget mainForm;
    mainForm.show();
    // Registers this plain widget as the main form that the framed form may hide.
    SetMainForm(&mainForm);
    TBaseMVResizedForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Without SetHideMainFormOnMinimize, minimising the framed form leaves the main form visible.
    form.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(mainForm.isVisible());
    form.setWindowState(Qt::WindowNoState);

    form.SetHideMainFormOnMinimize(true);
    form.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(mainForm.isVisible());
    form.setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(mainForm.isVisible());
    form.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(mainForm.isVisible());
    // Maximising straight out of the minimised state shows the main form again too, not only a
    // return to the normal state.
    form.setWindowState(Qt::WindowMaximized);
    EXPECT_TRUE(mainForm.isVisible());
    // mainForm is a local, so it is unregistered before it is destroyed at the end of the test.
    SetMainForm(nullptr);
}

class CryptProgress : public ::testing::Test {
protected:
    // Start shows the window only on the thread recorded here, so the test thread is recorded as
    // the main one.
    void SetUp() override { TCryptProgressForm::SetMainThreadHandle(std::this_thread::get_id()); }
    void TearDown() override {
        // All three settings are static, so Stop and the two resets keep a window, thread id or
        // suppression from reaching the next test.
        TCryptProgressForm::Stop();
        TCryptProgressForm::SetMainThreadHandle(std::nullopt);
        TCryptProgressForm::SetSuppressCryptProgress(false);
    }
    // Instance is null when no window exists, hence the check before isVisible.
    static bool Shown() {
        return TCryptProgressForm::Instance() && TCryptProgressForm::Instance()->isVisible();
    }
};

TEST_F(CryptProgress, ShowsFrom1024000Bytes) {
    struct Case { std::int64_t size; bool shown; };
    // The window appears from 1024000 bytes up: 1023999 stays hidden, and so do zero and a
    // negative size.
    const Case cases[] = {{0, false}, {1, false}, {1023999, false}, {1024000, true},
                          {50'000'000, true}, {-2'000'000, false}};
    for (const Case& c : cases) {
        TCryptProgressForm::Start("Encrypting...", "Doc", c.size);
        EXPECT_EQ(Shown(), c.shown) << c.size;
        // Stopping after each case makes every case start without a window.
        TCryptProgressForm::Stop();
    }
}

TEST_F(CryptProgress, OnlyTheMainThreadAndOnlyWhenNotSuppressed) {
    // While suppressed, Start shows nothing even for 2 000 000 bytes, which is above the
    // threshold.
    TCryptProgressForm::SetSuppressCryptProgress(true);
    TCryptProgressForm::Start("Encrypting...", "Doc", 2'000'000);
    EXPECT_FALSE(Shown());
    TCryptProgressForm::SetSuppressCryptProgress(false);

    // With no main thread recorded, no thread counts as main, so Start shows nothing.
    TCryptProgressForm::SetMainThreadHandle(std::nullopt);
    EXPECT_FALSE(TCryptProgressForm::IsMainThread());
    TCryptProgressForm::Start("Encrypting...", "Doc", 2'000'000);
    EXPECT_FALSE(Shown());

    TCryptProgressForm::SetMainThreadHandle(std::this_thread::get_id());
    bool workerIsMain = true;
    // IsMainThread compares the caller's id with the recorded one, so the worker gets false while
    // the test thread gets true.
    std::thread worker([&] { workerIsMain = TCryptProgressForm::IsMainThread(); });
    worker.join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_TRUE(TCryptProgressForm::IsMainThread());
}

TEST_F(CryptProgress, CentredOnTheDesktopAtItsOwnSize) {
    // 433 x 92 on the offscreen platform's 800 x 800 screen; the designed 771 x 576 of the
    // framed form would put it at (14, 112).
    TCryptProgressForm::Start("Encrypting...", "Doc", 2'000'000);
    ASSERT_TRUE(Shown());
    // The window is centred at its own 433 x 92: (800 - 433) / 2 = 183 and (800 - 92) / 2 = 354.
    EXPECT_EQ(TCryptProgressForm::Instance()->geometry(), QRect(183, 354, 433, 92));
}

// First and last columns of the label's picture that hold ink (darker than the white ground).
std::pair<int, int> InkColumns(const QImage& image) {
    // A -1 in either place means no column had ink.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 200) {
                if (first < 0) first = x;
                last = x;
                // One dark pixel is enough to mark the column, so the rest of that column is
                // skipped.
                break;
            }
    return {first, last};
}

TEST_F(CryptProgress, CaptionAndDocumentNameAreShownAsText) {
    // If the labels read rich text, the tags and the entity would become formatting; here they
    // must stay literal.
    const std::string tagged = "<u>Lab</u> &amp; <b>x</b>";
    TCryptProgressForm::Start(tagged, tagged, 2'000'000);
    ASSERT_TRUE(Shown());
    for (QLabel* label : {TCryptProgressForm::Instance()->CaptionLabel(), TCryptProgressForm::Instance()->DocLabel()}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), QString::fromLatin1(tagged.c_str()));
        // Drawn letter for letter: the ink is as wide as the whole literal text (markup would
        // leave "Lab & x", well under half of it).
        const auto [first, last] = InkColumns(label->grab().toImage());
        const int literalWidth = label->fontMetrics().horizontalAdvance(QString::fromLatin1(tagged.c_str()));
        // The 4-pixel tolerance allows for the space around the first and last letters, which the
        // advance width counts but the ink does not.
        EXPECT_NEAR(last - first + 1, literalWidth, 4);
    }
}

TEST_F(CryptProgress, LongNamesAreCutTo30CharactersAndDots) {
    struct Case { std::string name; QString shown; };
    // Names are cut by character count: 30 are kept, and "..." is added only when there are more.
    // In the third case the 35-byte name keeps its first 30 bytes, and byte 0x93 is shown as
    // U+201C, as in the Win1252 conversion tests.
    const Case cases[] = {
        {std::string(30, 'a'), QString(30, 'a')},
        {std::string(30, 'a') + "b", QString(30, 'a') + "..."},
        {"\x93" + std::string(29, 'x') + "\x94tail", QString(QChar(0x201C)) + QString(29, 'x') + "..."},
        {"", ""},
    };
    for (const Case& c : cases) {
        // 1024000 is the smallest size that shows the window, so every case is visible.
        TCryptProgressForm::Start("Decrypting...", c.name, 1024000);
        ASSERT_TRUE(Shown());
        EXPECT_EQ(TCryptProgressForm::Instance()->DocLabel()->text(), c.shown);
    }
}

TEST_F(CryptProgress, RepeatedStartsReuseOneWindowAndStopRemovesIt) {
    TCryptProgressForm::Start("Encrypting...", "First", 2'000'000);
    TCryptProgressForm* first = TCryptProgressForm::Instance();
    ASSERT_NE(first, nullptr);
    // While the window is up, the application's override cursor is the wait cursor.
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    TCryptProgressForm::Start("Decrypting...", "Second", 3'000'000);
    // A second Start reuses the open window and replaces both texts instead of opening another
    // one.
    EXPECT_EQ(TCryptProgressForm::Instance(), first);
    EXPECT_EQ(first->CaptionLabel()->text(), "Decrypting...");
    EXPECT_EQ(first->DocLabel()->text(), "Second");
    EXPECT_EQ(first->objectName(), "TCryptProgressForm");
    EXPECT_EQ(first->size(), QSize(433, 92));
    // Both flags are tested as bits because windowFlags also carries the window type.
    EXPECT_TRUE(first->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(first->CaptionLabel()->geometry(), QRect(7, 3, 400, 29));
    EXPECT_EQ(first->DocLabel()->geometry(), QRect(7, 32, 400, 29));
    EXPECT_EQ(first->DocLabel()->palette().color(QPalette::WindowText), QColor(0, 116, 179));
    EXPECT_TRUE(kv::testing::SaveScreenshot(first->grab().toImage(), QStringLiteral("crypt_progress.png")));

    TCryptProgressForm::Stop();
    // Stop destroys the window and restores the cursor, leaving Instance null.
    EXPECT_EQ(TCryptProgressForm::Instance(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    TCryptProgressForm::Stop();  // nothing left to stop
}

TEST_F(CryptProgress, ModuleShutdownFreesAnOpenWindow) {
    // The UI module's start makes the menu painter, and its shutdown must also close an open
    // progress window, not only free the painter.
    InitializeUIModule();
    EXPECT_NE(MenuPainter(), nullptr);
    TCryptProgressForm::Start("Encrypting...", "Doc", 2'000'000);
    ASSERT_NE(TCryptProgressForm::Instance(), nullptr);
    FinalizeUIModule();
    EXPECT_EQ(TCryptProgressForm::Instance(), nullptr);
    EXPECT_EQ(MenuPainter(), nullptr);
}

}  // namespace
}  // namespace kv
