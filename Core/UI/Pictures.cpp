/*
 * Draws the kit's button, frame, separator and menu-frame pictures in code and caches each one.
 * ButtonPicture looks a name up in WholeLooks and paints it with DrawWhole. For a three-slice name
 * it paints the whole lopan picture named in SliceSources and cuts one piece from it. Frame pieces
 * are coloured pixel by pixel from FrameDepth. Every public function goes through Cached, so a
 * picture is drawn once, on its first request, and null results for unknown names are stored too.
 */
#include "Core/UI/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace kv {
namespace {

// Plate and Harrow faces get a 3-pixel corner radius; Pill faces get half the height, which makes
// round ends. Harrow also adds furrows.
enum class Shape { Plate, Pill, Harrow };

struct ButtonLook {
    Shape shape;
    int width;
    int height;
    QRgb top;        // gradient colour at the light end
    QRgb bottom;     // gradient colour at the dark end
    QRgb border;
    bool lightBelow; // "down" shapes are lit from below
    QRgb glow;       // focus ring colour, 0 for none
};

// Height of every lopan (pill) picture and the width of its end caps.
constexpr int kPillHeight = 28;
// The _L and _R slices are this wide, which covers the 13.5-pixel pill radius, so the rounded ends
// stay whole inside the caps.
constexpr int kCapWidth = 14;

const std::map<std::string, ButtonLook, std::less<>>& WholeLooks() {
    static const std::map<std::string, ButtonLook, std::less<>> looks = {
        {"LARGE", {Shape::Plate, 100, 34, 0xFFFDFDFD, 0xFFD5DAE2, 0xFF7A8799, false, 0}},
        {"DEFLOGIC", {Shape::Plate, 80, 26, 0xFFF4F9FF, 0xFFBCD7F2, 0xFF3C7FB1, false, 0xFFF0B340}},
        {"NONDEFLOGIC", {Shape::Plate, 80, 26, 0xFFFBFBFB, 0xFFD9DDE3, 0xFF8A96A8, false, 0}},
        {"REG", {Shape::Plate, 80, 26, 0xFFFFFFFF, 0xFFE1E5EA, 0xFF9AA5B5, false, 0}},
        {"OLDINACTIVE", {Shape::Plate, 80, 26, 0xFFF0F0F0, 0xFFC8C8C8, 0xFF8C8C8C, false, 0}},
        {"ACTIVE", {Shape::Plate, 80, 26, 0xFFEAF5FF, 0xFFA4CCEE, 0xFF2F6EA3, false, 0xFF6FB2E8}},
        {"ACTIVELOPANUP", {Shape::Pill, 96, kPillHeight, 0xFFD6ECFB, 0xFF6EAEDC, 0xFF2A6496, false, 0}},
        {"FOCUSED_ACTIVE_LOPANUP", {Shape::Pill, 96, kPillHeight, 0xFFE4F3FD, 0xFF7DBAE4, 0xFF2A6496, false, 0xFFF0B340}},
        {"ACTIVELOPANDOWN", {Shape::Pill, 96, kPillHeight, 0xFFD6ECFB, 0xFF6EAEDC, 0xFF2A6496, true, 0}},
        {"FOCUSED_ACTIVE_LOPANDOWN", {Shape::Pill, 96, kPillHeight, 0xFFE4F3FD, 0xFF7DBAE4, 0xFF2A6496, true, 0xFFF0B340}},
        {"INACTIVELOPANUP", {Shape::Pill, 96, kPillHeight, 0xFFFFFFFF, 0xFFC9CED6, 0xFF8D97A5, false, 0}},
        {"FOCUSED_LOPANUP", {Shape::Pill, 96, kPillHeight, 0xFFFFFFFF, 0xFFD3DCE8, 0xFF6D89AD, false, 0xFF6FB2E8}},
        {"INACTIVELOPANDOWN", {Shape::Pill, 96, kPillHeight, 0xFFFFFFFF, 0xFFC9CED6, 0xFF8D97A5, true, 0}},
        {"FOCUSED_LOPANDOWN", {Shape::Pill, 96, kPillHeight, 0xFFFFFFFF, 0xFFD3DCE8, 0xFF6D89AD, true, 0xFF6FB2E8}},
        {"HARROWLINE", {Shape::Harrow, 80, 26, 0xFFF7F7F7, 0xFFD0D0D0, 0xFF8C8C8C, false, 0}},
        {"HARROWLINE_BLUE", {Shape::Harrow, 80, 26, 0xFFE8F2FC, 0xFF9CC3E8, 0xFF2F6EA3, false, 0}},
        {"HARROWLINE_ORANGE", {Shape::Harrow, 80, 26, 0xFFFFF1DE, 0xFFF3B56A, 0xFFB86A12, false, 0}},
        {"INACTIVELOPANUP_GREEN", {Shape::Pill, 96, kPillHeight, 0xFFEEF9E9, 0xFFA6D794, 0xFF4D8A3A, false, 0}},
        {"ACTIVELOPANUP_GREEN", {Shape::Pill, 96, kPillHeight, 0xFFCDEFC0, 0xFF66BE4C, 0xFF357A22, false, 0xFFF0B340}},
        {"INACTIVELOPANDOWN_RED", {Shape::Pill, 96, kPillHeight, 0xFFFCEDEB, 0xFFE79A91, 0xFFA8463C, true, 0}},
    };
    return looks;
}

// Slice names and the whole picture each is cut from.
const std::map<std::string, std::string, std::less<>>& SliceSources() {
    // Keys are slice names without their _L, _C or _R suffix. Every value here is a key of
    // WholeLooks, so the whole-picture lookup in MakeButtonPicture always finds a look.
    static const std::map<std::string, std::string, std::less<>> sources = {
        {"ACTIVELOPAN_U", "ACTIVELOPANUP"},
        {"FOCUSED_ACTIVE_LOPANUP", "FOCUSED_ACTIVE_LOPANUP"},
        {"ACTIVELOPAN_D", "ACTIVELOPANDOWN"},
        {"FOCUSED_ACTIVE_LOPANDOWN", "FOCUSED_ACTIVE_LOPANDOWN"},
        {"INACTIVELOPAN_U", "INACTIVELOPANUP"},
        {"FOCUSED_LOPANUP", "FOCUSED_LOPANUP"},
        {"INACTIVELOPAN_D", "INACTIVELOPANDOWN"},
        {"FOCUSED_LOPANDOWN", "FOCUSED_LOPANDOWN"},
    };
    return sources;
}

QImage DrawWhole(const ButtonLook& look) {
    QImage image(look.width, look.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel pen on pixel centres. A pill 28 high gets radius (28 -
    // 1) / 2 = 13.5, so its ends are half circles.
    const QRectF outer(0.5, 0.5, look.width - 1.0, look.height - 1.0);
    const double radius = look.shape == Shape::Pill ? (look.height - 1.0) / 2.0 : 3.0;

    QLinearGradient gradient(0, 0, 0, look.height);
    // lightBelow swaps the two end stops, so a down face is light at the bottom. The middle stop
    // is always the light colour slightly darkened.
    gradient.setColorAt(look.lightBelow ? 1.0 : 0.0, QColor::fromRgba(look.top));
    gradient.setColorAt(0.5, QColor::fromRgba(look.top).darker(104));
    gradient.setColorAt(look.lightBelow ? 0.0 : 1.0, QColor::fromRgba(look.bottom));
    QPainterPath body;
    body.addRoundedRect(outer, radius, radius);
    p.fillPath(body, gradient);

    if (look.shape == Shape::Harrow) {
        // Fine diagonal furrows across the face.
        p.save();
        p.setClipPath(body);
        QColor furrow = QColor::fromRgba(look.border);
        furrow.setAlpha(45);
        p.setPen(QPen(furrow, 1.0));
        // Each line runs at 45 degrees from the bottom edge at x to the top edge at x + height,
        // every 4 pixels. Starting at -height lets lines still reach the left part of the face,
        // and the clip keeps them inside the body.
        for (int x = -look.height; x < look.width; x += 4)
            p.drawLine(QPointF(x, look.height), QPointF(x + look.height, 0));
        p.restore();
    }

    // A soft highlight along the lit edge gives the face its depth.
    QColor shine(255, 255, 255, 110);
    p.setPen(QPen(shine, 1.0));
    const QRectF inner = outer.adjusted(1.5, 1.5, -1.5, -1.5);
    // The highlight is inset 1.5 pixels, so its radius shrinks by the same amount. The floor of 1
    // keeps the 3-pixel plate radius from going too small.
    const double innerRadius = std::max(radius - 1.5, 1.0);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inner, innerRadius, innerRadius);

    // A glow of 0 means no focus ring. The 2-pixel ring uses the highlight's rectangle, so it
    // covers the highlight, and the border drawn next stays on top of everything.
    if (look.glow) {
        QColor glow = QColor::fromRgba(look.glow);
        p.setPen(QPen(glow, 2.0));
        p.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), innerRadius, innerRadius);
    }
    p.setPen(QPen(QColor::fromRgba(look.border), 1.0));
    p.drawRoundedRect(outer, radius, radius);
    p.end();
    return image;
}

