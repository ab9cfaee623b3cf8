/*
 * Checks that TParamsManager turns text made of {param}...{/param} blocks into typed records, and
 * that those records map onto the fixed 64001-byte TParamRecord image. Each test passes text to
 * SetParams and then reads it back through Size, GetType, GetValue and GetRecord. Between them
 * they cover type-tag matching, letter case in the other tags, addressee lists split on line ends,
 * values cut to their field width, unbalanced or malformed text, and Clear. The last two tests run
 * the parse in a forked child through PeakMemoryGrowth, so a runaway parse hits a memory cap in
 * the child rather than in the test process.
 */
#include "Core/Utils/ParamsManager.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

namespace {

using kv::TParamField;
using kv::TParamRecord;
using kv::TParamsManager;
using F = kv::TParamField;

// Gives the byte distance from the start of the record to a member's address, which pins each
// field to its stored place.
std::size_t OffsetOf(const TParamRecord& record, const void* field) {
    return static_cast<std::size_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&record));
}

// The sizes show that TShortString<N> takes N+1 bytes with no padding: one length byte, then N
// characters. Every type's fields overlay the same bytes after the one-byte ParamType, so each
// first field sits at 1 and each second field at 1+33=34 (BlackLightID at 1+201=202).
// InitAddressee holds four lists of 256 entries: To and CC of 33 bytes, CCName of 151 and BCC of
// 33. That puts BCC[255] at 1+16896+38656+255*33=63968, and it ends exactly at 1+256*250=64001.
TEST(ParamRecord, LayoutIsTheStoredOne) {
    EXPECT_EQ(sizeof(TParamRecord), 64001u);
    EXPECT_EQ(sizeof(kv::TShortString<32>), 33u);
    EXPECT_EQ(sizeof(kv::TShortString<150>), 151u);
    EXPECT_EQ(sizeof(kv::TShortString<200>), 201u);
    // Static, so the 64001-byte record is zero-initialised and kept off the stack; only the
    // addresses of its members are used.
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

// assign cuts the text to N=4 characters and stores the length in the first byte; memcmp over the
// raw bytes shows that nothing precedes or separates them.
TEST(ParamRecord, ShortStringIsALengthByteAndItsCharacters) {
    kv::TShortString<4> s{};
    s.assign("abcdef");
    const unsigned char expected[5] = {4, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(std::memcmp(&s, expected, 5), 0);
    EXPECT_EQ(s.str(), "abcd");
}

// A type with two fields given only one of them: the absent field reads as empty, both through
// GetValue and in the record image.
TEST(ParamsManager, BlackLightBlockWithOnlyAnIdentifier) {
    TParamsManager params;
    params.SetParams("{param}{BlackLight}{BlackLightID}ABC{/BlackLightID}{/param}");
    ASSERT_EQ(params.Size(), 1u);
    EXPECT_EQ(params.GetType(0), kv::ptBlackLight);
    EXPECT_EQ(params.GetValue(0, F::BlackLightClass), "");
    EXPECT_EQ(params.GetValue(0, F::BlackLightID), "ABC");
    const TParamRecord record = params.GetRecord(0);
    EXPECT_EQ(record.ParamType, kv::ptBlackLight);
    EXPECT_EQ(record.BlackLight.BlackLightClass.str(), "");
    EXPECT_EQ(record.BlackLight.BlackLightID.str(), "ABC");
}

// One block for each type except InitAddressee, then a block whose type tag is not known.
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
    EXPECT_EQ(params.GetType(0), kv::ptInitAuthorization);
    EXPECT_EQ(params.GetValue(0, F::Initiator), "I1");
    EXPECT_EQ(params.GetValue(0, F::Respondent), "R1");
    EXPECT_EQ(params.GetType(1), kv::ptConfirmAuthorization);
    EXPECT_EQ(params.GetValue(1, F::Resolvent), "S2");
    EXPECT_EQ(params.GetValue(1, F::Recipient), "P2");
    EXPECT_EQ(params.GetValue(2, F::BlackLightClass), "TPatient");
    EXPECT_EQ(params.GetValue(2, F::BlackLightID), "ID4");
    EXPECT_EQ(params.GetType(3), kv::ptAutoForward);
    EXPECT_EQ(params.GetValue(3, F::AutoForwardID), "F5");
    EXPECT_EQ(params.GetValue(3, F::AutoForwardPass), "secret");
    EXPECT_EQ(params.GetType(4), kv::ptAutoForwardConfirm);
    EXPECT_EQ(params.GetValue(4, F::AutoForwardConfirmID), "C6");
    // Unknown type: no fields at all, the whole record stays zero.
    EXPECT_EQ(params.GetType(5), kv::ptUnknown);
    // The record image must equal a zero-initialised record byte for byte, so the ParamType byte
    // is zero as well.
    EXPECT_EQ(params.GetValue(5, F::Initiator), "");
    static const TParamRecord zero{};
    const TParamRecord unknown = params.GetRecord(5);
    EXPECT_EQ(std::memcmp(&unknown, &zero, sizeof zero), 0);
    // A field of another type is not there, whatever the text holds.
    EXPECT_EQ(params.GetValue(0, F::Resolvent), "");
    // An index at or past Size() throws rather than returning an empty value.
    EXPECT_THROW(params.GetType(6), std::out_of_range);

    // The fixed image carries the same values at their places.
    const TParamRecord first = params.GetRecord(0), forward = params.GetRecord(3);
    EXPECT_EQ(first.InitAuthorization.Initiator.str(), "I1");
    EXPECT_EQ(first.InitAuthorization.Respondent.str(), "R1");
    EXPECT_EQ(forward.AutoForward.AutoForwardPass.str(), "secret");
}

// GetTypeFromString matches only when the body begins with the type tag in its exact letter case,
// closing brace included. Text after the tag is allowed, which is why {AutoForwardConfirm} is not
// read as {AutoForward}. A leading blank, other letter case, a missing brace, empty text or
// anything before the tag all give ptUnknown.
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
    // The same rule applies inside SetParams: a blank after {param} makes the type unknown, and
    // then no field of the block is read.
    params.SetParams("{param} {BlackLight}{BlackLightID}ABC{/BlackLightID}{/param}");
    ASSERT_EQ(params.Size(), 1u);
    EXPECT_EQ(params.GetType(0), kv::ptUnknown) << "a blank before the type tag";
    EXPECT_EQ(params.GetValue(0, F::BlackLightID), "");
}

