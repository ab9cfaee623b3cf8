/*
 * Tests TMVModernButton, a QPushButton-based widget that paints pictures from ButtonPicture scaled
 * to its size. With the new draw behavior it instead keeps the left and right caps at their own
 * width and stretches only the centre. Most checks call RenderItem with a TOwnerDrawState to draw
 * one state off-screen and then inspect pixels: disabled and pressed captions, focused and default
 * pictures, the focus frame, rounded corners that show the parent, and a sheet of states saved as
 * a screenshot. Scaling happens on SetMVDefaultBitmap and on resize, which is why some tests show
 * the widget before resizing it. Other tests cover the defaults, the OnDrawButton callback and the
 * click count of a double click.
 */
#include "Core/UI/ModernButton.h"
#include "Core/UI/Pictures.h"
#include "tests/fixtures/qt/QtTestApplication.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

namespace kv {
namespace {

// The picture kinds the loading test walks through; mvNone, the default, is not among them.
constexpr TMVDefaultBitmap kKinds[] = {
    mvLarge, mvDefLogic, mvNoDefLogic, mvReg, mvOldInactive, mvActive, mvActiveLopanUp,
    mvActiveLopanDown, mvInActiveLopanUp, mvInActiveLopanDown, mvHarrowline, mvHarrowlineBlue,
    mvHarrowlineOrange, mvInActiveLopanUpGreen, mvInActiveLopanDownRed};

TEST(ModernButton, DefaultsMatchTheDesignedButton) {
    TMVModernButton button;
    // rfTriangle is one of the Resampler filters, so pictures are scaled with that kernel unless
    // it is changed.
    EXPECT_EQ(button.ScretchAlgorithm(), rfTriangle);
    EXPECT_FALSE(button.NewDrawBehavior());
    EXPECT_FALSE(button.DrawBorder());
    EXPECT_FALSE(button.DrawBordersOnFocus());
    EXPECT_FALSE(button.ShowDownState());
    EXPECT_EQ(button.Bitmap(), mvNone);
    // With mvNone there is no picture to scale, so the scaled image is null.
    EXPECT_TRUE(button.ScaledImage(false).isNull());
}

TEST(ModernButton, EveryKindLoadsBothPicturesScaledToTheButton) {
    for (TMVDefaultBitmap kind : kKinds) {
        TMVModernButton button;
        button.resize(90, 30);
        // Both the normal picture (false) and the focused one (true) must be scaled to the whole
        // 90 x 30 button, even though this button is never shown.
        button.SetMVDefaultBitmap(kind);
        EXPECT_EQ(button.ScaledImage(false).size(), QSize(90, 30)) << kind;
        EXPECT_EQ(button.ScaledImage(true).size(), QSize(90, 30)) << kind;
    }
}

TEST(ModernButton, LopanCapsKeepTheirWidthAndOnlyTheCentreStretches) {
    // The source cap pictures give the widths and the height the slices are compared against.
    const QImage sourceLeft = ButtonPicture("ACTIVELOPAN_U_L");
    const QImage sourceRight = ButtonPicture("ACTIVELOPAN_U_R");
    ASSERT_FALSE(sourceLeft.isNull());
    TMVModernButton button;
    button.show();  // a hidden widget gets its resize events only when shown
    button.SetNewDrawBehavior(true);
    // Sizing to the pictures' own height means the caps need no vertical scaling at first.
    button.resize(300, sourceLeft.height());
    button.SetMVDefaultBitmap(mvActiveLopanUp);
    for (bool focused : {false, true}) {
        const QImage left = button.ScaledSlice(focused, TMVModernButton::sLeft);
        const QImage centre = button.ScaledSlice(focused, TMVModernButton::sCenter);
        const QImage right = button.ScaledSlice(focused, TMVModernButton::sRight);
        EXPECT_EQ(left.width(), sourceLeft.width());
        EXPECT_EQ(right.width(), sourceRight.width());
        // The centre gets whatever the two caps leave of the 300 pixels, at the pictures' height.
        EXPECT_EQ(centre.size(), QSize(300 - sourceLeft.width() - sourceRight.width(), sourceLeft.height()));
    }
    // At the pictures' own height the caps come through untouched.
    EXPECT_EQ(button.ScaledSlice(false, TMVModernButton::sLeft),
              sourceLeft.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    // A new height rescales the caps to it, still at their own width.
    button.resize(300, 40);
    // The resize rebuilds the slices from the same sources: each cap keeps its width and only its
    // height follows the button.
    EXPECT_EQ(button.ScaledSlice(false, TMVModernButton::sLeft).size(), QSize(sourceLeft.width(), 40));
    EXPECT_EQ(button.ScaledSlice(true, TMVModernButton::sRight).size(), QSize(sourceRight.width(), 40));
}

TEST(ModernButton, KindWithoutSlicesFallsBackToWholePictures) {
    TMVModernButton button;
    button.SetNewDrawBehavior(true);
    button.resize(120, 30);
    // mvActiveLopanDown has slices, so under the new draw behavior its left slice is not null.
    button.SetMVDefaultBitmap(mvActiveLopanDown);
    ASSERT_FALSE(button.ScaledSlice(false, TMVModernButton::sLeft).isNull());
    // Switching to a kind without slices must not keep drawing the old kind's slices.
    button.SetMVDefaultBitmap(mvReg);
    // A null slice means nothing is kept for mvReg, and drawing falls back to the whole scaled
    // picture.
    EXPECT_TRUE(button.ScaledSlice(false, TMVModernButton::sLeft).isNull());
    EXPECT_EQ(button.ScaledImage(false).size(), QSize(120, 30));
    // An empty state draws the normal look, so the centre pixel must match the scaled normal
    // picture.
    const QImage drawn = button.RenderItem(button.rect(), {});
    const QImage expected = button.ScaledImage(false);
    EXPECT_EQ(drawn.pixel(60, 15), expected.pixel(60, 15));
}

TEST(ModernButton, ZeroWidthSkipsScaling) {
    TMVModernButton button;
    button.show();
    // The widget is shown so that the resize to zero width reaches it; with no width there is
    // nothing to scale to and the image stays null.
    button.resize(0, 30);
    button.SetMVDefaultBitmap(mvReg);
    EXPECT_TRUE(button.ScaledImage(false).isNull());
    // Growing to 50 wide triggers the scaling that was skipped.
    button.resize(50, 30);
    EXPECT_EQ(button.ScaledImage(false).size(), QSize(50, 30));
}

// The darkest pixel of a rendered face (the caption's stems on a white face).
int DarkestGrey(const QImage& image) {
    // Starts from white and keeps the lowest qGray seen, so 0 means some pixel is pure black.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

TEST(ModernButton, DisabledCaptionIsGreyAndEnablingRestoresBlackEvenFromAGreyFont) {
    TMVModernButton button;
    button.resize(140, 40);
    QFont font = button.font();
    font.setPixelSize(24);
    font.setBold(true);
    button.setFont(font);
    button.setText("Close");
    button.SetColor(Qt::white);
    // A grey font colour is set on purpose, to show that drawing the enabled state resets it to
    // black.
    button.SetFontColor(QColor(0x80, 0x80, 0x80));

    TOwnerDrawState disabled;
    disabled.Disabled = true;
    // The disabled state draws the caption in 0x80 grey on the white face.
    EXPECT_EQ(DarkestGrey(button.RenderItem(button.rect(), disabled)), 0x80);

    // Drawing enabled paints pure black and leaves FontColor at black, replacing the grey set
    // above.
    EXPECT_EQ(DarkestGrey(button.RenderItem(button.rect(), {})), 0);
    EXPECT_EQ(button.FontColor(), QColor(Qt::black));
}

// Top-left corner of the caption's dark pixels.
QPoint CaptionCorner(const QImage& image) {
    // Starts at the far corner so the first dark pixel sets both coordinates; a 3-pixel border is
    // skipped to leave out the button's edges.
    QPoint corner(image.width(), image.height());
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 3; x < image.width() - 3; ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                corner.setX(std::min(corner.x(), x));
                corner.setY(std::min(corner.y(), y));
            }
    return corner;
}

TEST(ModernButton, PressedShiftsTheFaceOnlyWithShowDownState) {
    TMVModernButton button;
    button.resize(100, 30);
    button.setText("Go");
    button.SetColor(Qt::white);
    TOwnerDrawState pressed;
    pressed.Pressed = true;
    const QPoint up = CaptionCorner(button.RenderItem(button.rect(), {}));
    // Without ShowDownState a pressed button draws exactly like a raised one.
    EXPECT_EQ(CaptionCorner(button.RenderItem(button.rect(), pressed)), up);
    button.SetShowDownState(true);
    // With it the whole face, caption included, moves one pixel right and one down.
    EXPECT_EQ(CaptionCorner(button.RenderItem(button.rect(), pressed)), up + QPoint(1, 1));
}

TEST(ModernButton, FocusedOrDefaultButtonsUseTheFocusedPictures) {
    TMVModernButton button;
    button.resize(90, 26);
    button.SetMVDefaultBitmap(mvReg);  // normal REG, focused DEFLOGIC
    TOwnerDrawState focused;
    focused.Focused = true;
    const QImage normal = button.RenderItem(button.rect(), {});
    const QImage focusedLook = button.RenderItem(button.rect(), focused);
    // The focused state must change the look.
    EXPECT_NE(normal, focusedLook);
    button.setDefault(true);
    // A default button with no focus flag draws the focused pictures too, pixel for pixel.
    EXPECT_EQ(button.RenderItem(button.rect(), {}), focusedLook);
}

TEST(ModernButton, BorderOnFocusDrawsTheFrameAndTheFocusRectangle) {
    TMVModernButton button;
    button.resize(90, 26);
    button.SetColor(Qt::white);
    button.SetDrawBordersOnFocus(true);
    // The frame is asked for on focus and the button is also default, with the focused state
    // passed in.
    button.setDefault(true);
    TOwnerDrawState focused;
    focused.Focused = true;
    const QImage image = button.RenderItem(button.rect(), focused);
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::black).rgb());      // window-frame outline
    EXPECT_EQ(image.pixel(45, 0), QColor(Qt::black).rgb());
    EXPECT_NE(image.pixel(4, 4), QColor(Qt::white).rgb());      // dotted focus rectangle starts here
    EXPECT_EQ(image.pixel(3, 3), QColor(Qt::white).rgb());
}

TEST(ModernButton, OnDrawButtonRunsAfterEachPaintWithRectAndState) {
    TMVModernButton button;
    button.resize(80, 24);
    int calls = 0;
    QRect seenRect;
    TOwnerDrawState seenState;
    // The callback receives the button, the rectangle drawn and the state; the test records the
    // last call.
    button.SetOnDrawButton([&](TMVModernButton* sender, const QRect& rect, TOwnerDrawState state) {
        EXPECT_EQ(sender, &button);
        ++calls;
        seenRect = rect;
        seenState = state;
    });
    button.show();
    // Disabling after show makes the next paint carry Disabled in its state.
    button.setEnabled(false);
    // grab() paints the widget and so runs the callback; more than one call is allowed because
    // showing may also paint.
    button.grab();
    EXPECT_GE(calls, 1);
    EXPECT_EQ(seenRect, QRect(0, 0, 80, 24));
    EXPECT_TRUE(seenState.Disabled);
}

TEST(ModernButton, DoubleClickCountsAsOneMorePress) {
    TMVModernButton button;
    button.resize(80, 24);
    button.show();
    QSignalSpy clicks(&button, &QPushButton::clicked);
    const QPointF at(10, 10);
    // Events go straight to the button with sendEvent, so the count depends only on the button's
    // own event handling.
    auto send = [&](QEvent::Type type) {
        QMouseEvent event(type, at, button.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &event);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    // Press, release, double click, release: two clicked signals, the double click counting as a
    // second press.
    EXPECT_EQ(clicks.count(), 2);
}

TEST(ModernButton, CornersAroundTheRoundedFaceShowWhatTheButtonSitsOn) {
    // The lopan face is a pill: outside its rounded ends the fill colour shows. By default that
    // is the parent's background, as if the button were cut out of the strip it sits on.
    struct Case {
        QColor strip;
        std::optional<QColor> color;  // set on the button; none keeps the default
        QRgb corner;
    };
    // With no colour set, each corner shows the strip's background; a colour set on the button
    // replaces it.
    const Case cases[] = {
        {Qt::white, std::nullopt, qRgb(255, 255, 255)},
        {QColor(0, 116, 179), std::nullopt, qRgb(0, 116, 179)},
        {Qt::white, QColor(255, 0, 0), qRgb(255, 0, 0)},
    };
    for (const Case& c : cases) {
        QWidget strip;
        strip.resize(100, 40);
        QPalette palette = strip.palette();
        palette.setColor(QPalette::Window, c.strip);
        strip.setPalette(palette);
        strip.setAutoFillBackground(true);
        // The strip owns the button and deletes it at the end of each iteration.
        auto* button = new TMVModernButton(&strip);
        // The corners checked below are the button's outermost pixels: 10 + 74 - 1 = 83 and 5 + 28
        // - 1 = 32.
        button->setGeometry(10, 5, 74, 28);
        button->setText("&Close");
        button->SetNewDrawBehavior(true);
        button->SetMVDefaultBitmap(mvInActiveLopanDown);
        if (c.color)
            button->SetColor(*c.color);
        strip.show();
        // The parent is grabbed, so its filled background is in the image under the button.
        const QImage image = strip.grab().toImage();
        for (const QPoint corner : {QPoint(10, 5), QPoint(83, 5), QPoint(10, 32), QPoint(83, 32)})
            EXPECT_EQ(image.pixel(corner), c.corner) << c.strip.name().toStdString() << " at " << corner.x() << ","
                                                     << corner.y();
    }
}

// The darkest pixel of the caption's middle band: the colour a person reads the caption in.
QRgb CaptionInk(const QImage& tile) {
    // Only the middle band is scanned, 8 pixels in from top and bottom and 25 from the sides, away
    // from the face's rim; alpha is forced opaque so the result compares with qRgb values.
    QRgb darkest = qRgb(255, 255, 255);
    for (int y = 8; y < tile.height() - 8; ++y)
        for (int x = 25; x < tile.width() - 25; ++x)
            if (qGray(tile.pixel(x, y)) < qGray(darkest)) darkest = tile.pixel(x, y) | 0xFF000000u;
    return darkest;
}

TEST(ModernButton, ScreenshotOfTheStates) {
    // Five kinds in rows and four states in columns, each tile 100 x 30 placed on a 110 x 40 grid.
    const TMVDefaultBitmap kinds[] = {mvInActiveLopanDown, mvActiveLopanUp, mvReg, mvHarrowlineOrange,
                                      mvInActiveLopanUpGreen};
    const char* columns[] = {"normal", "focused", "pressed", "disabled"};
    // 4 x 110 + 10 = 450 by 5 x 40 + 10 = 210: a 10-pixel border before the first tile and a
    // 10-pixel gap after each one.
    QImage sheet(4 * 110 + 10, 5 * 40 + 10, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QImage tiles[5][4];
    for (int row = 0; row < 5; ++row) {
        TMVModernButton button;
        button.SetColor(Qt::white);
        button.SetNewDrawBehavior(true);
        // ShowDownState is on so that the pressed column is shifted.
        button.SetShowDownState(true);
        button.resize(100, 30);
        button.SetMVDefaultBitmap(kinds[row]);
        for (int col = 0; col < 4; ++col) {
            button.setText(QString::fromLatin1(columns[col]));
            TOwnerDrawState state;
            state.Focused = col == 1;
            state.Pressed = col == 2;
            state.Disabled = col == 3;
            // Tiles are converted to RGB32 so that their pixels compare with the opaque values in
            // the table below.
            tiles[row][col] = button.RenderItem(button.rect(), state).convertToFormat(QImage::Format_RGB32);
            painter.drawImage(10 + col * 110, 10 + row * 40, tiles[row][col]);
        }
    }
    painter.end();
    EXPECT_TRUE(kv::testing::SaveScreenshot(sheet, QStringLiteral("button_states.png")));

    // What a person sees of each state at the face's upper edge above the caption, read off the
    // sheet: the focused pictures' rim (the orange kind's focused picture is its normal one), a
    // pressed face one pixel lower and further right, a disabled face as the normal one with a
    // grey caption where the others are black.
    const QPoint face(50, 2);
    // The expected pixel at that point for each row, in the normal and the focused tile; the
    // fourth row has the same value for both.
    const struct {
        QRgb normal, focused;
    } faces[] = {
        {0xFFDBDEE4, 0xFF6FB2E8},
        {0xFFDEEFFA, 0xFFF0B340},
        {0xFFFDFDFD, 0xFFF0B340},
        {0xFFFBEDDB, 0xFFFBEDDB},
        {0xFFF0F9EC, 0xFFF0B340},
    };
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(tiles[row][0].pixel(face), faces[row].normal);
        EXPECT_EQ(tiles[row][1].pixel(face), faces[row].focused);
        // The pressed tile is read one pixel further right and down, where the shifted normal face
        // lands.
        EXPECT_EQ(tiles[row][2].pixel(face + QPoint(1, 1)), faces[row].normal) << "pressed: moved by one pixel";
        // The disabled tile keeps the normal face; only its caption changes.
        EXPECT_EQ(tiles[row][3].pixel(face), faces[row].normal);
        EXPECT_EQ(CaptionInk(tiles[row][0]), qRgb(0, 0, 0));
        EXPECT_EQ(CaptionInk(tiles[row][3]), qRgb(0x80, 0x80, 0x80)) << "disabled: grey caption";
    }
    // The live widget, grabbed as the screen shows it.
    TMVModernButton close;
    close.setText("&Close");
    close.SetColor(Qt::white);
    close.SetNewDrawBehavior(true);
    close.resize(74, 28);
    close.SetMVDefaultBitmap(mvInActiveLopanDown);
    close.show();
    const QImage grabbed = close.grab().toImage();
    // grab() returns the live widget at its own size.
    EXPECT_EQ(grabbed.size(), QSize(74, 28));
    EXPECT_TRUE(kv::testing::SaveScreenshot(grabbed, QStringLiteral("button_close.png")));
}

}  // namespace
}  // namespace kv