QImage MakeButtonPicture(std::string_view name) {
    const auto& looks = WholeLooks();
    if (auto it = looks.find(name); it != looks.end())
        return DrawWhole(it->second);
    // Three-slice pieces: <source>_L, <source>_C, <source>_R.
    if (name.size() < 3 || name[name.size() - 2] != '_')
        return {};
    // Example: for "ACTIVELOPAN_U_L" the part is 'L', and the key "ACTIVELOPAN_U" gives the whole
    // picture "ACTIVELOPANUP".
    const char part = name.back();
    const auto& sources = SliceSources();
    auto source = sources.find(name.substr(0, name.size() - 2));
    if (source == sources.end())
        return {};
    const QImage whole = DrawWhole(looks.find(source->second)->second);
    // For the 96 x 28 pill pictures, L is columns 0 to 13, C is columns 44 to 51 around the
    // middle, and R is columns 82 to 95, each at full height. Any other letter gives a null image.
    switch (part) {
    case 'L': return whole.copy(0, 0, kCapWidth, whole.height());
    case 'C': return whole.copy(whole.width() / 2 - 4, 0, 8, whole.height());
    case 'R': return whole.copy(whole.width() - kCapWidth, 0, kCapWidth, whole.height());
    default: return {};
    }
}

// Depth of a pixel inside a frame piece of the given thickness: 0 on the outer edge.
int FrameDepth(TFramePart part, int x, int y, int thickness) {
    const int last = thickness - 1;
    // Edges measure the distance from their own outer side. Corners take the smaller of two
    // distances, so the colour bands bend round the corner. Example with thickness 12: TopRight at
    // x = 9, y = 5 gives min(2, 5) = 2.
    switch (part) {
    case TFramePart::Top: return y;
    case TFramePart::Bottom: return last - y;
    case TFramePart::Left: return x;
    case TFramePart::Right: return last - x;
    case TFramePart::TopLeft: return std::min(x, y);
    case TFramePart::TopRight: return std::min(last - x, y);
    case TFramePart::BottomLeft: return std::min(x, last - y);
    case TFramePart::BottomRight: return std::min(last - x, last - y);
    }
    return 0;
}

