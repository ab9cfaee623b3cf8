#include "Programs/hotbutton/HotButtonForm.h"

#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "Core/Utils/Descriptors.h"
#include "Platform/Desktop/QtWindow.h"
#include "Programs/hotbutton/TaskbarHint.h"

namespace kv::hotbutton {

namespace {

// The button's glyph: a curved arrow pointing back, the usual "return" sign.
QIcon ReturnGlyph() {
    QPixmap glyph(24, 24);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x1F, 0x5F, 0xB4);
    QPainterPath curve;
    curve.moveTo(8, 8);
    curve.lineTo(14, 8);
    curve.cubicTo(22, 8, 22, 20, 14, 20);
    curve.lineTo(6, 20);
    painter.setPen(QPen(blue, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(curve);
    QPainterPath head;
    head.moveTo(2, 8);
    head.lineTo(10, 2);
    head.lineTo(10, 14);
    head.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawPath(head);
    return QIcon(glyph);
}

}  // namespace

void SetUpApplication() { QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle)); }

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      speedButton1_(new QToolButton(this)),
      timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("MainForm"));
    resize(112, 52);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    setFont(font);

    speedButton1_->setObjectName(QStringLiteral("SpeedButton1"));
    speedButton1_->setGeometry(0, 0, 35, 34);
    speedButton1_->setAutoRaise(true);
    speedButton1_->setIcon(ReturnGlyph());
    speedButton1_->setIconSize(QSize(24, 24));
    speedButton1_->setFocusPolicy(Qt::NoFocus);
    connect(speedButton1_, &QToolButton::clicked, this, &TMainForm::SpeedButton1Click);

    timer_->setObjectName(QStringLiteral("Timer"));
    timer_->setInterval(kTimerInterval);
    connect(timer_, &QTimer::timeout, this, &TMainForm::TimerTimer);
    timer_->start();
}

void TMainForm::Start() {
    desktop::IDesktop& desktop = desktop::Desktop();
    const desktop::WindowHandle sibling = Quillon().GetMainWindow();
    const std::optional<desktop::WindowRect> rect =
        sibling != desktop::kNoWindow ? desktop.GetWindowRect(sibling) : std::nullopt;
    if (!rect) {
        return;
    }
    setGeometry(rect->left + kOffsetFromSibling, rect->top + kOffsetFromSibling, kButtonSize, kButtonSize);
    show();
}

void TMainForm::showEvent(QShowEvent* event) {
    // The native window exists but is not mapped yet: the last moment to keep it off the
    // taskbar without the window manager showing a button first.
    SkipTaskbar(*this);
    desktop::SetWindowClass(*this, kWindowClass);
    QWidget::showEvent(event);
}

void TMainForm::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The imaging program may have raised itself while repainting; stay above it.
    raise();
}

void TMainForm::SpeedButton1Click() {
    // Posted, not sent: the imaging program is not waited for. When its window is gone the
    // post simply finds no window.
    const desktop::WindowHandle sibling = Quillon().GetMainWindow();
    if (sibling != desktop::kNoWindow) {
        desktop::Desktop().PostMessage(sibling, {kReturnMessage, 0, 0});
    }
    emit TerminateRequested();
}

void TMainForm::TimerTimer() {
    if (!Quillon().GetIsRunning()) {
        emit TerminateRequested();
    }
}

}  // namespace kv::hotbutton
