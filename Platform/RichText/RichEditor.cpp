/*
 * Gives the editor's load, insert and save calls on top of the shared Document. The RVF calls use
 * the own rich-document format, the RTF calls use ReadRtf and WriteRtf, and plain text goes
 * through ReadPlainText. Every insertion through the RTF path goes to the end of the document via
 * AppendAtCaret, while InsertRVFFromStream inserts at the item position it is given.
 */
#include "Platform/RichText/RichEditor.h"

#include <iterator>

#include "Platform/RichText/RichDocFormat.h"
#include "Platform/RichText/Rtf.h"

namespace kv::richtext {
namespace {

std::string ReadRest(std::istream& stream) {
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace

// The document is cleared first, so after a failed load the editor holds an empty document and not
// the old one.
bool RichEditor::LoadRVFFromStream(std::istream& stream) {
    document_.Clear();
    auto loaded = ReadRichDoc(ReadRest(stream));
    if (!loaded) return false;
    document_ = std::move(*loaded);
    return true;
}

bool RichEditor::InsertRVFFromStream(std::istream& stream, std::size_t position) {
    const auto loaded = ReadRichDoc(ReadRest(stream));
    if (!loaded) return false;
    document_.InsertAt(position, *loaded);
    return true;
}

bool RichEditor::SaveRVFToStream(std::ostream& stream) const {
    const std::string data = WriteRichDoc(document_);
    stream.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(stream);
}

// The document is taken even when the status is not Complete, so a partly read RTF stays loaded
// while false is returned.
bool RichEditor::LoadRTF(std::string_view rtf) {
    auto result = ReadRtf(rtf);
    document_ = std::move(result.document);
    return result.status == RtfStatus::Complete;
}

bool RichEditor::LoadRTFFromStream(std::istream& stream) { return LoadRTF(ReadRest(stream)); }

bool RichEditor::InsertRTF(std::string_view rtf) {
    const auto result = ReadRtf(rtf);
    AppendAtCaret(result.document);
    return result.status == RtfStatus::Complete;
}

void RichEditor::InsertText(std::string_view text, const CharFormat& format) {
    document_.AddText(text, format);
}

std::string RichEditor::SaveRTF() const { return WriteRtf(document_); }

void RichEditor::LoadRTFOrText(std::string_view data) {
    if (LooksLikeRtf(data)) {
        LoadRTF(data);
    } else {
        document_ = ReadPlainText(data);
    }
}

// The "caret" here is always the end of the document. The first paragraph's own alignment is
// dropped because its runs join the current last paragraph. Rebuilding the rest through
// AddParagraph and AddText puts those runs back into normal form before Append adds them after the
// last item.
void RichEditor::AppendAtCaret(const Document& other) {
    const auto& paragraphs = other.Paragraphs();
    if (paragraphs.empty()) return;
    if (document_.IsEmpty()) {
        document_ = other;
        return;
    }
    // The first inserted paragraph continues the last line; the others follow as they are.
    for (const auto& run : paragraphs.front().runs) document_.AddText(run.text, run.format);
    Document rest;
    for (std::size_t i = 1; i < paragraphs.size(); ++i) {
        rest.AddParagraph({}, {}, paragraphs[i].alignment);
        for (const auto& run : paragraphs[i].runs) rest.AddText(run.text, run.format);
    }
    document_.Append(rest);
}

}  // namespace kv::richtext
