#pragma once
// The suite's modal message dialog: white, always on top, optional system icon, word-wrapped
// message and a row of skinned buttons sized from the font. Text is Windows-1252 bytes.
//
//   int answer = kv::MVMessageDlgPos("Delete the note?", kv::mtConfirmation,
//                                    {kv::mbYes, kv::mbNo}, /*DefaultToNegative=*/true, 0, -1, -1);
//   if (answer == kv::mrYes) ...
//
//   auto dialog = kv::CreateMVMessageDialog(text, kv::mtError, {kv::mbOK}, false);  // not shown
//   dialog->exec();
//
// Ctrl+C (Ctrl alone) copies the dialog as text. Escape presses the cancel button; the close box
// answers mrCancel. The Help button calls the handler set with SetMessageDialogHelpHandler.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class QLabel;

namespace kv {

class TMVModernButton;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// In their fixed order of placement.
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll,
                  mbYesToAll, mbHelp };

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                    mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10 };

// A set of button kinds.
class TMsgDlgButtons {
public:
    TMsgDlgButtons() = default;
    TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
        for (TMsgDlgBtn b : buttons)
            bits_ |= Bit(b);
    }
    bool Contains(TMsgDlgBtn b) const { return (bits_ & Bit(b)) != 0; }
    bool Empty() const { return bits_ == 0; }

private:
    static std::uint16_t Bit(TMsgDlgBtn b) { return static_cast<std::uint16_t>(1u << b); }
    std::uint16_t bits_ = 0;
};

// The dialog window. Children: "Image" (when the type has an icon), "Message", and one
// TMVModernButton per selected kind named "Yes", "No", "OK", ...
class TMessageForm : public QDialog {
    Q_OBJECT
public:
    // The dialog as plain Windows-1252 text, exactly as Ctrl+C puts it on the clipboard.
    std::string DialogText() const;
    // Buttons in creation order.
    const std::vector<TMVModernButton*>& Buttons() const { return buttons_; }
    TMVModernButton* DefaultButton() const { return defaultButton_; }
    TMVModernButton* CancelButton() const { return cancelButton_; }
    int HelpContext() const { return helpContext_; }
    void SetHelpContext(int context) { helpContext_ = context; }
    const std::string& HelpFile() const { return helpFile_; }
    void SetHelpFile(const std::string& file) { helpFile_ = file; }

    void reject() override;  // the close box answers mrCancel

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend std::unique_ptr<TMessageForm> CreateMVMessageDialog(const std::string&, TMsgDlgType,
                                                               TMsgDlgButtons, bool);
    TMessageForm();
    bool PreviewKey(QKeyEvent* event);  // the form sees keys before its controls
    void CopyToClipboard();

    std::string message_;
    std::vector<TMVModernButton*> buttons_;
    TMVModernButton* defaultButton_ = nullptr;
    TMVModernButton* cancelButton_ = nullptr;
    int helpContext_ = 0;
    std::string helpFile_;
};

std::unique_ptr<TMessageForm> CreateMVMessageDialog(const std::string& Msg, TMsgDlgType DlgType,
                                                    TMsgDlgButtons Buttons, bool DefaultToNegative);

// X and Y of 0 or more place the left and top edges; both negative centre the dialog.
int MVMessageDlgPosHelp(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        bool DefaultToNegative, int HelpCtx, int X, int Y,
                        const std::string& HelpFileName);
int MVMessageDlgPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                    bool DefaultToNegative, int HelpCtx, int X, int Y);
void MVShowMessagePos(const std::string& Msg, int X, int Y, bool DefaultToNegative);
void MVShowMessage(const std::string& Msg, bool DefaultToNegative);

// What the Help button does (help context, help file); none by default.
using THelpHandler = std::function<void(int helpContext, const std::string& helpFile)>;
void SetMessageDialogHelpHandler(THelpHandler handler);

// Caption widths are measured once per process, on the first dialog showing each kind. Tests
// that change fonts forget them here.
void ResetMessageDialogCaptionCache();

}  // namespace kv
