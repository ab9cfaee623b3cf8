/*
 * Builds and runs the modal message dialog. CreateMVMessageDialog measures the form's font and
 * derives margins, spacing and button size from the average character width and height. It then
 * sizes the form, centres it on the primary screen, and adds the icon label, the word-wrapped
 * message label and one TMVModernButton per selected kind in table order, wiring each button to
 * close the dialog with its modal result. The MV wrappers build the dialog, optionally move it and
 * run exec. Caption widths and the help handler live in process-wide statics shared by every
 * dialog.
 */
#include "Core/UI/MessageDialog.h"

#include "Core/UI/ModernButton.h"
#include "Core/UI/Win1252.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <array>
#include <cstdint>

namespace kv {
namespace {

// One row per button kind: the object name, the caption with & marking the mnemonic letter, and
// the modal result its click returns.
struct ButtonKind {
    const char* name;
    const char* caption;
    int modalResult;
};

// Indexed by TMsgDlgBtn, so the rows must stay in that enumeration's order; the loops below also
// place buttons in this order. Help's mrNone is never used, because the Help button is wired to
// the help handler instead of closing the dialog.
constexpr std::array<ButtonKind, 11> kButtonKinds = {{
    {"Yes", "&Yes", mrYes},
    {"No", "&No", mrNo},
    {"OK", "OK", mrOk},
    {"Cancel", "Cancel", mrCancel},
    {"Abort", "&Abort", mrAbort},
    {"Retry", "&Retry", mrRetry},
    {"Ignore", "&Ignore", mrIgnore},
    {"All", "&All", mrAll},
    {"NoToAll", "N&o to All", mrNoToAll},
    {"YesToAll", "Yes to &All", mrYesToAll},
    {"Help", "&Help", mrNone},
}};

// Caption width + 8 per button kind, measured on the first dialog that shows the kind; -1 unknown.
std::array<int, 11>& CaptionWidths() {
    // Every entry starts at -1. As a function-local static, the array outlives each dialog and is
    // shared by all of them.
    static std::array<int, 11> widths = [] {
        std::array<int, 11> w;
        w.fill(-1);
        return w;
    }();
    return widths;
}

// Empty until SetMessageDialogHelpHandler is called; the Help button tests it before calling.
THelpHandler& HelpHandler() {
    static THelpHandler handler;
    return handler;
}

// Multiply then divide, rounding half away from zero (the classic MulDiv).
int MulDiv(int number, int numerator, int denominator) {
    // The 64-bit product cannot overflow for int inputs. MulDiv(10, 7, 4) gives (70 + 2) / 4 = 18,
    // and MulDiv(-5, 1, 2) gives (-5 - 1) / 2 = -3, so halves move away from zero.
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

QString CaptionOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirm");
    case mtCustom: break;
    }
    // mtCustom has no fixed title and takes the application's display name.
    return QGuiApplication::applicationDisplayName();
}

bool HasIcon(TMsgDlgType type) { return type != mtCustom; }

// mtConfirmation and mtCustom both reach the question icon here, but it is never requested for
// mtCustom because HasIcon is false for it.
QStyle::StandardPixmap IconOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_MessageBoxQuestion;
    }
}

// Twenty-seven dashes followed by a Windows line ending frame each section of the copied text.
const std::string kDivider = std::string(27, '-') + "\r\n";
constexpr const char* kLineEnd = "\r\n";

}  // namespace