// The {param} tags and the field tags match in any letter case, unlike the type tag. GetCount
// counts blocks as an int.
TEST(ParamsManager, OtherTagsIgnoreLetterCase) {
    TParamsManager params;
    params.SetParams("{PARAM}{BlackLight}{blacklightid}abc{/BLACKLIGHTID}{/Param}");
    EXPECT_EQ(params.GetCount(), 1);
    ASSERT_EQ(params.Size(), 1u);
    EXPECT_EQ(params.GetType(0), kv::ptBlackLight);
    EXPECT_EQ(params.GetValue(0, F::BlackLightID), "abc");
}

// Text before, between and after blocks is dropped, and the records keep the order of the text.
TEST(ParamsManager, TwoBlocksInOrderAndTextBetweenIgnored) {
    TParamsManager params;
    params.SetParams("lead{param}{BlackLight}{BlackLightID}1{/BlackLightID}{/param} between "
                     "{param}{AutoForwardConfirm}{AutoForwardConfirmID}2{/AutoForwardConfirmID}{/param}tail");
    ASSERT_EQ(params.Size(), 2u);
    EXPECT_EQ(params.GetValue(0, F::BlackLightID), "1");
    EXPECT_EQ(params.GetValue(1, F::AutoForwardConfirmID), "2");
}

// List values split on CR LF, on a bare LF or on a bare CR. Commas stay inside an entry, and the
// slots after the last entry stay empty.
TEST(ParamsManager, AddresseeListsFillSlotsInOrder) {
    TParamsManager params;
    params.SetParams("{param}{InitAddressee}{To}u1\r\nu2\r\nu3{/To}{CC}c1\nc2{/CC}{CCName}Smith, John\rDoe, Jane\r\n{/CCName}"
                     "{BCC}b1{/BCC}{/param}");
    ASSERT_EQ(params.Size(), 1u);
    EXPECT_EQ(params.GetValue(0, F::To, 0), "u1");
    EXPECT_EQ(params.GetValue(0, F::To, 1), "u2");
    EXPECT_EQ(params.GetValue(0, F::To, 2), "u3");
    EXPECT_EQ(params.GetValue(0, F::CC, 0), "c1");
    EXPECT_EQ(params.GetValue(0, F::CC, 1), "c2");
    EXPECT_EQ(params.GetValue(0, F::CC, 2), "");
    EXPECT_EQ(params.GetValue(0, F::CCName, 0), "Smith, John");
    EXPECT_EQ(params.GetValue(0, F::CCName, 1), "Doe, Jane");
    EXPECT_EQ(params.GetValue(0, F::CCName, 2), "") << "a final line end adds no entry";
    EXPECT_EQ(params.GetValue(0, F::BCC, 0), "b1");

    const TParamRecord record = params.GetRecord(0);
    const auto& list = record.InitAddressee;
    EXPECT_EQ(list.To[0].str(), "u1");
    EXPECT_EQ(list.To[2].str(), "u3");
    // Each unused slot has its length byte at 0 in the image.
    for (std::size_t i = 3; i < kv::kAddresseeListSize; ++i) ASSERT_EQ(list.To[i].length, 0) << i;
    EXPECT_EQ(list.CC[1].str(), "c2");
    EXPECT_EQ(list.CCName[1].str(), "Doe, Jane");
    EXPECT_EQ(list.CCName[2].length, 0);
    EXPECT_EQ(list.BCC[0].str(), "b1");
}

