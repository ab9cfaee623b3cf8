/*
 * Checks the rich-text view in two parts: FillTextDocument turning a Document into a QTextDocument
 * with its alignments, colours and fonts, and RichTextView, whose editor collects paragraphs that
 * reach the view's layout only when Format is called. Every test runs against a QApplication that
 * SetUp creates once on the offscreen platform, so widgets can be built and grabbed without a
 * display. The last test grabs the drawn picture and uses InkRows to tell a vertically centred
 * document from one drawn at the top.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <string>

#include "Platform/RichText/RichTextView.h"

namespace kv::richtext {
namespace {

class RichTextViewTest : public testing::Test {
protected:
    // Qt needs one application object before any widget exists. The instance check stops later
    // tests from building a second one, and the zero overwrite flag leaves a platform already
    // chosen by the caller in place.
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (!QApplication::instance()) new QApplication(argc_, argv_);
    }

private:
    // These are static because QApplication keeps the argc reference and the argv pointer for its
    // whole life, which outlasts each fixture.
    static inline int argc_ = 1;
    static inline char name_[] = "richtext_view_tests";
    static inline char* argv_[] = {name_, nullptr};
};

// The size 18 is in half-points, so text in this format is expected at 9 points, as the first test
// checks.
const CharFormat kGreenBold{"DejaVu Sans", 18, Color{0, 128, 0}, true, false, false};

TEST_F(RichTextViewTest, DocumentKeepsTextAlignmentAndFormats) {
    Document doc;
    // The test expects the bytes 0xE9 and 0x80 to come out as é and the euro sign. The empty
    // format means the base font and colour given to FillTextDocument apply.
    doc.AddParagraph("caf\xE9 \x80", {}, Alignment::Center);
    doc.AddText(" OK", kGreenBold);
    // A vertical tab inside a paragraph becomes a line separator within the same block rather than
    // a new block, so the target ends up with two blocks.
    doc.AddParagraph("a\vb", {}, Alignment::Right);
    QTextDocument target;
    const QFont base("DejaVu Sans", 11);
    FillTextDocument(doc, target, base, Qt::black);

    ASSERT_EQ(target.blockCount(), 2);
    const QTextBlock first = target.firstBlock();
    EXPECT_EQ(first.text(), QString::fromUtf8("caf\u00e9 \u20ac OK"));
    EXPECT_EQ(first.blockFormat().alignment(), Qt::AlignHCenter);
    EXPECT_EQ(first.next().text(), QString::fromUtf8("a\u2028b"));
    EXPECT_EQ(first.next().blockFormat().alignment(), Qt::AlignRight);

    QTextCursor plain(&target);
    // Position 2 lies inside "caf", which kept the empty format, so it must show the base font's
    // 11 points, the black default and no bold.
    plain.setPosition(2);
    EXPECT_EQ(plain.charFormat().foreground().color(), QColor(Qt::black));
    EXPECT_FALSE(plain.charFormat().font().bold());
    EXPECT_DOUBLE_EQ(plain.charFormat().font().pointSizeF(), 11.0);
    QTextCursor green(&target);
    // A cursor reports the format of the character before it, here the O at index 7 of "café €
    // OK".
    green.setPosition(8);  // inside " OK"
    EXPECT_EQ(green.charFormat().foreground().color(), QColor(0, 128, 0));
    EXPECT_TRUE(green.charFormat().font().bold());
    EXPECT_DOUBLE_EQ(green.charFormat().font().pointSizeF(), 9.0);
    EXPECT_EQ(green.charFormat().font().families().value(0), "DejaVu Sans");
}

TEST_F(RichTextViewTest, FormatShowsWhatWasAddedSinceTheLastFormat) {
    RichTextView view;
    // Text added to the editor's document stays out of the layout until Format runs, and Clear
    // followed by Format empties the layout again.
    view.Editor().GetDocument().AddParagraph("first");
    EXPECT_TRUE(view.Layout().isEmpty());
    view.Editor().Format();
    EXPECT_EQ(view.Layout().toPlainText(), "first");
    view.Editor().Clear();
    view.Editor().Format();
    EXPECT_TRUE(view.Layout().isEmpty());
}

TEST_F(RichTextViewTest, TextWithoutColourIsBlackInsideAGreyTextWindow) {
    QWidget window;
    QPalette grey = window.palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    window.setPalette(grey);
    // The view is a child of the grey window yet still draws unformatted text in black on white,
    // so it does not take the parent palette's text colour.
    auto* view = new RichTextView(&window);
    view->Editor().GetDocument().AddParagraph("plain");
    view->Editor().Format();
    EXPECT_EQ(QTextCursor(view->Layout().firstBlock()).charFormat().foreground().color(), QColor(Qt::black));
    EXPECT_EQ(view->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(RichTextViewTest, DocumentIsLaidOutOnlyWhenShownOrAskedFor) {
    RichTextView view;
    view.resize(300, 200);
    int layoutChanges = 0;
    // Each change of the layout document's contents is counted; the test uses this count as
    // evidence that laying out happened.
    QObject::connect(&view.Layout(), &QTextDocument::contentsChanged, [&] { ++layoutChanges; });

    for (int line = 0; line < 20; ++line) {
        view.Editor().GetDocument().AddParagraph("line " + std::to_string(line));
        view.Editor().Format();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(layoutChanges, 0) << "a hidden view laid its document out";
    // Reading the layout pulls in the pending paragraphs, which is why the count rises between the
    // check before and the check after. The 20 Format calls made while the view was hidden
    // produced no change at all.
    EXPECT_EQ(view.Layout().blockCount(), 20);
    EXPECT_GT(layoutChanges, 0);

    // Once the view is exposed, Format alone has to reach the layout through a repaint within the
    // two-second wait.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    layoutChanges = 0;
    view.Editor().GetDocument().AddParagraph("shown");
    view.Editor().Format();
    // The repaint lays the change out without anyone asking for the layout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return layoutChanges > 0; }, 2000));
}

// Rows of the view's picture that hold something other than the white background.
std::pair<int, int> InkRows(const QImage& image) {
    // Scans each row from the left and stops at the first non-white pixel. top keeps the first
    // such row and bottom the last; both stay -1 for an all-white picture.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != QColor(Qt::white)) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
        }
    }
    return {top, bottom};
}

TEST_F(RichTextViewTest, CentredDocumentSitsInTheMiddleOfTheView) {
    // The same paragraph is laid out twice, differing only in vertical centring.
    for (bool centred : {false, true}) {
        RichTextView view;
        view.resize(300, 200);
        view.SetCentredVertically(centred);
        view.Editor().GetDocument().AddParagraph("Done", kGreenBold, Alignment::Center);
        view.Editor().Format();
        const QImage image = view.grab().toImage();
        const auto [top, bottom] = InkRows(image);
        ASSERT_GE(top, 0) << "nothing drawn";
        // DocumentTop is zero when the document is not centred and positive when it is, and in
        // either case the first ink row lies at or below it.
        EXPECT_EQ(view.DocumentTop() > 0, centred);
        EXPECT_LE(view.DocumentTop(), top);
        const int above = top;
        const int below = image.height() - 1 - bottom;
        if (centred) {
            // Centred means the white margins above and below the ink differ by at most 8 pixels;
            // uncentred text must start within the first 20 rows.
            EXPECT_NEAR(above, below, 8) << "top " << top << " bottom " << bottom;
        } else {
            EXPECT_LT(above, 20);
        }
    }
}

}  // namespace
}  // namespace kv::richtext
