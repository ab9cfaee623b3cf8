#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/RichText/Rtf.h"
#include "Platform/Charset/CodePage.h"
#include "Platform/Charset/Cp1252.h"

namespace kv::richtext {
namespace {

// NestedRowProperties is the group that closes a row of a table inside a table cell: only its
// \nestrow matters to the text.
enum class Destination { Text, FontTable, ColorTable, NestedRowProperties, Skip };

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
// \nonesttables holds what a reader without nested tables shows in their place.
constexpr std::array<std::string_view, 47> kSkippedDestinations = {
    "annotation", "atnauthor", "atndate", "atnid", "author", "bkmkend", "bkmkstart", "buptim",
    "colorschememapping", "comment", "company", "creatim", "datastore", "doccomm", "fldinst",
    "filetbl", "footer", "footerf", "footerl", "footerr", "footnote", "generator", "header",
    "headerf", "headerl", "headerr", "info", "keywords", "latentstyles", "listoverridetable",
    "listtable", "nonesttables", "nonshppict", "object", "operator", "pict", "printim", "private",
    "revtbl", "revtim", "rsidtbl", "stylesheet", "subject", "tc", "themedata", "title", "xmlnstbl",
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr int kMacCodePage = 10000;
constexpr int kPcCodePage = 437;
constexpr int kPcaCodePage = 850;

// The code page of a font's character set (\fcharsetN); nothing for the default set (1) and
// for sets this reader does not know, whose text is in the document's code page.
std::optional<int> CharsetCodePage(int charset) {
    switch (charset) {
        case 0: return charset::kCp1252;
        // A symbol font's bytes number its glyphs and belong to no code page; they keep the
        // Windows-1252 reading, which is what a bullet or arrow in such a font has always shown.
        case 2: return charset::kCp1252;
        case 77: return kMacCodePage;
        case 128: return 932;   // Shift-JIS
        case 129: return 949;   // Hangul
        case 130: return 1361;  // Johab
        case 134: return 936;   // GB2312
        case 136: return 950;   // Big5
        case 161: return 1253;  // Greek
        case 162: return 1254;  // Turkish
        case 163: return 1258;  // Vietnamese
        case 177: return 1255;  // Hebrew
        case 178: return 1256;  // Arabic
        case 186: return 1257;  // Baltic
        case 204: return 1251;  // Cyrillic
        case 222: return 874;   // Thai
        case 238: return 1250;  // Central European
        case 254: return kPcCodePage;
        case 255: return kPcaCodePage;
        default: return std::nullopt;
    }
}

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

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
        result.unicodeText = std::move(unicodeText_);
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
        starGroup_ = false;
        SettleText();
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
        starGroup_ = false;
        SettleText();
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
            PutChar(U'\t');
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            PutByte(static_cast<unsigned char>(c));
        }
    }

    // True when the item (a character, a byte or a control word) is one of the characters that
    // stand in for a \u character, and so is dropped.
    bool ConsumedByFallback() {
        groupStartsHere_ = false;
        starGroup_ = false;
        if (skipCount_ == 0) return false;
        --skipCount_;
        return true;
    }

    // A byte in the code page in force. An escaped byte (\'hh) is never a table's separator.
    void PutByte(unsigned char byte, bool escaped = false) {
        if (ConsumedByFallback()) return;
        switch (state_.destination) {
            case Destination::Text:
                BeginText();
                AddByte(byte);
                break;
            case Destination::FontTable:
                if (byte == ';' && !escaped) {
                    CommitFont();
                } else {
                    AddByte(byte);
                }
                break;
            case Destination::ColorTable:
                if (byte == ';') CommitColor();
                break;
            case Destination::NestedRowProperties:
            case Destination::Skip: break;
        }
    }

    // A character the RTF names itself (\u, \tab, \emdash...), whatever the code page.
    void PutChar(char32_t c) {
        if (ConsumedByFallback()) return;
        if (state_.destination == Destination::Text) BeginText();
        if (auto* sink = Sink()) {
            SettleText();
            *sink += c;
        }
    }

    // Where the characters of the current destination go; null when it has no text.
    std::u32string* Sink() {
        switch (state_.destination) {
            case Destination::Text: return &pendingText_;
            case Destination::FontTable: return &fontName_;
            default: return nullptr;
        }
    }

    // Bytes are held until the code page changes or a character of another kind follows, so
    // that the bytes of one multi-byte character, and a Vietnamese letter with its tone mark,
    // are decoded together.
    void AddByte(unsigned char byte) {
        ResolveSurrogate();
        const int codePage = CurrentCodePage();
        if (codePage != rawCodePage_) DecodeBytes();
        rawCodePage_ = codePage;
        rawBytes_ += static_cast<char>(byte);
    }

