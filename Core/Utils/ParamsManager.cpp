/*
 * Parses parameter blocks out of message text and answers field queries without building the
 * fixed-layout records up front. SetParams keeps a copy of the text and, for each block, records
 * its type and a run of pieces: offsets and lengths into that copy, one per single field or per
 * list line, in the field table's order. GetValue locates a piece by adding the counts of the
 * lower slots to the record's first piece. GetRecord expands one record into TParamRecord by
 * calling GetValue for each field. Pieces refer into text_, so records_, pieces_ and text_ are
 * only meaningful together and are reset together.
 */
#include "Core/Utils/ParamsManager.h"

#include <cstring>

#include "Platform/Charset/Cp1252.h"

namespace kv {

namespace {

constexpr std::string_view kOpenBlock = "{param}";
constexpr std::string_view kCloseBlock = "{/param}";

// The char is widened through unsigned char first, so bytes above 127 reach UpperCp1252 as 128 to
// 255 rather than as negative values.
unsigned char Upper(char c) { return charset::UpperCp1252(static_cast<unsigned char>(c)); }

// The position of the tag in the text, both upper-cased.
std::size_t FindNoCase(std::string_view text, std::string_view tag, std::size_t from = 0) {
    // A plain scan that compares up to the whole tag at each position. A from past the last
    // possible start returns npos, because the loop never runs.
    if (tag.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = from; i + tag.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < tag.size() && Upper(text[i + k]) == Upper(tag[k])) ++k;
        if (k == tag.size()) return i;
    }
    return std::string_view::npos;
}

int CountNoCase(std::string_view text, std::string_view tag) {
    int count = 0;
    // Each search resumes after the previous match, so only non-overlapping occurrences are
    // counted.
    for (std::size_t at = FindNoCase(text, tag); at != std::string_view::npos; at = FindNoCase(text, tag, at + tag.size()))
        ++count;
    return count;
}

// The text between the first opening tag and the first closing tag; empty when either is
// missing or the closing tag comes first.
std::string_view FieldValue(std::string_view body, std::string_view name) {
    // The braces delimit the name, so a search for "{CC}" never matches inside "{CCName}".
    const std::string open = "{" + std::string(name) + "}";
    const std::string close = "{/" + std::string(name) + "}";
    const std::size_t end = FindNoCase(body, close);
    if (end == std::string_view::npos) return {};
    const std::string_view before = body.substr(0, end);
    // The opening tag is searched for only before the first closing tag: "{To}a{/To}{To}b{/To}"
    // gives "a".
    const std::size_t start = FindNoCase(before, open);
    if (start == std::string_view::npos) return {};
    return before.substr(start + open.size());
}

// Lines as a string list reads them: CR, LF or CR LF end a line; a final line end adds no
// empty line. Stops after maxLines, so a huge value costs no more than the lines kept.
std::vector<std::string_view> SplitLines(std::string_view text, std::size_t maxLines) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Example: "a\r\nb\n" gives "a" and "b", and "a\n\nb" gives "a", an empty line and "b".
    while (start < text.size() && lines.size() < maxLines) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        lines.push_back(text.substr(start, end - start));
        if (end < text.size() && text[end] == '\r') {
            ++end;
            if (end < text.size() && text[end] == '\n') ++end;
        } else if (end < text.size()) {
            ++end;  // a lone LF
        }
        start = end;
    }
    return lines;
}

// width is the most characters kept for a value, matching the N of the TShortString it is copied
// into; slot indexes Record::counts.
struct FieldInfo {
    TParamType type;
    std::string_view tag;
    std::uint8_t width;
    std::uint8_t slot;  // position among the fields of its type
    bool list;          // an addressee list: one entry per line, at most kAddresseeListSize
};