// Lines beyond the record's 256 entries are dropped; they never spill into the list that
// follows in the record, which stays empty when the text gives it nothing.
TEST(ParamsManager, ListEntriesBeyondTheRecordAreDropped) {
    // 300 lines, each ending in CR LF, which is 44 more than a list can hold.
    std::string to;
    for (int i = 0; i < 300; ++i) to += "user" + std::to_string(i) + "\r\n";
    TParamsManager params;
    // The first block gives only To and the second gives To and CC. Overflowing lines would show
    // up either as CC entries in the first block or as shifted entries in the second.
    params.SetParams("{param}{InitAddressee}{To}" + to + "{/To}{/param}{param}{InitAddressee}{To}" + to +
                     "{/To}{CC}after{/CC}{/param}");
    ASSERT_EQ(params.Size(), 2u);
    EXPECT_EQ(params.GetValue(0, F::To, 0), "user0");
    EXPECT_EQ(params.GetValue(0, F::To, 255), "user255");
    // An entry index past the 256 slots reads as empty instead of throwing.
    EXPECT_EQ(params.GetValue(0, F::To, 256), "");
    EXPECT_EQ(params.GetValue(0, F::CC, 0), "") << "the following list is left empty";
    EXPECT_EQ(params.GetValue(1, F::CC, 0), "after") << "the next list is untouched";
    EXPECT_EQ(params.GetValue(1, F::CC, 1), "");

    const TParamRecord record = params.GetRecord(0);
    EXPECT_EQ(record.InitAddressee.To[255].str(), "user255");
    for (std::size_t i = 0; i < kv::kAddresseeListSize; ++i) ASSERT_EQ(record.InitAddressee.CC[i].length, 0) << i;
}

// Every field of every type: a value of its width is kept whole, one 10 characters longer is
// cut to the width, both as read and in the fixed image.
TEST(ParamsManager, EveryFieldIsCutToItsWidth) {
    // Each case names the field, the type tag under which it is read, its width N in
    // TShortString<N>, and a function that locates its first slot in the image.
    struct Case {
        TParamField field;
        const char* type;
        const char* tag;
        std::size_t width;
        std::function<const void*(const TParamRecord&)> slot;  // the field's string in the image
    } cases[] = {
        {F::Initiator, "InitAuthorization", "Initiator", 32, [](const TParamRecord& r) -> const void* { return &r.InitAuthorization.Initiator; }},
        {F::Respondent, "InitAuthorization", "Respondent", 32, [](const TParamRecord& r) -> const void* { return &r.InitAuthorization.Respondent; }},
        {F::Resolvent, "ConfirmAuthorization", "Resolvent", 32, [](const TParamRecord& r) -> const void* { return &r.ConfirmAuthorization.Resolvent; }},
        {F::Recipient, "ConfirmAuthorization", "Recipient", 32, [](const TParamRecord& r) -> const void* { return &r.ConfirmAuthorization.Recipient; }},
        {F::To, "InitAddressee", "To", 32, [](const TParamRecord& r) -> const void* { return &r.InitAddressee.To[0]; }},
        {F::CC, "InitAddressee", "CC", 32, [](const TParamRecord& r) -> const void* { return &r.InitAddressee.CC[0]; }},
        {F::CCName, "InitAddressee", "CCName", 150, [](const TParamRecord& r) -> const void* { return &r.InitAddressee.CCName[0]; }},
        {F::BCC, "InitAddressee", "BCC", 32, [](const TParamRecord& r) -> const void* { return &r.InitAddressee.BCC[0]; }},
        {F::BlackLightClass, "BlackLight", "BlackLightClass", 200, [](const TParamRecord& r) -> const void* { return &r.BlackLight.BlackLightClass; }},
        {F::BlackLightID, "BlackLight", "BlackLightID", 32, [](const TParamRecord& r) -> const void* { return &r.BlackLight.BlackLightID; }},
        {F::AutoForwardID, "AutoForward", "AutoForwardID", 32, [](const TParamRecord& r) -> const void* { return &r.AutoForward.AutoForwardID; }},
        {F::AutoForwardPass, "AutoForward", "AutoForwardPass", 200, [](const TParamRecord& r) -> const void* { return &r.AutoForward.AutoForwardPass; }},
        {F::AutoForwardConfirmID, "AutoForwardConfirm", "AutoForwardConfirmID", 32, [](const TParamRecord& r) -> const void* { return &r.AutoForwardConfirm.AutoForwardConfirmID; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        std::string exact, longer;
        // longer cycles through a..z for width+10 characters; for a width of 32 that is 42
        // characters, and exact keeps the first 32.
        for (std::size_t i = 0; i < c.width + 10; ++i) longer += static_cast<char>('a' + i % 26);
        exact = longer.substr(0, c.width);
        auto block = [&](const std::string& value) {
            return std::string("{param}{") + c.type + "}{" + c.tag + "}" + value + "{/" + c.tag + "}{/param}";
        };
        TParamsManager params;
        // Both values go through a single parse, as two blocks of the same type.
        params.SetParams(block(exact) + block(longer));
        ASSERT_EQ(params.Size(), 2u);
        EXPECT_EQ(params.GetValue(0, c.field), exact);
        EXPECT_EQ(params.GetValue(1, c.field), exact);
        for (std::size_t i = 0; i < 2; ++i) {
            const TParamRecord record = params.GetRecord(i);
            // For list fields the function points at slot 0, which holds the only value given.
            const auto* image = static_cast<const unsigned char*>(c.slot(record));
            // The cut value is stored at full width, so its length byte equals the width in both
            // records.
            EXPECT_EQ(image[0], c.width) << "length byte";
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + 1), c.width), exact);
        }
    }
}

