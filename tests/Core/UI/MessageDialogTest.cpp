/*
 * Tests the message dialog built by CreateMVMessageDialog and shown by MVMessageDlgPos and
 * MVShowMessagePos. It checks which button is default and which cancels, the caption and icon for
 * each type, the pixel layout under a fixed font, wrapping of long text, Windows-1252 message
 * text, copying with Ctrl+C, Escape and Help handling, and the modal result. Layout tests install
 * DialogFont so every expected rectangle follows from known metrics, and the caption-width cache
 * is reset when it is installed and removed. Key and focus tests use ShownDialog, which shows and
 * activates the form first. Modal tests queue their clicks with WhenModal before the blocking call
 * starts its event loop.
 */
#include "Core/UI/MessageDialog.h"
#include "Core/UI/ModernButton.h"
#include "tests/fixtures/qt/QtTestApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace kv {
namespace {

// Collects the buttons' object names in the order Buttons() returns them, so a whole row can be
// compared with one QStringList.
QStringList Names(const TMessageForm& form) {
    QStringList names;
    for (const TMVModernButton* b : form.Buttons())
        names << b->objectName();
    return names;
}

// A null button gives an empty string, which is how the Abort/Retry/Ignore rows below expect "no
// cancel button" to appear.
QString NameOf(const TMVModernButton* button) { return button ? button->objectName() : QString(); }

// One row of the default/cancel table: the buttons requested, whether the negative choice should
// be default, and the object names expected for the default and the cancel button, empty for none.
struct DefaultCase {
    TMsgDlgButtons buttons;
    bool defaultToNegative;
    const char* defaultName;
    const char* cancelName;
};

TEST(MessageDialog, DefaultAndCancelButtons) {
    // With defaultToNegative the default moves to Cancel, or to No when there is no Cancel, and a
    // lone OK stays default either way. Abort/Retry/Ignore keeps Retry as default under both
    // settings and has no cancel button.
    const DefaultCase cases[] = {
        {{mbYes, mbNo, mbCancel}, true, "Cancel", "Cancel"},
        {{mbYes, mbNo}, true, "No", "No"},
        {{mbOK}, true, "OK", "OK"},
        {{mbOK, mbCancel}, true, "Cancel", "Cancel"},
        {{mbYes, mbNo, mbCancel}, false, "Yes", "Cancel"},
        {{mbOK, mbCancel}, false, "OK", "Cancel"},
        {{mbYes, mbNo}, false, "Yes", "No"},
        {{mbAbort, mbRetry, mbIgnore}, false, "Retry", ""},
        {{mbAbort, mbRetry, mbIgnore}, true, "Retry", ""},
    };
    for (const DefaultCase& c : cases) {
        auto form = CreateMVMessageDialog("Question", mtConfirmation, c.buttons, c.defaultToNegative);
        EXPECT_EQ(NameOf(form->DefaultButton()), QString::fromLatin1(c.defaultName));
        EXPECT_EQ(NameOf(form->CancelButton()), QString::fromLatin1(c.cancelName));
        // Exactly one button may carry the default flag, whichever button was chosen, so a second
        // default left over from creation would fail here.
        int defaults = 0;
        for (const TMVModernButton* b : form->Buttons())
            defaults += b->isDefault() ? 1 : 0;
        EXPECT_EQ(defaults, 1);
    }
}

TEST(MessageDialog, CaptionAndIconByType) {
    // icon is empty only for mtCustom, which expects no Image label and the application's display
    // name as its title.
    struct Case { TMsgDlgType type; QString caption; std::optional<QStyle::StandardPixmap> icon; };
    const Case cases[] = {{mtWarning, "Warning", QStyle::SP_MessageBoxWarning},
                          {mtError, "Error", QStyle::SP_MessageBoxCritical},
                          {mtInformation, "Information", QStyle::SP_MessageBoxInformation},
                          {mtConfirmation, "Confirm", QStyle::SP_MessageBoxQuestion},
                          {mtCustom, QGuiApplication::applicationDisplayName(), std::nullopt}};
    // Images of the icons already checked; each type's icon must differ from the earlier ones, so
    // a form that showed one icon for every type would fail.
    QList<QImage> seen;
    for (const Case& c : cases) {
        auto form = CreateMVMessageDialog("Text", c.type, {mbOK}, false);
        EXPECT_EQ(form->windowTitle(), c.caption);
        const auto* image = form->findChild<QLabel*>("Image");
        EXPECT_EQ(image != nullptr, c.icon.has_value());
        if (image && c.icon) {
            EXPECT_EQ(image->geometry().size(), QSize(32, 32));
            EXPECT_FALSE(image->pixmap().isNull());
            // The expected image is drawn from the form's own style at 32 pixels, the same size as
            // the label.
            const QImage expected = form->style()->standardIcon(*c.icon).pixmap(32, 32).toImage();
            EXPECT_FALSE(seen.contains(expected)) << "the style draws each message icon differently";
            seen << expected;
            // The label's pixmap is converted to the expected image's format so that only the
            // pixels are compared.
            EXPECT_EQ(image->pixmap().toImage().convertToFormat(expected.format()), expected)
                << "the standard icon of the type, pixel for pixel";
        }
        // Every type, mtCustom included, must give a stay-on-top window with a white background
        // and the object name TMessageForm.
        EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::white));
        EXPECT_EQ(form->objectName(), "TMessageForm");
    }
}

