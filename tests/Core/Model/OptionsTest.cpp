/*
 * Tests the TOptions settings record on the model database fixture. It checks which defaults a
 * record gets depending on how it came to exist: construction, retrieve-or-create, or loading a
 * stored row. It also checks that every value attribute survives a store and a reload through a
 * second connector, and that ShowFlyOver changes the application hint pause. Further tests cover
 * the bracketed hidden-group text in DontShowGroupInHarrowline and what GetAllGroups lists for
 * each flag combination and install type. ExpectOptionValues walks the class metadata, so any
 * attribute not named in the expected tables is expected at its kind's zero value.
 */
#include "Core/Model/Settings/Options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "Platform/System/System.h"
#include "tests/Core/Model/ModelFixture.h"
#include "tests/fixtures/RegistryValues.h"

namespace kvtest {
namespace {

using kv::TOptions;

// One attribute name with the value a test expects it to hold; the tables below are C arrays of
// these, turned into vectors by Tier and joined with operator+.
struct Expected {
    const char* name;
    // Integer entries are written as std::int32_t{...} so that the held alternative is the same
    // one ZeroOf gives an Integer attribute.
    kp::AttributeValue value;
};

// Set by the constructor only.
const Expected kConstructorDefaults[] = {
    {"AutoSendInterval", std::int32_t{5}},
    {"AutoSplashTime", std::int32_t{180}},
    {"DisplayBtnMode", std::int32_t{3}},
    {"DlgFontSize", std::int32_t{16}},
    {"DontShowModulesInWendrake", true},
    {"TessgroveField1", std::string("Field 1")},
    {"TessgroveField2", std::string("Field 2")},
    {"TessgroveField3", std::string("Field 3")},
    {"TessgroveField4", std::string("Field 4")},
    {"TessgroveField5", std::string("Field 5")},
    {"TessgroveField6", std::string("Field 6")},
    {"NotEncryptImages", true},
    {"PDFCreatorImportPDF", true},
    {"PE_Allergic", true},
    {"PE_Cardiovascular", true},
    {"PE_Chest", true},
    {"PE_Constitutional", true},
    {"PE_Ears", true},
    {"PE_EarsNoseThroatMouth", true},
    {"PE_Endocrine", true},
    {"PE_Eyes", true},
    {"PE_Gastrointestinal", true},
    {"PE_Genitourinary", true},
    {"PE_Head", true},
    {"PE_Hematologic", true},
    {"PE_HemLym", true},
    {"PE_Integumentary", true},
    {"PE_Lymphatic", true},
    {"PE_Musculoskeletal", true},
    {"PE_Neck", true},
    {"PE_Neurological", true},
    {"PE_NeuroPsy", true},
    {"PE_Nose", true},
    {"PE_Psychiatric", true},
    {"PE_Respiratory", true},
    {"PE_Throat", true},
    {"PlaySound", std::int32_t{0}},
    {"PTScDetailLevel", std::int32_t{10}},
    {"ROS_Allergic", true},
    {"ROS_Cardiovascular", true},
    {"ROS_Chest", true},
    {"ROS_Constitutional", true},
    {"ROS_Ears", true},
    {"ROS_EarsNoseThroatMouth", true},
    {"ROS_Endocrine", true},
    {"ROS_Eyes", true},
    {"ROS_Gastrointestinal", true},
    {"ROS_Genitourinary", true},
    {"ROS_Head", true},
    {"ROS_Hematologic", true},
    {"ROS_HemLym", true},
    {"ROS_Integumentary", true},
    {"ROS_Lymphatic", true},
    {"ROS_Musculoskeletal", true},
    {"ROS_Neck", true},
    {"ROS_Neurological", true},
    {"ROS_NeuroPsy", true},
    {"ROS_Nose", true},
    {"ROS_Psychiatric", true},
    {"ROS_Respiratory", true},
    {"ROS_Throat", true},
    {"ShowFlyOver", true},
    {"SpellCheckMode", std::int32_t{3}},
    {"HarrowlineMarkReadTime", std::int32_t{2}},
    {"HarrowlineRecentDays", std::int32_t{5}},
    {"VS_BMIDesc_Visible", true},
    {"VS_BMI_Visible", true},
    {"VS_BSA_Visible", true},
    {"VS_Diastolic_Visible", true},
    {"VS_Height_Visible", true},
    {"VS_MAP_Visible", true},
    {"VS_Pulse_Visible", true},
    {"VS_Resp_Visible", true},
    {"VS_SPO2_Visible", true},
    {"VS_Systolic_Visible", true},
    {"VS_Temp_Visible", true},
    {"VS_VAL_Visible", true},
    {"VS_VAR_Visible", true},
    {"VS_Weight_Visible", true},
};

// Set for every record new to storage.
const Expected kAfterCreateDefaults[] = {
    {"AskForPwdOnDelete", true},
    {"AskForPwdOnEdit", true},
    {"AskForPwdOnMerge", true},
    {"AskForPwdOnMove", true},
    {"AskUltraForDeleteDigSigDoc", true},
    {"AutoIndexNewDoc", true},
    {"CompressedImage", true},
    {"DontShowWizard", true},
    {"FontColor", std::int32_t{0}},
    {"FontName", std::string("Tahoma")},
    {"FontSize", std::int32_t{7}},
    {"FromColVisible", true},
    {"YostrelBoxVisible", true},
    {"YostrelPortraitIndication", true},
    {"IsBoldText", false},
    {"ModeSendingToPatient", std::int32_t{0}},
    {"NotDeleteDocAfterLogDelete", true},
    {"NotesFontName", std::string("Arial")},
    {"NotesFontSize", std::int32_t{10}},
    {"PDFCreatorAskForFilename", true},
    {"PickListTimeout", std::int32_t{2000}},
    {"FlagnoteAudioActive", true},
    {"FlagnoteInterval", std::int32_t{5}},
    {"PositionColVisible", true},
    {"ReceivedTimeColVisible", true},
    {"RTFEditorConvertImagesToJPG", true},
    {"SentTimeColVisible", true},
    {"SizeColVisible", true},
    {"StatusColVisible", true},
    {"Harrowline_MsgToDisplay", std::int32_t{200}},
    {"ToColVisible", true},
    {"TypeColVisible", true},
};

// Gives the value expected for an attribute that no table names: an empty string for String and
// Memo, 0 for Integer, false for Boolean and 0.0 for DateTime; every other kind yields
// std::monostate.
kp::AttributeValue ZeroOf(kp::AttributeKind kind) {
    switch (kind) {
        case kp::AttributeKind::String:
        case kp::AttributeKind::Memo: return std::string();
        case kp::AttributeKind::Integer: return std::int32_t{0};
        case kp::AttributeKind::Boolean: return false;
        case kp::AttributeKind::DateTime: return 0.0;
        default: return std::monostate{};
    }
}

// Copies a whole C array into a vector, with the template deducing N from the array, so each table
// is passed without a separate count.
template <std::size_t N>
std::vector<Expected> Tier(const Expected (&values)[N]) {
    return {std::begin(values), std::end(values)};
}
// Appends b after a copy of a, so Tier(x) + Tier(y) lists x's entries first; when both name the
// same attribute, the later entry wins in ExpectOptionValues.
std::vector<Expected> operator+(std::vector<Expected> a, const std::vector<Expected>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every attribute of TOptions holds its expected value: the given one, else the zero value of
// its kind (the reference list empty).
void ExpectOptionValues(const TOptions& options, const std::vector<Expected>& values) {
    // Keyed by name, so a duplicate name keeps the value assigned last.
    std::map<std::string, kp::AttributeValue> expected;
    for (const Expected& item : values) expected[item.name] = item.value;
    int checked = 0;
    // The loop runs over the class metadata rather than the expected list, so every attribute is
    // checked and a listed name that is no attribute is ignored.
    for (const auto& attribute : TOptions::StaticMetadata().attributes()) {
        // List attributes have no single value to compare: each must hold no entries, and they are
        // left out of the count below.
        if (kp::isListKind(attribute->kind)) {
            EXPECT_EQ(options.ListCount(*attribute), 0) << attribute->name;
            continue;
        }
        const auto found = expected.find(attribute->name);
        const kp::AttributeValue want = found != expected.end() ? found->second : ZeroOf(attribute->kind);
        EXPECT_EQ(options.GetAttributeValue(*attribute), want) << attribute->name;
        ++checked;
    }
    // Fixes the number of value attributes, so adding or removing one fails here even when its
    // default is zero.
    EXPECT_EQ(checked, 172) << "every value attribute of the record";
}

class OptionsTest : public ModelDatabaseTest {};

// Create runs both the constructor and the after-create step, so the expected values are the two
// tiers merged.
TEST_F(OptionsTest, ConstructorRecordHasBothTiersOfDefaults) {
    auto options = TOptions::Create();
    ExpectOptionValues(*options, Tier(kConstructorDefaults) + Tier(kAfterCreateDefaults));
    EXPECT_EQ(options->GetPlaySound(), kv::TPlaySoundType::pstOn);
    EXPECT_EQ(options->Id().size(), 32u) << "the base object's after-create ran too";
}

TEST_F(OptionsTest, RecordMadeByRetrieveOrCreateHasOnlyTheAfterCreateTier) {
    // With an id absent from storage and true as the third argument, Retrieve returns a new record
    // instead of nothing.
    auto options = kp::Retrieve<TOptions>("MISSING-OPTIONS", nullptr, true);
    ASSERT_TRUE(options);
    // Only the after-create tier applies here. The constructor values DlgFontSize 16,
    // TessgroveField3 "Field 3" and ShowFlyOver true read as zero, empty and false, as the next
    // lines confirm.
    ExpectOptionValues(*options, Tier(kAfterCreateDefaults));
    EXPECT_EQ(options->GetDlgFontSize(), 0);
    EXPECT_EQ(options->GetTessgroveField3(), "");
    EXPECT_FALSE(options->GetShowFlyOver());
}

TEST_F(OptionsTest, RecordLoadedFromStorageGetsNoDefaults) {
    // The row is written straight to the table and sets only FontName and DlgFontSize; every other
    // column is left to the database.
    db->Execute("INSERT INTO Options (Class, Id, UpdateCount, FontName, DlgFontSize) VALUES ('TOptions', 'STORED', 1, "
                "'Courier', 12)");
    // A pause of 777 matches neither value that TOptions writes, so any change after the load
    // would show that the ShowFlyOver setter ran.
    kv::sys::SetApplicationHintPause(777);
    auto options = kp::Retrieve<TOptions>("STORED");
    ASSERT_TRUE(options);
    // Neither tier is applied. For example, FontName is "Courier" rather than the after-create
    // "Tahoma", and AskForPwdOnDelete reads false.
    ExpectOptionValues(*options, {{"FontName", std::string("Courier")}, {"DlgFontSize", std::int32_t{12}}});
    EXPECT_EQ(kv::sys::ApplicationHintPause(), 777) << "loading does not go through the ShowFlyOver setter";
}

TEST_F(OptionsTest, StoredRecordReadsBackEveryValue) {
    auto options = TOptions::Create();
    // These values differ from the defaults and cover a string, a date, an enum and another
    // string, so the read-back proves each one was stored.
    options->SetDontShowGroupInHarrowline("<G1><G2>");
    options->SetLastImported(45000.5);
    options->SetPlaySound(kv::TPlaySoundType::pstOff);
    options->SetVexelEdt_FontName("Verdana");
    // The module is created and stored as a record of its own, then referenced from the options
    // list.
    auto module = kp::Create<kv::TVisibleModule>();
    module->SetName("Harrowline");
    module->Store();
    options->AddVisibleModules(module.get());
    options->Store();
    const std::string id = options->Id();

    // A second connector on the same database has nothing cached: it reads the row.
    kp::RelationalConnector other(db->Database());
    auto loaded = kp::Retrieve<TOptions>(id, &other);
    ASSERT_TRUE(loaded);
    // The loaded record is compared against the in-memory original, so every value attribute,
    // defaults included, must come back unchanged.
    for (const auto& attribute : TOptions::StaticMetadata().attributes()) {
        if (kp::isListKind(attribute->kind)) continue;
        EXPECT_EQ(loaded->GetAttributeValue(*attribute), options->GetAttributeValue(*attribute)) << attribute->name;
    }
    EXPECT_EQ(loaded->GetPlaySound(), kv::TPlaySoundType::pstOff);
    ASSERT_EQ(loaded->VisibleModulesCount(), 1);
    EXPECT_EQ(loaded->GetVisibleModules(0)->GetName(), "Harrowline");
    // Checks the raw columns: pstOff is stored as the integer 2, and the group list as its literal
    // bracketed text.
    EXPECT_EQ(db->Select("SELECT PlaySound, DontShowGroupInHarrowline FROM Options")[0],
              (std::vector<std::string>{"2", "<G1><G2>"}));
    loaded.Reset();
}

TEST_F(OptionsTest, ShowFlyOverSetsTheApplicationHintPause) {
    // A starting pause of 500 differs from both values TOptions writes, so each assertion shows
    // which path wrote the pause.
    kv::sys::SetApplicationHintPause(500);
    auto options = TOptions::Create();
    EXPECT_EQ(kv::sys::ApplicationHintPause(), 1500) << "construction sets the fly-over pause";
    options->SetShowFlyOver(false);
    // 2147483647 is the largest std::int32_t value.
    EXPECT_EQ(kv::sys::ApplicationHintPause(), 2147483647) << "hints never appear";
    options->SetShowFlyOver(true);
    EXPECT_EQ(kv::sys::ApplicationHintPause(), 1500) << "not the framework's default pause";
}

// ---- the hidden-group list ------------------------------------------------------------------

struct GroupListCase {
    const char* label;
    const char* before;
    std::vector<std::pair<char, std::string>> steps;  // 'D' disable, 'E' enable
    const char* after;
};

// The list is each id wrapped in angle brackets and concatenated. DisableGroup adds nothing when
// an entry matches ignoring letter case, and otherwise appends at the end. EnableGroup removes
// every entry that matches exactly, letter case included.
TEST_F(OptionsTest, HiddenGroupListOperations) {
    const GroupListCase cases[] = {
        {"disabling twice keeps one entry", "", {{'D', "G1"}, {'D', "G1"}}, "<G1>"},
        {"disabling in other letter case adds nothing", "", {{'D', "ab"}, {'D', "AB"}}, "<ab>"},
        {"new entries go at the end", "<X>", {{'D', "A"}, {'D', "B"}}, "<X><A><B>"},
        {"enabling in other letter case leaves the list", "<G1>", {{'E', "g1"}}, "<G1>"},
        {"enabling with the stored id empties the list", "<G1>", {{'E', "G1"}}, ""},
        {"enabling removes every occurrence", "<X><Y><X>", {{'E', "X"}}, "<Y>"},
        {"a stored other-case twin stays", "<X><x>", {{'E', "X"}}, "<x>"},
        {"enabling a group not hidden changes nothing", "<A>", {{'E', "B"}}, "<A>"},
        {"an empty id is the entry <>", "", {{'D', ""}}, "<>"},
        {"an id inside another entry is not a match", "<AB>", {{'D', "A"}}, "<AB><A>"},
    };
    for (const GroupListCase& c : cases) {
        // A fresh record for each case, so no list carries over from the case before.
        auto options = kp::Create<TOptions>();
        options->SetDontShowGroupInHarrowline(c.before);
        for (const auto& [operation, id] : c.steps) {
            // Any letter other than 'D' means enable.
            if (operation == 'D')
                options->DisableGroup(id);
            else
                options->EnableGroup(id);
        }
        EXPECT_EQ(options->GetDontShowGroupInHarrowline(), c.after) << c.label;
    }
}

// The id is looked up inside its brackets. So "A" misses "<AB>", "Group" misses "<Group1>", and
// the empty id would need a literal "<>" entry.
TEST_F(OptionsTest, IsGroupDisabledIgnoresLetterCaseAndNeedsTheBrackets) {
    auto options = kp::Create<TOptions>();
    options->SetDontShowGroupInHarrowline("<Group1><AB>");
    EXPECT_TRUE(options->IsGroupDisabled("Group1"));
    EXPECT_TRUE(options->IsGroupDisabled("GROUP1"));
    EXPECT_TRUE(options->IsGroupDisabled("ab"));
    EXPECT_FALSE(options->IsGroupDisabled("A"));
    EXPECT_FALSE(options->IsGroupDisabled("Group"));
    EXPECT_FALSE(options->IsGroupDisabled(""));
}

// ---- the groups a user can hide -------------------------------------------------------------

// The messaging module's categories, under the name its storage table is read by; the real
// class replaces it once the model has one.
class THarrowlineCategory : public kv::TBaseMVObject {
    // Declares persistent Color, Name and Pos attributes; GetAllGroups reads the two category rows
    // that SetUp inserts into HarrowlineCategory.
    KV_PERSISTENT(THarrowlineCategory, kv::TBaseMVObject)
    KV_INTEGER(Color)
    KV_STRING(Name)
    KV_INTEGER(Pos)
};

// The machine registry key whose InstallType value the group tests write before each call;
// TearDown writes "A" back.
constexpr char kSuiteKey[] = "\\SOFTWARE\\Tarvolen\\Kestrovia";

class AllGroupsTest : public ModelDatabaseTest {
protected:
    // Registers the model's classes first, then this category class only if no class of that name
    // exists, and only then runs the fixture's own SetUp, before any rows are inserted.
    void SetUp() override {
        // After the model's own classes, so that a real category class takes precedence.
        kv::InitializeModelModule();
        RegisterUnlessKnown<THarrowlineCategory>();
        ModelDatabaseTest::SetUp();
        kv::testing::WriteMachineString(kSuiteKey, "InstallType", "A");
        // Six groups across three classes, with GroupType as the third value. The cases below
        // never expect D1 (GroupType 1) or the notes group N0 to be listed.
        const std::vector<std::vector<std::string>> groups = {
            {"TBaseGroup", "D0", "0", "Documents 0"},          {"TBaseGroup", "D1", "1", "Documents 1"},
            {"TCorrespondentGroup", "C0", "0", "Address 0"},   {"TBaseGroup", "D2", "2", "Documents 2"},
            {"TCorrespondentGroup", "C1", "1", "Address 1"},   {"TNotesGroup", "N0", "0", "Notes 0"},
        };
        // Each row binds in order to the four placeholders: Class, Id, GroupType and Name.
        for (const auto& g : groups)
            db->Execute("INSERT INTO BaseGroup (Class, Id, UpdateCount, GroupType, Name) VALUES (?, ?, 1, ?, ?)", g);
        db->Execute("INSERT INTO HarrowlineCategory (Class, Id, UpdateCount, Name) VALUES ('THarrowlineCategory', "
                    "'H1', 1, 'Inbox')");
        db->Execute("INSERT INTO HarrowlineCategory (Class, Id, UpdateCount, Name) VALUES ('THarrowlineCategory', "
                    "'H2', 1, 'Urgent')");
    }
    void TearDown() override {
        // The case loop leaves InstallType at whatever its last case wrote, so it is restored here
        // before the fixture ends.
        kv::testing::WriteMachineString(kSuiteKey, "InstallType", "A");
        ModelDatabaseTest::TearDown();
    }
};

// The correspondentGroups and restrict flags are passed to GetAllGroups, and office chooses the
// InstallType written ("b" when true, "A" otherwise); ids and names are the expected results in
// order.
struct AllGroupsCase {
    bool correspondentGroups;
    bool restrict;
    bool office;
    std::vector<std::string> ids;
    std::vector<std::string> names;
};

// With correspondent groups, only TCorrespondentGroup rows come back, and restrict keeps only
// GroupType 0. Otherwise the document groups D0 and D2 come before the categories, but restrict or
// the office install type leaves only the categories.
TEST_F(AllGroupsTest, ListsTheGroupsEachCombinationSelects) {
    const AllGroupsCase cases[] = {
        {true, false, false, {"C0", "C1"}, {"Address 0", "Address 1"}},
        {true, false, true, {"C0", "C1"}, {"Address 0", "Address 1"}},
        {true, true, false, {"C0"}, {"Address 0"}},
        {false, false, false, {"D0", "D2", "H1", "H2"}, {"Documents 0", "Documents 2", "Inbox", "Urgent"}},
        {false, false, true, {"H1", "H2"}, {"Inbox", "Urgent"}},
        {false, true, false, {"H1", "H2"}, {"Inbox", "Urgent"}},
        {false, true, true, {"H1", "H2"}, {"Inbox", "Urgent"}},
    };
    for (const AllGroupsCase& c : cases) {
        kv::testing::WriteMachineString(kSuiteKey, "InstallType", c.office ? "b" : "A");
        // Seeded with "stale" to show that GetAllGroups clears its output vectors before filling
        // them.
        std::vector<std::string> ids = {"stale"};
        std::vector<std::string> names = {"stale"};
        TOptions::GetAllGroups(ids, names, c.correspondentGroups, c.restrict);
        EXPECT_EQ(ids, c.ids) << c.correspondentGroups << c.restrict << c.office;
        EXPECT_EQ(names, c.names) << c.correspondentGroups << c.restrict << c.office;
    }
}

// A database error of a later read reaches the caller as the database's own error; the lists
// keep what the earlier read added.
TEST_F(AllGroupsTest, ADatabaseErrorPropagatesAndKeepsWhatWasAdded) {
    // With the category table gone, the document groups are read first and then the category read
    // fails.
    db->Execute("DROP TABLE HarrowlineCategory");
    std::vector<std::string> ids = {"stale"};
    std::vector<std::string> names = {"stale"};
    try {
        TOptions::GetAllGroups(ids, names, false, false);
        FAIL() << "the categories were read";
    } catch (const kv::fb::FirebirdError& error) {
        std::string text = error.what();
        // The message is upper-cased before the search, so the check does not depend on the letter
        // case in which the database names the table.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(text.find("HARROWLINECATEGORY"), std::string::npos) << error.what();
    }
    // "stale" is gone and the two document groups read before the failure remain.
    EXPECT_EQ(ids, (std::vector<std::string>{"D0", "D2"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Documents 0", "Documents 2"}));
}

TEST_F(AllGroupsTest, ReadsWithoutOpeningALevelAndInTheHostsOwnWhenOneIsOpen) {
    ASSERT_FALSE(connector().InTransaction());
    std::vector<std::string> ids, names;
    // With restrict set and the "A" install type from SetUp, only the category table is read.
    TOptions::GetAllGroups(ids, names, false, true);
    EXPECT_EQ(connector().TransactionLevel(), 0) << "a read opens no level the host would have to end";
    connector().StartTransaction();
    TOptions::GetAllGroups(ids, names, false, true);
    EXPECT_EQ(connector().TransactionLevel(), 1) << "an active transaction is used as it is";
    connector().RollbackTransaction();
}

}  // namespace
}  // namespace kvtest
