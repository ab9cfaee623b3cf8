/*
 * Paints a push button whose face is a stretched skin picture chosen with SetMVDefaultBitmap. Each
 * kind maps to a normal and a focused picture, and some kinds also to left, centre and right
 * slices. ResizeImages scales these to the widget and caches the results; it runs again on resize
 * and whenever the filter, the draw mode or the kind changes. paintEvent renders the whole face
 * off-screen through RenderItem (border, 3-D frame, background colour, scaled skin, caption,
 * dotted focus rectangle) and then passes the state to an optional draw callback.
 */
#include "Core/UI/ModernButton.h"

#include "Core/UI/Pictures.h"

#include <QPainter>
#include <QResizeEvent>

namespace kv {
namespace {

// Picture names for one kind, resolved through ButtonPicture; a null normal name means the kind
// has no pictures at all.
struct KindPictures {
    const char* normal;
    const char* focused;
    const char* slices[6];  // normal L, C, R, focused L, C, R; empty when the kind has none
};

const KindPictures& PicturesOf(TMVDefaultBitmap kind) {
    // Indexed by the kind's value, so the rows follow the TMVDefaultBitmap order. The table is
    // built once, on the first call.
    static const KindPictures table[] = {
        {nullptr, nullptr, {}},
        {"LARGE", "DEFLOGIC", {}},
        {"DEFLOGIC", "DEFLOGIC", {}},
        {"NONDEFLOGIC", "DEFLOGIC", {}},
        {"REG", "DEFLOGIC", {}},
        {"OLDINACTIVE", "ACTIVE", {}},
        {"ACTIVE", "ACTIVE", {}},
        {"ACTIVELOPANUP", "FOCUSED_ACTIVE_LOPANUP",
         {"ACTIVELOPAN_U_L", "ACTIVELOPAN_U_C", "ACTIVELOPAN_U_R", "FOCUSED_ACTIVE_LOPANUP_L",
          "FOCUSED_ACTIVE_LOPANUP_C", "FOCUSED_ACTIVE_LOPANUP_R"}},
        {"ACTIVELOPANDOWN", "FOCUSED_ACTIVE_LOPANDOWN",
         {"ACTIVELOPAN_D_L", "ACTIVELOPAN_D_C", "ACTIVELOPAN_D_R", "FOCUSED_ACTIVE_LOPANDOWN_L",
          "FOCUSED_ACTIVE_LOPANDOWN_C", "FOCUSED_ACTIVE_LOPANDOWN_R"}},
        {"INACTIVELOPANUP", "FOCUSED_LOPANUP",
         {"INACTIVELOPAN_U_L", "INACTIVELOPAN_U_C", "INACTIVELOPAN_U_R", "FOCUSED_LOPANUP_L",
          "FOCUSED_LOPANUP_C", "FOCUSED_LOPANUP_R"}},
        {"INACTIVELOPANDOWN", "FOCUSED_LOPANDOWN",
         {"INACTIVELOPAN_D_L", "INACTIVELOPAN_D_C", "INACTIVELOPAN_D_R", "FOCUSED_LOPANDOWN_L",
          "FOCUSED_LOPANDOWN_C", "FOCUSED_LOPANDOWN_R"}},
        {"HARROWLINE", "HARROWLINE", {}},
        {"HARROWLINE_BLUE", "HARROWLINE_BLUE", {}},
        {"HARROWLINE_ORANGE", "HARROWLINE_ORANGE", {}},
        {"INACTIVELOPANUP_GREEN", "ACTIVELOPANUP_GREEN", {}},
        {"INACTIVELOPANDOWN_RED", "FOCUSED_ACTIVE_LOPANDOWN", {}},
    };
    return table[kind];
}

// Grey used for disabled captions. RenderItem also treats an enabled caption already in this grey
// as left over and turns it black.
const QColor kDisabledText(0x80, 0x80, 0x80);

// The raised 3-D frame of a push button (sunken while pushed). With adjust, the rectangle
// shrinks to the area inside the frame so the face does not cover it.
void DrawPushFrame(QPainter& p, QRect& rect, const QPalette& palette, bool adjust, bool pushed) {
    // A copy of the incoming rectangle, which the bevels keep using after rect is shrunk.
    const QRect r = rect;
    p.fillRect(r, palette.color(QPalette::Button));
    auto bevel = [&](const QRect& box, const QColor& topLeft, const QColor& bottomRight) {
        p.setPen(topLeft);
        p.drawLine(box.topLeft(), box.topRight());
        p.drawLine(box.topLeft(), box.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(box.bottomLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomRight());
    };
    const QColor light = palette.color(QPalette::Light);
    const QColor midlight = palette.color(QPalette::Midlight);
    const QColor dark = palette.color(QPalette::Dark);
    const QColor shadow = palette.color(QPalette::Shadow);
    // Each state draws two bevels, the outer one on the edge and the inner one a pixel in. Pushing
    // swaps the light and dark sides so the frame looks sunken.
    if (pushed) {
        bevel(r, shadow, light);
        bevel(r.adjusted(1, 1, -1, -1), dark, midlight);
    } else {
        bevel(r, light, shadow);
        bevel(r.adjusted(1, 1, -1, -1), midlight, dark);
    }
    // Two pixels per side matches the two bevel lines.
    if (adjust)
        rect.adjust(2, 2, -2, -2);
}

}  // namespace

TMVModernButton::TMVModernButton(QWidget* parent) : QPushButton(parent) {}

// Without an explicit colour, the face takes the parent's background, so a button on a white
// dialog fills white; with no parent, it uses its own background.
QColor TMVModernButton::Color() const {
    if (color_)
        return *color_;
    const QWidget* under = parentWidget();
    return under ? under->palette().color(under->backgroundRole()) : palette().color(backgroundRole());
}

// The cached scaled images were made with the old filter, so all of them are rescaled with Force.
void TMVModernButton::SetScretchAlgorithm(TResampleFilter filter) {
    if (filter == scretchAlgorithm_)
        return;
    scretchAlgorithm_ = filter;
    ResizeImages(true);
    update();
}

// Switching mode changes which picture set ResizeImages scales, so everything is rescaled with
// Force.
void TMVModernButton::SetNewDrawBehavior(bool on) {
    if (on == newDrawBehavior_)
        return;
    newDrawBehavior_ = on;
    ResizeImages(true);
    update();
}

void TMVModernButton::SetColor(const QColor& color) {
    color_ = color;
    update();
}

void TMVModernButton::SetDrawBorder(bool on) {
    drawBorder_ = on;
    update();
}

void TMVModernButton::SetDrawBordersOnFocus(bool on) {
    drawBordersOnFocus_ = on;
    update();
}

QColor TMVModernButton::FontColor() const { return palette().color(QPalette::Active, QPalette::ButtonText); }

// Both the Active and Inactive groups get the colour, so the caption keeps it when the window
// loses focus; FontColor reads the Active one.
void TMVModernButton::SetFontColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::ButtonText, color);
    p.setColor(QPalette::Inactive, QPalette::ButtonText, color);
    setPalette(p);
}

