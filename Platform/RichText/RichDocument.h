#pragma once
// The rich document every rich-text stand-in of the suite works on: paragraphs, each with an
// alignment, holding runs of text that share one character format. Text is the suite's
// single-byte Windows-1252; a tab is '\t' and a line break inside a paragraph is '\v' (the
// same convention the Windows rich-edit control uses), so a run never holds CR or LF.
//
// The document keeps itself in a normal form, which is what makes its formats round-trip
// exactly: no run has empty text and no two neighbouring runs of a paragraph share a format.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::richtext {

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Color&) const = default;
};

// Empty font, size 0 and no colour mean "the viewer's default", as RTF text without \f, \fs
// or \cf does.
struct CharFormat {
    std::string font;
    int halfPoints = 0;
    std::optional<Color> color;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const CharFormat&) const = default;
};

// Largest font size kept, in half points (RTF's own limit for \fs is far beyond any real font).
inline constexpr int kMaxHalfPoints = 3276;

enum class Alignment : std::uint8_t { Left, Center, Right, Justify };

struct Run {
    std::string text;
    CharFormat format;
    bool operator==(const Run&) const = default;
};

struct Paragraph {
    Alignment alignment = Alignment::Left;
    std::vector<Run> runs;
    bool operator==(const Paragraph&) const = default;
};

class Document {
public:
    const std::vector<Paragraph>& Paragraphs() const { return paragraphs_; }
    bool IsEmpty() const { return paragraphs_.empty(); }
    void Clear() { paragraphs_.clear(); }

    // Starts a new paragraph; text (which may be empty) becomes its first run.
    void AddParagraph(std::string_view text, const CharFormat& format = {},
                      Alignment alignment = Alignment::Left);
    // Appends text to the last paragraph (starting one when there is none). CR, LF and CR LF
    // in text start new paragraphs with the same alignment.
    void AddText(std::string_view text, const CharFormat& format = {});
    // Sets the alignment of the last paragraph (starting one when there is none).
    void SetLastAlignment(Alignment alignment);

    // Items are counted the way the suite's document editor counts them: every run is one
    // item and an empty paragraph is one item of its own.
    std::size_t ItemCount() const;
    // Inserts other's paragraphs before item `item`; an item in the middle of a paragraph
    // splits that paragraph. Any position at or past the end appends.
    void InsertAt(std::size_t item, const Document& other);
    void Append(const Document& other) { InsertAt(ItemCount(), other); }

    // The whole text: paragraphs separated by CR LF, line breaks inside a paragraph as CR LF.
    std::string Text() const;

    bool operator==(const Document&) const = default;

private:
    void AppendToLast(std::string_view text, const CharFormat& format);
    std::vector<Paragraph> paragraphs_;
};

}  // namespace kv::richtext
