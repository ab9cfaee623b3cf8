#pragma once
// The core's two rich-text converters: plain text out of RTF and out of the document editor's own
// rich-document format. They work through hidden editors that need no window system, one pair per
// thread that converts, made on first use; the core's shutdown frees its thread's pair.
#include <string>

namespace kv {

// Plain text of an RTF document, paragraphs separated by CR LF; data that is not RTF is taken
// as plain text, and damaged RTF gives the text that could be read. Never throws.
std::string RTFtoText(const std::string& rtf);

// Plain text of data that is RTF when it begins with exactly "{\rtf1\" and otherwise the
// document editor's own rich-document format, with leading and trailing blanks and control
// characters removed; empty for an empty or single-blank document and for data that is
// neither (damaged rich-document data is refused whole).
std::string RTFtoTextEx(const std::string& data);

// Frees the calling thread's hidden editors: first the rich-document editor, then the rich-edit
// control. A later conversion makes them again.
void FreeThreadRichTextConverters();

}  // namespace kv