void TMVModernButton::SetMVDefaultBitmap(TMVDefaultBitmap kind) {
    bitmap_ = kind;
    const KindPictures& pictures = PicturesOf(kind);
    if (pictures.normal) {
        normal_ = ButtonPicture(pictures.normal);
        focused_ = ButtonPicture(pictures.focused);
    } else {
        normal_ = focused_ = QImage();
    }
    // A kind without slices drops the previous kind's slices; keeping them would draw the old
    // kind's face whenever the three-slice drawing is on.
    for (int i = 0; i < 3; ++i) {
        normalSlices_[i] = pictures.slices[i] ? ButtonPicture(pictures.slices[i]) : QImage();
        focusedSlices_[i] = pictures.slices[3 + i] ? ButtonPicture(pictures.slices[3 + i]) : QImage();
    }
    // Old scaled images are cleared first, so a kind whose new pictures are not scaled (zero size
    // or incomplete slices) cannot draw the old face.
    scaledNormal_ = scaledFocused_ = QImage();
    scaledNormalSlices_ = scaledFocusedSlices_ = Slices{};
    ResizeImages(true);
    update();
}

// Three-slice drawing needs all three slices; if any is missing, drawing falls back to the whole
// pictures.
bool TMVModernButton::AllLoaded(const Slices& slices) {
    return !slices[sLeft].isNull() && !slices[sCenter].isNull() && !slices[sRight].isNull();
}

QImage TMVModernButton::Scale(const QImage& source, int width, int height) const {
    return Resample(source, width, height, scretchAlgorithm_);
}

// Caps keep their own width and stretch only to the height, and without Force they are rescaled
// only when the height changed. The centre always takes the rest: a 100-wide button with 8-wide
// caps gets an 84-wide centre.
void TMVModernButton::ScaleSlices(const Slices& source, Slices& scaled, bool Force) {
    const int h = height();
    for (TSlice cap : {sLeft, sRight})
        if (Force || scaled[cap].height() != h)
            scaled[cap] = Scale(source[cap], source[cap].width(), h);
    scaled[sCenter] = Scale(source[sCenter], width() - source[sLeft].width() - source[sRight].width(), h);
}