// The dialog font of a test, so that the layout's numbers are known: DejaVu Sans at 13 pixels,
// whose average character (A..Z, a..z) is 8 x 15 pixels. From it: margins 16 (horizontal) and
// 15 (vertical), spacings 20 and 19, buttons at least 100 x 26 and 8 apart.
class DialogFont {
public:
    // Saves the font the application uses for QMessageBox widgets before replacing it, and drops
    // the cached caption widths so they are measured again in the new font.
    DialogFont() : saved_(QApplication::font("QMessageBox")) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QApplication::setFont(font, "QMessageBox");
        ResetMessageDialogCaptionCache();
    }
    // Restores the saved font and empties the cache again, so widths measured at 13 pixels do not
    // carry over into later tests.
    ~DialogFont() {
        QApplication::setFont(saved_, "QMessageBox");
        ResetMessageDialogCaptionCache();
    }

private:
    QFont saved_;
};

TEST(MessageDialog, LayoutFollowsTheMessageBoxRules) {
    const DialogFont dialogFont;
    auto form = CreateMVMessageDialog("Delete the selected note?", mtConfirmation,
                                      {mbYes, mbNo, mbCancel, mbHelp}, false);
    const QFontMetrics m(form->font());
    // Checks the premise of every number below: if the font fell back to another family, the
    // average width or the height would differ and the test stops here instead of reporting wrong
    // rectangles.
    ASSERT_EQ(m.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52, 8);
    ASSERT_EQ(m.height(), 15);

    const auto* image = form->findChild<QLabel*>("Image");
    ASSERT_NE(image, nullptr);
    // The icon sits at the horizontal margin of 16 and the vertical margin of 15.
    EXPECT_EQ(image->geometry(), QRect(16, 15, 32, 32));
    const auto* label = form->findChild<QLabel*>("Message");
    ASSERT_NE(label, nullptr);
    // The message is 168 x 16 pixels of text; icon and text are 168 + 32 + 20 = 220 wide, so
    // the text starts at 220 - 168 + 16.
    EXPECT_EQ(label->geometry(), QRect(68, 15, 168, 16));
    EXPECT_TRUE(label->wordWrap());

    // Buttons keep the order of the set passed in.
    EXPECT_EQ(Names(*form), (QStringList{"Yes", "No", "Cancel", "Help"}));
    // Four buttons of 100 x 26, 8 apart: a group of 424, centred in the client width of
    // 424 + 2 x 16 = 456; their top is the icon's 32 + 15 + 19.
    const QRect expected[] = {QRect(16, 66, 100, 26), QRect(124, 66, 100, 26), QRect(232, 66, 100, 26),
                              QRect(340, 66, 100, 26)};
    // Each caption except Cancel carries an ampersand mnemonic.
    const QStringList captions{"&Yes", "&No", "Cancel", "&Help"};
    for (int i = 0; i < 4; ++i) {
        // Each left edge is 16 + i x 108, the button width plus the gap: 16, 124, 232, 340.
        EXPECT_EQ(form->Buttons()[i]->geometry(), expected[i]) << captions[i].toStdString();
        EXPECT_EQ(form->Buttons()[i]->text(), captions[i]);
    }
    // Height: icon 32 + button 26 + spacing 19 + 2 x 15.
    EXPECT_EQ(form->size(), QSize(456, 107));
    // Centred on the offscreen platform's 800 x 800 screen: 400 - 228, 400 - 53.
    EXPECT_EQ(form->pos(), QPoint(172, 347));
}

