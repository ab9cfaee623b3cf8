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
#include <QFrame>
#include <QLabel>
#include <QWidget>

namespace kv {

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

protected:
    void changeEvent(QEvent* event) override;

private:
    QFrame* mPanel_;
    QFrame* topImgPanel_;
    QFrame* bottomImgPanel_;
    QFrame* bottomPanel_;
    QFrame* centerPanel_;
    bool hideMainFormOnMinimize_ = false;
};

}  // namespace kv
