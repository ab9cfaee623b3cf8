/*
 * Turns rich text into plain text through hidden editors kept per thread. Editor makes each one on
 * first use, and FreeThreadRichTextConverters drops them. RTFtoText hands its input to
 * LoadRTFOrText. RTFtoTextEx empties its editor, then chooses RTF or the rich-document stream by
 * the leading prefix, and trims the saved text.
 */
#include "Core/Utils/RichTextConverters.h"

#include <memory>
#include <sstream>

#include "Platform/RichText/RichEditor.h"

namespace kv {
namespace {

// Each thread converts on editors of its own, so nothing is shared or locked.
thread_local std::unique_ptr<richtext::RichEditor> documentEditor;  // RTFtoTextEx
thread_local std::unique_ptr<richtext::RichEditor> richEdit;        // RTFtoText

richtext::RichEditor& Editor(std::unique_ptr<richtext::RichEditor>& editor) {
    // Also rebuilds the editor after FreeThreadRichTextConverters has reset it.
    if (!editor) editor = std::make_unique<richtext::RichEditor>();
    return *editor;
}

std::string TrimBlanksAndControls(const std::string& text) {
    // The unsigned cast keeps bytes 0x80 and above from counting as blanks.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

}  // namespace

std::string RTFtoText(const std::string& rtf) {
    richtext::RichEditor& control = Editor(richEdit);
    control.LoadRTFOrText(rtf);
    return control.GetText();
}

std::string RTFtoTextEx(const std::string& data) {
    richtext::RichEditor& editor = Editor(documentEditor);
    // The editor is reused by every call on this thread, so it is emptied before loading.
    editor.Clear();
    if (data.starts_with("{\\rtf1\\")) {
        editor.LoadRTF(data);
    } else {
        std::istringstream stream(data);
        editor.LoadRVFFromStream(stream);
    }
    const std::string text = editor.GetText();
    if (text.empty() || text == " ") return std::string();
    // For example, "  Hi\r\n" becomes "Hi".
    return TrimBlanksAndControls(editor.SaveText(richtext::kPlainTextLineWidth));
}

void FreeThreadRichTextConverters() {
    documentEditor.reset();
    richEdit.reset();
}

}  // namespace kv