TEST(MessageDialog, ButtonsShareOneWidthNoLessThanTheMinimum) {
    const DialogFont dialogFont;
    // "Yes to All" in the dialog font is narrower than the 100-pixel minimum.
    auto form = CreateMVMessageDialog("x", mtCustom, {mbNo, mbYesToAll}, false);
    // Both buttons take one shared width, the widest caption raised to the 100-pixel minimum.
    for (const TMVModernButton* b : form->Buttons())
        EXPECT_EQ(b->width(), 100);
    // Without an icon the message starts at the margin.
    EXPECT_EQ(form->findChild<QLabel*>("Message")->x(), 16);
}

TEST(MessageDialog, CaptionWidthsAreMeasuredOnceAndWidenEveryButton) {
    const DialogFont dialogFont;
    // The first dialog with "Yes to All" measures it in a 40-pixel font: 180 + 8 pixels.
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPixelSize(40);
    // The font is switched without ResetMessageDialogCaptionCache, so whatever is measured now
    // stays in the cache.
    QApplication::setFont(big, "QMessageBox");
    // The returned form is dropped at once; only its effect on the caption cache matters.
    CreateMVMessageDialog("x", mtCustom, {mbYesToAll}, false);
    QFont normal(QStringLiteral("DejaVu Sans"));
    normal.setPixelSize(13);
    QApplication::setFont(normal, "QMessageBox");
    // Later dialogs in the 13-pixel font keep that width, for every button of the row.
    const auto later = CreateMVMessageDialog("x", mtCustom, {mbNo, mbYesToAll}, false);
    // No's caption is short, yet it is widened to 188 too, because the row shares the widest
    // cached width.
    for (const TMVModernButton* b : later->Buttons())
        EXPECT_EQ(b->width(), 188);
    // After the reset, Yes to All is measured again in the 13-pixel font and drops back to the
    // minimum.
    ResetMessageDialogCaptionCache();
    EXPECT_EQ(CreateMVMessageDialog("x", mtCustom, {mbYesToAll}, false)->Buttons()[0]->width(), 100);
}

TEST(MessageDialog, LongMessageWrapsAndGrowsInHeight) {
    const DialogFont dialogFont;
    // Sixty repeats of a 15-character phrase give 900 characters, far wider than the
    // screen-limited line.
    std::string longText;
    for (int i = 0; i < 60; ++i)
        longText += "wrapping words ";
    // A one-line dialog of the same type and buttons is the baseline for the height comparison.
    auto shortForm = CreateMVMessageDialog("one line", mtWarning, {mbOK}, false);
    auto longForm = CreateMVMessageDialog(longText, mtWarning, {mbOK}, false);
    const auto* label = longForm->findChild<QLabel*>("Message");
    // Wrapped within half the 800-pixel screen, into more than three lines of 15 pixels.
    EXPECT_LE(label->width(), 400);
    EXPECT_GT(label->height(), 3 * 15);
    // At most the text's 400, the icon's 32 and spacing 20, and two margins of 16.
    EXPECT_LE(longForm->width(), 484);
    EXPECT_GT(longForm->height(), shortForm->height());
}

