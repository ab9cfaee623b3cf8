#pragma once
// Parameter blocks carried by messaging documents: "{param}" + type tag + tagged fields +
// "{/param}", parsed into records whose fixed byte layout is part of the suite's data (one type
// byte, then length-prefixed strings of fixed width, 64001 bytes per record).
//
// The text arrives inside received messages, so its size is not ours to choose: the records
// are held compactly (each value a piece of the stored text) and the fixed 64001-byte image
// of one record is built only when asked for, keeping memory within a small multiple of the
// text's size.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// A length-prefixed string of at most N single-byte characters: one length byte, N bytes.
template <std::size_t N>
struct TShortString {
    static_assert(N <= 255, "the length must fit one byte");
    std::uint8_t length;
    char chars[N];

    std::string str() const { return std::string(chars, length); }
    // Longer values are cut to N characters.
    void assign(std::string_view value) {
        length = static_cast<std::uint8_t>(value.size() < N ? value.size() : N);
        for (std::size_t i = 0; i < length; ++i) chars[i] = value[i];
    }
};

enum TParamType : std::uint8_t {
    ptUnknown = 0,
    ptInitAuthorization = 1,
    ptConfirmAuthorization = 2,
    ptInitAddressee = 3,
    ptBlackLight = 4,
    ptAutoForward = 5,
    ptAutoForwardConfirm = 6,
};

inline constexpr std::size_t kAddresseeListSize = 256;

#pragma pack(push, 1)
struct TInitAuthorizationParams {
    TShortString<32> Initiator;
    TShortString<32> Respondent;
};
struct TConfirmAuthorizationParams {
    TShortString<32> Resolvent;
    TShortString<32> Recipient;
};
struct TInitAddresseeParams {
    TShortString<32> To[kAddresseeListSize];
    TShortString<32> CC[kAddresseeListSize];
    TShortString<150> CCName[kAddresseeListSize];
    TShortString<32> BCC[kAddresseeListSize];
};
struct TBlackLightParams {
    TShortString<200> BlackLightClass;
    TShortString<32> BlackLightID;
};
struct TAutoForwardParams {
    TShortString<32> AutoForwardID;
    TShortString<200> AutoForwardPass;
};
struct TAutoForwardConfirmParams {
    TShortString<32> AutoForwardConfirmID;
};

// Every record has the size of the largest variant; the variant in use follows ParamType.
struct TParamRecord {
    std::uint8_t ParamType;
    union {
        TInitAddresseeParams InitAddressee;  // the largest first: zero-filling covers them all
        TInitAuthorizationParams InitAuthorization;
        TConfirmAuthorizationParams ConfirmAuthorization;
        TBlackLightParams BlackLight;
        TAutoForwardParams AutoForward;
        TAutoForwardConfirmParams AutoForwardConfirm;
    };
};
#pragma pack(pop)

static_assert(sizeof(TParamRecord) == 64001, "the record layout is part of the stored data");

// The fields of all record types, named as their tags.
enum class TParamField : std::uint8_t {
    Initiator,
    Respondent,
    Resolvent,
    Recipient,
    To,
    CC,
    CCName,
    BCC,
    BlackLightClass,
    BlackLightID,
    AutoForwardID,
    AutoForwardPass,
    AutoForwardConfirmID,
};

class TParamsManager {
public:
    // Parses the text into one record per block. An empty text leaves everything empty; an
    // unbalanced text is kept (GetText) but gives no records.
    void SetParams(const std::string& text);
    void Clear();
    // Number of "{param}" in the stored text (letter case ignored).
    int GetCount() const;
    // The stored text holds as many "{param}" as "{/param}".
    bool Valid() const;
    // Type of a block body by its leading type tag, compared exactly.
    static TParamType GetTypeFromString(const std::string& body);

    const std::string& GetText() const { return text_; }
    std::size_t Size() const { return records_.size(); }
    // Raise std::out_of_range for an index beyond Size().
    TParamType GetType(std::size_t index) const;
    // A field of record index, cut to its width: entry selects the line of an addressee list
    // (To, CC, CCName, BCC); single fields have entry 0 only. Empty when the record's type has
    // no such field or the list no such entry.
    std::string GetValue(std::size_t index, TParamField field, std::size_t entry = 0) const;
    // The record in the suite's fixed layout, zero-filled where no value was given.
    TParamRecord GetRecord(std::size_t index) const;

private:
    // A value: a piece of text_, already cut to the width of its field.
    struct Piece {
        std::size_t offset = 0;
        std::uint8_t length = 0;
    };
    // The type, and for each field of the type (in slot order) how many pieces it holds, from
    // pieces_[first] on: one for a single value, one per line for a list.
    struct Record {
        TParamType type = ptUnknown;
        std::array<std::uint16_t, 4> counts{};
        std::size_t first = 0;
    };
    const Record& At(std::size_t index) const;

    std::vector<Record> records_;
    std::vector<Piece> pieces_;
    std::string text_;
};

}  // namespace kv
