/*
 * Builds the requirements window and drives its report. showEvent starts FormShow, which runs
 * GenerateReport once. A failing verdict asks for a second run through PostAfterShow, either as X
 * client message 1041 caught by MessageFilter or as a queued call, and both paths end in
 * WMAfterShow. Report lines are written through AddNewLine, AddPlainLine or ShowOkFailed, each of
 * which reformats the view and pumps events so lines appear one by one. Because those pumps let
 * new requests arrive mid-report, reporting_ and rerunRequested_ hold any re-run back until the
 * current report is whole; errors are shown later through errorHandler_.
 */
#include "Programs/envcheck/MainForm.h"

#include <QApplication>
#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <future>

#include "Core/UI/MessageDialog.h"
#include "Core/UI/Pictures.h"
#include "Core/Utils/SystemProbes.h"
#include "Platform/Desktop/QtWindow.h"
#include "Platform/Desktop/X11Desktop.h"
#include "Programs/envcheck/ReportStyles.h"

namespace kv::envcheck {

namespace {

constexpr int kBtnPanelHeight = 38;
constexpr int kLineImageHeight = 7;
constexpr int kCloseBtnWidth = 74;
constexpr int kCloseBtnHeight = 28;
constexpr int kCloseBtnTop = 7;
// Code of Windows XP in the WinVersionName table; the operating-system check passes from this code
// upward.
constexpr std::uint8_t kWindowsXP = 7;
// Memory must exceed this value, so exactly 1000 MB fails.
constexpr std::uint32_t kMinimumMegabytes = 1000;
// Both sides must be strictly larger: 1024 x 768 passes, while 1000 x 768 fails on the width.
constexpr int kMinimumWidth = 1000;
constexpr int kMinimumHeight = 700;
// Underscore rule written in the document-name style above the closing "Done".
const std::string kRule(46, '_');

// Lowercases only ASCII bytes and leaves every other byte as it is, so the result has the input's
// length and positions found in it also index the original text.
std::string AsciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    return text;
}

// The hourglass for the length of one report, however the report ends.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Lets the line just written show before the next (possibly slow) check runs.
void PumpMessages() { QCoreApplication::processEvents(); }

}  // namespace

void SetUpApplication() { QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle)); }

std::string WinVersionName(std::uint8_t code) {
    static const std::array<const char*, 11> names = {
        "Unknown Windows", "Windows 95",   "Windows 98",   "Windows ME",          "Windows NT 3", "Windows NT 4",
        "Windows 2000",    "Windows XP",   "Windows Server 2003", "Windows Vista", "Windows 7"};
    // Any code past the last name, e.g. 11 or 255, falls back to "Unknown Windows" instead of
    // reading past the array.
    return code < names.size() ? names[code] : names[0];
}

// Turns message 1041 arriving at the form's X window into a queued re-run.
class TMainForm::MessageFilter : public QAbstractNativeEventFilter {
public:
    MessageFilter(TMainForm& form, xcb_connection_t* connection) : form_(form), decoder_(connection) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // Only XCB events are decoded; anything else goes on to Qt untouched.
        if (eventType != "xcb_generic_event_t") return false;
        const auto decoded = decoder_.Decode(message);
        if (!decoded || decoded->message != kAfterShowMessage) return false;
        const auto* event = static_cast<const xcb_client_message_event_t*>(message);
        // Message 1041 sent to another window of the application passes through.
        if (event->window != static_cast<xcb_window_t>(form_.winId())) return false;
        // The call is queued so the report runs from the event loop rather than inside native
        // event dispatch; returning true stops Qt from handling the message further.
        QMetaObject::invokeMethod(&form_, &TMainForm::WMAfterShow, Qt::QueuedConnection);
        return true;
    }

private:
    TMainForm& form_;
    kv::desktop::MessageDecoder decoder_;
};