// The message is a byte string in Windows-1252; the test passes only if its bytes above 0x7F
// become the characters in the UTF-8 expectation rather than Latin-1 code points.
TEST(MessageDialog, MessageTextIsWindows1252) {
    auto form = CreateMVMessageDialog("\x93Quoted\x94 costs \x80 5", mtInformation, {mbOK}, false);
    EXPECT_EQ(form->findChild<QLabel*>("Message")->text(), QString::fromUtf8("\u201CQuoted\u201D costs \u20AC 5"));
}

// Shows a dialog and waits until it is exposed and active, so focus and key events reach its
// widgets.
class ShownDialog : public ::testing::Test {
protected:
    void Show(TMsgDlgType type, TMsgDlgButtons buttons, bool defaultToNegative,
              const std::string& message = "Delete the note?") {
        // Assigning form destroys any dialog from an earlier Show in the same test.
        form = CreateMVMessageDialog(message, type, buttons, defaultToNegative);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Owns the dialog for the whole test; the checks of result() after the dialog hides rely on it
    // staying alive.
    std::unique_ptr<TMessageForm> form;
};

TEST_F(ShownDialog, ShowFocusesTheDefaultButton) {
    Show(mtConfirmation, {mbYes, mbNo, mbCancel}, true);
    // With defaultToNegative, Cancel is the default button and Show leaves the focus on it.
    EXPECT_EQ(QApplication::focusWidget(), form->findChild<TMVModernButton*>("Cancel"));
    // The shown dialog is also saved as an image through the fixture's SaveScreenshot.
    EXPECT_TRUE(kv::testing::SaveScreenshot(form->grab().toImage(), QStringLiteral("message_dialog.png")));
}

TEST_F(ShownDialog, CtrlCCopiesTheDialogExactly) {
    Show(mtConfirmation, {mbYes, mbNo}, false);
    // The copied text frames caption, message and button row with dashed rules and CRLF line ends;
    // each caption is followed by three spaces, the last one's included.
    const std::string expected =
        "---------------------------\r\nConfirm\r\n---------------------------\r\nDelete the note?\r\n"
        "---------------------------\r\nYes   No   \r\n---------------------------\r\n";
    EXPECT_EQ(form->DialogText(), expected);
    // The clipboard is seeded first, so a copy that did nothing would show up as "before".
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    // The clipboard is compared with the same bytes read as Latin-1, which is exact here because
    // the text is plain ASCII.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(expected.c_str()));
    // Copying must not close the dialog.
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ShownDialog, CtrlShiftCDoesNotCopy) {
    Show(mtConfirmation, {mbYes, mbNo}, false);
    QGuiApplication::clipboard()->setText("before");
    // Ctrl+Shift+C goes to the focused button and Ctrl+Alt+C to the form itself; neither may copy,
    // since only plain Ctrl+C does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(ShownDialog, CopiedCaptionsLoseTheirAmpersandsAndKeepWindows1252) {
    Show(mtWarning, {mbNoToAll, mbYesToAll}, false, "Caf\xE9 \x84quoted\x93");
    // Ctrl+C is sent to the form here rather than to the focused button, so the shortcut must also
    // work at form level.
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
    const std::string expected =
        "---------------------------\r\nWarning\r\n---------------------------\r\nCaf\xE9 \x84quoted\x93\r\n"
        "---------------------------\r\nNo to All   Yes to All   \r\n---------------------------\r\n";
    // DialogText keeps the message's raw bytes; only the clipboard copy checked next is decoded
    // from Windows-1252.
    EXPECT_EQ(form->DialogText(), expected);
    // The clipboard holds the characters, written out: e acute, low double and left double quote.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromUtf8("---------------------------\r\nWarning\r\n---------------------------\r\n"
                                "Caf\u00E9 \u201Equoted\u201C\r\n"
                                "---------------------------\r\nNo to All   Yes to All   \r\n"
                                "---------------------------\r\n"));
}

