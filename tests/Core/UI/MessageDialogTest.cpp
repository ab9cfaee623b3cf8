#include "Core/UI/MessageDialog.h"
#include "Core/UI/ModernButton.h"
#include "Core/UI/Win1252.h"
#include "tests/fixtures/qt/QtTestApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kv {
namespace {

QStringList Names(const TMessageForm& form) {
    QStringList names;
    for (const TMVModernButton* b : form.Buttons())
        names << b->objectName();
    return names;
}

QString NameOf(const TMVModernButton* button) { return button ? button->objectName() : QString(); }

struct DefaultCase {
    TMsgDlgButtons buttons;
    bool defaultToNegative;
    const char* defaultName;
    const char* cancelName;
};

TEST(MessageDialog, DefaultAndCancelButtons) {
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
        int defaults = 0;
        for (const TMVModernButton* b : form->Buttons())
            defaults += b->isDefault() ? 1 : 0;
        EXPECT_EQ(defaults, 1);
    }
}

TEST(MessageDialog, CaptionAndIconByType) {
    struct Case { TMsgDlgType type; QString caption; bool icon; };
    const Case cases[] = {{mtWarning, "Warning", true}, {mtError, "Error", true},
                          {mtInformation, "Information", true}, {mtConfirmation, "Confirm", true},
                          {mtCustom, QGuiApplication::applicationDisplayName(), false}};
    for (const Case& c : cases) {
        auto form = CreateMVMessageDialog("Text", c.type, {mbOK}, false);
        EXPECT_EQ(form->windowTitle(), c.caption);
        const auto* image = form->findChild<QLabel*>("Image");
        EXPECT_EQ(image != nullptr, c.icon);
        if (image) {
            EXPECT_EQ(image->geometry().size(), QSize(32, 32));
            EXPECT_FALSE(image->pixmap().isNull());
        }
        EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::white));
        EXPECT_EQ(form->objectName(), "TMessageForm");
    }
}

// The layout measures everything from the font's average character size.
struct Units {
    int hMargin, vMargin, hSpacing, vSpacing, buttonWidth, buttonHeight, buttonSpacing;
};

Units UnitsOf(const QFont& font) {
    const QFontMetrics m(font);
    const int w = m.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
    const int h = m.height();
    auto md = [](int a, int b, int c) { return (a * b + c / 2) / c; };
    return {md(8, w, 4), md(8, h, 8), md(10, w, 4), md(10, h, 8), md(50, w, 4), md(14, h, 8), md(4, w, 4)};
}

TEST(MessageDialog, LayoutFollowsTheMessageBoxRules) {
    ResetMessageDialogCaptionCache();
    auto form = CreateMVMessageDialog("Delete the selected note?", mtConfirmation,
                                      {mbYes, mbNo, mbCancel, mbHelp}, false);
    const Units u = UnitsOf(form->font());
    const QFontMetrics m(form->font());
    const QRect text = m.boundingRect(QRect(0, 0, QGuiApplication::primaryScreen()->geometry().width() / 2, 0),
                                      Qt::TextWordWrap | Qt::TextExpandTabs, "Delete the selected note?");

    const auto* image = form->findChild<QLabel*>("Image");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->geometry(), QRect(u.hMargin, u.vMargin, 32, 32));
    const auto* label = form->findChild<QLabel*>("Message");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), QRect(32 + u.hSpacing + u.hMargin, u.vMargin, text.width(), text.height()));
    EXPECT_TRUE(label->wordWrap());

    EXPECT_EQ(Names(*form), (QStringList{"Yes", "No", "Cancel", "Help"}));
    const auto& buttons = form->Buttons();
    const int bw = buttons[0]->width();
    EXPECT_GE(bw, u.buttonWidth);
    const int group = 4 * bw + 3 * u.buttonSpacing;
    const int iconTextWidth = text.width() + 32 + u.hSpacing;
    const int iconTextHeight = std::max(text.height(), 32);
    EXPECT_EQ(form->width(), std::max(iconTextWidth, group) + 2 * u.hMargin);
    EXPECT_EQ(form->height(), iconTextHeight + u.buttonHeight + u.vSpacing + 2 * u.vMargin);
    int x = (form->width() - group) / 2;
    for (const TMVModernButton* b : buttons) {
        EXPECT_EQ(b->geometry(), QRect(x, iconTextHeight + u.vMargin + u.vSpacing, bw, u.buttonHeight))
            << b->objectName().toStdString();
        x += bw + u.buttonSpacing;
    }
    const QStringList captions{"&Yes", "&No", "Cancel", "&Help"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(buttons[i]->text(), captions[i]);

    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(form->x(), screen.width() / 2 - form->width() / 2);
    EXPECT_EQ(form->y(), screen.height() / 2 - form->height() / 2);
}

