#pragma once
// The style sheet of the report document: text styles addressed by index and the two
// paragraph styles. Every paragraph of the report is centred.
#include <string>

#include "Platform/RichText/RichDocument.h"

namespace kv::envcheck {

enum TextStyle { tsCorrName = 0, tsDocName = 1, tsOK = 2, tsError = 3, tsDef = 4, tsHead = 5, tsDefBold = 6 };
inline constexpr int kTextStyleCount = 7;

enum ParaStyle { psParagraph = 0, psCentered = 1 };

struct TTextStyleInfo {
    std::string name;
    kv::richtext::CharFormat format;
};

// The style of that index; indexes outside the sheet give the "Def" style.
const TTextStyleInfo& TextStyleInfo(int index);
const std::string& ParaStyleName(int index);
kv::richtext::Alignment ParaStyleAlignment(int index);

}  // namespace kv::envcheck