TEST_F(ShownDialog, EscapePressesTheCancelButtonOnly) {
    Show(mtConfirmation, {mbYes, mbNo}, false);
    // The Yes/No dialog has No as its cancel button, so Escape closes it with mrNo.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), mrNo);

    // Show replaces the first form with one that has no cancel button, so Escape must leave it
    // open.
    Show(mtError, {mbAbort, mbRetry, mbIgnore}, false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    form->close();  // the close box
    // Closing through the close box gives mrCancel although the dialog has no Cancel button.
    EXPECT_EQ(form->result(), mrCancel);
}

TEST_F(ShownDialog, HelpButtonCallsTheHelpHandlerAndStaysOpen) {
    Show(mtInformation, {mbOK, mbHelp}, false);
    // Context and file are set after Show, so they must be read when the button is clicked, not
    // when the dialog is built.
    form->SetHelpContext(42);
    form->SetHelpFile("suite.hlp");
    int seenContext = -1;
    std::string seenFile;
    // The handler is a process-wide setting; it is cleared right after the click so later code
    // never calls into this test's locals once they are gone.
    SetMessageDialogHelpHandler([&](int context, const std::string& file) {
        seenContext = context;
        seenFile = file;
    });
    form->findChild<TMVModernButton*>("Help")->click();
    SetMessageDialogHelpHandler(nullptr);
    EXPECT_EQ(seenContext, 42);
    EXPECT_EQ(seenFile, "suite.hlp");
    // Help does not end the dialog.
    EXPECT_TRUE(form->isVisible());
}

// Runs fn on the next active modal dialog once the event loop is running.
void WhenModal(std::function<void(TMessageForm*)> fn) {
    // A zero-timeout single shot fires only once an event loop runs, which here is the modal loop
    // of the dialog call made next.
    QTimer::singleShot(0, [fn] {
        auto* dialog = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        // An ASSERT inside the lambda returns only from the lambda, so fn is skipped when no
        // message dialog is active.
        ASSERT_NE(dialog, nullptr);
        fn(dialog);
    });
}

TEST(MessageDialogModal, ReturnsTheModalResultOfTheClickedButton) {
    struct Case { const char* button; int result; };
    const Case cases[] = {{"Yes", mrYes}, {"No", mrNo}, {"Cancel", mrCancel}};
    for (const Case& c : cases) {
        // c is captured by reference, which holds because the lambda runs inside this iteration's
        // MVMessageDlgPos call.
        WhenModal([&](TMessageForm* d) { d->findChild<TMVModernButton*>(c.button)->click(); });
        // The last two arguments are the coordinates; -1 leaves a coordinate to the default
        // placement, as the next test shows.
        EXPECT_EQ(MVMessageDlgPos("Save?", mtConfirmation, {mbYes, mbNo, mbCancel}, false, 0, -1, -1), c.result);
    }
}

TEST(MessageDialogModal, NonNegativeCoordinatesPlaceTheDialog) {
    QPoint seen;
    QString title;
    WhenModal([&](TMessageForm* d) {
        seen = d->pos();
        title = d->windowTitle();
        d->findChild<TMVModernButton*>("OK")->click();
    });
    // MVShowMessagePos takes the coordinates directly, and its dialog is titled with the display
    // name, as mtCustom is.
    MVShowMessagePos("Hello", 10, 20, false);
    EXPECT_EQ(seen, QPoint(10, 20));
    EXPECT_EQ(title, QGuiApplication::applicationDisplayName());

    int centredX = -1;
    WhenModal([&](TMessageForm* d) {
        centredX = d->x();
        seen = d->pos();
        d->findChild<TMVModernButton*>("OK")->click();
    });
    // x is -1 and y is 30: only y is applied, x is computed, and centring on the 800-pixel screen
    // puts the dialog right of 0.
    EXPECT_EQ(MVMessageDlgPos("Hello", mtInformation, {mbOK}, false, 0, -1, 30), mrOk);
    EXPECT_EQ(seen.y(), 30);
    EXPECT_GT(centredX, 0);
}

}  // namespace
}  // namespace kv