TEST(MessageDialog, WideCaptionsWidenEveryButton) {
    ResetMessageDialogCaptionCache();
    auto form = CreateMVMessageDialog("x", mtCustom, {mbNo, mbYesToAll}, false);
    const QFontMetrics m(form->font());
    const int captionWidth =
        m.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, "Yes to &All").width() + 8;
    const int expected = std::max(UnitsOf(form->font()).buttonWidth, captionWidth);
    for (const TMVModernButton* b : form->Buttons())
        EXPECT_EQ(b->width(), expected);
    // Without an icon the message starts at the margin.
    EXPECT_EQ(form->findChild<QLabel*>("Message")->x(), UnitsOf(form->font()).hMargin);
}

TEST(MessageDialog, CaptionWidthsAreMeasuredOnceAndReused) {
    ResetMessageDialogCaptionCache();
    const QFont normal = QApplication::font("QMessageBox");
    QFont big = normal;
    big.setPixelSize(40);
    QApplication::setFont(big, "QMessageBox");
    CreateMVMessageDialog("x", mtCustom, {mbYesToAll}, false);
    const int bigCaption =
        QFontMetrics(big).boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, "Yes to &All").width() + 8;
    QApplication::setFont(normal, "QMessageBox");
    // The normal font's dialog still uses the width measured with the big font.
    EXPECT_EQ(CreateMVMessageDialog("x", mtCustom, {mbYesToAll}, false)->Buttons()[0]->width(), bigCaption);
    ResetMessageDialogCaptionCache();
    EXPECT_LT(CreateMVMessageDialog("x", mtCustom, {mbYesToAll}, false)->Buttons()[0]->width(), bigCaption);
}

TEST(MessageDialog, LongMessageWrapsAndGrowsInHeight) {
    const int halfScreen = QGuiApplication::primaryScreen()->geometry().width() / 2;
    std::string longText;
    for (int i = 0; i < 60; ++i)
        longText += "wrapping words ";
    auto shortForm = CreateMVMessageDialog("one line", mtWarning, {mbOK}, false);
    auto longForm = CreateMVMessageDialog(longText, mtWarning, {mbOK}, false);
    const auto* label = longForm->findChild<QLabel*>("Message");
    EXPECT_LE(label->width(), halfScreen);
    EXPECT_GT(label->height(), 3 * QFontMetrics(longForm->font()).height());
    const Units u = UnitsOf(longForm->font());
    EXPECT_LE(longForm->width(), halfScreen + 32 + u.hSpacing + 2 * u.hMargin);
    EXPECT_GT(longForm->height(), shortForm->height());
}

TEST(MessageDialog, MessageTextIsWindows1252) {
    auto form = CreateMVMessageDialog("\x93Quoted\x94 costs \x80 5", mtInformation, {mbOK}, false);
    EXPECT_EQ(form->findChild<QLabel*>("Message")->text(), QString::fromUtf8("\u201CQuoted\u201D costs \u20AC 5"));
}

