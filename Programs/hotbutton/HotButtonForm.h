#pragma once
// TMainForm of hotbutton: one small always-on-top button over the top-left corner of the
// imaging program's main window. A click posts that window message 1089 and ends the program;
// the program also ends at the first timer tick that finds the imaging program gone.
//
//   kv::hotbutton::TMainForm form;
//   QObject::connect(&form, &TMainForm::TerminateRequested, &app, &QCoreApplication::quit,
//                    Qt::QueuedConnection);
//   form.Start();
//
// The imaging program is found through the Quillon descriptor, which asks the desktop
// (kv::desktop::Desktop(), replaceable in tests).
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "Platform/Desktop/Desktop.h"

namespace kv::hotbutton {

// WM_USER + 65, with both parameters 0.
inline constexpr std::uint32_t kReturnMessage = 1089;
inline constexpr int kButtonSize = 35;
inline constexpr int kOffsetFromSibling = 4;
inline constexpr int kTimerInterval = 250;
// The window's class name on the desktop: the form's own class name.
inline constexpr const char* kWindowClass = "TMainForm";
// The application's title, the program's own name: the caption of the suite's custom message
// dialogs. It is not the window class, which the form sets on its X window itself.
inline constexpr const char* kApplicationTitle = "hotbutton";

// Application-wide settings, made once right after the QApplication is created.
void SetUpApplication();

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);

    QToolButton* SpeedButton1() const { return speedButton1_; }
    QTimer* Timer() const { return timer_; }

    // The show step: places the window at (left + 4, top + 4) of the imaging program's main
    // window, 35 x 35, and shows it. When that window does not exist the button stays hidden
    // and the first timer tick ends the program.
    void Start();

signals:
    // The program should end (the application's normal termination).
    void TerminateRequested();

public slots:
    void SpeedButton1Click();
    void TimerTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* speedButton1_;
    QTimer* timer_;
};

}  // namespace kv::hotbutton