    void DecodeBytes() {
        if (rawBytes_.empty()) return;
        if (auto* sink = Sink()) Decoder(rawCodePage_).Decode(rawBytes_, *sink);
        rawBytes_.clear();
    }

    // A high surrogate whose low half did not follow stands for no character.
    void ResolveSurrogate() {
        if (!highSurrogate_) return;
        highSurrogate_.reset();
        if (auto* sink = Sink()) *sink += charset::kReplacementCharacter;
    }

    // Completes every character begun so far; done before the destination can change.
    void SettleText() {
        DecodeBytes();
        ResolveSurrogate();
    }

    charset::CodePageDecoder& Decoder(int codePage) {
        auto& decoder = decoders_[codePage];
        if (!decoder) decoder = std::make_unique<charset::CodePageDecoder>(codePage);
        return *decoder;
    }

    int DocumentCodePage() const { return ansiCodePage_.value_or(charsetCodePage_); }

    // The code page of the font entry being read: its own \cpg, else its character set's.
    std::optional<int> EntryCodePage() const {
        if (entryCodePage_) return entryCodePage_;
        if (entryCharset_) return CharsetCodePage(*entryCharset_);
        return std::nullopt;
    }

    int CurrentCodePage() const {
        if (state_.destination == Destination::FontTable) return EntryCodePage().value_or(DocumentCodePage());
        const auto font = fontCodePages_.find(state_.fontNumber);
        return font != fontCodePages_.end() ? font->second : DocumentCodePage();
    }

    // Text is about to be added: a changed format ends the run so far, and text outside any
    // paragraph starts one.
    void BeginText() {
        if (formatDirty_) {
            CharFormat format = CurrentFormat();
            if (!(format == pendingFormat_)) {
                FlushText();
                pendingFormat_ = std::move(format);
            }
            formatDirty_ = false;
        }
        if (!paragraphOpen_) {
            StartParagraph();
            paragraphOpen_ = true;
        }
    }

    void StartParagraph() {
        if (!doc_.IsEmpty()) unicodeText_ += U"\r\n";
        doc_.AddParagraph({}, {}, state_.alignment);
    }

    void FlushText() {
        SettleText();
        if (pendingText_.empty()) return;
        doc_.AddText(charset::UnicodeToCp1252Lossy(pendingText_), pendingFormat_);
        AppendUnicodeText(pendingText_);
        pendingText_.clear();
    }

    // The Unicode text follows the document's Text(): a CR, LF or CR LF the run holds starts a
    // new paragraph there, and paragraphs and line breaks are separated by CR LF.
    void AppendUnicodeText(std::u32string_view run) {
        for (std::size_t i = 0; i < run.size(); ++i) {
            const char32_t c = run[i];
            if (c == U'\r' || c == U'\n' || c == U'\v') {
                unicodeText_ += U"\r\n";
                if (c == U'\r' && i + 1 < run.size() && run[i + 1] == U'\n') ++i;
            } else {
                unicodeText_ += c;
            }
        }
    }

    void EndParagraph() {
        if (state_.destination == Destination::Text) BreakParagraph();
    }

