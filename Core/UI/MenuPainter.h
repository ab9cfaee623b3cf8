#pragma once
// TMenuPainter: the colours, font, frame pictures and check glyphs of the suite's own menu look.
//
//   kv::TMenuPainter painter;                       // frame pictures from <program>/../Images/Menu
//   QColor selected = painter.SelectionColor();
//   QColor light = kv::GetLightColor(Qt::black, 50);   // RGB(128, 128, 128)
//
// The frame pictures are the bitmap files Left.bmp, Right.bmp, Top.bmp, Bottom.bmp, TopLeft.bmp,
// TopRight.bmp, BottomLeft.bmp and BottomRight.bmp in "../Images/Menu/" relative to the program's
// folder; each is loaded only when its file exists, and one that cannot be read stays empty.
// The build writes our own pictures to ${CMAKE_BINARY_DIR}/Images/Menu; a program placed one
// folder below the build tree finds them, or call kv_copy_menu_images(<target>) in CMake.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>

namespace kv {

enum TMenuFramePicture { mfLeft, mfRight, mfTop, mfBottom, mfTopLeft, mfTopRight, mfBottomLeft,
                         mfBottomRight };

// The file name of each frame picture, in TMenuFramePicture order ("Left.bmp", ...).
const char* MenuFrameFileName(TMenuFramePicture picture);

class TMenuPainter {
public:
    // Frame pictures come from programFolder + "/../Images/Menu/"; by default the folder of the
    // running program.
    TMenuPainter();
    explicit TMenuPainter(const QString& programFolder);

    const QFont& Font() const { return font_; }
    void SetFont(const QFont& font) { font_ = font; }

    // In the order of the suite's painter: white, light button face (85%), light highlight (65%),
    // light highlight (75%), then the two integers 0 and 18.
    QColor BackgroundColor() const { return backgroundColor_; }
    QColor GutterColor() const { return gutterColor_; }
    QColor SelectionColor() const { return selectionColor_; }
    QColor SelectionFrameColor() const { return selectionFrameColor_; }
    int ItemIndent() const { return itemIndent_; }
    int GlyphColumnWidth() const { return glyphColumnWidth_; }

    const QImage& FramePicture(TMenuFramePicture picture) const { return frame_[picture]; }

private:
    QFont font_;
    QColor backgroundColor_;
    QColor gutterColor_;
    QColor selectionColor_;
    QColor selectionFrameColor_;
    int itemIndent_ = 0;
    int glyphColumnWidth_ = 18;
    std::array<QImage, 8> frame_;
};

struct TRGB {
    std::uint8_t R;
    std::uint8_t G;
    std::uint8_t B;
    bool operator==(const TRGB&) const = default;
};

TRGB GetRGB(const QColor& color);

// Each channel c becomes Percent/100 * (255 - c) + c, rounded to nearest with ties to even
// (computed exactly), so 0 keeps the colour and 100 gives white.
QColor GetLightColor(const QColor& color, int Percent);

// Monochrome 12 x 12 glyphs, white with black pixels, and the empty glyph.
const QImage& CheckGlyph();
const QImage& RadioGlyph();
const QImage& EmptyGlyph();

}  // namespace kv