void TMVModernButton::ResizeImages(bool Force) {
    // A zero-size widget has nothing to scale to; resizeEvent calls this again once the widget has
    // a size.
    if (width() == 0 || height() == 0)
        return;
    // Slice mode scales only the slices and returns, leaving the whole-picture caches untouched.
    // Focused slices are scaled only when all three exist.
    if (newDrawBehavior_ && AllLoaded(normalSlices_)) {
        ScaleSlices(normalSlices_, scaledNormalSlices_, Force);
        if (AllLoaded(focusedSlices_))
            ScaleSlices(focusedSlices_, scaledFocusedSlices_, Force);
        return;
    }
    // Whole pictures stretch to the full widget size.
    if (!normal_.isNull())
        scaledNormal_ = Scale(normal_, width(), height());
    if (!focused_.isNull())
        scaledFocused_ = Scale(focused_, width(), height());
}

// The rect passed in is the area inside the frame, so the images are drawn into it even though
// they were scaled to the whole widget.
void TMVModernButton::DrawFaceImages(QPainter& p, const QRect& rect, bool focused) const {
    const Slices& slices = focused ? scaledFocusedSlices_ : scaledNormalSlices_;
    if (newDrawBehavior_ && AllLoaded(slices)) {
        const int leftWidth = slices[sLeft].width();
        const int rightWidth = slices[sRight].width();
        p.drawImage(QRect(rect.left(), rect.top(), leftWidth, rect.height()), slices[sLeft]);
        p.drawImage(QRect(rect.left() + leftWidth, rect.top(), rect.width() - leftWidth - rightWidth,
                          rect.height()),
                    slices[sCenter]);
        // QRect::right() is left + width - 1, so the right cap starts rightWidth pixels before the
        // edge.
        p.drawImage(QRect(rect.right() + 1 - rightWidth, rect.top(), rightWidth, rect.height()),
                    slices[sRight]);
        return;
    }
    const QImage& whole = focused ? scaledFocused_ : scaledNormal_;
    if (!whole.isNull())
        p.drawImage(rect, whole);
}

QImage TMVModernButton::RenderItem(const QRect& itemRect, TOwnerDrawState state) {
    // Renders into a widget-sized off-screen image filled with the Window colour, which paintEvent
    // then copies to the screen.
    QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(palette().color(QPalette::Window));
    QPainter p(&buffer);
    QRect rect = itemRect;
    const bool isDefaultButton = isDefault();
    // The default button always draws with the focused look and the focused picture, even without
    // focus.
    const bool focusedLook = state.Focused || isDefaultButton;

    // Draws a one-pixel outline in the text colour and shrinks the rest inside it.
    if (focusedLook && drawBordersOnFocus_) {
        p.setPen(palette().color(QPalette::WindowText));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect.adjusted(0, 0, -1, -1));
        rect.adjust(1, 1, -1, -1);
    }
    // With focus borders on, a pressed button is a flat, dark-edged rectangle instead of the
    // sunken 3-D frame.
    if (state.Pressed && drawBordersOnFocus_) {
        p.setPen(palette().color(QPalette::Dark));
        p.setBrush(palette().color(QPalette::Button));
        p.drawRect(rect.adjusted(0, 0, -1, -1));
        rect.adjust(1, 1, -1, -1);
    } else {
        // drawBorder_ decides whether the face area shrinks inside the frame or paints over it.
        DrawPushFrame(p, rect, palette(), drawBorder_, state.Pressed);
    }
    // Shows the push by shifting the face and caption one pixel down and right.
    if (state.Pressed && showDownState_)
        rect.translate(1, 1);

    // The background colour goes first, so transparent parts of the skin show Color().
    p.fillRect(rect, Color());
    if (bitmap_ != mvNone)
        DrawFaceImages(p, rect, focusedLook);

    if (state.Disabled) {
        p.setPen(kDisabledText);
    } else {
        // A caption left grey by a disabled look would read as disabled: make it black.
        if (FontColor() == kDisabledText)
            SetFontColor(Qt::black);
        p.setPen(FontColor());
    }
    p.setFont(font());
    // An & in the caption underlines the next letter instead of being shown.
    p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());

    // The dotted rectangle is inset from the full item rect, not the shrunk one, and appears only
    // on the default button when it also has focus.
    if (isDefaultButton && state.Focused && drawBordersOnFocus_) {
        p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(itemRect.adjusted(4, 4, -5, -5));
    }
    p.end();
    return buffer;
}

void TMVModernButton::paintEvent(QPaintEvent*) {
    // Read fresh on every paint: down, disabled and focused.
    const TOwnerDrawState state{isDown(), !isEnabled(), hasFocus()};
    const QImage face = RenderItem(rect(), state);
    if (!isVisible())
        return;
    QPainter(this).drawImage(0, 0, face);
    // The callback gets the same rect and state after the face is on screen and may paint over it.
    if (onDrawButton_)
        onDrawButton_(this, rect(), state);
}

void TMVModernButton::resizeEvent(QResizeEvent* event) {
    // Scales before the base handler; with Force false, caps whose height did not change are kept.
    ResizeImages(false);
    QPushButton::resizeEvent(event);
}

}  // namespace kv
