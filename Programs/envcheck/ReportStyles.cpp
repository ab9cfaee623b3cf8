/*
 * Builds the report's style sheet once and hands out its entries by index. It also maps the two
 * paragraph styles to a name and an alignment.
 */
#include "Programs/envcheck/ReportStyles.h"

#include <array>

namespace kv::envcheck {

namespace {

using kv::richtext::CharFormat;
using kv::richtext::Color;

// 18 half points make a 9-point font.
constexpr int kNinePoints = 18;  // half points

CharFormat Tahoma(int halfPoints, std::optional<Color> color, bool bold = false) {
    CharFormat format;
    format.font = "Tahoma";
    format.halfPoints = halfPoints;
    format.color = color;
    format.bold = bold;
    return format;
}

const std::array<TTextStyleInfo, kTextStyleCount>& Sheet() {
    // Entries must stay in the order of the TextStyle enum, since each enum value is the array
    // index. "Head" has 0 half points, which the view reads as keeping its base font size.
    static const std::array<TTextStyleInfo, kTextStyleCount> sheet = {{
        {"CorrName", Tahoma(kNinePoints, Color{0x00, 0x00, 0x80})},  // navy
        {"DocName", Tahoma(kNinePoints, Color{0x00, 0x00, 0xFF})},   // blue
        {"OK", Tahoma(kNinePoints, Color{0x00, 0x80, 0x00})},        // green
        {"Error", Tahoma(kNinePoints, Color{0xFF, 0x00, 0x00})},     // red
        {"Def", Tahoma(kNinePoints, std::nullopt)},
        {"Head", Tahoma(0, std::nullopt)},
        {"Def Bold", Tahoma(kNinePoints, std::nullopt, true)},
    }};
    return sheet;
}

}  // namespace

const TTextStyleInfo& TextStyleInfo(int index) {
    return index >= 0 && index < kTextStyleCount ? Sheet()[static_cast<std::size_t>(index)] : Sheet()[tsDef];
}

const std::string& ParaStyleName(int index) {
    static const std::string names[] = {"Paragraph Style", "Centered"};
    // Any index other than psCentered names the plain paragraph style.
    return names[index == psCentered ? 1 : 0];
}

kv::richtext::Alignment ParaStyleAlignment(int index) {
    return index == psCentered ? kv::richtext::Alignment::Center : kv::richtext::Alignment::Left;
}

}  // namespace kv::envcheck
