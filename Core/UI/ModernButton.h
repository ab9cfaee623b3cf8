#pragma once
// TMVModernButton: the suite's skinned push button. Its face is one of the kit's pictures
// (Pictures.h), resampled to the button's size with the chosen filter, with the caption on top.
//
//   auto* close = new kv::TMVModernButton(panel);
//   close->setText("&Close");
//   close->SetNewDrawBehavior(true);                   // three-slice lopan faces keep their caps
//   close->SetShowDownState(true);
//   close->SetMVDefaultBitmap(kv::mvInActiveLopanDown);
//   QObject::connect(close, &QPushButton::clicked, ...);
//
// Normal pictures are used while the button is neither focused nor the default button, the
// focused pictures otherwise. OnDrawButton, when set, is called after every paint. A double
// click counts as one more press (Qt's default for widgets), so two quick clicks give two clicks.
#include "Core/UI/Resampler.h"

#include <QImage>
#include <QPushButton>

#include <array>
#include <functional>
#include <optional>

namespace kv {

enum TMVDefaultBitmap {
    mvNone, mvLarge, mvDefLogic, mvNoDefLogic, mvReg, mvOldInactive, mvActive,
    mvActiveLopanUp, mvActiveLopanDown, mvInActiveLopanUp, mvInActiveLopanDown,
    mvHarrowline, mvHarrowlineBlue, mvHarrowlineOrange, mvInActiveLopanUpGreen, mvInActiveLopanDownRed
};

// The owner-draw state handed to the drawing code and to OnDrawButton.
struct TOwnerDrawState {
    bool Pressed = false;
    bool Disabled = false;
    bool Focused = false;
};

class TMVModernButton : public QPushButton {
    Q_OBJECT
public:
    using TDrawButtonEvent = std::function<void(TMVModernButton* sender, const QRect& rect,
                                                TOwnerDrawState state)>;
    enum TSlice { sLeft, sCenter, sRight };

    explicit TMVModernButton(QWidget* parent = nullptr);

    TResampleFilter ScretchAlgorithm() const { return scretchAlgorithm_; }
    void SetScretchAlgorithm(TResampleFilter filter);
    bool NewDrawBehavior() const { return newDrawBehavior_; }
    void SetNewDrawBehavior(bool on);
    const TDrawButtonEvent& OnDrawButton() const { return onDrawButton_; }
    void SetOnDrawButton(TDrawButtonEvent handler) { onDrawButton_ = std::move(handler); }
    // The fill under the pictures: the parent's background colour until a colour is set, so
    // the rounded faces sit on whatever the button is placed on.
    QColor Color() const;
    void SetColor(const QColor& color);
    bool DrawBorder() const { return drawBorder_; }
    void SetDrawBorder(bool on);
    bool DrawBordersOnFocus() const { return drawBordersOnFocus_; }
    void SetDrawBordersOnFocus(bool on);
    bool ShowDownState() const { return showDownState_; }
    void SetShowDownState(bool on) { showDownState_ = on; }
    TMVDefaultBitmap Bitmap() const { return bitmap_; }
    // Loads the kind's pictures and rescales them to the button.
    void SetMVDefaultBitmap(TMVDefaultBitmap kind);

    // The caption colour while enabled (the button's font colour).
    QColor FontColor() const;
    void SetFontColor(const QColor& color);

    // Rescales the face pictures to the button's size; without Force, caps whose height
    // already matches are kept.
    void ResizeImages(bool Force);

    // Scaled pictures as they will be drawn (null when not loaded or not yet scaled).
    QImage ScaledImage(bool focused) const { return focused ? scaledFocused_ : scaledNormal_; }
    QImage ScaledSlice(bool focused, TSlice slice) const {
        return (focused ? scaledFocusedSlices_ : scaledNormalSlices_)[slice];
    }

    // Draws the face for the given state into an image of the button's size (what paintEvent shows).
    QImage RenderItem(const QRect& itemRect, TOwnerDrawState state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    using Slices = std::array<QImage, 3>;
    static bool AllLoaded(const Slices& slices);
    void ScaleSlices(const Slices& source, Slices& scaled, bool Force);
    QImage Scale(const QImage& source, int width, int height) const;
    void DrawFaceImages(QPainter& painter, const QRect& rect, bool focused) const;

    TResampleFilter scretchAlgorithm_ = rfTriangle;
    bool newDrawBehavior_ = false;
    TDrawButtonEvent onDrawButton_;
    std::optional<QColor> color_;
    bool drawBorder_ = false;
    bool drawBordersOnFocus_ = false;
    bool showDownState_ = false;
    TMVDefaultBitmap bitmap_ = mvNone;

    QImage normal_, focused_, scaledNormal_, scaledFocused_;
    Slices normalSlices_, focusedSlices_, scaledNormalSlices_, scaledFocusedSlices_;
};

}  // namespace kv
