/*
 * Shows one borderless notice while a large document is enciphered or deciphered, driven only
 * through static calls. Start filters by thread, suppression and size, then creates the window
 * when first needed, sets a wait cursor once and fills both labels. Stop restores the cursor and
 * destroys the window. The main-thread id is mutex-guarded and the suppress flag is atomic, while
 * the window pointer and cursor flag are plain globals shared by Start and Stop.
 */
#include "Core/UI/CryptProgress.h"

#include "Core/UI/MainForm.h"
#include "Core/UI/Win1252.h"

#include <QGuiApplication>

#include <atomic>
#include <mutex>

namespace kv {
namespace {

constexpr std::int64_t kShowFromKiloBytes = 1000;  // 1024000 bytes
constexpr std::size_t kMaxNameLength = 30;

std::mutex handleGuard;
std::optional<std::thread::id> mainThreadHandle;
std::atomic<bool> suppressCryptProgress{false};

TCryptProgressForm* instance = nullptr;
// Keeps the override cursor pushed at most once per shown window. Qt stacks override cursors, so
// repeated Starts without this flag would leave more pushes than Stop's single restore removes.
bool waitCursorSet = false;

QLabel* ProgressLabel(QWidget* parent, const char* name, const char* text, int top, QColor colour) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    // Captions and document names come from callers and documents: text, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(7, top, 400, 29);
    label->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(17);
    font.setBold(true);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

}  // namespace

TCryptProgressForm::TCryptProgressForm() {
    setObjectName(QStringLiteral("TCryptProgressForm"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(433, 92);
    captionLabel_ = ProgressLabel(CenterPanel(), "CaptionLabel", "Encrypting/Decrypting...", 3, Qt::black);
    docLabel_ = ProgressLabel(CenterPanel(), "DocLabel", "Document Name", 32, QColor(0, 116, 179));
}

bool TCryptProgressForm::IsMainThread() {
    std::lock_guard lock(handleGuard);
    return mainThreadHandle && *mainThreadHandle == std::this_thread::get_id();
}

std::optional<std::thread::id> TCryptProgressForm::MainThreadHandle() {
    std::lock_guard lock(handleGuard);
    return mainThreadHandle;
}

void TCryptProgressForm::SetMainThreadHandle(std::optional<std::thread::id> handle) {
    std::lock_guard lock(handleGuard);
    mainThreadHandle = handle;
}

bool TCryptProgressForm::SuppressCryptProgress() { return suppressCryptProgress; }

void TCryptProgressForm::SetSuppressCryptProgress(bool on) { suppressCryptProgress = on; }

TCryptProgressForm* TCryptProgressForm::Instance() { return instance; }

TCryptProgressReporter& TCryptProgressForm::Reporter() {
    // An adapter that forwards to the static calls; the function-local static is built on first
    // use and shared by every caller.
    struct WindowReporter : TCryptProgressReporter {
        void Start(const std::string& Caption, const std::string& DocName, std::int64_t Size) override {
            TCryptProgressForm::Start(Caption, DocName, Size);
        }
        void Stop() override { TCryptProgressForm::Stop(); }
    };
    static WindowReporter reporter;
    return reporter;
}

void TCryptProgressForm::Start(const std::string& Caption, const std::string& DocName, std::int64_t Size) {
    if (!IsMainThread() || SuppressCryptProgress() || Size == 0)
        return;
    // Integer division by 1024: 1023999 bytes gives 999 and stays hidden, while 1024000 gives 1000
    // and shows.
    if (Size / 1024 < kShowFromKiloBytes)
        return;
    if (!instance)
        instance = new TCryptProgressForm();
    if (!waitCursorSet) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursorSet = true;
    }
    instance->captionLabel_->setText(FromWin1252(Caption));
    // A 40-character name shows its first 30 characters plus "...", 33 in all; names of 30 or
    // fewer characters show unchanged.
    const std::string shown =
        DocName.size() > kMaxNameLength ? DocName.substr(0, kMaxNameLength) + "..." : DocName;
    instance->docLabel_->setText(FromWin1252(shown));
    // repaint() paints at once instead of queuing an update, so the form and the notice are drawn
    // before the caller's conversion begins.
    if (QWidget* main = MainForm())
        main->repaint();
    instance->show();
    instance->repaint();
}

void TCryptProgressForm::Stop() {
    // Stop after a Start that showed nothing does nothing.
    if (!instance)
        return;
    if (waitCursorSet) {
        QGuiApplication::restoreOverrideCursor();
        waitCursorSet = false;
    }
    instance->hide();
    instance->close();
    if (QWidget* main = MainForm())
        main->repaint();
    // Nulled after the delete so the next Start builds a fresh window and Instance reports none.
    delete instance;
    instance = nullptr;
}

}  // namespace kv
