#include <algorithm>
#include <cstdio>
#include <vector>

#include "Platform/RichText/Rtf.h"

namespace kv::richtext {
namespace {

void AppendHexEscape(std::string& out, unsigned char byte) {
    char buffer[5];
    std::snprintf(buffer, sizeof buffer, "\\'%02x", byte);
    out += buffer;
}

void AppendEscaped(std::string& out, std::string_view text, bool inFontTable) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += c;
        } else if (c == '\t' && !inFontTable) {
            out += "\\tab ";
        } else if (c == '\v' && !inFontTable) {
            out += "\\line ";
        } else if (byte < 0x20 || byte >= 0x80 || (inFontTable && c == ';')) {
            AppendHexEscape(out, byte);
        } else {
            out += c;
        }
    }
}

template <typename T>
std::size_t IndexOf(const std::vector<T>& list, const T& value) {
    return static_cast<std::size_t>(std::find(list.begin(), list.end(), value) - list.begin());
}

const char* AlignmentWord(Alignment alignment) {
    switch (alignment) {
        case Alignment::Center: return "\\qc";
        case Alignment::Right: return "\\qr";
        case Alignment::Justify: return "\\qj";
        case Alignment::Left: break;
    }
    return "\\ql";
}

}  // namespace

std::string WriteRtf(const Document& document) {
    std::vector<std::string> fonts;
    std::vector<Color> colors;
    for (const auto& paragraph : document.Paragraphs()) {
        for (const auto& run : paragraph.runs) {
            if (!run.format.font.empty() && IndexOf(fonts, run.format.font) == fonts.size()) {
                fonts.push_back(run.format.font);
            }
            if (run.format.color && IndexOf(colors, *run.format.color) == colors.size()) {
                colors.push_back(*run.format.color);
            }
        }
    }

    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\r\n{\\fonttbl";
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        out += "{\\f" + std::to_string(i) + "\\fnil ";
        AppendEscaped(out, fonts[i], true);
        out += ";}";
    }
    out += "}\r\n";
    if (!colors.empty()) {
        // Entry 0 stays empty: the reader's "automatic" colour.
        out += "{\\colortbl;";
        for (const auto& color : colors) {
            out += "\\red" + std::to_string(color.red) + "\\green" + std::to_string(color.green) +
                   "\\blue" + std::to_string(color.blue) + ";";
        }
        out += "}\r\n";
    }
    for (const auto& paragraph : document.Paragraphs()) {
        out += "\\pard";
        out += AlignmentWord(paragraph.alignment);
        for (const auto& run : paragraph.runs) {
            const CharFormat& format = run.format;
            out += "\\plain";
            if (!format.font.empty()) out += "\\f" + std::to_string(IndexOf(fonts, format.font));
            if (format.halfPoints > 0) out += "\\fs" + std::to_string(format.halfPoints);
            if (format.color) out += "\\cf" + std::to_string(IndexOf(colors, *format.color) + 1);
            if (format.bold) out += "\\b";
            if (format.italic) out += "\\i";
            if (format.underline) out += "\\ul";
            out += ' ';
            AppendEscaped(out, run.text, false);
        }
        out += "\\par\r\n";
    }
    out += "}";
    return out;
}

}  // namespace kv::richtext
