/*
 * Builds the suite's menu look. The constructor takes the QMenu font, derives the gutter and
 * selection colours by lightening palette colours through GetLightColor, and loads the eight frame
 * bitmaps by name from a folder next to the program. GetLightColor splits a colour into TRGB
 * channels and lightens each one with exact integer rounding. The check and radio glyphs are built
 * once, on first use, from fixed pixel lists and then returned by reference for the rest of the
 * process.
 */
#include "Core/UI/MenuPainter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPalette>

#include <algorithm>
#include <utility>

namespace kv {
namespace {

constexpr const char* kFrameFiles[8] = {"Left.bmp",    "Right.bmp",    "Top.bmp",        "Bottom.bmp",
                                        "TopLeft.bmp", "TopRight.bmp", "BottomLeft.bmp", "BottomRight.bmp"};

int LightChannel(int c, int percent) {
    // value = c + percent * (255 - c) / 100, as an exact fraction over 100.
    const int numerator = c * 100 + percent * (255 - c);
    int whole = numerator / 100;
    const int rest = numerator % 100;
    // Rounds half to even. For c = 0 at 50%, the numerator is 12750, so whole is 127 and rest is
    // 50; 127 is odd, so the result is 128. A rest above 50 always rounds up.
    if (rest > 50 || (rest == 50 && whole % 2 != 0))
        ++whole;
    // A Percent outside 0 to 100 can push the value past the channel range, and the clamp keeps it
    // within 0..255.
    return std::clamp(whole, 0, 255);
}

QImage Glyph(std::initializer_list<std::pair<int, int>> blackPixels) {
    QImage glyph(12, 12, QImage::Format_Mono);
    glyph.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // Entry 0 of the colour table is white, so filling with 0 clears every pixel before the listed
    // ones are set to black (entry 1).
    glyph.fill(0);
    for (auto [x, y] : blackPixels)
        glyph.setPixel(x, y, 1);
    return glyph;
}

}  // namespace

// picture indexes the table directly, so it must be one of the eight enumerators.
const char* MenuFrameFileName(TMenuFramePicture picture) { return kFrameFiles[picture]; }

TMenuPainter::TMenuPainter() : TMenuPainter(QCoreApplication::applicationDirPath()) {}

TMenuPainter::TMenuPainter(const QString& programFolder)
    : font_(QApplication::font("QMenu")),
      backgroundColor_(Qt::white),
      gutterColor_(GetLightColor(QApplication::palette().color(QPalette::Button), 85)),
      selectionColor_(GetLightColor(QApplication::palette().color(QPalette::Highlight), 65)),
      selectionFrameColor_(GetLightColor(QApplication::palette().color(QPalette::Highlight), 75)) {
    // Resolved by text, so the program folder itself need not exist (tests, moved installs).
    const QDir folder(QDir::cleanPath(programFolder + QStringLiteral("/../Images/Menu")));
    for (std::size_t i = 0; i < frame_.size(); ++i) {
        const QString path = folder.filePath(QString::fromLatin1(kFrameFiles[i]));
        // A picture that cannot be read simply stays empty.
        if (QFileInfo::exists(path) && !frame_[i].load(path, "BMP"))
            frame_[i] = QImage();
    }
}

TRGB GetRGB(const QColor& color) {
    const QColor rgb = color.toRgb();
    return {static_cast<std::uint8_t>(rgb.red()), static_cast<std::uint8_t>(rgb.green()),
            static_cast<std::uint8_t>(rgb.blue())};
}

QColor GetLightColor(const QColor& color, int Percent) {
    const TRGB c = GetRGB(color);
    return QColor(LightChannel(c.R, Percent), LightChannel(c.G, Percent), LightChannel(c.B, Percent));
}

const QImage& CheckGlyph() {
    static const QImage glyph = Glyph({{2, 6}, {3, 7}, {4, 8}, {5, 9}, {6, 8}, {7, 7}, {3, 6}, {4, 7}, {5, 8},
                                       {6, 7}, {7, 6}, {8, 5}, {9, 4}, {10, 3}, {11, 2}, {3, 5}, {4, 6}, {5, 7}});
    return glyph;
}

const QImage& RadioGlyph() {
    static const QImage glyph = Glyph({{3, 5}, {3, 6}, {4, 7}, {5, 8}, {6, 8}, {7, 7}, {8, 6}, {8, 5},
                                       {7, 4}, {6, 3}, {5, 3}, {4, 4}, {4, 5}, {4, 6}, {5, 7}, {6, 7},
                                       {7, 6}, {7, 5}, {6, 4}, {5, 4}, {5, 5}, {5, 6}, {6, 6}, {6, 5}});
    return glyph;
}

const QImage& EmptyGlyph() {
    static const QImage glyph(0, 0, QImage::Format_Mono);
    return glyph;
}

}  // namespace kv
