#pragma once
// The document editor the suite's code drives: it holds one rich document and loads, inserts
// and saves it as RTF, as the editor's own rich-document format and as plain text. It has no
// window of its own; a view that shows the document (RichTextView of kv_richtext_qt) hooks
// Format to repaint, the way the suite's on-screen editors reformat after a change.
#include <cstddef>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "Platform/RichText/PlainText.h"
#include "Platform/RichText/RichDocument.h"

namespace kv::richtext {

class RichEditor {
public:
    const Document& GetDocument() const { return document_; }
    Document& GetDocument() { return document_; }

    void Clear() { document_.Clear(); }
    std::size_t ItemCount() const { return document_.ItemCount(); }
    // The whole text, paragraphs separated by CR LF.
    std::string GetText() const { return document_.Text(); }

    // Own format. Load replaces the document and leaves the editor empty when the data is
    // refused; insert changes nothing when it is refused. Both read from the stream's
    // position to its end and return whether the data was accepted.
    bool LoadRVFFromStream(std::istream& stream);
    bool InsertRVFFromStream(std::istream& stream, std::size_t position);
    // Writes the whole document; false when the stream failed.
    bool SaveRVFToStream(std::ostream& stream) const;

    // RTF. Load replaces the document with what could be read and returns true only when the
    // data was complete, well-formed RTF. Insert adds at the end of the text, continuing its
    // last line, as typing at the end would.
    bool LoadRTF(std::string_view rtf);
    bool LoadRTFFromStream(std::istream& stream);
    bool InsertRTF(std::string_view rtf);
    void InsertText(std::string_view text, const CharFormat& format = {});
    std::string SaveRTF() const;

    // The rich-edit control's way of loading lines: RTF when the data is RTF, otherwise the
    // data as plain text.
    void LoadRTFOrText(std::string_view data);

    std::string SaveText(std::size_t lineWidth = kPlainTextLineWidth) const {
        return richtext::SaveText(document_, lineWidth);
    }

    // Tells the view, when there is one, that the document is complete and may be laid out.
    void Format() const {
        if (onFormat_) onFormat_();
    }
    void SetOnFormat(std::function<void()> handler) { onFormat_ = std::move(handler); }

private:
    void AppendAtCaret(const Document& other);

    Document document_;
    std::function<void()> onFormat_;
};

}  // namespace kv::richtext
