/*
 * Tests RichEditor: loading RTF or plain text, and saving, loading and inserting the rich document
 * format through streams. A refused load leaves the editor empty, a refused insert leaves it
 * unchanged, and loading starts at the stream's current position. Text inserted at the end
 * continues the last line, and Format calls the view callback even after a failed load.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Platform/RichText/RichDocFormat.h"
#include "Platform/RichText/RichEditor.h"

namespace kv::richtext {
namespace {

// EXPECT only records a failed save, so the test goes on with whatever was written.
std::string SavedRvf(const RichEditor& editor) {
    std::ostringstream stream;
    EXPECT_TRUE(editor.SaveRVFToStream(stream));
    return stream.str();
}

RichEditor EditorWith(const char* rtf) {
    RichEditor editor;
    EXPECT_TRUE(editor.LoadRTF(rtf));
    return editor;
}

TEST(RichEditor, SavedDocumentLoadsBackIntoAnEmptyEditor) {
    RichEditor source = EditorWith("{\\rtf1{\\fonttbl{\\f0 Tahoma;}}\\qc\\f0\\fs18 note {\\b bold}\\par end}");
    const std::string rvf = SavedRvf(source);

    RichEditor target;
    std::istringstream in(rvf);
    EXPECT_TRUE(target.LoadRVFFromStream(in));
    EXPECT_EQ(target.GetDocument(), source.GetDocument());
    // Saving the loaded copy gives the same bytes as the source.
    EXPECT_EQ(SavedRvf(target), rvf);
}

TEST(RichEditor, RefusedLoadLeavesTheEditorEmpty) {
    RichEditor editor = EditorWith("{\\rtf1 old text}");
    std::istringstream in("{\\rtf1 not our format}");
    EXPECT_FALSE(editor.LoadRVFFromStream(in));
    // The old text is dropped, not kept, when the load is refused.
    EXPECT_TRUE(editor.GetDocument().IsEmpty());
}

TEST(RichEditor, InsertAtItemCountPutsTheNoteAfterExistingText) {
    RichEditor note = EditorWith("{\\rtf1 note line\\par second}");
    RichEditor editor = EditorWith("{\\rtf1 existing {\\b text}}");
    std::istringstream in(SavedRvf(note));
    // Inserting at ItemCount, past the last item, adds the note's paragraphs after the existing
    // text.
    EXPECT_TRUE(editor.InsertRVFFromStream(in, editor.ItemCount()));
    EXPECT_EQ(editor.GetText(), "existing text\r\nnote line\r\nsecond");
}

TEST(RichEditor, RefusedInsertChangesNothing) {
    RichEditor editor = EditorWith("{\\rtf1 keep}");
    const Document before = editor.GetDocument();
    std::string damaged = SavedRvf(EditorWith("{\\rtf1 x}"));
    // Changing the final byte, the LF that ends the last record, makes the data invalid.
    damaged.back() = 'X';
    std::istringstream in(damaged);
    EXPECT_FALSE(editor.InsertRVFFromStream(in, editor.ItemCount()));
    EXPECT_EQ(editor.GetDocument(), before);
}

TEST(RichEditor, LoadReadsFromTheStreamPosition) {
    const std::string rvf = SavedRvf(EditorWith("{\\rtf1 positioned}"));
    std::istringstream in("skip" + rvf);
    // Skips the four-byte prefix, so the load must start at this position, not at the start of the
    // stream.
    in.seekg(4);
    RichEditor editor;
    EXPECT_TRUE(editor.LoadRVFFromStream(in));
    EXPECT_EQ(editor.GetText(), "positioned");
}

TEST(RichEditor, FormatReachesTheViewAfterAFailedLoadToo) {
    RichEditor editor;
    int formats = 0;
    editor.SetOnFormat([&] { ++formats; });
    std::istringstream in("damaged");
    editor.LoadRVFFromStream(in);
    editor.Format();
    // Format calls the callback once even though the load before it failed.
    EXPECT_EQ(formats, 1);
}

TEST(RichEditor, InsertAtTheEndContinuesTheLastLine) {
    RichEditor editor = EditorWith("{\\rtf1\\qc Question\\par two}");
    editor.InsertText(" plain");
    EXPECT_TRUE(editor.InsertRTF("{\\rtf1 {\\b rich}\\par tail}"));
    // Inserted text continues the last line; the RTF's first paragraph joins it and its \par
    // starts the new line "tail".
    EXPECT_EQ(editor.GetText(), "Question\r\ntwo plainrich\r\ntail");
    const auto& paragraphs = editor.GetDocument().Paragraphs();
    ASSERT_EQ(paragraphs.size(), 3u);
    EXPECT_EQ(paragraphs[1].runs.back().text, "rich");
    EXPECT_TRUE(paragraphs[1].runs.back().format.bold);

    RichEditor empty;
    EXPECT_TRUE(empty.InsertRTF("{\\rtf1\\qr right}"));
    // Inserted into an empty editor, the paragraph keeps the RTF's right alignment.
    EXPECT_EQ(empty.GetDocument().Paragraphs()[0].alignment, Alignment::Right);
}

TEST(RichEditor, SavedRtfHoldsBothTexts) {
    RichEditor editor = EditorWith("{\\rtf1 Name}");
    editor.InsertText(" answer");
    RichEditor back;
    EXPECT_TRUE(back.LoadRTF(editor.SaveRTF()));
    EXPECT_EQ(back.GetText(), "Name answer");
}

TEST(RichEditor, LoadRtfReportsDamageButKeepsTheText) {
    RichEditor editor;
    // Cut RTF returns false but keeps the text read so far. Input that is not RTF returns false
    // and leaves the document empty.
    EXPECT_FALSE(editor.LoadRTF("{\\rtf1 cut sh"));
    EXPECT_EQ(editor.GetText(), "cut sh");
    EXPECT_FALSE(editor.LoadRTF("no rtf"));
    EXPECT_TRUE(editor.GetDocument().IsEmpty());
}

TEST(RichEditor, RichEditLoadTakesNonRtfAsPlainText) {
    RichEditor editor;
    // Input that is not RTF is taken literally, braces and backslashes included.
    editor.LoadRTFOrText("line one\r\nline {\\b two}");
    EXPECT_EQ(editor.GetText(), "line one\r\nline {\\b two}");
    editor.LoadRTFOrText("{\\rtf1 line {\\b two}}");
    EXPECT_EQ(editor.GetText(), "line two");
}

}  // namespace
}  // namespace kv::richtext