    void BreakParagraph() {
        if (skipCount_ > 0) {
            --skipCount_;
            return;
        }
        FlushText();
        if (!paragraphOpen_) StartParagraph();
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
        SettleText();
        if (fontNumber_ >= 0) {
            if (!fontName_.empty()) fonts_[fontNumber_] = charset::UnicodeToCp1252Lossy(fontName_);
            if (const auto codePage = EntryCodePage()) fontCodePages_[fontNumber_] = *codePage;
        }
        fontNumber_ = -1;  // blanks between entries must not rename the last font
        fontName_.clear();
        entryCharset_.reset();
        entryCodePage_.reset();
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
            case '}': PutByte(static_cast<unsigned char>(c)); break;  // may be a trail byte
            case '~': PutChar(U'\u00A0'); break;
            case '_': PutChar(U'-'); break;
            case '\'': HexCharacter(); break;
            case '*':
                if (groupStartsHere_) {
                    EnterSkip();
                    starGroup_ = true;
                }
                break;
            case '\r':
            case '\n': EndParagraph(); break;  // a backslash before a line end means \par
            default: break;                    // \- and other symbols have no text of their own
        }
    }

    void HexCharacter() {
        // A damaged escape (not two hex digits) stands for nothing.
        if (in_.size() - pos_ < 2 || HexValue(in_[pos_]) < 0 || HexValue(in_[pos_ + 1]) < 0) return;
        const auto byte = static_cast<unsigned char>(HexValue(in_[pos_]) * 16 + HexValue(in_[pos_ + 1]));
        pos_ += 2;
        if ((byte == '\r' || byte == '\n') && state_.destination == Destination::Text) {
            EndParagraph();
        } else {
            PutByte(byte, true);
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
        const bool starred = std::exchange(starGroup_, false);
        if (word == "bin") {
            Binary(parameter.value_or(0));
            return;
        }
        if (word == "u") {
            if (parameter) UnicodeCharacter(*parameter);
            return;
        }
        if (starred && word == "nesttableprops") {
            state_.destination = Destination::NestedRowProperties;
            return;
        }
        if (state_.destination == Destination::Skip) return;
        if (state_.destination == Destination::NestedRowProperties) {
            if (word == "nestrow") BreakParagraph();
            return;
        }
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
            } else if (word == "fcharset") {
                entryCharset_ = value;
            } else if (word == "cpg") {
                entryCodePage_ = value;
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
        if (word == "par" || word == "sect" || word == "page" || word == "row" || word == "nestrow") {
            EndParagraph();
        } else if (word == "line") {
            PutChar(U'\v');
        } else if (word == "tab" || word == "cell" || word == "nestcell") {
            PutChar(U'\t');
        } else if (word == "emdash") {
            PutChar(U'\u2014');
        } else if (word == "endash") {
            PutChar(U'\u2013');
        } else if (word == "bullet") {
            PutChar(U'\u2022');
        } else if (word == "lquote") {
            PutChar(U'\u2018');
        } else if (word == "rquote") {
            PutChar(U'\u2019');
        } else if (word == "ldblquote") {
            PutChar(U'\u201C');
        } else if (word == "rdblquote") {
            PutChar(U'\u201D');
        } else if (word == "ansi") {
            charsetCodePage_ = charset::kCp1252;
        } else if (word == "mac") {
            charsetCodePage_ = kMacCodePage;
        } else if (word == "pc") {
            charsetCodePage_ = kPcCodePage;
        } else if (word == "pca") {
            charsetCodePage_ = kPcaCodePage;
        } else if (word == "ansicpg") {
            if (parameter) ansiCodePage_ = value;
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

    // \uN gives a UTF-16 unit as a signed 16-bit number; a character beyond the BMP comes as
    // two of them, a high and a low surrogate, each with its own fallback.
    void UnicodeCharacter(int value) {
        if (ConsumedByFallback()) return;
        if (state_.destination == Destination::Text) BeginText();
        const auto unit = static_cast<char32_t>(value < 0 ? static_cast<std::int64_t>(value) + 65536 : value);
        if (auto* sink = Sink()) {
            if (IsHighSurrogate(unit)) {
                SettleText();
                highSurrogate_ = unit;
            } else if (IsLowSurrogate(unit) && highSurrogate_) {
                *sink += 0x10000 + ((*highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
                highSurrogate_.reset();
            } else {
                SettleText();
                *sink += IsLowSurrogate(unit) || unit > 0x10FFFF ? charset::kReplacementCharacter : unit;
            }
        }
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
    bool starGroup_ = false;  // the group began with \*: its first word names the destination

    int charsetCodePage_ = charset::kCp1252;  // \ansi, \mac, \pc or \pca
    std::optional<int> ansiCodePage_;         // \ansicpg
    std::map<int, std::unique_ptr<charset::CodePageDecoder>> decoders_;
    std::string rawBytes_;  // bytes of rawCodePage_ not decoded yet
    int rawCodePage_ = charset::kCp1252;
    std::optional<char32_t> highSurrogate_;

    std::map<int, std::string> fonts_;
    std::map<int, int> fontCodePages_;  // fonts with a character set or code page of their own
    int fontNumber_ = -1;
    std::u32string fontName_;
    std::optional<int> entryCharset_;
    std::optional<int> entryCodePage_;
    std::vector<std::optional<Color>> colors_;
    Color color_;
    bool colorHasValue_ = false;

    Document doc_;
    bool paragraphOpen_ = false;
    std::u32string pendingText_;
    std::u32string unicodeText_;
    CharFormat pendingFormat_;
    bool formatDirty_ = true;
};

}  // namespace

bool LooksLikeRtf(std::string_view data) { return data.starts_with("{\\rtf"); }

RtfReadResult ReadRtf(std::string_view rtf) { return RtfReader(rtf).Read(); }

}  // namespace kv::richtext
