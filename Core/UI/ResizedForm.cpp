/*
 * Builds the framed window from nested layouts with zero margins and spacing. MPanel holds a
 * column of the top strip, a middle row and the bottom strip. The middle row has the left bar, a
 * column of CenterPanel over BottomPanel, and the right bar. Each frame piece is a QLabel that
 * stretches its FramePicture to the size the layout gives it. showEvent places the window, and
 * changeEvent hides or shows the main form as this window is minimised or restored.
 */
#include "Core/UI/ResizedForm.h"

#include "Core/UI/MainForm.h"
#include "Core/UI/Pictures.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {
namespace {

constexpr int kFrame = 12;

// Ignored lets a stretched picture take any length; fixed sides keep their 12 pixels.
QLabel* FrameImage(QWidget* parent, const char* name, TFramePart part, QSizePolicy::Policy horizontal,
                   QSizePolicy::Policy vertical) {
    auto* image = new QLabel(parent);
    image->setObjectName(QString::fromLatin1(name));
    image->setPixmap(QPixmap::fromImage(FramePicture(part)));
    // Scaled contents stretch the 12 x 12 picture to the label. With Ignored, the label takes
    // whatever length the layout gives it, down to the 1 x 1 minimum.
    image->setScaledContents(true);
    image->setSizePolicy(horizontal, vertical);
    image->setMinimumSize(1, 1);
    return image;
}

QFrame* Panel(QWidget* parent, const char* name, bool white) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::NoFrame);
    if (white) {
        QPalette p = panel->palette();
        p.setColor(QPalette::Window, Qt::white);
        panel->setPalette(p);
        // Auto-fill paints the Window colour, so the panel shows white instead of the parent's
        // background.
        panel->setAutoFillBackground(true);
    }
    return panel;
}

// One 12-pixel strip: fixed corner, stretched middle, fixed corner.
QFrame* Strip(QWidget* parent, const char* name, const char* left, TFramePart leftPart,
              const char* middle, TFramePart middlePart, const char* right, TFramePart rightPart) {
    QFrame* strip = Panel(parent, name, false);
    // The two corners are fixed at 12 x 12. The middle piece, with stretch 1, takes all the
    // remaining width.
    strip->setFixedHeight(kFrame);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QLabel* l = FrameImage(strip, left, leftPart, QSizePolicy::Fixed, QSizePolicy::Fixed);
    l->setFixedSize(kFrame, kFrame);
    QLabel* r = FrameImage(strip, right, rightPart, QSizePolicy::Fixed, QSizePolicy::Fixed);
    r->setFixedSize(kFrame, kFrame);
    row->addWidget(l);
    row->addWidget(FrameImage(strip, middle, middlePart, QSizePolicy::Ignored, QSizePolicy::Fixed), 1);
    row->addWidget(r);
    return strip;
}

}  // namespace

TBaseMVResizedForm::TBaseMVResizedForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TBaseMVResizedForm"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    setFont(font);
    QPalette grey = palette();
    grey.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    // Children inherit the palette, so text in the form defaults to grey.
    setPalette(grey);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    mPanel_ = Panel(this, "MPanel", false);
    outer->addWidget(mPanel_);

    auto* column = new QVBoxLayout(mPanel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    topImgPanel_ = Strip(mPanel_, "TopImgPanel", "LeftUpImage", TFramePart::TopLeft, "UpBgrImage",
                         TFramePart::Top, "RightUpImage", TFramePart::TopRight);
    bottomImgPanel_ = Strip(mPanel_, "BottomImgPanel", "LeftDownImage", TFramePart::BottomLeft,
                            "DownBgrImage", TFramePart::Bottom, "RightDownImage", TFramePart::BottomRight);

    auto* middle = new QHBoxLayout();
    middle->setSpacing(0);
    QLabel* left = FrameImage(mPanel_, "LeftBgrImage", TFramePart::Left, QSizePolicy::Fixed, QSizePolicy::Ignored);
    left->setFixedWidth(kFrame);
    QLabel* right = FrameImage(mPanel_, "RightBgrImage", TFramePart::Right, QSizePolicy::Fixed, QSizePolicy::Ignored);
    right->setFixedWidth(kFrame);
    auto* work = new QVBoxLayout();
    work->setSpacing(0);
    centerPanel_ = Panel(mPanel_, "CenterPanel", true);
    bottomPanel_ = Panel(mPanel_, "BottomPanel", true);
    // Height 0 hides the button strip until a subclass sets a height. CenterPanel's stretch of 1
    // gives it the rest of the space.
    bottomPanel_->setFixedHeight(0);
    work->addWidget(centerPanel_, 1);
    work->addWidget(bottomPanel_);
    middle->addWidget(left);
    middle->addLayout(work, 1);
    middle->addWidget(right);

    column->addWidget(topImgPanel_);
    column->addLayout(middle, 1);
    column->addWidget(bottomImgPanel_);

    resize(771, 576);
}

void TBaseMVResizedForm::showEvent(QShowEvent* event) {
    // Placed before the window is mapped, at the size it has now (a subclass may have changed
    // it after this constructor). A spontaneous show is a restore, which keeps the place.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Example: a 1920 x 1080 area at (0, 0) and a 771 x 576 window give (574, 252), because
    // integer halves truncate.
    if (isWindow() && !event->spontaneous() && screen && position_ != TFormPosition::Designed) {
        // virtualGeometry of the primary screen spans the whole virtual desktop; geometry is that
        // one monitor.
        const QRect area = position_ == TFormPosition::ScreenCenter ? screen->geometry() : screen->virtualGeometry();
        move(area.x() + std::max(0, (area.width() - width()) / 2), area.y() + std::max(0, (area.height() - height()) / 2));
    }
    QWidget::showEvent(event);
}

void TBaseMVResizedForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && hideMainFormOnMinimize_) {
        QWidget* main = MainForm();
        // The main != this test keeps a form that is the main form from hiding itself. Any state
        // change other than minimised, such as restore, maximise or full screen, shows the main
        // form again.
        if (main && main != this) {
            if (windowState() & Qt::WindowMinimized)
                main->hide();
            else
                main->show();
        }
    }
    QWidget::changeEvent(event);
}

}  // namespace kv
