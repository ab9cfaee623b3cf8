/*
 * Writes and reads the rich-document text format. WriteRichDoc emits one P record per paragraph
 * and one R record per run, then puts in front a header with the body's length and CRC-32.
 * ReadRichDoc checks the header, length and checksum before any record is read. It then feeds each
 * line to ReadRecord, which rebuilds the document through AddParagraph and AddText, so the result
 * keeps the document's normal form. A Document is returned only when every line passed.
 */
#include "Platform/RichText/RichDocFormat.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kv::richtext {
namespace {

// This is the common reflected CRC-32 (polynomial 0xEDB88320, start and final XOR with all ones).
// The table is built once, on the first call, by the static local's initialiser.
std::uint32_t Crc32(std::string_view data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : data) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The leading '=' makes an empty font still a visible field. Blanks are encoded too, so a field
// never holds a space and splitting a record at single spaces stays exact. For example, "Times New
// Roman" becomes "=Times%20New%20Roman" and "%" becomes "=%25".
void AppendEncoded(std::string& out, std::string_view bytes) {
    out += '=';
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && c != '%') {
            out += c;
        } else {
            out += '%';
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0x0F];
        }
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// This reverses AppendEncoded and also takes lowercase hex digits. A '%' needs two hex digits
// after it: "=a%4" is refused. A raw byte outside '!'..'~' is refused as well.
std::optional<std::string> Decode(std::string_view field) {
    if (field.empty() || field.front() != '=') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < field.size(); ++i) {
        const char c = field[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%') {
            if (i + 2 >= field.size()) return std::nullopt;
            const int high = HexValue(field[i + 1]);
            const int low = HexValue(field[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (byte > 0x20 && byte < 0x7F) {
            out += c;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// This always returns at least one field, so fields[0] can be read safely. Two blanks in a row
// give an empty field, which no valid record has.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t stop = line.find(' ', start);
        fields.push_back(line.substr(start, stop == std::string_view::npos ? stop : stop - start));
        if (stop == std::string_view::npos) return fields;
        start = stop + 1;
    }
}

char AlignmentLetter(Alignment alignment) {
    switch (alignment) {
        case Alignment::Center: return 'c';
        case Alignment::Right: return 'r';
        case Alignment::Justify: return 'j';
        case Alignment::Left: break;
    }
    return 'l';
}

std::optional<Alignment> AlignmentFromField(std::string_view field) {
    if (field == "l") return Alignment::Left;
    if (field == "c") return Alignment::Center;
    if (field == "r") return Alignment::Right;
    if (field == "j") return Alignment::Justify;
    return std::nullopt;
}

bool ColorFromField(std::string_view field, std::optional<Color>& color) {
    if (field == "-") {
        color.reset();
        return true;
    }
    std::uint32_t rgb = 0;
    // Six hex digits, upper or lower case. For "1E90FF" the shifts and the truncation to uint8
    // give red 0x1E, green 0x90 and blue 0xFF.
    if (field.size() != 6 || !ParseNumber(field, rgb, 16)) return false;
    color = Color{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                  static_cast<std::uint8_t>(rgb)};
    return true;
}

// Each position must hold its own letter or '-', in the order b, i, u. On a failure the format may
// already be partly set, but the caller then drops the whole record.
bool FlagsFromField(std::string_view field, CharFormat& format) {
    if (field.size() != 3) return false;
    auto flag = [](char c, char set, bool& value) {
        if (c != set && c != '-') return false;
        value = c == set;
        return true;
    };
    return flag(field[0], 'b', format.bold) && flag(field[1], 'i', format.italic) &&
           flag(field[2], 'u', format.underline);
}

// One record of the body; false when it is not well formed.
bool ReadRecord(std::string_view line, Document& document) {
    const auto fields = SplitFields(line);
    if (fields[0] == "P" && fields.size() == 2) {
        const auto alignment = AlignmentFromField(fields[1]);
        if (!alignment) return false;
        document.AddParagraph({}, {}, *alignment);
        return true;
    }
    // A run before any P record is refused, because there would be no paragraph to hold it.
    if (fields[0] != "R" || fields.size() != 6 || document.IsEmpty()) return false;
    CharFormat format;
    auto font = Decode(fields[1]);
    auto text = Decode(fields[5]);
    // The font may decode to empty (the viewer's default), but the text may not, since the writer
    // never emits an empty run.
    if (!font || !ColorFromField(fields[3], format.color) || !text || text->empty()) return false;
    // The size range matches the clamp in AppendToLast. A size the writer could not have produced
    // is therefore refused rather than silently changed.
    if (!ParseNumber(fields[2], format.halfPoints) || format.halfPoints < 0 ||
        format.halfPoints > kMaxHalfPoints || !FlagsFromField(fields[4], format)) {
        return false;
    }
    // A run never holds a paragraph break; one here means the data was tampered with.
    if (text->find_first_of("\r\n") != std::string::npos) return false;
    format.font = std::move(*font);
    // AddText joins this run to the previous one when both have the same format, as normal form
    // requires.
    document.AddText(*text, format);
    return true;
}

std::optional<Document> Fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return std::nullopt;
}

}  // namespace

// A centred paragraph with a run "Hi" in bold 12-point red Arial (24 half points) gives "P c\nR
// =Arial 24 FF0000 b-- =Hi\n". The checksum and the length are taken over the body only.
std::string WriteRichDoc(const Document& document) {
    std::string body;
    for (const auto& paragraph : document.Paragraphs()) {
        body += "P ";
        body += AlignmentLetter(paragraph.alignment);
        body += '\n';
        for (const auto& run : paragraph.runs) {
            const CharFormat& format = run.format;
            body += "R ";
            AppendEncoded(body, format.font);
            body += ' ' + std::to_string(format.halfPoints) + ' ';
            if (format.color) {
                // Holds six hex digits plus the NUL that snprintf writes.
                char rgb[7];
                std::snprintf(rgb, sizeof rgb, "%02X%02X%02X", format.color->red,
                              format.color->green, format.color->blue);
                body += rgb;
            } else {
                body += '-';
            }
            body += ' ';
            body += format.bold ? 'b' : '-';
            body += format.italic ? 'i' : '-';
            body += format.underline ? 'u' : '-';
            body += ' ';
            AppendEncoded(body, run.text);
            body += '\n';
        }
    }
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(Crc32(body)));
    return std::string(kRichDocMagic) + ' ' + std::to_string(kRichDocVersion) + ' ' +
           std::to_string(body.size()) + ' ' + crc + '\n' + body;
}

