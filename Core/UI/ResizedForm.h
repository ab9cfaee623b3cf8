#pragma once
// TBaseMVResizedForm: the suite's framed window — a white working area inside a 12-pixel
// decorative frame of stretched pictures. Derive from it and put content into CenterPanel();
// give BottomPanel() a height for a button strip.
//
//   class TMyForm : public kv::TBaseMVResizedForm {
//   public:
//       TMyForm() { BottomPanel()->setFixedHeight(38); new QLabel("Hello", CenterPanel()); }
//   };
//
// With SetHideMainFormOnMinimize(true), minimising the window hides the application's main
// window (kv::SetMainForm) and restoring or maximising shows it again.
//
// The window is centred on the whole desktop each time it is shown, at the size it has then,
// so a subclass that changes the designed 771 x 576 is centred at its own size. SetPosition
// chooses the primary screen instead, or keeps the place the window was given.
#include <QFrame>
#include <QLabel>
#include <QWidget>

namespace kv {

// Where the window goes when it is shown. A screen smaller than the window puts that edge at
// the screen's own left or top.
enum class TFormPosition {
    Designed,       // where it was moved to
    DesktopCenter,  // centred on the rectangle of all monitors
    ScreenCenter,   // centred on the primary monitor
};

class TBaseMVResizedForm : public QWidget {
    Q_OBJECT
public:
    explicit TBaseMVResizedForm(QWidget* parent = nullptr);

    QFrame* MPanel() const { return mPanel_; }
    QFrame* TopImgPanel() const { return topImgPanel_; }
    QFrame* BottomImgPanel() const { return bottomImgPanel_; }
    QFrame* BottomPanel() const { return bottomPanel_; }
    QFrame* CenterPanel() const { return centerPanel_; }

    bool HideMainFormOnMinimize() const { return hideMainFormOnMinimize_; }
    void SetHideMainFormOnMinimize(bool on) { hideMainFormOnMinimize_ = on; }

    TFormPosition Position() const { return position_; }
    void SetPosition(TFormPosition position) { position_ = position; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QFrame* mPanel_;
    QFrame* topImgPanel_;
    QFrame* bottomImgPanel_;
    QFrame* bottomPanel_;
    QFrame* centerPanel_;
    bool hideMainFormOnMinimize_ = false;
    TFormPosition position_ = TFormPosition::DesktopCenter;
};

}  // namespace kv
