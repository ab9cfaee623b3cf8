/*
 * Tests the menu painter's colour helpers, its glyph images and its loading of frame pictures from
 * an Images/Menu folder found relative to the program folder. GetLightColor moves each channel the
 * given percent of the way towards 255 and rounds halves to even. The glyphs must be pure white
 * apart from the listed black pixels. A missing folder, a missing file or an unreadable file
 * leaves that picture null.
 */
#include "Core/UI/MenuPainter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace kv {
namespace {

// The light value is channel + (255 - channel) * percent / 100. For example, 0 at 50% is 127.5 and
// gives 128, 2 at 50% is 128.5 and also gives 128, and 4 at 50% is 129.5 and gives 130.
TEST(MenuPainter, GetLightColorRoundsTiesToEven) {
    struct Case { int channel; int percent; int expected; };
    const Case cases[] = {
        {0, 50, 128},    // 127.5
        {2, 50, 128},    // 128.5
        {4, 50, 130},    // 129.5
        {10, 10, 34},    // 34.5
        {30, 10, 52},    // 52.5
        {50, 10, 70},    // 70.5
        {0, 65, 166},    // 165.75
        {10, 65, 169},   // 169.25
        {200, 85, 247},  // 246.75
        {37, 0, 37}, {37, 100, 255}, {255, 40, 255}, {0, 1, 3},  // 2.55
    };
    for (const Case& c : cases) {
        // A grey input lets a single channel stand for all three.
        const QColor light = GetLightColor(QColor(c.channel, c.channel, c.channel), c.percent);
        EXPECT_EQ(light.red(), c.expected) << c.channel << " at " << c.percent << "%";
    }
    // Each channel is rounded on its own: 177.5 goes to the even 178.
    EXPECT_EQ(GetRGB(GetLightColor(QColor(0, 100, 255), 50)), (TRGB{128, 178, 255}));  // 127.5, 177.5
    EXPECT_EQ(GetRGB(QColor(1, 2, 3)), (TRGB{1, 2, 3}));
}

// Collects the coordinates of the black pixels; any other pixel must be exactly white, so a grey
// pixel fails the test.
std::set<std::pair<int, int>> BlackPixels(const QImage& glyph) {
    std::set<std::pair<int, int>> black;
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) {
            const QRgb p = glyph.pixel(x, y);
            if (p == qRgb(0, 0, 0))
                black.insert({x, y});
            else
                EXPECT_EQ(p, qRgb(255, 255, 255));
        }
    return black;
}

// Both glyphs are 12 by 12, and each must contain exactly the listed set of black pixels.
TEST(MenuPainter, GlyphsAreTheMonochromeCheckAndRadioShapes) {
    EXPECT_EQ(CheckGlyph().size(), QSize(12, 12));
    EXPECT_EQ(CheckGlyph().format(), QImage::Format_Mono);
    const std::set<std::pair<int, int>> check = {
        {2, 6}, {3, 7}, {4, 8}, {5, 9}, {6, 8}, {7, 7}, {3, 6}, {4, 7}, {5, 8},
        {6, 7}, {7, 6}, {8, 5}, {9, 4}, {10, 3}, {11, 2}, {3, 5}, {4, 6}, {5, 7}};
    EXPECT_EQ(BlackPixels(CheckGlyph()), check);
    const std::set<std::pair<int, int>> radio = {
        {3, 5}, {3, 6}, {4, 7}, {5, 8}, {6, 8}, {7, 7}, {8, 6}, {8, 5}, {7, 4}, {6, 3}, {5, 3}, {4, 4},
        {4, 5}, {4, 6}, {5, 7}, {6, 7}, {7, 6}, {7, 5}, {6, 4}, {5, 4}, {5, 5}, {5, 6}, {6, 6}, {6, 5}};
    EXPECT_EQ(RadioGlyph().size(), QSize(12, 12));
    EXPECT_EQ(BlackPixels(RadioGlyph()), radio);
    EXPECT_TRUE(EmptyGlyph().isNull());
}

// A folder that does not exist still constructs the painter. Background is plain white; the other
// colours are the palette's button or highlight colour lightened by 85, 65 or 75 percent.
TEST(MenuPainter, ConstructorColoursAndFont) {
    TMenuPainter painter(QStringLiteral("/nonexistent/program/folder"));
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(painter.BackgroundColor(), QColor(Qt::white));
    EXPECT_EQ(painter.GutterColor(), GetLightColor(palette.color(QPalette::Button), 85));
    EXPECT_EQ(painter.SelectionColor(), GetLightColor(palette.color(QPalette::Highlight), 65));
    EXPECT_EQ(painter.SelectionFrameColor(), GetLightColor(palette.color(QPalette::Highlight), 75));
    EXPECT_EQ(painter.ItemIndent(), 0);
    EXPECT_EQ(painter.GlyphColumnWidth(), 18);
    // The font defaults to the application's QMenu font until SetFont replaces it.
    EXPECT_EQ(painter.Font(), QApplication::font("QMenu"));
    QFont big(QStringLiteral("DejaVu Sans"), 20);
    painter.SetFont(big);
    EXPECT_EQ(painter.Font(), big);
}

// There is no Images folder beside the temporary program folder, so all eight picture slots
// (values 0 to 7) stay null.
TEST(MenuPainter, MissingFolderLeavesEveryPictureEmpty) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    TMenuPainter painter(temp.filePath("bin"));
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(painter.FramePicture(static_cast<TMenuFramePicture>(i)).isNull()) << i;
}

// Two valid bitmaps load, a file that starts with "BM" but is not a bitmap stays null, and a
// picture with no file at all stays null.
TEST(MenuPainter, LoadsThePicturesThatExistAndSkipsUnreadableOnes) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir(temp.path()).mkpath("Images/Menu");
    QDir(temp.path()).mkpath("bin");
    const QString menu = temp.filePath("Images/Menu/");
    QImage left(3, 5, QImage::Format_RGB32);
    left.fill(Qt::red);
    ASSERT_TRUE(left.save(menu + "Left.bmp", "BMP"));
    ASSERT_TRUE(left.save(menu + "TopRight.bmp", "BMP"));
    QFile broken(menu + "Bottom.bmp");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("BM not really a bitmap");
    broken.close();

    // The program folder is temp/bin, so the pictures are looked up in temp/Images/Menu, one level
    // up.
    TMenuPainter painter(temp.filePath("bin"));
    EXPECT_EQ(painter.FramePicture(mfLeft).size(), QSize(3, 5));
    EXPECT_EQ(painter.FramePicture(mfLeft).pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(painter.FramePicture(mfTopRight).size(), QSize(3, 5));
    EXPECT_TRUE(painter.FramePicture(mfBottom).isNull());
    EXPECT_TRUE(painter.FramePicture(mfRight).isNull());
}

// Every one of the eight pictures in the build tree is 4 by 4; the failure message names the file
// that was expected.
TEST(MenuPainter, TheBuildsOwnPicturesAreFoundFromAProgramOneFolderDown) {
    // KV_MENU_IMAGES_DIR is <build>/Images/Menu, so a program in <build>/<any folder> finds it.
    const QString programFolder = QStringLiteral(KV_MENU_IMAGES_DIR "/../../bin");
    TMenuPainter painter(programFolder);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(painter.FramePicture(static_cast<TMenuFramePicture>(i)).size(), QSize(4, 4))
            << MenuFrameFileName(static_cast<TMenuFramePicture>(i));
}

}  // namespace
}  // namespace kv
