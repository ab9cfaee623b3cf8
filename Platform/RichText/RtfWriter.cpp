/*
 * Turns a Document into one RTF string. WriteRtf first gathers the fonts and colours the runs use
 * into Tables. It then runs the same Write template twice: into Counter, which only totals
 * lengths, and into Writer, reserved to that total, which appends the bytes. Both sinks offer the
 * same Add overloads, so the two passes produce the same byte count.
 */
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/RichText/Rtf.h"

namespace kv::richtext {
namespace {

// The writer runs twice over the document: first counting the bytes, then writing them into a
// string reserved to exactly that size, so memory stays at the size of the RTF itself however
// large a paragraph is (a growing string would hold up to three times that while it moves).
class Counter {
public:
    void Add(std::string_view text) { size_ += text.size(); }
    void Add(char) { ++size_; }
    std::size_t Size() const { return size_; }

private:
    std::size_t size_ = 0;
};

class Writer {
public:
    explicit Writer(std::size_t size) { out_.reserve(size); }
    void Add(std::string_view text) { out_.append(text); }
    void Add(char c) { out_.push_back(c); }
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

template <class Sink>
void AddNumber(Sink& sink, std::size_t number) {
    // 24 places hold the 20 decimal digits of the largest 64-bit size_t. Digits fill from the end
    // backwards: 305 writes '5' at 23, '0' at 22 and '3' at 21, and the view covers 21 to 23. The
    // do-while writes a single '0' for zero.
    char digits[24];
    std::size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    sink.Add(std::string_view(digits + at, sizeof digits - at));
}

template <class Sink>
void AddEscaped(Sink& sink, std::string_view text, bool inFontTable) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Backslash and braces are RTF's own syntax and get a backslash in front. Control bytes,
        // bytes from 0x80 up and, in the font table, ';' (which would end the entry) become \'hh
        // escapes: 0xE9 becomes \'e9, read back through the declared code page 1252. Tab and
        // vertical tab become \tab and \line only in body text.
        if (c == '\\' || c == '{' || c == '}') {
            sink.Add('\\');
            sink.Add(c);
        } else if (c == '\t' && !inFontTable) {
            sink.Add("\\tab ");
        } else if (c == '\v' && !inFontTable) {
            sink.Add("\\line ");
        } else if (byte < 0x20 || byte >= 0x80 || (inFontTable && c == ';')) {
            const char escape[4] = {'\\', '\'', kHex[byte >> 4], kHex[byte & 0x0F]};
            sink.Add(std::string_view(escape, sizeof escape));
        } else {
            sink.Add(c);
        }
    }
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

// For channels from 0 to 255, packs them into one 24-bit key so equal colours share a table entry:
// red 0x12, green 0x34 and blue 0x56 give 0x123456.
std::uint32_t ColorKey(const Color& color) {
    return static_cast<std::uint32_t>(color.red) << 16 | static_cast<std::uint32_t>(color.green) << 8 | color.blue;
}

// The font and colour tables in order of first use, each run's entry found by hashing: a
// document with tens of thousands of fonts costs no more per run than one with a single font.
struct Tables {
    std::vector<std::string_view> fonts;
    std::unordered_map<std::string_view, std::size_t> fontIndex;
    std::vector<Color> colors;
    std::unordered_map<std::uint32_t, std::size_t> colorIndex;

    // try_emplace inserts only a key not yet present and reports that through .second, so each
    // font or colour is pushed once, at the index it was given. The font keys view the document's
    // own font strings, so the document must outlive the tables.
    explicit Tables(const Document& document) {
        for (const auto& paragraph : document.Paragraphs()) {
            for (const auto& run : paragraph.runs) {
                if (!run.format.font.empty() && fontIndex.try_emplace(run.format.font, fonts.size()).second)
                    fonts.push_back(run.format.font);
                if (run.format.color && colorIndex.try_emplace(ColorKey(*run.format.color), colors.size()).second)
                    colors.push_back(*run.format.color);
            }
        }
    }
};

template <class Sink>
void Write(const Document& document, const Tables& tables, Sink& sink) {
    sink.Add("{\\rtf1\\ansi\\ansicpg1252\\uc1\r\n{\\fonttbl");
    for (std::size_t i = 0; i < tables.fonts.size(); ++i) {
        sink.Add("{\\f");
        AddNumber(sink, i);
        sink.Add("\\fnil ");
        AddEscaped(sink, tables.fonts[i], true);
        sink.Add(";}");
    }
    sink.Add("}\r\n");
    if (!tables.colors.empty()) {
        // Entry 0 stays empty: the reader's "automatic" colour.
        sink.Add("{\\colortbl;");
        for (const auto& color : tables.colors) {
            sink.Add("\\red");
            AddNumber(sink, color.red);
            sink.Add("\\green");
            AddNumber(sink, color.green);
            sink.Add("\\blue");
            AddNumber(sink, color.blue);
            sink.Add(';');
        }
        sink.Add("}\r\n");
    }
    for (const auto& paragraph : document.Paragraphs()) {
        sink.Add("\\pard");
        sink.Add(AlignmentWord(paragraph.alignment));
        for (const auto& run : paragraph.runs) {
            const CharFormat& format = run.format;
            // \plain resets character formatting, so a run never inherits the previous run's bold,
            // size or colour.
            sink.Add("\\plain");
            if (!format.font.empty()) {
                sink.Add("\\f");
                AddNumber(sink, tables.fontIndex.at(format.font));
            }
            if (format.halfPoints > 0) {
                sink.Add("\\fs");
                AddNumber(sink, static_cast<std::size_t>(format.halfPoints));
            }
            if (format.color) {
                sink.Add("\\cf");
                // The +1 skips the empty entry 0, so the first colour used is \cf1.
                AddNumber(sink, tables.colorIndex.at(ColorKey(*format.color)) + 1);
            }
            if (format.bold) sink.Add("\\b");
            if (format.italic) sink.Add("\\i");
            if (format.underline) sink.Add("\\ul");
            // The space ends the last control word, so text starting with a letter or digit is not
            // read as part of it; the reader drops this one space.
            sink.Add(' ');
            AddEscaped(sink, run.text, false);
        }
        sink.Add("\\par\r\n");
    }
    sink.Add('}');
}

}  // namespace

std::string WriteRtf(const Document& document) {
    const Tables tables(document);
    Counter counter;
    Write(document, tables, counter);
    Writer writer(counter.Size());
    Write(document, tables, writer);
    return writer.Take();
}

}  // namespace kv::richtext
