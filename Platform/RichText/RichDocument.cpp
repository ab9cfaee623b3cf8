/*
 * Keeps the rich document in normal form. Every path that adds text goes through AddText, which
 * splits the text at line ends into paragraphs and hands each piece to AppendToLast. AppendToLast
 * drops empty pieces, clamps the size and merges a piece with the last run when the formats match.
 * ItemCount and InsertAt share one way of counting items.
 */
#include "Platform/RichText/RichDocument.h"

#include <algorithm>
#include <iterator>

namespace kv::richtext {

// The caller makes sure a paragraph exists. The size is clamped to 0..kMaxHalfPoints before
// comparing, so a run of size 5000 merges with a neighbour of size kMaxHalfPoints.
void Document::AppendToLast(std::string_view text, const CharFormat& format) {
    if (text.empty()) return;
    CharFormat normal = format;
    normal.halfPoints = std::clamp(format.halfPoints, 0, kMaxHalfPoints);
    auto& runs = paragraphs_.back().runs;
    if (!runs.empty() && runs.back().format == normal) {
        runs.back().text.append(text);
    } else {
        runs.push_back(Run{std::string(text), std::move(normal)});
    }
}

void Document::AddParagraph(std::string_view text, const CharFormat& format, Alignment alignment) {
    paragraphs_.push_back(Paragraph{alignment, {}});
    AddText(text, format);
}

void Document::AddText(std::string_view text, const CharFormat& format) {
    if (paragraphs_.empty()) paragraphs_.push_back(Paragraph{});
    std::size_t start = 0;
    // The test is <= and not <, so a text ending in a line break still makes its empty last
    // paragraph. "a\r\nb" gives two paragraphs, "a\n" gives "a" and an empty one, and "\n\r"
    // counts as two breaks. Each new paragraph takes the alignment of the one before it.
    while (start <= text.size()) {
        const std::size_t stop = text.find_first_of("\r\n", start);
        if (stop == std::string_view::npos) {
            AppendToLast(text.substr(start), format);
            return;
        }
        AppendToLast(text.substr(start, stop - start), format);
        paragraphs_.push_back(Paragraph{paragraphs_.back().alignment, {}});
        start = stop + 1;
        if (text[stop] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
}

void Document::SetLastAlignment(Alignment alignment) {
    if (paragraphs_.empty()) paragraphs_.push_back(Paragraph{});
    paragraphs_.back().alignment = alignment;
}

std::size_t Document::ItemCount() const {
    std::size_t count = 0;
    // An empty paragraph still counts as one item. Runs [A, B], then an empty paragraph, then [C]
    // give 4.
    for (const auto& paragraph : paragraphs_) count += std::max<std::size_t>(1, paragraph.runs.size());
    return count;
}

void Document::InsertAt(std::size_t item, const Document& other) {
    if (other.paragraphs_.empty()) return;
    std::size_t paragraphIndex = 0;
    std::size_t first = 0;  // item number of the paragraph's first item
    // When no paragraph holds `item`, the loop ends with paragraphIndex equal to the size, and the
    // insert below appends.
    for (; paragraphIndex < paragraphs_.size(); ++paragraphIndex) {
        const std::size_t items = std::max<std::size_t>(1, paragraphs_[paragraphIndex].runs.size());
        if (item < first + items) break;
        first += items;
    }
    // An item equal to first lies at the paragraph's start, so nothing is split. For runs [A, B,
    // C] and item 2, the head keeps [A, B], the tail gets [C], and other's paragraphs go between
    // them.
    if (paragraphIndex < paragraphs_.size() && item > first) {
        // Split the paragraph so the inserted paragraphs sit between its two halves.
        Paragraph& head = paragraphs_[paragraphIndex];
        Paragraph tail{head.alignment, {}};
        const auto cut = head.runs.begin() + static_cast<std::ptrdiff_t>(item - first);
        tail.runs.assign(std::make_move_iterator(cut), std::make_move_iterator(head.runs.end()));
        head.runs.erase(cut, head.runs.end());
        paragraphs_.insert(paragraphs_.begin() + static_cast<std::ptrdiff_t>(paragraphIndex) + 1,
                           std::move(tail));
        ++paragraphIndex;
    }
    paragraphs_.insert(paragraphs_.begin() + static_cast<std::ptrdiff_t>(paragraphIndex),
                       other.paragraphs_.begin(), other.paragraphs_.end());
}

std::string Document::Text() const {
    std::string text;
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        if (i > 0) text += "\r\n";
        for (const auto& run : paragraphs_[i].runs) {
            for (char c : run.text) {
                if (c == '\v') {
                    text += "\r\n";
                } else {
                    text += c;
                }
            }
        }
    }
    return text;
}

}  // namespace kv::richtext
