#pragma once
// The kit's own pictures, drawn in code on first use and cached (no image files to ship).
//
//   QImage face = kv::ButtonPicture("ACTIVELOPANUP");          // skinned-button bitmap by name
//   QImage corner = kv::FramePicture(kv::TFramePart::TopLeft); // 12 x 12 window-frame piece
//
// Button pictures answer to the bitmap resource names of the skinned button's kinds (whole
// images and the "_L", "_C", "_R" three-slice pieces of the lopan shapes); an unknown name gives
// a null image. Frame pictures are the decoration of the framed windows; menu frame pictures are
// what the build writes to Images/Menu for the menu painter.
#include <QImage>
#include <string_view>

namespace kv {

QImage ButtonPicture(std::string_view name);

enum class TFramePart { TopLeft, Top, TopRight, Left, Right, BottomLeft, Bottom, BottomRight };

// 12 x 12 pieces of the decorative frame of framed windows; every piece is meant to be stretched.
QImage FramePicture(TFramePart part);

// The 7-pixel-high separator line drawn above a window's button strip.
QImage SeparatorPicture();

// 4 x 4 pieces of the menu frame, saved as bitmap files by the build.
QImage MenuFramePicture(TFramePart part);

}  // namespace kv