TMainForm::TMainForm(IRequirementProbes& probes, QWidget* parent)
    : kv::TBaseMVResizedForm(parent),
      probes_(probes),
      rv_(new kv::richtext::RichTextView(CenterPanel())),
      btnPanel_(new QFrame(CenterPanel())),
      lineImage_(new QLabel(btnPanel_)),
      closeBtn_(new kv::TMVModernButton(btnPanel_)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("System Information"));
    setFixedSize(kClientWidth, kClientHeight);
    SetPosition(kv::TFormPosition::ScreenCenter);

    rv_->setObjectName(QStringLiteral("rv"));
    rv_->SetCentredVertically(true);

    auto* column = new QVBoxLayout(CenterPanel());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(rv_, 1);
    column->addWidget(btnPanel_);

    btnPanel_->setObjectName(QStringLiteral("BtnPanel"));
    btnPanel_->setFixedHeight(kBtnPanelHeight);
    btnPanel_->setFrameShape(QFrame::NoFrame);
    QPalette white = btnPanel_->palette();
    white.setColor(QPalette::Window, Qt::white);
    btnPanel_->setPalette(white);
    btnPanel_->setAutoFillBackground(true);
    // The form watches the strip's resizes in eventFilter to place the separator and the button.
    btnPanel_->installEventFilter(this);

    lineImage_->setObjectName(QStringLiteral("LineImage"));
    lineImage_->setPixmap(QPixmap::fromImage(kv::SeparatorPicture()));
    lineImage_->setScaledContents(true);

    closeBtn_->setObjectName(QStringLiteral("CloseBtn"));
    closeBtn_->setText(QStringLiteral("&Close"));
    closeBtn_->resize(kCloseBtnWidth, kCloseBtnHeight);
    QFont buttonFont(QStringLiteral("Tahoma"));
    buttonFont.setPixelSize(11);
    closeBtn_->setFont(buttonFont);
    closeBtn_->SetFontColor(Qt::black);
    closeBtn_->SetScretchAlgorithm(kv::rfTriangle);
    closeBtn_->SetNewDrawBehavior(true);
    closeBtn_->SetDrawBorder(false);
    closeBtn_->SetDrawBordersOnFocus(false);
    closeBtn_->SetShowDownState(true);
    closeBtn_->SetMVDefaultBitmap(kv::mvInActiveLopanDown);
    connect(closeBtn_, &QPushButton::clicked, this, &TMainForm::CloseBtnClick);

    // Default handler, replaceable through SetErrorHandler; it blocks in a modal error box for
    // each error.
    errorHandler_ = [](const std::string& message) { CreateErrorBox(message)->exec(); };

    // Without an X connection, e.g. offscreen, no filter exists and PostAfterShow falls back to a
    // queued call.
    if (xcb_connection_t* connection = kv::desktop::QtX11Connection()) {
        messageFilter_ = std::make_unique<MessageFilter>(*this, connection);
        qApp->installNativeEventFilter(messageFilter_.get());
    }
}

TMainForm::~TMainForm() {
    // The filter must leave the application's list before the unique_ptr destroys it, or Qt would
    // keep calling a deleted object.
    if (messageFilter_) {
        qApp->removeNativeEventFilter(messageFilter_.get());
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == btnPanel_ && event->type() == QEvent::Resize) {
        // The separator runs along the strip's top; the button keeps to the top right.
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        lineImage_->setGeometry(0, 0, width, kLineImageHeight);
        closeBtn_->move(width - kCloseBtnWidth, kCloseBtnTop);
    }
    // The event is still passed on, so the base form sees the resize too.
    return kv::TBaseMVResizedForm::eventFilter(watched, event);
}

void TMainForm::showEvent(QShowEvent* event) {
    kv::desktop::SetWindowClass(*this, kWindowClass);
    kv::TBaseMVResizedForm::showEvent(event);
    // Restoring a minimised window is not a new show.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TMainForm::FormShow() {
    bool verdict = false;
    try {
        verdict = GenerateReport();
    } catch (const std::exception& error) {
        // The partial report stays on screen; no re-run follows.
        ReportError(error.what());
        emit ReportSettled();
        return;
    }
    // A passing first report closes the window; a failing one is run again once the window is
    // visible, and ReportSettled then comes from that re-run instead.
    if (verdict) {
        emit ReportSettled();
        // Closed right after the show completes: a window closed inside its own show
        // event would still be mapped by the show that follows it.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    } else {
        PostAfterShow();
    }
}

