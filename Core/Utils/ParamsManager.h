#pragma once
// Parameter blocks carried by messaging documents: "{param}" + type tag + tagged fields +
// "{/param}", parsed into fixed-size records whose byte layout is part of the suite's data
// (one type byte, then length-prefixed strings of fixed width, 64001 bytes per record).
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
    const std::vector<TParamRecord>& GetParams() const { return params_; }
    std::size_t Size() const { return params_.size(); }
    const TParamRecord& operator[](std::size_t index) const { return params_.at(index); }

private:
    std::vector<TParamRecord> params_;
    std::string text_;
};

}  // namespace kv
