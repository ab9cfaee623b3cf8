#pragma once
// The document editor's own rich-document format: what pop-up notes store in their Content.
// It is text (printable ASCII and line feeds only) so that it sits safely in a memo column:
//
//   KVRichDoc <version> <body length> <CRC-32 of the body, 8 hex digits>\n
//   P <l|c|r|j>\n                                     one per paragraph
//   R =<font> <half points> <RRGGBB|-> <b|-><i|-><u|-> =<text>\n   one per run
//
// Font and text are percent-encoded (every byte outside '!'..'~', and '%', as %HH). Any
// document the writer produces reads back equal; data that is damaged, cut short or of a
// later version is refused with a reason, never half read.
#include <optional>
#include <string>
#include <string_view>

#include "Platform/RichText/RichDocument.h"

namespace kv::richtext {

inline constexpr std::string_view kRichDocMagic = "KVRichDoc";
inline constexpr int kRichDocVersion = 1;

std::string WriteRichDoc(const Document& document);

// The document, or nothing with the reason in *error (when error is given).
std::optional<Document> ReadRichDoc(std::string_view data, std::string* error = nullptr);

}  // namespace kv::richtext
