/*
 * Converts between a rich document and plain text. SaveText takes the document's text, cuts it at
 * each CR LF, wraps every line through AppendWrapped and joins the pieces with CR LF again.
 * ReadPlainText leaves the split into paragraphs to the document's AddText.
 */
#include "Platform/RichText/PlainText.h"

namespace kv::richtext {
namespace {

void AppendWrapped(std::string& out, std::string_view line, std::size_t lineWidth) {
    while (lineWidth > 0 && line.size() > lineWidth) {
        std::size_t cut = line.find_last_of(' ', lineWidth);
        std::size_t resume;
        // find_last_of also looks at index lineWidth itself, so the kept part is never longer than
        // lineWidth. With width 10, "hello world again" becomes "hello", "world", "again". A blank
        // only at index 0 would give an empty line, so that case breaks hard at the width.
        if (cut == std::string_view::npos || cut == 0) {
            cut = lineWidth;
            resume = lineWidth;
        } else {
            resume = cut + 1;  // the blank at the break is dropped
        }
        out.append(line.substr(0, cut));
        out += "\r\n";
        line.remove_prefix(resume);
    }
    out.append(line);
}

}  // namespace

std::string SaveText(const Document& document, std::size_t lineWidth) {
    const std::string text = document.Text();
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        const std::size_t stop = text.find("\r\n", start);
        if (stop == std::string::npos) {
            AppendWrapped(out, std::string_view(text).substr(start), lineWidth);
            return out;
        }
        AppendWrapped(out, std::string_view(text).substr(start, stop - start), lineWidth);
        out += "\r\n";
        start = stop + 2;
    }
}

Document ReadPlainText(std::string_view text) {
    Document document;
    if (!text.empty()) document.AddText(text);
    return document;
}

}  // namespace kv::richtext