// Indexed by TParamField.
constexpr FieldInfo kFields[] = {
    {ptInitAuthorization, "Initiator", 32, 0, false},
    {ptInitAuthorization, "Respondent", 32, 1, false},
    {ptConfirmAuthorization, "Resolvent", 32, 0, false},
    {ptConfirmAuthorization, "Recipient", 32, 1, false},
    {ptInitAddressee, "To", 32, 0, true},
    {ptInitAddressee, "CC", 32, 1, true},
    {ptInitAddressee, "CCName", 150, 2, true},
    {ptInitAddressee, "BCC", 32, 3, true},
    {ptBlackLight, "BlackLightClass", 200, 0, false},
    {ptBlackLight, "BlackLightID", 32, 1, false},
    {ptAutoForward, "AutoForwardID", 32, 0, false},
    {ptAutoForward, "AutoForwardPass", 200, 1, false},
    {ptAutoForwardConfirm, "AutoForwardConfirmID", 32, 0, false},
};

// Indexing relies on kFields listing the fields in TParamField's order. The slots of one type must
// also ascend through the table, because SetParams appends pieces in table order.
const FieldInfo& Info(TParamField field) { return kFields[static_cast<std::size_t>(field)]; }

}  // namespace

void TParamsManager::Clear() {
    records_.clear();
    pieces_.clear();
    text_.clear();
}

int TParamsManager::GetCount() const { return CountNoCase(text_, kOpenBlock); }

// Only the numbers of tags are compared, not their order, so "{/param}{param}" counts as valid.
bool TParamsManager::Valid() const { return GetCount() == CountNoCase(text_, kCloseBlock); }

TParamType TParamsManager::GetTypeFromString(const std::string& body) {
    static constexpr std::pair<std::string_view, TParamType> kTypeTags[] = {
        {"{InitAuthorization}", ptInitAuthorization}, {"{ConfirmAuthorization}", ptConfirmAuthorization},
        {"{InitAddressee}", ptInitAddressee},         {"{BlackLight}", ptBlackLight},
        {"{AutoForward}", ptAutoForward},             {"{AutoForwardConfirm}", ptAutoForwardConfirm},
    };
    for (const auto& [tag, type] : kTypeTags)
        if (std::string_view(body).substr(0, tag.size()) == tag) return type;
    return ptUnknown;
}

void TParamsManager::SetParams(const std::string& text) {
    Clear();
    if (text.empty()) return;
    text_ = text;
    if (!Valid()) return;

    const std::string_view whole = text_;
    // Offsets are taken relative to the data of text_; every value passed in is a view into whole,
    // which makes the subtraction valid. An empty value gets a zero piece wherever it sits.
    auto piece = [&](std::string_view value, std::uint8_t width) {
        if (value.empty()) {
            pieces_.push_back(Piece{});
            return;
        }
        // Widths are at most 200, so the length always fits the piece's one-byte field.
        const std::size_t length = value.size() < width ? value.size() : width;
        pieces_.push_back(Piece{static_cast<std::size_t>(value.data() - whole.data()), static_cast<std::uint8_t>(length)});
    };
    std::string_view rest = whole;
    const int count = GetCount();
    records_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::size_t close = FindNoCase(rest, kCloseBlock);
        const std::string_view block = rest.substr(0, close);
        const std::size_t open = FindNoCase(block, kOpenBlock);
        // The body starts after the first opening tag in this block; a block without one gets an
        // empty body and therefore ptUnknown.
        const std::string_view body = open == std::string_view::npos ? block.substr(block.size()) : block.substr(open + kOpenBlock.size());

        Record& record = records_.emplace_back();
        // The type tag is looked for only in the first 32 characters. The longest tag has 22, so
        // this limit only bounds the copy.
        record.type = GetTypeFromString(std::string(body.substr(0, 32)));
        record.first = pieces_.size();
        // The fields of a type follow each other in the table in slot order.
        for (const FieldInfo& field : kFields) {
            // A ptUnknown record matches no table entry, so it holds no pieces and all counts stay
            // zero.
            if (field.type != record.type) continue;
            const std::string_view value = FieldValue(body, field.tag);
            if (!field.list) {
                piece(value, field.width);
                // A single field always takes exactly one piece, empty or not, so its entry 0
                // exists whenever the record's type matches.
                record.counts[field.slot] = 1;
                continue;
            }
            // The record holds 256 entries per list; any further lines are dropped.
            const auto lines = SplitLines(value, kAddresseeListSize);
            const std::size_t kept = lines.size();
            for (std::size_t k = 0; k < kept; ++k) piece(lines[k], field.width);
            // A list may keep zero lines; the count fits uint16_t because at most 256 lines are
            // kept.
            record.counts[field.slot] = static_cast<std::uint16_t>(kept);
        }
        // The next round starts right after this closing tag; when none is left, the rest is
        // empty.
        rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + kCloseBlock.size());
    }
}