// An opening field tag with no closing one, a closing tag before the opening one, and a closing
// tag alone: each gives an empty value.
TEST(ParamsManager, MissingOrMisplacedFieldTagsGiveEmptyValues) {
    TParamsManager params;
    params.SetParams("{param}{AutoForward}{AutoForwardID}no close{/param}"
                     "{param}{AutoForward}{/AutoForwardID}x{AutoForwardID}{/param}"
                     "{param}{AutoForward}close only{/AutoForwardID}{/param}");
    ASSERT_EQ(params.Size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(params.GetValue(i, F::AutoForwardID), "") << i;
}

// Two openings against one closing make the text invalid. GetCount still counts the two openings
// and GetText keeps the text exactly, but no records are built.
TEST(ParamsManager, UnbalancedTextKeepsTheTextButGivesNoRecords) {
    TParamsManager params;
    params.SetParams("{param}{BlackLight}{param}{BlackLight}{/param}");
    EXPECT_FALSE(params.Valid());
    EXPECT_EQ(params.GetCount(), 2);
    EXPECT_EQ(params.Size(), 0u);
    EXPECT_EQ(params.GetText(), "{param}{BlackLight}{param}{BlackLight}{/param}");

    // Empty text replaces the earlier text and is valid.
    params.SetParams("");
    EXPECT_EQ(params.GetText(), "");
    EXPECT_EQ(params.Size(), 0u);
    EXPECT_TRUE(params.Valid());
}

// Clear resets the text, the records and the block count.
TEST(ParamsManager, ClearEmptiesEverything) {
    TParamsManager params;
    params.SetParams("{param}{BlackLight}{/param}");
    ASSERT_EQ(params.Size(), 1u);
    params.Clear();
    EXPECT_EQ(params.Size(), 0u);
    EXPECT_EQ(params.GetText(), "");
    EXPECT_EQ(params.GetCount(), 0);
}

// Validity here depends on the counts of opening and closing tags, not their order. The single
// opening still yields a record, and the {BlackLight} after it is not taken as that record's type
// tag.
TEST(ParamsManager, BalancedButOutOfOrderTagsStillGiveOneRecordPerOpening) {
    TParamsManager params;
    params.SetParams("{/param}{param}{BlackLight}");
    EXPECT_TRUE(params.Valid());
    ASSERT_EQ(params.Size(), 1u);
    EXPECT_EQ(params.GetType(0), kv::ptUnknown) << "no body before the first closing tag";
}

// Runs body in a child process whose address space may grow by at most 1 GiB (so a parser that
// runs away fails there instead of exhausting the machine) and returns how far the child's
// peak resident memory rose while body ran, in bytes; -1 when body failed.
long long PeakMemoryGrowth(const std::function<bool()>& body) {
    // The pipe carries the child's single 8-byte result back to the parent.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    // If fork fails, the parent closes the only write end, read reaches end of file, and the
    // result is -1.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        long long pages = 0;
        // The first number in statm is the whole address space in pages.
        std::ifstream("/proc/self/statm") >> pages;
        // The cap is the current address space plus 1 GiB; for example, 100,000 pages of 4096
        // bytes give about 410 MB plus 1 GiB.
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (1ull << 30);
        const rlimit addressSpace{limit, limit};
        ::setrlimit(RLIMIT_AS, &addressSpace);
        // ru_maxrss is the peak resident size in kilobytes on Linux, which is why the difference
        // is multiplied by 1024.
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        bool ok = false;
        try {
            // A thrown exception, such as an allocation failure at the cap, counts as a failure,
            // just like body returning false.
            ok = body();
        } catch (...) {
        }
        ::getrusage(RUSAGE_SELF, &after);
        // The difference is between two peaks, so if body never rises above the earlier peak the
        // growth is 0.
        const long long growth = ok ? (after.ru_maxrss - before.ru_maxrss) * 1024LL : -1;
        (void)!::write(pipeFds[1], &growth, sizeof growth);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    long long growth = -1;
    // A child that dies before writing gives a short read, which becomes -1.
    if (::read(pipeFds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    return growth;
}

// Parameter text comes inside received messages: a megabyte of it must not take gigabytes.
TEST(ParamsManager, OneMegabyteOfBlocksStaysWithinSixtyFourMegabytes) {
    constexpr std::size_t kMegabyte = 1 << 20;
    std::string lines;
    // 256 lines of "a", exactly one full list.
    for (std::size_t i = 0; i < kv::kAddresseeListSize; ++i) lines += "a\r\n";
    struct Case {
        const char* what;
        std::string block;
        kv::TParamType type;
    } cases[] = {
        {"empty blocks", "{param}{/param}", kv::ptUnknown},
        {"full addressee lists", "{param}{InitAddressee}{To}" + lines + "{/To}{CC}" + lines + "{/CC}{/param}", kv::ptInitAddressee},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        text.reserve(kMegabyte + c.block.size());
        while (text.size() + c.block.size() <= kMegabyte) text += c.block;
        const std::size_t blocks = text.size() / c.block.size();
        const long long growth = PeakMemoryGrowth([&] {
            TParamsManager params;
            params.SetParams(text);
            if (params.Size() != blocks) return false;
            // Checks the first and the last record, so the parse must have reached the end of the
            // text.
            for (std::size_t i : {std::size_t{0}, blocks - 1}) {
                if (params.GetType(i) != c.type) return false;
                // BCC is never given, so it must stay empty in every block.
                if (c.type == kv::ptInitAddressee &&
                    (params.GetValue(i, F::To, 255) != "a" || params.GetValue(i, F::CC, 0) != "a" ||
                     params.GetValue(i, F::BCC, 0) != ""))
                    return false;
            }
            return true;
        });
        ASSERT_GE(growth, 0) << "the parse failed or ran out of its gigabyte";
        // The whole parse of a megabyte may raise the peak by less than 64 MiB.
        EXPECT_LT(growth, 64LL << 20);
    }
}

// A list keeps its first 256 lines; the parser stops reading there rather than splitting a whole
// received value into lines first (eight million lines: 128 MB of line bounds for 24 MB of text).
TEST(ParamsManager, AListOfMillionsOfLinesCostsNoMoreThanItsText) {
#ifdef __SANITIZE_THREAD__
    // The check compares against twice the text size, which shadow memory alone would exceed.
    GTEST_SKIP() << "ThreadSanitizer keeps shadow memory for every byte touched, several times the text";
#endif
    // 8 Mi lines of three bytes, about 24 MiB of text in one To value.
    constexpr std::size_t kLines = 8u << 20;
    std::string text = "{param}{InitAddressee}{To}";
    text.reserve(text.size() + 3 * kLines + 32);
    for (std::size_t i = 0; i < kLines; ++i) text += "a\r\n";
    text += "{/To}{/param}";
    const long long growth = PeakMemoryGrowth([&] {
        TParamsManager params;
        params.SetParams(text);
        // Slot 255 holds the last kept line and slot 256 is beyond the list.
        return params.Size() == 1 && params.GetValue(0, F::To, 255) == "a" && params.GetValue(0, F::To, 256).empty();
    });
    ASSERT_GE(growth, 0) << "the parse failed or ran out of its gigabyte";
    // Growth must stay under twice the text size, about 48 MiB here.
    EXPECT_LT(growth, static_cast<long long>(2 * text.size()));
}

}  // namespace