void TMainForm::PostAfterShow() {
    if (messageFilter_) {
        const kv::desktop::WindowMessage message{kAfterShowMessage, 0, 0};
        // A true result means the message is on its way, and MessageFilter will queue WMAfterShow
        // when it arrives.
        if (kv::desktop::Desktop().PostMessage(static_cast<kv::desktop::WindowHandle>(winId()), message)) {
            return;
        }
        // The report the user watches should still come; say that the desktop let us down.
        std::fprintf(stderr, "envcheck: cannot post message %u to the window; running the report again directly\n",
                     static_cast<unsigned>(kAfterShowMessage));
    }
    // Reached offscreen and after a refused post; either way one re-run is queued.
    QMetaObject::invokeMethod(this, &TMainForm::WMAfterShow, Qt::QueuedConnection);
}

void TMainForm::WMAfterShow() {
    // A report pumps the window's events while it runs; a request arriving then runs once the
    // report on screen is whole, rather than clearing it half written.
    if (reporting_) {
        rerunRequested_ = true;
        return;
    }
    try {
        // The re-run's verdict is ignored: the window stays open whatever it says.
        GenerateReport();
    } catch (const std::exception& error) {
        ReportError(error.what());
    }
    // Emitted after a re-run, whether it finished or raised.
    emit ReportSettled();
}

void TMainForm::CloseBtnClick() {
    // The result is read back through ModalResult.
    modalResult_ = kv::mrOk;
    close();
}

// The message is captured by value because the caller's string may be gone by the time the queued
// call runs.
void TMainForm::ReportError(const std::string& message) {
    // Shown once the current event is done, like an error that reaches the message loop.
    QMetaObject::invokeMethod(
        this, [this, message] { errorHandler_(message); }, Qt::QueuedConnection);
}

std::unique_ptr<kv::TMessageForm> TMainForm::CreateErrorBox(const std::string& message) {
    return kv::CreateMVMessageDialog(message, kv::mtError, {kv::mbOK}, false);
}

// Ping runs on another thread; capturing this is sound only because the loop below does not return
// until that thread's result is ready.
bool TMainForm::DoSomePing(const std::string& host) {
    // The name look-up and the echo wait on the network for seconds; the window keeps painting
    // and answering while a thread of its own waits.
    std::future<bool> ping = std::async(std::launch::async, [this, host] { return probes_.Ping(host); });
    while (ping.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) PumpMessages();
    // get also rethrows whatever Ping threw on its thread, so ICMP failures leave GenerateReport
    // like any other check error.
    return ping.get();
}

bool TMainForm::GenerateReport() {
    // Counts every started report, including ones that later throw.
    ++reportRuns_;
    reporting_ = true;
    // Finished's destructor runs however the report ends, by return or by exception: it clears
    // reporting_ and, if a WMAfterShow arrived while events were pumped, queues that deferred
    // re-run now.
    struct Finished {
        TMainForm& form;
        ~Finished() {
            form.reporting_ = false;
            if (form.rerunRequested_) {
                form.rerunRequested_ = false;
                QMetaObject::invokeMethod(&form, &TMainForm::WMAfterShow, Qt::QueuedConnection);
            }
        }
    } finished{*this};
    // Starts passing; any ShowOkFailed(false) below turns it false for the rest of this run.
    verdict_ = true;
    rv_->Editor().Clear();
    rv_->Editor().Format();
    // Declared after finished, so the cursor is restored before Finished may queue a re-run.
    const WaitCursor hourglass;

    AddNewLine("Checking System Requirements...");
    AddNewLine("");

    // A value here means no Windows version record; only then is the os-release name shown, and
    // the service-pack line carries no verdict.
    if (const std::optional<RunningSystem> running = probes_.SystemWithoutVersionRecord()) {
        // Not Windows: the system as os-release names it (plain text, never markup), and no
        // service pack to check.
        AddPlainLine("1. Operation System: " + running->name);
        ShowOkFailed(running->supported);
        AddPlainLine(kNoServicePackLine);
    } else {
        const std::uint8_t code = probes_.WinVersionCode();
        std::string servicePack = probes_.ServicePack();
        AddNewLine("1. Operation System: " + WinVersionName(code) + " " + servicePack);
        // E.g. code 6 (Windows 2000) fails, while 7 (XP) and every higher code pass.
        ShowOkFailed(code >= kWindowsXP);

        if (servicePack.empty()) servicePack = "None";
        AddNewLine("2. Service Pack: " + servicePack);
        // XP passes only when KeepNumbersOnly gives 2 or more for the pack text; codes above XP
        // pass whatever the pack, and lower codes always fail.
        ShowOkFailed((code == kWindowsXP && kv::KeepNumbersOnly(servicePack) >= 2) || code > kWindowsXP);
    }

    // The memory figure is shown as a signed 32-bit number and compared unsigned.
    const auto megabytes = static_cast<std::uint32_t>(static_cast<std::uint64_t>(probes_.RamMegabytes()));
    // E.g. 4096 MB is shown as 4096 and passes, because it is above 1000.
    AddNewLine("3. Available Memory: " + std::to_string(static_cast<std::int32_t>(megabytes)) + " Mb");
    ShowOkFailed(megabytes > kMinimumMegabytes);

    const QSize desktop = probes_.DesktopSize();
    AddNewLine("4. Display Resolution: " + std::to_string(desktop.width()) + " x " + std::to_string(desktop.height()));
    ShowOkFailed(desktop.width() > kMinimumWidth && desktop.height() > kMinimumHeight);

    AddNewLine("5. Internet Access");
    // The host comes from PingHostName; errors raised by the ping end this run here.
    ShowOkFailed(DoSomePing(PingHostName()));

    const auto alignment = ParaStyleAlignment(psCentered);
    // The closing rule and "Done" use the document-name style rather than the default style.
    rv_->Editor().GetDocument().AddParagraph(kRule, TextStyleInfo(tsDocName).format, alignment);
    rv_->Editor().GetDocument().AddParagraph("Done", TextStyleInfo(tsDocName).format, alignment);
    rv_->Editor().Format();
    // True only when every ShowOkFailed call of this run passed.
    return verdict_;
}