class ShownDialog : public ::testing::Test {
protected:
    void Show(TMsgDlgType type, TMsgDlgButtons buttons, bool defaultToNegative,
              const std::string& message = "Delete the note?") {
        form = CreateMVMessageDialog(message, type, buttons, defaultToNegative);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    std::unique_ptr<TMessageForm> form;
};

TEST_F(ShownDialog, ShowFocusesTheDefaultButton) {
    Show(mtConfirmation, {mbYes, mbNo, mbCancel}, true);
    EXPECT_EQ(QApplication::focusWidget(), form->findChild<TMVModernButton*>("Cancel"));
    EXPECT_TRUE(kv::testing::SaveScreenshot(form->grab().toImage(), QStringLiteral("message_dialog.png")));
}

TEST_F(ShownDialog, CtrlCCopiesTheDialogExactly) {
    Show(mtConfirmation, {mbYes, mbNo}, false);
    const std::string expected =
        "---------------------------\r\nConfirm\r\n---------------------------\r\nDelete the note?\r\n"
        "---------------------------\r\nYes   No   \r\n---------------------------\r\n";
    EXPECT_EQ(form->DialogText(), expected);
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(expected.c_str()));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ShownDialog, CtrlShiftCDoesNotCopy) {
    Show(mtConfirmation, {mbYes, mbNo}, false);
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(ShownDialog, CopiedCaptionsLoseTheirAmpersandsAndKeepWindows1252) {
    Show(mtWarning, {mbNoToAll, mbYesToAll}, false, "Caf\xE9 \x84quoted\x93");
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
    const std::string expected =
        "---------------------------\r\nWarning\r\n---------------------------\r\nCaf\xE9 \x84quoted\x93\r\n"
        "---------------------------\r\nNo to All   Yes to All   \r\n---------------------------\r\n";
    EXPECT_EQ(form->DialogText(), expected);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), FromWin1252(expected));
}

TEST_F(ShownDialog, EscapePressesTheCancelButtonOnly) {
    Show(mtConfirmation, {mbYes, mbNo}, false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), mrNo);

    Show(mtError, {mbAbort, mbRetry, mbIgnore}, false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    form->close();  // the close box
    EXPECT_EQ(form->result(), mrCancel);
}

TEST_F(ShownDialog, HelpButtonCallsTheHelpHandlerAndStaysOpen) {
    Show(mtInformation, {mbOK, mbHelp}, false);
    form->SetHelpContext(42);
    form->SetHelpFile("suite.hlp");
    int seenContext = -1;
    std::string seenFile;
    SetMessageDialogHelpHandler([&](int context, const std::string& file) {
        seenContext = context;
        seenFile = file;
    });
    form->findChild<TMVModernButton*>("Help")->click();
    SetMessageDialogHelpHandler(nullptr);
    EXPECT_EQ(seenContext, 42);
    EXPECT_EQ(seenFile, "suite.hlp");
    EXPECT_TRUE(form->isVisible());
}

// Runs fn on the next active modal dialog once the event loop is running.
void WhenModal(std::function<void(TMessageForm*)> fn) {
    QTimer::singleShot(0, [fn] {
        auto* dialog = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        fn(dialog);
    });
}

TEST(MessageDialogModal, ReturnsTheModalResultOfTheClickedButton) {
    struct Case { const char* button; int result; };
    const Case cases[] = {{"Yes", mrYes}, {"No", mrNo}, {"Cancel", mrCancel}};
    for (const Case& c : cases) {
        WhenModal([&](TMessageForm* d) { d->findChild<TMVModernButton*>(c.button)->click(); });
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
    MVShowMessagePos("Hello", 10, 20, false);
    EXPECT_EQ(seen, QPoint(10, 20));
    EXPECT_EQ(title, QGuiApplication::applicationDisplayName());

    int centredX = -1;
    WhenModal([&](TMessageForm* d) {
        centredX = d->x();
        seen = d->pos();
        d->findChild<TMVModernButton*>("OK")->click();
    });
    EXPECT_EQ(MVMessageDlgPos("Hello", mtInformation, {mbOK}, false, 0, -1, 30), mrOk);
    EXPECT_EQ(seen.y(), 30);
    EXPECT_GT(centredX, 0);
}

}  // namespace
}  // namespace kv
