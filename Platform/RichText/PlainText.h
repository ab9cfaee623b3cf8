#pragma once
// Plain text in and out of the rich document.
#include <cstddef>
#include <string>
#include <string_view>

#include "Platform/RichText/RichDocument.h"

namespace kv::richtext {

// The line width the suite's converters use: wide enough that no real line is ever broken.
inline constexpr std::size_t kPlainTextLineWidth = 10000;

// The document's text only, lines ended by CR LF except the last. A line longer than
// lineWidth characters is broken after the last blank within the width, or at the width
// when it has none; a line width of 0 breaks nothing.
std::string SaveText(const Document& document, std::size_t lineWidth = kPlainTextLineWidth);

// One paragraph per line of text (CR LF, LF or CR), all in the default format.
Document ReadPlainText(std::string_view text);

}  // namespace kv::richtext