// Having no parent makes the dialog a top-level window, owned by the unique_ptr that
// CreateMVMessageDialog returns. The message-box font and a white window palette with an
// auto-filled background give the white look.
TMessageForm::TMessageForm() : QDialog(nullptr) {
    setObjectName(QStringLiteral("TMessageForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFont(QApplication::font("QMessageBox"));
    setLayoutDirection(QGuiApplication::layoutDirection());
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
}

// The copy reads: divider, title, divider, the message bytes as given, divider, the button
// captions with every & removed and each followed by three spaces, divider. A Yes/No dialog's
// caption line is "Yes   No   ".
std::string TMessageForm::DialogText() const {
    std::string captions;
    for (const TMVModernButton* button : buttons_) {
        std::string caption = ToWin1252(button->text());
        std::erase(caption, '&');
        captions += caption + "   ";
    }
    return kDivider + ToWin1252(windowTitle()) + kLineEnd + kDivider + message_ + kLineEnd +
           kDivider + captions + kLineEnd + kDivider;
}

// Covers the close box and QDialog's own reject path, so the answer is mrCancel even when no
// Cancel button exists.
void TMessageForm::reject() { done(mrCancel); }

void TMessageForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Raising and activating after the base show brings the always-on-top window to the keyboard
    // at once. Focus then goes to the first enabled default button in creation order.
    raise();
    activateWindow();
    for (TMVModernButton* button : buttons_)
        if (button->isDefault() && button->isEnabled()) {
            button->setFocus(Qt::ActiveWindowFocusReason);
            break;
        }
}

bool TMessageForm::PreviewKey(QKeyEvent* event) {
    // Matches Control exactly, so Ctrl+Shift+C and Ctrl+Alt+C fall through. Returning true marks
    // the key as used.
    if (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) {
        QApplication::beep();
        CopyToClipboard();
        return true;
    }
    return false;
}

void TMessageForm::CopyToClipboard() {
    // Converts the Windows-1252 text back to a QString, so the clipboard holds the same characters
    // the dialog shows.
    QGuiApplication::clipboard()->setText(FromWin1252(DialogText()));
}

bool TMessageForm::eventFilter(QObject* watched, QEvent* event) {
    // Installed on the message label and on every button, so Ctrl+C reaches PreviewKey before
    // whichever child has focus can handle it.
    if (event->type() == QEvent::KeyPress && PreviewKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TMessageForm::keyPressEvent(QKeyEvent* event) {
    if (PreviewKey(event))
        return;
    // Only a plain Escape counts. Clicking the cancel button returns that button's own result, so
    // a dialog whose cancel kind is No answers mrNo.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape is the cancel button's key; without one it does nothing.
        if (cancelButton_)
            cancelButton_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::unique_ptr<TMessageForm> CreateMVMessageDialog(const std::string& Msg, TMsgDlgType DlgType,
                                                    TMsgDlgButtons Buttons, bool DefaultToNegative) {
    // The constructor is private, and this friend function is the only shown place that builds a
    // form.
    std::unique_ptr<TMessageForm> form(new TMessageForm());
    form->message_ = Msg;
    const QFontMetrics metrics(form->font());

    // The average character width is the advance of the 52 letters divided by 52, truncated; the
    // height is the font's line height.
    const int avgWidth = metrics.horizontalAdvance(
                             QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
    const int avgHeight = metrics.height();
    // Horizontal values are quarters of the average width and vertical values are eighths of the
    // height. With width 6 and height 16, the margins are 12 and 16, the spacing is 15 and 20, and
    // buttons are 28 high, 6 apart and at least 75 wide.
    const int horzMargin = MulDiv(8, avgWidth, 4);
    const int vertMargin = MulDiv(8, avgHeight, 8);
    const int horzSpacing = MulDiv(10, avgWidth, 4);
    const int vertSpacing = MulDiv(10, avgHeight, 8);
    const int buttonHeight = MulDiv(14, avgHeight, 8);
    const int buttonSpacing = MulDiv(4, avgWidth, 4);
    int buttonWidth = MulDiv(50, avgWidth, 4);

    int count = 0;
    for (std::size_t kind = 0; kind < kButtonKinds.size(); ++kind) {
        if (!Buttons.Contains(static_cast<TMsgDlgBtn>(kind)))
            continue;
        ++count;
        // Measured with the metrics of the first dialog that shows this kind, then reused even if
        // later dialogs use a different font, until ResetMessageDialogCaptionCache. The widest
        // caption plus 8 raises the shared width of every button.
        int& cached = CaptionWidths()[kind];
        if (cached < 0) {
            const QRect box = metrics.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic,
                                                   QString::fromLatin1(kButtonKinds[kind].caption));
            cached = box.width() + 8;
        }
        buttonWidth = std::max(buttonWidth, cached);
    }

    // Text wraps at half the primary screen's width; longer text makes the rectangle grow
    // downward.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QString message = FromWin1252(Msg);
    const QRect textRect = metrics.boundingRect(QRect(0, 0, screen.width() / 2, 0),
                                                Qt::TextWordWrap | Qt::TextExpandTabs, message);
    const int textWidth = textRect.width();
    const int textHeight = textRect.height();

    constexpr int kIconSize = 32;
    int iconTextWidth = textWidth;
    int iconTextHeight = textHeight;
    // With an icon, the 32-pixel square plus the horizontal spacing sits left of the text, and the
    // text area is at least as tall as the icon.
    if (HasIcon(DlgType)) {
        iconTextWidth = textWidth + kIconSize + horzSpacing;
        iconTextHeight = std::max(textHeight, kIconSize);
    }
    // With no buttons the group is zero wide, but clientHeight still reserves a button row. Two
    // 75-wide buttons 6 apart take 156.
    const int groupWidth = count > 0 ? count * buttonWidth + (count - 1) * buttonSpacing : 0;
    // Text 200 wide with an icon gives 247, which is wider than 156, so the client is 247 + 24 =
    // 271 wide.
    const int clientWidth = std::max(iconTextWidth, groupWidth) + 2 * horzMargin;
    const int clientHeight = iconTextHeight + buttonHeight + vertSpacing + 2 * vertMargin;
    form->setFixedSize(clientWidth, clientHeight);
    // Centred on the primary screen; the Pos functions may move it afterwards.
    form->move(screen.x() + screen.width() / 2 - clientWidth / 2,
               screen.y() + screen.height() / 2 - clientHeight / 2);
    form->setWindowTitle(CaptionOf(DlgType));

    if (HasIcon(DlgType)) {
        auto* image = new QLabel(form.get());
        image->setObjectName(QStringLiteral("Image"));
        image->setGeometry(horzMargin, vertMargin, kIconSize, kIconSize);
        image->setPixmap(form->style()->standardIcon(IconOf(DlgType)).pixmap(kIconSize, kIconSize));
    }

    auto* label = new QLabel(form.get());
    label->setObjectName(QStringLiteral("Message"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(message);
    // iconTextWidth - textWidth is the icon column (icon plus spacing, or 0), so the text starts
    // after it. Right-to-left layout mirrors that start within the client width.
    int labelLeft = iconTextWidth - textWidth + horzMargin;
    if (form->layoutDirection() == Qt::RightToLeft)
        labelLeft = clientWidth - labelLeft - textWidth;
    label->setGeometry(labelLeft, vertMargin, textWidth, textHeight);
    // Routes the label's key presses through eventFilter so Ctrl+C works there.
    label->installEventFilter(form.get());

    // The default is OK, else Yes, else Retry. If the chosen kind is absent, no button becomes the
    // default and showEvent focuses none.
    TMsgDlgBtn defaultKind = Buttons.Contains(mbOK) ? mbOK : Buttons.Contains(mbYes) ? mbYes : mbRetry;
    // The Escape target is Cancel, else No, else OK, and cancelButton_ stays null when none of
    // these is shown.
    const TMsgDlgBtn cancelKind = Buttons.Contains(mbCancel) ? mbCancel
                                  : Buttons.Contains(mbNo)   ? mbNo
                                                             : mbOK;
    // A negative default replaces the choice with Cancel, else No; with neither present, the
    // earlier choice stays.
    if (DefaultToNegative) {
        if (Buttons.Contains(mbCancel))
            defaultKind = mbCancel;
        else if (Buttons.Contains(mbNo))
            defaultKind = mbNo;
    }

    // The button row is centred, at (271 - 156) / 2 = 57 in the example, and sits one vertical
    // spacing below the icon and text.
    int x = (clientWidth - groupWidth) / 2;
    const int y = iconTextHeight + vertMargin + vertSpacing;
    TMessageForm* dialog = form.get();
    for (std::size_t kind = 0; kind < kButtonKinds.size(); ++kind) {
        const auto btn = static_cast<TMsgDlgBtn>(kind);
        if (!Buttons.Contains(btn))
            continue;
        auto* button = new TMVModernButton(dialog);
        button->setObjectName(QString::fromLatin1(kButtonKinds[kind].name));
        button->setText(QString::fromLatin1(kButtonKinds[kind].caption));
        button->SetColor(Qt::white);
        button->SetNewDrawBehavior(true);
        button->setGeometry(x, y, buttonWidth, buttonHeight);
        button->SetMVDefaultBitmap(mvInActiveLopanDown);
        // Auto-default lets the focused button act on Enter inside the dialog.
        button->setAutoDefault(true);
        button->setDefault(btn == defaultKind);
        button->installEventFilter(dialog);
        if (btn == defaultKind)
            dialog->defaultButton_ = button;
        if (btn == cancelKind)
            dialog->cancelButton_ = button;
        if (btn == mbHelp) {
            // Help calls the handler with the context and file set on the dialog at click time and
            // leaves the dialog open. The dialog is the connection's context, so the connection
            // ends with it.
            QObject::connect(button, &QPushButton::clicked, dialog, [dialog] {
                if (HelpHandler())
                    HelpHandler()(dialog->HelpContext(), dialog->HelpFile());
            });
        } else {
            const int result = kButtonKinds[kind].modalResult;
            // Every other button ends exec with its kind's modal result.
            QObject::connect(button, &QPushButton::clicked, dialog, [dialog, result] { dialog->done(result); });
        }
        // Buttons are QObject children of the dialog and are deleted with it. buttons_ only keeps
        // pointers, in creation order, for DialogText and showEvent.
        dialog->buttons_.push_back(button);
        x += buttonWidth + buttonSpacing;
    }
    return form;
}

int MVMessageDlgPosHelp(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        bool DefaultToNegative, int HelpCtx, int X, int Y,
                        const std::string& HelpFileName) {
    // The help context and file are read only when Help is clicked, so setting them after building
    // is enough.
    std::unique_ptr<TMessageForm> dialog = CreateMVMessageDialog(Msg, DlgType, Buttons, DefaultToNegative);
    dialog->SetHelpContext(HelpCtx);
    dialog->SetHelpFile(HelpFileName);
    // The dialog is built centred; each non-negative coordinate overrides its edge.
    QPoint place = dialog->pos();
    if (X >= 0)
        place.setX(X);
    if (Y >= 0)
        place.setY(Y);
    dialog->move(place);
    // exec blocks until done is called and returns its code; the unique_ptr then deletes the
    // dialog and its children.
    return dialog->exec();
}

int MVMessageDlgPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                    bool DefaultToNegative, int HelpCtx, int X, int Y) {
    // Passes an empty help file name.
    return MVMessageDlgPosHelp(Msg, DlgType, Buttons, DefaultToNegative, HelpCtx, X, Y, std::string());
}

void MVShowMessagePos(const std::string& Msg, int X, int Y, bool DefaultToNegative) {
    // mtCustom shows no icon and uses the application's display name as the title. OK is the only
    // button, so it is both the default and the Escape target.
    MVMessageDlgPos(Msg, mtCustom, {mbOK}, DefaultToNegative, 0, X, Y);
}

void MVShowMessage(const std::string& Msg, bool DefaultToNegative) {
    // Passing -1 for both coordinates leaves the dialog centred on the primary screen.
    MVShowMessagePos(Msg, -1, -1, DefaultToNegative);
}

void SetMessageDialogHelpHandler(THelpHandler handler) { HelpHandler() = std::move(handler); }

// The next dialog re-measures each caption with its own font.
void ResetMessageDialogCaptionCache() { CaptionWidths().fill(-1); }

}  // namespace kv
