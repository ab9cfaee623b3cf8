#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Platform/RichText/Rtf.h"
#include "Platform/Charset/Cp1252.h"

namespace kv::richtext {
namespace {

enum class Destination { Text, FontTable, ColorTable, Skip };

struct GroupState {
    int fontNumber = -1;
    int halfPoints = 0;
    int colorIndex = -1;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    Alignment alignment = Alignment::Left;
    int unicodeSkip = 1;
    Destination destination = Destination::Text;
};

// Destinations whose content is never part of the visible text.
constexpr std::array<std::string_view, 46> kSkippedDestinations = {
    "annotation", "atnauthor", "atndate", "atnid", "author", "bkmkend", "bkmkstart", "buptim",
    "colorschememapping", "comment", "company", "creatim", "datastore", "doccomm", "fldinst",
    "filetbl", "footer", "footerf", "footerl", "footerr", "footnote", "generator", "header",
    "headerf", "headerl", "headerr", "info", "keywords", "latentstyles", "listoverridetable",
    "listtable", "nonshppict", "object", "operator", "pict", "printim", "private", "revtbl",
    "revtim", "rsidtbl", "stylesheet", "subject", "tc", "themedata", "title", "xmlnstbl",
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class RtfReader {
public:
    explicit RtfReader(std::string_view input) : in_(input) {}

    RtfReadResult Read() {
        RtfReadResult result;
        if (!LooksLikeRtf(in_)) {
            result.status = RtfStatus::NotRtf;
            return result;
        }
        while (pos_ < in_.size() && !finished_) Step();
        FlushText();
        if (paragraphOpen_) doc_.SetLastAlignment(state_.alignment);
        result.document = std::move(doc_);
        if (tooDeep_) {
            result.status = RtfStatus::TooDeep;
        } else if (!finished_) {
            result.status = RtfStatus::Truncated;
        }
        return result;
    }

private:
    void Step() {
        const char c = in_[pos_++];
        switch (c) {
            case '{': OpenGroup(); break;
            case '}': CloseGroup(); break;
            case '\\': ControlSequence(); break;
            case '\r':
            case '\n': break;
            default: Character(c); break;
        }
    }

    void OpenGroup() {
        skipCount_ = 0;
        if (stack_.size() >= static_cast<std::size_t>(kMaxRtfGroupDepth)) {
            tooDeep_ = true;
            ++flatDepth_;
            return;
        }
        stack_.push_back(state_);
        groupStartsHere_ = true;
    }

    void CloseGroup() {
        skipCount_ = 0;
        if (flatDepth_ > 0) {
            --flatDepth_;
            return;
        }
        if (state_.destination == Destination::FontTable) CommitFont();
        if (stack_.size() <= 1) {
            // The document's outermost group: what follows it is not part of the document, and
            // its state stays for the end of the last paragraph.
            finished_ = true;
            return;
        }
        state_ = stack_.back();
        stack_.pop_back();
        formatDirty_ = true;
    }

    // A literal character of the document's text (or of a table's entry).
    void Character(char c) {
        if (c == '\t') {
            Emit('\t');
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            Emit(c);
        }
    }

    // An escaped character (\'hh) is never a table's separator.
    void Emit(char c, bool escaped = false) {
        groupStartsHere_ = false;
        if (skipCount_ > 0) {
            --skipCount_;
            return;
        }
        switch (state_.destination) {
            case Destination::Text: EmitText(c); break;
            case Destination::FontTable:
                if (c == ';' && !escaped) {
                    CommitFont();
                } else {
                    fontName_ += c;
                }
                break;
            case Destination::ColorTable:
                if (c == ';') CommitColor();
                break;
            case Destination::Skip: break;
        }
    }

    void EmitText(char c) {
        if (formatDirty_) {
            CharFormat format = CurrentFormat();
            if (!(format == pendingFormat_)) {
                FlushText();
                pendingFormat_ = std::move(format);
            }
            formatDirty_ = false;
        }
        if (!paragraphOpen_) {
            doc_.AddParagraph({}, {}, state_.alignment);
            paragraphOpen_ = true;
        }
        pendingText_ += c;
    }

    void FlushText() {
        if (pendingText_.empty()) return;
        doc_.AddText(pendingText_, pendingFormat_);
        pendingText_.clear();
    }

    void EndParagraph() {
        if (state_.destination != Destination::Text) return;
        if (skipCount_ > 0) {
            --skipCount_;
            return;
        }
        FlushText();
        if (!paragraphOpen_) doc_.AddParagraph({}, {}, state_.alignment);
        doc_.SetLastAlignment(state_.alignment);
        paragraphOpen_ = false;
    }

    CharFormat CurrentFormat() const {
        CharFormat format;
        if (auto font = fonts_.find(state_.fontNumber); font != fonts_.end()) format.font = font->second;
        format.halfPoints = state_.halfPoints;
        if (state_.colorIndex >= 0 && static_cast<std::size_t>(state_.colorIndex) < colors_.size()) {
            format.color = colors_[static_cast<std::size_t>(state_.colorIndex)];
        }
        format.bold = state_.bold;
        format.italic = state_.italic;
        format.underline = state_.underline;
        return format;
    }

    void CommitFont() {
        if (fontNumber_ >= 0 && !fontName_.empty()) fonts_[fontNumber_] = fontName_;
        fontNumber_ = -1;  // blanks between entries must not rename the last font
        fontName_.clear();
        formatDirty_ = true;
    }

    void CommitColor() {
        colors_.push_back(colorHasValue_ ? std::optional<Color>(color_) : std::nullopt);
        color_ = {};
        colorHasValue_ = false;
        formatDirty_ = true;
    }

    void ControlSequence() {
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (!IsLetter(c)) {
            ++pos_;
            ControlSymbol(c);
            return;
        }
        const std::size_t start = pos_;
        while (pos_ < in_.size() && IsLetter(in_[pos_]) && pos_ - start < 32) ++pos_;
        const std::string_view word = in_.substr(start, pos_ - start);
        std::optional<int> parameter;
        bool negative = false;
        if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && IsDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        if (pos_ < in_.size() && IsDigit(in_[pos_])) {
            std::int64_t value = 0;
            for (int digits = 0; pos_ < in_.size() && IsDigit(in_[pos_]); ++digits, ++pos_) {
                if (digits < 10) value = value * 10 + (in_[pos_] - '0');
            }
            value = std::min<std::int64_t>(value, INT32_MAX);
            parameter = static_cast<int>(negative ? -value : value);
        }
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        ControlWord(word, parameter);
    }

    void ControlSymbol(char c) {
        switch (c) {
            case '\\':
            case '{':
            case '}': Emit(c); break;
            case '~': Emit('\xA0'); break;
            case '_': Emit('-'); break;
            case '\'': HexCharacter(); break;
            case '*':
                if (groupStartsHere_) EnterSkip();
                break;
            case '\r':
            case '\n': EndParagraph(); break;  // a backslash before a line end means \par
            default: break;                    // \- and other symbols have no text of their own
        }
    }

    void HexCharacter() {
        // A damaged escape (not two hex digits) stands for nothing.
        if (in_.size() - pos_ < 2 || HexValue(in_[pos_]) < 0 || HexValue(in_[pos_ + 1]) < 0) return;
        const char byte = static_cast<char>(HexValue(in_[pos_]) * 16 + HexValue(in_[pos_ + 1]));
        pos_ += 2;
        if ((byte == '\r' || byte == '\n') && state_.destination == Destination::Text) {
            EndParagraph();
        } else {
            Emit(byte, true);
        }
    }

    void EnterSkip() {
        FlushText();
        state_.destination = Destination::Skip;
    }

    void Binary(int length) {
        // \binN is followed by N raw bytes that must not be read as RTF.
        const std::size_t count = length > 0 ? static_cast<std::size_t>(length) : 0;
        pos_ += std::min(count, in_.size() - pos_);
    }

    void ControlWord(std::string_view word, std::optional<int> parameter) {
        const int value = parameter.value_or(1);
        if (word == "bin") {
            Binary(parameter.value_or(0));
            return;
        }
        if (word == "u") {
            if (parameter) UnicodeCharacter(*parameter);
            return;
        }
        if (state_.destination == Destination::Skip) return;
        const bool atGroupStart = groupStartsHere_;
        groupStartsHere_ = false;
        if (skipCount_ > 0) {
            --skipCount_;  // a control word stands for one character of a \u fallback
            return;
        }
        if (word == "fonttbl") {
            if (atGroupStart) state_.destination = Destination::FontTable;
        } else if (word == "colortbl") {
            if (atGroupStart) state_.destination = Destination::ColorTable;
        } else if (std::find(kSkippedDestinations.begin(), kSkippedDestinations.end(), word) !=
                   kSkippedDestinations.end()) {
            EnterSkip();
        } else if (state_.destination == Destination::FontTable) {
            if (word == "f") {
                CommitFont();
                fontNumber_ = value;
            }
        } else if (state_.destination == Destination::ColorTable) {
            const auto component = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
            if (word == "red") {
                color_.red = component;
                colorHasValue_ = true;
            } else if (word == "green") {
                color_.green = component;
                colorHasValue_ = true;
            } else if (word == "blue") {
                color_.blue = component;
                colorHasValue_ = true;
            }
        } else if (state_.destination == Destination::Text) {
            TextControlWord(word, parameter, value);
        }
    }

    void TextControlWord(std::string_view word, std::optional<int> parameter, int value) {
        if (word == "par" || word == "sect" || word == "page" || word == "row") {
            EndParagraph();
        } else if (word == "line") {
            Emit('\v');
        } else if (word == "tab" || word == "cell") {
            Emit('\t');
        } else if (word == "emdash") {
            Emit('\x97');
        } else if (word == "endash") {
            Emit('\x96');
        } else if (word == "bullet") {
            Emit('\x95');
        } else if (word == "lquote") {
            Emit('\x91');
        } else if (word == "rquote") {
            Emit('\x92');
        } else if (word == "ldblquote") {
            Emit('\x93');
        } else if (word == "rdblquote") {
            Emit('\x94');
        } else if (word == "uc") {
            state_.unicodeSkip = std::clamp(value, 0, 16);
        } else if (word == "deff") {
            defaultFont_ = value;
            state_.fontNumber = value;
            formatDirty_ = true;
        } else if (word == "pard") {
            state_.alignment = Alignment::Left;
        } else if (word == "ql") {
            state_.alignment = Alignment::Left;
        } else if (word == "qc") {
            state_.alignment = Alignment::Center;
        } else if (word == "qr") {
            state_.alignment = Alignment::Right;
        } else if (word == "qj") {
            state_.alignment = Alignment::Justify;
        } else {
            CharacterFormatWord(word, parameter, value);
        }
    }

    void CharacterFormatWord(std::string_view word, std::optional<int> parameter, int value) {
        if (word == "plain") {
            state_.fontNumber = defaultFont_;
            state_.halfPoints = 0;
            state_.colorIndex = -1;
            state_.bold = state_.italic = state_.underline = false;
        } else if (word == "f") {
            state_.fontNumber = value;
        } else if (word == "fs") {
            state_.halfPoints = parameter ? std::clamp(value, 0, kMaxHalfPoints) : 0;
        } else if (word == "cf") {
            state_.colorIndex = value;
        } else if (word == "b") {
            state_.bold = value != 0;
        } else if (word == "i") {
            state_.italic = value != 0;
        } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" ||
                   word == "ulth" || word == "uldash") {
            state_.underline = value != 0;
        } else if (word == "ulnone") {
            state_.underline = false;
        } else {
            return;  // a word this reader does not know changes nothing
        }
        formatDirty_ = true;
    }

    void UnicodeCharacter(int value) {
        groupStartsHere_ = false;
        if (skipCount_ > 0) {
            --skipCount_;
            return;
        }
        const char32_t codePoint = static_cast<char32_t>(value < 0 ? value + 65536 : value);
        const auto byte = charset::UnicodeToCp1252(codePoint);
        Emit(byte ? static_cast<char>(*byte) : '?');
        skipCount_ = state_.unicodeSkip;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    GroupState state_;
    std::vector<GroupState> stack_;
    int flatDepth_ = 0;
    bool tooDeep_ = false;
    bool finished_ = false;
    bool groupStartsHere_ = false;
    int skipCount_ = 0;
    int defaultFont_ = -1;

    std::map<int, std::string> fonts_;
    int fontNumber_ = -1;
    std::string fontName_;
    std::vector<std::optional<Color>> colors_;
    Color color_;
    bool colorHasValue_ = false;

    Document doc_;
    bool paragraphOpen_ = false;
    std::string pendingText_;
    CharFormat pendingFormat_;
    bool formatDirty_ = true;
};

}  // namespace

bool LooksLikeRtf(std::string_view data) { return data.starts_with("{\\rtf"); }

RtfReadResult ReadRtf(std::string_view rtf) { return RtfReader(rtf).Read(); }

}  // namespace kv::richtext
