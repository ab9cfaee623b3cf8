#pragma once
// RTF in and out of the rich document. The reader knows the control words that plain
// documents use (character and paragraph formatting, font and colour tables, tables nested or
// not, hex and Unicode escapes) and passes over everything else; it is written for outside data:
// it never throws, never reads past the input, and bounds group nesting. Damaged input gives the
// text read so far together with a status that says what was wrong.
//
// Bytes of text are read in the code page the document gives them: the font's (\cpgN, else its
// \fcharsetN), else the document's (\ansicpgN, else \ansi, \mac, \pc or \pca). The document
// holds Windows-1252, so a character that code page lacks becomes '?' there; the reader's
// Unicode text keeps the true characters.
#include <string>
#include <string_view>

#include "Platform/RichText/RichDocument.h"

namespace kv::richtext {

enum class RtfStatus {
    Complete,   // every group was closed
    Truncated,  // the input ended inside a group
    TooDeep,    // groups nested deeper than kMaxRtfGroupDepth; deeper ones were read flat
    NotRtf,     // the input does not begin with "{\rtf"; nothing was read
};

// Groups nested deeper than this keep the formatting of the group at this depth.
inline constexpr int kMaxRtfGroupDepth = 128;

struct RtfReadResult {
    Document document;
    // The document's Text(), with the characters the RTF holds rather than their 1252 bytes:
    // one per character, whatever its code page or escape (a surrogate pair is one character),
    // and U+FFFD for a byte or \u unit that makes no character.
    std::u32string unicodeText;
    RtfStatus status = RtfStatus::Complete;
};

// True when data begins with "{\rtf", the mark every RTF document starts with.
bool LooksLikeRtf(std::string_view data);

RtfReadResult ReadRtf(std::string_view rtf);

// One RTF document (code page 1252) that ReadRtf turns back into an equal document.
std::string WriteRtf(const Document& document);

}  // namespace kv::richtext
