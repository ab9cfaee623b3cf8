#include "Core/Utils/ParamsManager.h"

#include <cstring>

namespace kv {

namespace {

constexpr std::string_view kOpenBlock = "{param}";
constexpr std::string_view kCloseBlock = "{/param}";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Tags are plain ASCII, so comparing ASCII letters without case finds exactly what an
// upper-cased search of the whole single-byte text would find.
std::size_t FindNoCase(std::string_view text, std::string_view tag, std::size_t from = 0) {
    if (tag.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = from; i + tag.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < tag.size() && LowerAscii(text[i + k]) == LowerAscii(tag[k])) ++k;
        if (k == tag.size()) return i;
    }
    return std::string_view::npos;
}

int CountNoCase(std::string_view text, std::string_view tag) {
    int count = 0;
    for (std::size_t at = FindNoCase(text, tag); at != std::string_view::npos; at = FindNoCase(text, tag, at + tag.size()))
        ++count;
    return count;
}

// The text between the first opening tag and the first closing tag; empty when either is
// missing or the closing tag comes first.
std::string_view FieldValue(std::string_view body, std::string_view name) {
    const std::string open = "{" + std::string(name) + "}";
    const std::string close = "{/" + std::string(name) + "}";
    const std::size_t end = FindNoCase(body, close);
    if (end == std::string_view::npos) return {};
    const std::string_view before = body.substr(0, end);
    const std::size_t start = FindNoCase(before, open);
    if (start == std::string_view::npos) return {};
    return before.substr(start + open.size());
}

// Lines as a string list reads them: CR, LF or CR LF end a line; a final line end adds no
// empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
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

template <std::size_t N>
void FillList(TShortString<N> (&slots)[kAddresseeListSize], std::string_view value) {
    const auto lines = SplitLines(value);
    // The record holds 256 entries per list; any further lines are dropped.
    for (std::size_t i = 0; i < lines.size() && i < kAddresseeListSize; ++i) slots[i].assign(lines[i]);
}

void FillRecord(TParamRecord& record, std::string_view body) {
    switch (record.ParamType) {
        case ptInitAuthorization:
            record.InitAuthorization.Initiator.assign(FieldValue(body, "Initiator"));
            record.InitAuthorization.Respondent.assign(FieldValue(body, "Respondent"));
            break;
        case ptConfirmAuthorization:
            record.ConfirmAuthorization.Resolvent.assign(FieldValue(body, "Resolvent"));
            record.ConfirmAuthorization.Recipient.assign(FieldValue(body, "Recipient"));
            break;
        case ptInitAddressee:
            FillList(record.InitAddressee.To, FieldValue(body, "To"));
            FillList(record.InitAddressee.CC, FieldValue(body, "CC"));
            FillList(record.InitAddressee.CCName, FieldValue(body, "CCName"));
            FillList(record.InitAddressee.BCC, FieldValue(body, "BCC"));
            break;
        case ptBlackLight:
            record.BlackLight.BlackLightClass.assign(FieldValue(body, "BlackLightClass"));
            record.BlackLight.BlackLightID.assign(FieldValue(body, "BlackLightID"));
            break;
        case ptAutoForward:
            record.AutoForward.AutoForwardID.assign(FieldValue(body, "AutoForwardID"));
            record.AutoForward.AutoForwardPass.assign(FieldValue(body, "AutoForwardPass"));
            break;
        case ptAutoForwardConfirm:
            record.AutoForwardConfirm.AutoForwardConfirmID.assign(FieldValue(body, "AutoForwardConfirmID"));
            break;
        default:
            break;
    }
}

}  // namespace

void TParamsManager::Clear() {
    params_.clear();
    text_.clear();
}

int TParamsManager::GetCount() const { return CountNoCase(text_, kOpenBlock); }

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

    std::string_view rest = text_;
    const int count = GetCount();
    params_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TParamRecord& record = params_.emplace_back();
        std::memset(&record, 0, sizeof record);

        const std::size_t close = FindNoCase(rest, kCloseBlock);
        const std::string_view block = rest.substr(0, close);
        const std::size_t open = FindNoCase(block, kOpenBlock);
        const std::string_view body = open == std::string_view::npos ? std::string_view() : block.substr(open + kOpenBlock.size());

        record.ParamType = GetTypeFromString(std::string(body));
        FillRecord(record, body);
        rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + kCloseBlock.size());
    }
}

}  // namespace kv
