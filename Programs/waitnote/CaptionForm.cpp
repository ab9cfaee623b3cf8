/*
 * Builds the waiting window: a frameless widget of fixed size whose background label is stretched
 * over the whole form, with a plain-text caption label drawn over it. CaptionFromArguments chooses
 * the caption text and CenteredOnScreen computes where the window goes. When the window is shown,
 * it first sets its desktop window class, then places itself in the middle of its screen and
 * centres the caption again. When it is resized, the background is stretched to the new size and
 * the caption is centred again.
 */
#include "Programs/waitnote/CaptionForm.h"

#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

#include "Platform/Desktop/QtWindow.h"

namespace kv::waitnote {

namespace {

// The caption box is 525 pixels wide and the form is 547 wide, so centring leaves 11 pixels on
// each side (547 / 2 - 525 / 2 = 273 - 262).
constexpr int kLabelWidth = 525;
constexpr int kLabelHeight = 95;
constexpr int kLabelTop = 26;

// The background picture, drawn at its designed size and stretched over the window like the
// original bitmap: a pale wash with a soft border.
QPixmap BackgroundPicture() {
    constexpr int kWidth = 450;
    constexpr int kHeight = 358;
    // The picture is 450 by 358, not the form's size. Because Image1 scales its contents, the
    // border and line are stretched unevenly to fill 547 by 369.
    QPixmap picture(kWidth, kHeight);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wash(0, 0, 0, kHeight);
    wash.setColorAt(0.0, QColor(0xF4, 0xF8, 0xFC));
    wash.setColorAt(0.45, Qt::white);
    wash.setColorAt(1.0, QColor(0xE2, 0xEC, 0xF6));
    painter.fillRect(picture.rect(), wash);
    painter.setPen(QPen(QColor(0x9F, 0xB8, 0xD3), 2));
    painter.setBrush(Qt::NoBrush);
    // The rectangle is inset by 3 pixels so the 2-pixel pen stays fully inside the picture.
    painter.drawRoundedRect(QRectF(3, 3, kWidth - 6, kHeight - 6), 10, 10);
    painter.setPen(QPen(QColor(0xC9, 0xD8, 0xE8), 1));
    painter.drawLine(QPointF(40, 120), QPointF(kWidth - 40, 120));
    return picture;
}

}  // namespace

QString CaptionFromArguments(int argc, const char* const* argv) {
    // Both checks are needed: argc alone does not prove argv[1] is set. The caption is decoded
    // with the local 8-bit encoding, so it arrives as the starting program passed it.
    if (argc >= 2 && argv[1] != nullptr) {
        return QString::fromLocal8Bit(argv[1]);
    }
    return QString::fromLatin1(kDefaultCaption);
}

QPoint CenteredOnScreen(const QRect& screen, const QSize& window) {
    // Integer halves are clamped at zero. For a 1920-wide screen, x is (1920 - 547) / 2 = 686. For
    // a 400-wide screen, (400 - 547) / 2 = -73 becomes 0, so that edge sits at the screen's
    // origin.
    return {screen.x() + std::max(0, (screen.width() - window.width()) / 2),
            screen.y() + std::max(0, (screen.height() - window.height()) / 2)};
}

TCaptionForm::TCaptionForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      image1_(new QLabel(this)),
      captionLabel_(new QLabel(this)) {
    setObjectName(QStringLiteral("CaptionForm"));
    setFixedSize(kFormWidth, kFormHeight);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    image1_->setObjectName(QStringLiteral("Image1"));
    // This runs after setFixedSize, so rect() already covers the full 547 by 369 form.
    image1_->setGeometry(rect());
    image1_->setScaledContents(true);
    image1_->setPixmap(BackgroundPicture());

    captionLabel_->setObjectName(QStringLiteral("CaptionLabel"));
    captionLabel_->setGeometry(0, kLabelTop, kLabelWidth, kLabelHeight);
    // The caption is another program's text: shown as it is, never read as markup.
    captionLabel_->setTextFormat(Qt::PlainText);
    captionLabel_->setAlignment(Qt::AlignCenter);
    captionLabel_->setWordWrap(true);
    // The label paints no background of its own, so the picture shows around the text. Mouse
    // events pass through the label to the widgets under it.
    captionLabel_->setAttribute(Qt::WA_TranslucentBackground);
    captionLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(15);
    font.setBold(true);
    captionLabel_->setFont(font);
    QPalette black = captionLabel_->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    captionLabel_->setPalette(black);
    auto* shadow = new QGraphicsDropShadowEffect(captionLabel_);
    shadow->setBlurRadius(0);
    shadow->setOffset(1, 1);
    shadow->setColor(QColor(0xC0, 0xC0, 0xC0));  // silver
    captionLabel_->setGraphicsEffect(shadow);
    // Image1 already has the form's width here, so the caption gets its final x before the first
    // show.
    CenterCaption();
}

// With the designed sizes, this gives 547 / 2 - 525 / 2 = 11. Only x moves; the label keeps its
// top at kLabelTop.
void TCaptionForm::CenterCaption() {
    // Each half is rounded towards zero on its own, as the designed layout expects.
    captionLabel_->move(image1_->width() / 2 - captionLabel_->width() / 2, captionLabel_->y());
}

void TCaptionForm::showEvent(QShowEvent* event) {
    // The class is set before the base showEvent handles the show.
    kv::desktop::SetWindowClass(*this, kWindowClass);
    QWidget::showEvent(event);
    // Only a top-level window is centred on the screen; for a child widget, move would be relative
    // to its parent.
    if (isWindow()) {
        if (const QScreen* shownOn = screen()) {
            move(CenteredOnScreen(shownOn->geometry(), frameGeometry().size()));
        }
    }
    CenterCaption();
}

void TCaptionForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The background follows any new size, and the caption is centred over it again.
    image1_->setGeometry(rect());
    CenterCaption();
}

}  // namespace kv::waitnote