// vector::at raises std::out_of_range for an index at or beyond the number of records.
const TParamsManager::Record& TParamsManager::At(std::size_t index) const { return records_.at(index); }

TParamType TParamsManager::GetType(std::size_t index) const { return At(index).type; }

std::string TParamsManager::GetValue(std::size_t index, TParamField field, std::size_t entry) const {
    const Record& record = At(index);
    const FieldInfo& info = Info(field);
    if (info.type != record.type || entry >= record.counts[info.slot]) return {};
    std::size_t at = record.first + entry;
    // Example: in an InitAddressee record whose To list holds 2 lines and CC 1, CCName entry 0 is
    // pieces_[first + 2 + 1].
    for (std::uint8_t slot = 0; slot < info.slot; ++slot) at += record.counts[slot];
    return text_.substr(pieces_[at].offset, pieces_[at].length);
}

TParamRecord TParamsManager::GetRecord(std::size_t index) const {
    TParamRecord record;
    // Zeroing the whole record first leaves every unused length byte and character at zero.
    std::memset(&record, 0, sizeof record);
    record.ParamType = GetType(index);
    auto value = [&](TParamField field, std::size_t entry = 0) { return GetValue(index, field, entry); };
    // The template lambda accepts arrays of any TShortString width. Entries beyond the list's
    // count come back empty and get length 0.
    auto list = [&]<std::size_t N>(TShortString<N>(&slots)[kAddresseeListSize], TParamField field) {
        for (std::size_t k = 0; k < kAddresseeListSize; ++k) slots[k].assign(value(field, k));
    };
    switch (record.ParamType) {
        case ptInitAuthorization:
            record.InitAuthorization.Initiator.assign(value(TParamField::Initiator));
            record.InitAuthorization.Respondent.assign(value(TParamField::Respondent));
            break;
        case ptConfirmAuthorization:
            record.ConfirmAuthorization.Resolvent.assign(value(TParamField::Resolvent));
            record.ConfirmAuthorization.Recipient.assign(value(TParamField::Recipient));
            break;
        case ptInitAddressee:
            list(record.InitAddressee.To, TParamField::To);
            list(record.InitAddressee.CC, TParamField::CC);
            list(record.InitAddressee.CCName, TParamField::CCName);
            list(record.InitAddressee.BCC, TParamField::BCC);
            break;
        case ptBlackLight:
            record.BlackLight.BlackLightClass.assign(value(TParamField::BlackLightClass));
            record.BlackLight.BlackLightID.assign(value(TParamField::BlackLightID));
            break;
        case ptAutoForward:
            record.AutoForward.AutoForwardID.assign(value(TParamField::AutoForwardID));
            record.AutoForward.AutoForwardPass.assign(value(TParamField::AutoForwardPass));
            break;
        case ptAutoForwardConfirm:
            record.AutoForwardConfirm.AutoForwardConfirmID.assign(value(TParamField::AutoForwardConfirmID));
            break;
        // A ptUnknown record is returned as the zeroed record carrying only its type byte.
        default:
            break;
    }
    return record;
}

}  // namespace kv
