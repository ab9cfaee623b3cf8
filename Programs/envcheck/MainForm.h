#pragma once
// TMainForm of envcheck: checks the workstation against the suite's minimum requirements and
// writes a colour-coded report into its one window. When every check passes the window closes
// as soon as it is shown; otherwise it re-runs the report once visible (message 1041, posted to
// itself) and stays until the user closes it.
//
//   kv::envcheck::SystemRequirementProbes probes;
//   kv::envcheck::TMainForm form(probes);
//   form.show();
#include <QAbstractNativeEventFilter>
#include <QFrame>
#include <QLabel>

#include <functional>
#include <memory>
#include <string>

#include "Core/UI/ModernButton.h"
#include "Core/UI/ResizedForm.h"
#include "Platform/RichText/RichTextView.h"
#include "Programs/envcheck/Probes.h"

namespace kv {
class TMessageForm;
}

namespace kv::envcheck {

// WM_USER + 17, both parameters 0: "run the report again now that the window is visible".
inline constexpr std::uint32_t kAfterShowMessage = 1041;
inline constexpr int kClientWidth = 419;
inline constexpr int kClientHeight = 260;
// The window's class name on the desktop: the form's own class name.
inline constexpr const char* kWindowClass = "TMainForm";
// The application's title, the program's own name: the caption of the suite's custom message
// dialogs. It is not the window class, which the form sets on its X window itself.
inline constexpr const char* kApplicationTitle = "envcheck";

// Application-wide settings, made once right after the QApplication is created.
void SetUpApplication();

// The service-pack line of a machine without the Windows version record; it has no verdict.
inline constexpr const char* kNoServicePackLine = "2. Service Pack: Does not apply to this system";

// Name of a DetectWinVersion code; "Unknown Windows" for 0 and anything outside the table.
std::string WinVersionName(std::uint8_t code);

class TMainForm : public kv::TBaseMVResizedForm {
    Q_OBJECT
public:
    using TErrorHandler = std::function<void(const std::string& message)>;

    explicit TMainForm(IRequirementProbes& probes, QWidget* parent = nullptr);
    ~TMainForm() override;

    kv::richtext::RichTextView* rv() const { return rv_; }
    QFrame* BtnPanel() const { return btnPanel_; }
    QLabel* LineImage() const { return lineImage_; }
    kv::TMVModernButton* CloseBtn() const { return closeBtn_; }
    int ModalResult() const { return modalResult_; }
    // How many reports have been started.
    int ReportRuns() const { return reportRuns_; }

    // Clears the document, runs the five checks, writes the report and returns the verdict.
    // Errors of the checks (the ICMP layer) propagate and leave the partial report.
    bool GenerateReport();
    void AddNewLine(const std::string& text);
    void ShowOkFailed(bool passed);
    bool DoSomePing(const std::string& host);

    // What to do with an error a report run raised; by default the suite's error box.
    void SetErrorHandler(TErrorHandler handler) { errorHandler_ = std::move(handler); }
    // The error box the default handler shows (not yet shown).
    static std::unique_ptr<kv::TMessageForm> CreateErrorBox(const std::string& message);

signals:
    // The report the user gets to see is complete: the first one when it closes the window or
    // fails with an error, else the re-run.
    void ReportSettled();

public slots:
    void WMAfterShow();
    void CloseBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class MessageFilter;
    void FormShow();
    // Posts message 1041 to this window through the X server when it lives on the X desktop;
    // elsewhere (offscreen) the same re-run is queued directly. A post the desktop refuses is
    // reported on stderr and the re-run queued directly.
    void PostAfterShow();
    void ReportError(const std::string& message);
    // A report line of outside text, written as it is (AddNewLine would read "<b>" as markup).
    void AddPlainLine(const std::string& text);

    IRequirementProbes& probes_;
    kv::richtext::RichTextView* rv_;
    QFrame* btnPanel_;
    QLabel* lineImage_;
    kv::TMVModernButton* closeBtn_;
    std::unique_ptr<MessageFilter> messageFilter_;
    TErrorHandler errorHandler_;
    bool verdict_ = true;
    int modalResult_ = 0;
    int reportRuns_ = 0;
    bool reporting_ = false;
    bool rerunRequested_ = false;
};

}  // namespace kv::envcheck