QImage DrawFramePiece(TFramePart part, int thickness, QColor outerLine, QColor deep, QColor light) {
    QImage image(thickness, thickness, QImage::Format_RGB32);
    for (int y = 0; y < thickness; ++y)
        for (int x = 0; x < thickness; ++x) {
            const int depth = FrameDepth(part, x, y, thickness);
            QColor c;
            if (depth == 0) {
                c = outerLine;
            } else {
                // Depths 1 to thickness - 1 blend linearly from deep to light. At thickness 12,
                // depth 1 gives t = 0, depth 6 gives 0.5 and depth 11 gives 1. At thickness 4,
                // depths 1, 2 and 3 give 0, 0.5 and 1.
                const double t = thickness > 2 ? (depth - 1.0) / (thickness - 2.0) : 1.0;
                c = QColor::fromRgbF(deep.redF() + (light.redF() - deep.redF()) * t,
                                     deep.greenF() + (light.greenF() - deep.greenF()) * t,
                                     deep.blueF() + (light.blueF() - deep.blueF()) * t);
            }
            image.setPixel(x, y, c.rgb());
        }
    return image;
}

// Each instantiation has its own static map and mutex. Every call site passes its own lambda type,
// so each public function keeps a separate cache.
template <typename Key, typename Make>
QImage Cached(const Key& key, Make make) {
    static std::mutex guard;
    static std::map<Key, QImage, std::less<>> cache;
    std::lock_guard lock(guard);
    auto it = cache.find(key);
    // make runs while the lock is held, so concurrent first requests draw a picture only once;
    // other lookups wait meanwhile.
    if (it == cache.end())
        it = cache.emplace(Key(key), make()).first;
    return it->second;
}

}  // namespace

QImage ButtonPicture(std::string_view name) {
    return Cached(std::string(name), [&] { return MakeButtonPicture(name); });
}

QImage FramePicture(TFramePart part) {
    return Cached(static_cast<int>(part), [&] {
        return DrawFramePiece(part, 12, QColor(0x4A, 0x6F, 0x96), QColor(0x7F, 0xA3, 0xC8),
                              QColor(0xE4, 0xEE, 0xF8));
    });
}

QImage SeparatorPicture() {
    // Each row is one colour across all 16 columns, so the picture can be stretched horizontally
    // without change.
    return Cached(100, [] {
        QImage image(16, 7, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QRgb rows[] = {0xFFFFFFFF, 0xFFF1F5FA, 0xFFD3DFEC, 0xFF9DB4CE, 0xFFD3DFEC, 0xFFF1F5FA, 0xFFFFFFFF};
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 16; ++x)
                image.setPixel(x, y, rows[y]);
        return image;
    });
}

QImage MenuFramePicture(TFramePart part) {
    return Cached(200 + static_cast<int>(part), [&] {
        return DrawFramePiece(part, 4, QColor(0x6D, 0x7F, 0x95), QColor(0xC3, 0xCF, 0xDD),
                              QColor(0xF5, 0xF8, 0xFB));
    });
}

}  // namespace kv