void TMainForm::AddNewLine(const std::string& text) {
    const std::string lower = AsciiLower(text);
    // Tags match in any letter case because the search runs on the lowercased copy.
    const std::size_t open = lower.find("<b>");
    // With no "<b>", open is npos and substr takes the whole text.
    const std::string before = text.substr(0, open);
    std::string bold;
    std::string after;
    // When "<b>" opens the line, before is empty and no split is tried.
    if (!before.empty()) {
        if (open != std::string::npos) {
            const std::size_t boldStart = open + 3;
            const std::size_t close = lower.find("</b>", boldStart);
            // E.g. "Hi <b>x</b> y": open is 3, boldStart 6 and close 7, so bold is "x" and after
            // is " y".
            if (close != std::string::npos) bold = text.substr(boldStart, close - boldStart);
        }
        if (const std::size_t firstClose = lower.find("</b>"); firstClose != std::string::npos) {
            after = text.substr(firstClose + 4);
        }
    }
    kv::richtext::Document& document = rv_->Editor().GetDocument();
    const auto alignment = ParaStyleAlignment(psCentered);
    // Only a line with text after its closing tag is split into three runs; any other line goes in
    // whole, tags included, as one default-style paragraph.
    if (!after.empty()) {
        document.AddParagraph(before, TextStyleInfo(tsDef).format, alignment);
        document.AddText(bold, TextStyleInfo(tsDefBold).format);
        document.AddText(after, TextStyleInfo(tsDef).format);
    } else {
        document.AddParagraph(text, TextStyleInfo(tsDef).format, alignment);
    }
    // Formats and pumps after each line, so it shows before the next check runs.
    rv_->Editor().Format();
    PumpMessages();
}

void TMainForm::AddPlainLine(const std::string& text) {
    rv_->Editor().GetDocument().AddParagraph(text, TextStyleInfo(tsDef).format, ParaStyleAlignment(psCentered));
    rv_->Editor().Format();
    PumpMessages();
}

void TMainForm::ShowOkFailed(bool passed) {
    // Once false, verdict_ stays false for the rest of the run.
    if (verdict_ && !passed) verdict_ = false;
    // Appended to the paragraph just written, so the result sits on the same line as the check's
    // label.
    rv_->Editor().GetDocument().AddText(passed ? "   OK" : "   Failed", TextStyleInfo(passed ? tsOK : tsError).format);
    rv_->Editor().Format();
    PumpMessages();
}

}  // namespace kv::envcheck
