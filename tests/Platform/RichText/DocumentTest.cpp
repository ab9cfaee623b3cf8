/*
 * Tests the Document model and its plain-text conversion. AddText appends to the last paragraph,
 * merging with a run of equal format and starting a new paragraph at CR LF, LF or CR. ItemCount
 * numbers runs and empty paragraphs, and InsertAt uses that numbering to place paragraphs,
 * splitting a paragraph between runs. SaveText writes paragraphs and vertical tabs as CR LF and
 * wraps at a width, and ReadPlainText splits text back into paragraphs.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/RichText/PlainText.h"
#include "Platform/RichText/RichDocument.h"

namespace kv::richtext {
namespace {

// Default font and size with only the first style flag set: a format that differs from the default
// one.
const CharFormat kBold{"", 0, std::nullopt, true, false, false};

TEST(Document, AddTextMergesEqualFormatsAndSplitsLines) {
    Document doc;
    doc.AddText("a");
    doc.AddText("b");
    doc.AddText("", kBold);  // empty text adds no run
    doc.AddText("c", kBold);
    // Plain "d" does not merge with the bold "c" before it, and each line end starts a paragraph:
    // four paragraphs in all.
    doc.AddText("d\r\ne\nf\rg");
    ASSERT_EQ(doc.Paragraphs().size(), 4u);
    ASSERT_EQ(doc.Paragraphs()[0].runs.size(), 3u);
    EXPECT_EQ(doc.Paragraphs()[0].runs[0].text, "ab");
    EXPECT_EQ(doc.Paragraphs()[0].runs[1].text, "c");
    EXPECT_EQ(doc.Paragraphs()[0].runs[2].text, "d");
    // Text joins the paragraphs with CR LF.
    EXPECT_EQ(doc.Text(), "abcd\r\ne\r\nf\r\ng");
}

TEST(Document, ItemCountCountsRunsAndEmptyParagraphs) {
    Document doc;
    EXPECT_EQ(doc.ItemCount(), 0u);
    doc.AddParagraph("a");
    doc.AddText("b", kBold);
    doc.AddParagraph("");
    doc.AddParagraph("c");
    // Four items: runs "a" and "b", the empty paragraph counted as one, and "c".
    EXPECT_EQ(doc.ItemCount(), 4u);
}

TEST(Document, InsertAtPlacesParagraphsBetweenItems) {
    auto make = [] {
        Document doc;
        doc.AddParagraph("a");
        doc.AddText("b", kBold);
        doc.AddParagraph("c", {}, Alignment::Center);
        return doc;
    };
    Document insert;
    insert.AddParagraph("X");
    struct Case {
        std::size_t item;
        const char* text;
    } cases[] = {{0, "X\r\nab\r\nc"}, {1, "a\r\nX\r\nb\r\nc"}, {2, "ab\r\nX\r\nc"},
                 {3, "ab\r\nc\r\nX"}, {99, "ab\r\nc\r\nX"}};
    for (const auto& c : cases) {
        Document doc = make();
        doc.InsertAt(c.item, insert);
        EXPECT_EQ(doc.Text(), c.text) << "item " << c.item;
    }
    Document split = make();
    split.InsertAt(1, insert);
    // Paragraph 2 is the split-off "b" half.
    EXPECT_EQ(split.Paragraphs()[2].runs[0].format, kBold);  // the split half keeps its runs
}

TEST(Document, SizeIsKeptWithinRange) {
    Document doc;
    doc.AddText("a", CharFormat{"", 100000, std::nullopt, false, false, false});
    doc.AddText("b", CharFormat{"", -5, std::nullopt, false, false, false});
    // The size is clamped to the range 0 to kMaxHalfPoints.
    EXPECT_EQ(doc.Paragraphs()[0].runs[0].format.halfPoints, kMaxHalfPoints);
    EXPECT_EQ(doc.Paragraphs()[0].runs[1].format.halfPoints, 0);
}

TEST(PlainText, ParagraphsAndLineBreaksBecomeCrLf) {
    Document doc;
    doc.AddParagraph("one\vtwo");
    doc.AddParagraph("");
    doc.AddParagraph("three\tfour");
    // The vertical tab becomes a line break, while the tab stays as it is.
    EXPECT_EQ(SaveText(doc), "one\r\ntwo\r\n\r\nthree\tfour");
}

TEST(PlainText, LongLinesBreakAtTheLineWidth) {
    struct Case {
        std::string line;
        std::size_t width;
        std::string text;
    } cases[] = {
        {"aaa bbb ccc", 7, "aaa bbb\r\nccc"},
        {"aaa bbb ccc", 8, "aaa bbb\r\nccc"},
        {"abcdefghij", 4, "abcd\r\nefgh\r\nij"},
        {"abcdefghij", 0, "abcdefghij"},
        {"abcdefghij", 10, "abcdefghij"},
    };
    for (const auto& c : cases) {
        Document doc;
        doc.AddParagraph(c.line);
        EXPECT_EQ(SaveText(doc, c.width), c.text) << c.line << " / " << c.width;
    }
}

TEST(PlainText, DefaultWidthKeepsLinesOfTenThousandCharacters) {
    Document doc;
    doc.AddParagraph(std::string(10000, 'x') + std::string(5, 'y'));
    const std::string text = SaveText(doc);
    // The default width is 10000, so 10005 characters break after the ten thousandth.
    EXPECT_EQ(text, std::string(10000, 'x') + "\r\n" + std::string(5, 'y'));
}

TEST(PlainText, ReadSplitsLines) {
    const Document doc = ReadPlainText("a\r\nb\nc\r");
    EXPECT_EQ(doc.Paragraphs().size(), 4u);
    // A trailing CR ends a paragraph, leaving an empty fourth one.
    EXPECT_EQ(doc.Text(), "a\r\nb\r\nc\r\n");
    EXPECT_TRUE(ReadPlainText("").IsEmpty());
}

}  // namespace
}  // namespace kv::richtext