// The header must have exactly four fields and the magic word. A version other than
// kRichDocVersion is refused with its number in the reason.
std::optional<Document> ReadRichDoc(std::string_view data, std::string* error) {
    const std::size_t headerEnd = data.find('\n');
    if (headerEnd == std::string_view::npos) return Fail(error, "not a rich document");
    const auto header = SplitFields(data.substr(0, headerEnd));
    if (header.size() != 4 || header[0] != kRichDocMagic) return Fail(error, "not a rich document");
    int version = 0;
    if (!ParseNumber(header[1], version)) return Fail(error, "not a rich document");
    if (version != kRichDocVersion) {
        return Fail(error, "unsupported rich document version " + std::string(header[1]));
    }
    const std::string_view body = data.substr(headerEnd + 1);
    std::size_t length = 0;
    std::uint32_t crc = 0;
    // The CRC must be exactly eight uppercase digits, the form the writer emits. A lowercase copy
    // is therefore treated as a damaged header.
    const bool upperHex = header[3].size() == 8 &&
        header[3].find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
    if (!ParseNumber(header[2], length) || !upperHex || !ParseNumber(header[3], crc, 16)) {
        return Fail(error, "damaged rich document header");
    }
    // The length test catches a body that was cut short or has data added. The CRC test catches
    // changed bytes of the same length.
    if (length != body.size()) return Fail(error, "rich document is cut short or has extra data");
    if (crc != Crc32(body)) return Fail(error, "rich document checksum mismatch");

    Document document;
    std::size_t start = 0;
    for (int lineNumber = 2; start < body.size(); ++lineNumber) {
        const std::size_t stop = body.find('\n', start);
        if (stop == std::string_view::npos || !ReadRecord(body.substr(start, stop - start), document)) {
            return Fail(error, "damaged rich document record at line " + std::to_string(lineNumber));
        }
        start = stop + 1;
    }
    return document;
}

}  // namespace kv::richtext
