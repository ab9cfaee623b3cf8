#include "Core/Utils/ParamsManager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kv::TParamRecord;
using kv::TParamsManager;

std::size_t OffsetOf(const TParamRecord& record, const void* field) {
    return static_cast<std::size_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&record));
}

TEST(ParamRecord, LayoutIsTheStoredOne) {
    EXPECT_EQ(sizeof(TParamRecord), 64001u);
    EXPECT_EQ(sizeof(kv::TShortString<32>), 33u);
    EXPECT_EQ(sizeof(kv::TShortString<150>), 151u);
    EXPECT_EQ(sizeof(kv::TShortString<200>), 201u);
    static TParamRecord r;
    struct Case {
        const char* field;
        const void* address;
        std::size_t offset;
    } cases[] = {
        {"ParamType", &r.ParamType, 0},
        {"Initiator", &r.InitAuthorization.Initiator, 1},
        {"Respondent", &r.InitAuthorization.Respondent, 34},
        {"Resolvent", &r.ConfirmAuthorization.Resolvent, 1},
        {"Recipient", &r.ConfirmAuthorization.Recipient, 34},
        {"To[0]", &r.InitAddressee.To[0], 1},
        {"To[1]", &r.InitAddressee.To[1], 34},
        {"CC[0]", &r.InitAddressee.CC[0], 1 + 256 * 33},
        {"CCName[0]", &r.InitAddressee.CCName[0], 1 + 2 * 256 * 33},
        {"BCC[0]", &r.InitAddressee.BCC[0], 1 + 2 * 256 * 33 + 256 * 151},
        {"BCC[255]", &r.InitAddressee.BCC[255], 64001 - 33},
        {"BlackLightClass", &r.BlackLight.BlackLightClass, 1},
        {"BlackLightID", &r.BlackLight.BlackLightID, 202},
        {"AutoForwardID", &r.AutoForward.AutoForwardID, 1},
        {"AutoForwardPass", &r.AutoForward.AutoForwardPass, 34},
        {"AutoForwardConfirmID", &r.AutoForwardConfirm.AutoForwardConfirmID, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(OffsetOf(r, c.address), c.offset) << c.field;
}

TEST(ParamRecord, ShortStringIsALengthByteAndItsCharacters) {
    kv::TShortString<4> s{};
    s.assign("abcdef");
    const unsigned char expected[5] = {4, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(std::memcmp(&s, expected, 5), 0);
    EXPECT_EQ(s.str(), "abcd");
}

TEST(ParamsManager, BlackLightBlockWithOnlyAnIdentifier) {
    TParamsManager params;
    params.SetParams("{param}{BlackLight}{BlackLightID}ABC{/BlackLightID}{/param}");
    ASSERT_EQ(params.Size(), 1u);
    EXPECT_EQ(params[0].ParamType, kv::ptBlackLight);
    EXPECT_EQ(params[0].BlackLight.BlackLightClass.str(), "");
    EXPECT_EQ(params[0].BlackLight.BlackLightID.str(), "ABC");
}

TEST(ParamsManager, EveryTypeWithItsFields) {
    TParamsManager params;
    params.SetParams(
        "{param}{InitAuthorization}{Respondent}R1{/Respondent}{Initiator}I1{/Initiator}{/param}"
        "{param}{ConfirmAuthorization}{Resolvent}S2{/Resolvent}{Recipient}P2{/Recipient}{/param}"
        "{param}{BlackLight}{BlackLightClass}TPatient{/BlackLightClass}{BlackLightID}ID4{/BlackLightID}{/param}"
        "{param}{AutoForward}{AutoForwardID}F5{/AutoForwardID}{AutoForwardPass}secret{/AutoForwardPass}{/param}"
        "{param}{AutoForwardConfirm}{AutoForwardConfirmID}C6{/AutoForwardConfirmID}{/param}"
        "{param}{Unknown}{Initiator}x{/Initiator}{/param}");
    ASSERT_EQ(params.Size(), 6u);
    EXPECT_EQ(params[0].ParamType, kv::ptInitAuthorization);
    EXPECT_EQ(params[0].InitAuthorization.Initiator.str(), "I1");
    EXPECT_EQ(params[0].InitAuthorization.Respondent.str(), "R1");
    EXPECT_EQ(params[1].ParamType, kv::ptConfirmAuthorization);
    EXPECT_EQ(params[1].ConfirmAuthorization.Resolvent.str(), "S2");
    EXPECT_EQ(params[1].ConfirmAuthorization.Recipient.str(), "P2");
    EXPECT_EQ(params[2].BlackLight.BlackLightClass.str(), "TPatient");
    EXPECT_EQ(params[2].BlackLight.BlackLightID.str(), "ID4");
    EXPECT_EQ(params[3].ParamType, kv::ptAutoForward);
    EXPECT_EQ(params[3].AutoForward.AutoForwardID.str(), "F5");
    EXPECT_EQ(params[3].AutoForward.AutoForwardPass.str(), "secret");
    EXPECT_EQ(params[4].ParamType, kv::ptAutoForwardConfirm);
    EXPECT_EQ(params[4].AutoForwardConfirm.AutoForwardConfirmID.str(), "C6");
    // Unknown type: no fields at all, the whole record stays zero.
    EXPECT_EQ(params[5].ParamType, kv::ptUnknown);
    const TParamRecord zero{};
    EXPECT_EQ(std::memcmp(&params[5], &zero, sizeof zero), 0);
}

TEST(ParamsManager, TypeTagIsExactAndAtTheStart) {
    struct Case {
        const char* body;
        kv::TParamType type;
    } cases[] = {
        {"{InitAuthorization}", kv::ptInitAuthorization},
        {"{ConfirmAuthorization}rest", kv::ptConfirmAuthorization},
        {"{InitAddressee}", kv::ptInitAddressee},
        {"{BlackLight}", kv::ptBlackLight},
        {"{AutoForward}", kv::ptAutoForward},
        {"{AutoForwardConfirm}", kv::ptAutoForwardConfirm},
        {" {BlackLight}", kv::ptUnknown},
        {"{blacklight}", kv::ptUnknown},
        {"{BlackLight", kv::ptUnknown},
        {"", kv::ptUnknown},
        {"x{AutoForward}", kv::ptUnknown},
    };
    for (const auto& c : cases) EXPECT_EQ(TParamsManager::GetTypeFromString(c.body), c.type) << c.body;

    TParamsManager params;
    params.SetParams("{param} {BlackLight}{BlackLightID}ABC{/BlackLightID}{/param}");
    ASSERT_EQ(params.Size(), 1u);
    EXPECT_EQ(params[0].ParamType, kv::ptUnknown) << "a blank before the type tag";
    EXPECT_EQ(params[0].BlackLight.BlackLightID.str(), "");
}

TEST(ParamsManager, OtherTagsIgnoreLetterCase) {
    TParamsManager params;
    params.SetParams("{PARAM}{BlackLight}{blacklightid}abc{/BLACKLIGHTID}{/Param}");
    EXPECT_EQ(params.GetCount(), 1);
    ASSERT_EQ(params.Size(), 1u);
    EXPECT_EQ(params[0].ParamType, kv::ptBlackLight);
    EXPECT_EQ(params[0].BlackLight.BlackLightID.str(), "abc");
}

TEST(ParamsManager, TwoBlocksInOrderAndTextBetweenIgnored) {
    TParamsManager params;
    params.SetParams("lead{param}{BlackLight}{BlackLightID}1{/BlackLightID}{/param} between "
                     "{param}{AutoForwardConfirm}{AutoForwardConfirmID}2{/AutoForwardConfirmID}{/param}tail");
    ASSERT_EQ(params.Size(), 2u);
    EXPECT_EQ(params[0].BlackLight.BlackLightID.str(), "1");
    EXPECT_EQ(params[1].AutoForwardConfirm.AutoForwardConfirmID.str(), "2");
}

TEST(ParamsManager, AddresseeListsFillSlotsInOrder) {
    TParamsManager params;
    params.SetParams("{param}{InitAddressee}{To}u1\r\nu2\r\nu3{/To}{CC}c1\nc2{/CC}{CCName}Smith, John\rDoe, Jane\r\n{/CCName}"
                     "{BCC}b1{/BCC}{/param}");
    ASSERT_EQ(params.Size(), 1u);
    const auto& list = params[0].InitAddressee;
    EXPECT_EQ(list.To[0].str(), "u1");
    EXPECT_EQ(list.To[1].str(), "u2");
    EXPECT_EQ(list.To[2].str(), "u3");
    for (std::size_t i = 3; i < kv::kAddresseeListSize; ++i) ASSERT_EQ(list.To[i].length, 0) << i;
    EXPECT_EQ(list.CC[0].str(), "c1");
    EXPECT_EQ(list.CC[1].str(), "c2");
    EXPECT_EQ(list.CC[2].str(), "");
    EXPECT_EQ(list.CCName[0].str(), "Smith, John");
    EXPECT_EQ(list.CCName[1].str(), "Doe, Jane");
    EXPECT_EQ(list.CCName[2].str(), "") << "a final line end adds no entry";
    EXPECT_EQ(list.BCC[0].str(), "b1");
}

TEST(ParamsManager, ListEntriesBeyondTheRecordAreDropped) {
    std::string to;
    for (int i = 0; i < 300; ++i) to += "user" + std::to_string(i) + "\r\n";
    TParamsManager params;
    params.SetParams("{param}{InitAddressee}{To}" + to + "{/To}{CC}after{/CC}{/param}");
    ASSERT_EQ(params.Size(), 1u);
    EXPECT_EQ(params[0].InitAddressee.To[0].str(), "user0");
    EXPECT_EQ(params[0].InitAddressee.To[255].str(), "user255");
    EXPECT_EQ(params[0].InitAddressee.CC[0].str(), "after") << "the next list is untouched";
}

TEST(ParamsManager, LongValuesAreCutToTheirWidth) {
    const std::string id40(40, 'I'), class250(250, 'C'), name160(160, 'N');
    TParamsManager params;
    params.SetParams("{param}{BlackLight}{BlackLightClass}" + class250 + "{/BlackLightClass}{BlackLightID}" + id40 +
                     "{/BlackLightID}{/param}{param}{InitAddressee}{CCName}" + name160 + "{/CCName}{/param}");
    ASSERT_EQ(params.Size(), 2u);
    EXPECT_EQ(params[0].BlackLight.BlackLightClass.str(), std::string(200, 'C'));
    EXPECT_EQ(params[0].BlackLight.BlackLightID.str(), std::string(32, 'I'));
    EXPECT_EQ(params[1].InitAddressee.CCName[0].str(), std::string(150, 'N'));
}

TEST(ParamsManager, MissingOrMisplacedFieldTagsGiveEmptyValues) {
    TParamsManager params;
    params.SetParams("{param}{AutoForward}{AutoForwardID}no close{/param}"
                     "{param}{AutoForward}{/AutoForwardID}x{AutoForwardID}{/param}"
                     "{param}{AutoForward}close only{/AutoForwardID}{/param}");
    ASSERT_EQ(params.Size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(params[i].AutoForward.AutoForwardID.str(), "") << i;
}

TEST(ParamsManager, UnbalancedTextKeepsTheTextButGivesNoRecords) {
    TParamsManager params;
    params.SetParams("{param}{BlackLight}{param}{BlackLight}{/param}");
    EXPECT_FALSE(params.Valid());
    EXPECT_EQ(params.GetCount(), 2);
    EXPECT_EQ(params.Size(), 0u);
    EXPECT_EQ(params.GetText(), "{param}{BlackLight}{param}{BlackLight}{/param}");

    params.SetParams("");
    EXPECT_EQ(params.GetText(), "");
    EXPECT_EQ(params.Size(), 0u);
    EXPECT_TRUE(params.Valid());
}

TEST(ParamsManager, ClearEmptiesEverything) {
    TParamsManager params;
    params.SetParams("{param}{BlackLight}{/param}");
    ASSERT_EQ(params.Size(), 1u);
    params.Clear();
    EXPECT_EQ(params.Size(), 0u);
    EXPECT_EQ(params.GetText(), "");
    EXPECT_EQ(params.GetCount(), 0);
}

TEST(ParamsManager, BalancedButOutOfOrderTagsStillGiveOneRecordPerOpening) {
    TParamsManager params;
    params.SetParams("{/param}{param}{BlackLight}");
    EXPECT_TRUE(params.Valid());
    ASSERT_EQ(params.Size(), 1u);
    EXPECT_EQ(params[0].ParamType, kv::ptUnknown) << "no body before the first closing tag";
}

}  // namespace
