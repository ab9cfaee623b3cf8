#pragma once
// TCaptionForm: the borderless "Please wait..." window another program of the suite starts
// while it works and ends when the work is done. It offers no way to close it itself.
//
//   kv::waitnote::TCaptionForm form;
//   form.CaptionLabel()->setText(kv::waitnote::CaptionFromArguments(argc, argv));  // plain text
//   form.show();
#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>

namespace kv::waitnote {

inline constexpr int kFormWidth = 547;
inline constexpr int kFormHeight = 369;
inline constexpr const char* kApplicationTitle = "MorvaneNet";
inline constexpr const char* kDefaultCaption = "Please wait...";
// The window's class name on the desktop, by which other programs of the suite find it: the
// form's own class name.
inline constexpr const char* kWindowClass = "TCaptionForm";

// The first parameter after the program name, else "Please wait..."; later ones are ignored.
QString CaptionFromArguments(int argc, const char* const* argv);

// Top-left corner that centres a window of the given size on the screen; a screen smaller than
// the window puts that edge at the screen's origin.
QPoint CenteredOnScreen(const QRect& screen, const QSize& window);

class TCaptionForm : public QWidget {
    Q_OBJECT
public:
    explicit TCaptionForm(QWidget* parent = nullptr);

    QLabel* Image1() const { return image1_; }
    QLabel* CaptionLabel() const { return captionLabel_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Centres CaptionLabel horizontally over the background picture.
    void CenterCaption();

    QLabel* image1_;
    QLabel* captionLabel_;
};

}  // namespace kv::waitnote
