/*
 * Tests the questionnaire model in three stages: rules of single objects on an in-memory
 * connector, rules that only show once records reach the database fixture's `db`, and the
 * registered schema. The in-memory tests cover masks, default values, caption positions and
 * formats, name lowering and calc merging, assign and clone, kin relations, bulk question deletion
 * and form files. The database tests cover store hooks, the question linker's link clearing, and a
 * five-question questionnaire disposed by each of three routes and checked by per-table row
 * counts. Several tests change process-wide switches, the calc mode or the host hooks, which
 * outlive each test object.
 */
#include "Core/Model/Questionnaires/Questionnaires.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "Core/Model/People/People.h"
#include "Core/Model/Questionnaires/QuestionLinker.h"
#include "Core/Utils/RichTextConverters.h"
#include "tests/Core/Model/ImagingSibling.h"
#include "tests/Core/Model/ModelChecks.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

using kv::TDateQuestion;
using kv::TDynamicPanelQuestion;
using kv::TFreeFormQuestion;
using kv::TGroupCaption;
using kv::TKinQuestion;
using kv::TKinRelation;
using kv::TKinType;
using kv::TLogicQuestion;
using kv::TNumericQuestion;
using kv::TPickListItem;
using kv::TPickListQuestion;
using kv::TQuestion;
using kv::TQuestionFormat;
using kv::TQuestionLink;
using kv::TQuestionnaire;

// A one-font RTF document whose text is "What Is Your AGE?", with mixed case so that lowering and
// merging can be seen.
const std::string kRtfName = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 What Is Your AGE?}";

// Creates the object on the given connector instead of the default one, so the in-memory tests
// never touch the database.
template <class T>
kp::Handle<T> Make(kp::Connector& connector) {
    return kp::Create<T>(&connector);
}

// ---- rules of single objects (in memory) ----------------------------------------------------

class QuestionRulesTest : public ModelTest {
protected:
    // Every QuestionRulesTest object is made on this connector, so even after Store its records
    // stay in memory.
    kp::MemoryConnector memory;
};

// Each fixed-form kind starts with a mask of its own, and a logic question also starts with the
// default value "No".
TEST_F(QuestionRulesTest, NewFixedFormQuestionsGetTheirMasks) {
    EXPECT_EQ(Make<TDateQuestion>(memory)->GetMask(), "99/99/9999");
    EXPECT_EQ(Make<TNumericQuestion>(memory)->GetMask(), "99,99");
    auto logic = Make<TLogicQuestion>(memory);
    EXPECT_EQ(logic->GetMask(), "Yes/No");
    EXPECT_EQ(logic->GetDefaultValue(), "No");
    // Prop is the mask of a fixed-form question, and empty for any other question.
    EXPECT_EQ(logic->GetProp(), "Yes/No");
    // On a fixed-form question the prop is the mask, so writing it through SetProp changes what
    // GetMask returns.
    logic->SetProp("True/False");
    EXPECT_EQ(logic->GetMask(), "True/False");
    EXPECT_EQ(Make<TFreeFormQuestion>(memory)->GetProp(), "");
    // A record loaded under a missing identifier is new too.
    auto missing = kp::Retrieve<TDateQuestion>("NO-SUCH-QUESTION", &memory, true);
    // A question retrieved under an unknown identifier with the third argument true still gets the
    // new-record mask.
    EXPECT_EQ(missing->GetMask(), "99/99/9999");
}

// Only three exact masks preset the default value: "Yes/No" gives "No", "True/False" gives "True"
// and "Checked/Unchecked" gives "Unchecked"; any other spelling leaves it alone.
TEST_F(QuestionRulesTest, LogicMasksPresetTheDefaultValue) {
    struct Case {
        const char* mask;
        const char* expected;
    };
    const Case cases[] = {
        {"Yes/No", "No"},
        {"True/False", "True"},
        {"Checked/Unchecked", "Unchecked"},
        {"yes/no", "Kept"},       // exact, case-sensitive
        {"On/Off", "Kept"},
        {"Checked/UnChecked", "Kept"},
    };
    for (const Case& c : cases) {
        auto logic = Make<TLogicQuestion>(memory);
        // The default is set to "Kept" before the mask, so a mask that presets nothing leaves
        // "Kept" in place where it can be seen.
        logic->SetDefaultValue("Kept");
        logic->SetMask(c.mask);
        EXPECT_EQ(logic->GetMask(), c.mask);
        EXPECT_EQ(logic->GetDefaultValue(), c.expected) << c.mask;
    }
}

TEST_F(QuestionRulesTest, GroupCaptionClampsItsPositionAndHasItsOwnFormat) {
    // Pairs of given and stored positions: any negative value is stored as 0 (-5 and -1 both give
    // 0), while 0 and 3 are stored as given.
    const std::pair<int, int> cases[] = {{-5, 0}, {0, 0}, {3, 3}, {-1, 0}};
    auto caption = Make<TGroupCaption>(memory);
    for (auto [given, stored] : cases) {
        caption->SetVisualPos(given);
        EXPECT_EQ(caption->GetVisualPos(), stored) << given;
    }
    // A new caption makes its own format on the caption's connector, with colour 0, 7-point Tahoma
    // and no bold.
    TQuestionFormat* format = caption->GetFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->GetFontColor(), 0);
    EXPECT_EQ(format->GetFontSize(), 7);
    EXPECT_EQ(format->GetFontName(), "Tahoma");
    EXPECT_FALSE(format->GetIsBoldText());
    EXPECT_EQ(&format->GetConnector(), &memory);
    EXPECT_NE(Make<TGroupCaption>(memory)->GetFormat(), format) << "each caption has a format of its own";
}

// Once the caption is stored its format is persistent too. A first-level clone on another
// connector holds a loaded format in its Format slot; storing the clone releases that object but
// keeps its identifier, and nothing under that identifier can be retrieved from the clone's
// connector.
TEST_F(QuestionRulesTest, AStoredCaptionStoresItsNewFormatFirstButACloneDoesNot) {
    auto caption = Make<TGroupCaption>(memory);
    caption->Store();
    ASSERT_TRUE(caption->GetFormat()->IsPersistent());

    kp::MemoryConnector other;
    auto clone = TQuestion::CloneFirstLevel(*caption, &other);
    ASSERT_TRUE(clone->IsClone());
    // The slot behind the Format attribute exposes both the loaded object and the identifier, so
    // the two can be checked apart after the store.
    const kp::ReferenceSlot& slot = clone->ReferenceOf(TQuestion::Attribute_Format);
    ASSERT_NE(slot.Loaded(), nullptr);
    const std::string formatId = slot.Id();
    clone->Store();
    EXPECT_EQ(slot.Loaded(), nullptr) << "the clone lets go of its format object";
    EXPECT_EQ(slot.Id(), formatId) << "and keeps the reference";
    EXPECT_FALSE(kp::Retrieve<TQuestionFormat>(formatId, &other)) << "the clone's format is not stored";
}

TEST_F(QuestionRulesTest, PickListItemKindAndSortName) {
    auto item = Make<TPickListItem>(memory);
    // Each kind is paired with the index it is expected to store: piList 1, piFollowUp 3, piItem
    // 0, piListWOI 4. piStylus is expected to give 3 after piFollowUp but 0 after piItem. GetKind
    // reads the stored index back, not the kind that was given.
    const std::pair<kv::TPickItemKind, int> cases[] = {
        {kv::piList, 1}, {kv::piFollowUp, 3}, {kv::piStylus, 3}, {kv::piItem, 0}, {kv::piStylus, 0}, {kv::piListWOI, 4}};
    for (auto [kind, index] : cases) {
        item->SetKind(kind);
        EXPECT_EQ(item->GetKindIndex(), index) << kind;
        EXPECT_EQ(item->GetKind(), static_cast<kv::TPickItemKind>(index));
    }
    // The sort name is the name cut to 254 characters. A 300-character name (254 'a' then 46 'b')
    // keeps its full length but sorts by the 254 'a's, while a short name is its own sort name.
    const std::string longName(254, 'a');
    item->SetName(longName + std::string(46, 'b'));
    EXPECT_EQ(item->GetName().size(), 300u);
    EXPECT_EQ(item->GetSortName(), longName);
    item->SetName("Short");
    EXPECT_EQ(item->GetSortName(), "Short");
}

TEST_F(QuestionRulesTest, EditingAnItemMarksItsQuestionChanged) {
    auto question = Make<TPickListQuestion>(memory);
    auto item = Make<TPickListItem>(memory);
    // The item must point at its question before the edit, or there would be no question to stamp.
    item->SetPIQuestion(question.get());
    // A tiny stamp of 1.0 makes the fresh stamp stand out.
    question->SetLastUpdated(1.0);
    item->SetCheckType("box");
    EXPECT_GT(question->GetLastUpdated(), 40000.0) << "stamped with the current local time";
    // LastUpdated counts days, so 1.0 / 86400 is one second and the stamp must lie within five
    // seconds of LocalNow.
    EXPECT_LT(std::abs(question->GetLastUpdated() - kv::LocalNow()), 1.0 / 86400 * 5);
}

// NameAsText is the name's plain text in lower case, so kRtfName gives "what is your age?".
TEST_F(QuestionRulesTest, NameAsTextFollowsTheNameWhenRead) {
    auto question = Make<TQuestion>(memory);
    question->SetName(kRtfName);
    EXPECT_EQ(question->GetNameAsText(), "what is your age?");
    question->Store();
    EXPECT_FALSE(question->IsChanged());
    // The new name is stored while the stamp is suppressed, and IsChanged is expected false right
    // after that store. Reading NameAsText then recomputes the text from the name and writes it,
    // which marks the question changed again.
    question->SetName("Plain \xC0GE \xC9T\xC9 \x8A");  // "Plain ÀGE ÉTÉ Š" in Windows-1252
    kv::ModelSwitches().SuppressLastUpdatedStamp = true;
    question->Store();
    ASSERT_FALSE(question->IsChanged());
    EXPECT_EQ(question->GetNameAsText(), "plain \xE0ge \xE9t\xE9 \x9A");
    EXPECT_TRUE(question->IsChanged()) << "the fresh text was written into the attribute";
    // The switch is process-wide, so it is turned off again before the test ends.
    kv::ModelSwitches().SuppressLastUpdatedStamp = false;
}

// Windows-1252 letters lower-case to their own small letters; the multiplication sign, which sits
// among the capitals, is no letter and stays.
TEST_F(QuestionRulesTest, NameAsTextLowerCasesEveryWindows1252Capital) {
    // Each name is stored on a fresh question before its text is read, so no case sees another
    // case's name.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"\xD7", "\xD7"},  // ×
        {"\x8C", "\x9C"},  // Œ œ
        {"\x8E", "\x9E"},  // Ž ž
        {"\x9F", "\xFF"},  // Ÿ ÿ
        {"A \xD7 B", "a \xD7 b"},
    };
    for (const auto& c : cases) {
        auto question = Make<TQuestion>(memory);
        question->SetName(c.name);
        question->Store();
        EXPECT_EQ(question->GetNameAsText(), c.text) << c.name;
    }
}

// When the name starts with "{\rtf1\" the answer part is merged into the rich text. The result is
// still RTF, and its text is the name's text followed by the answer's. A rich answer such as "{\b
// forty-two}" adds only its text.
TEST_F(QuestionRulesTest, QuestionCalcMergesTheAnswerPartIntoRichText) {
    auto question = Make<TQuestion>(memory);
    question->SetName(kRtfName);
    EXPECT_EQ(question->GetQuestionCalc(), kRtfName) << "no answer part yet";
    question->SetCalcAnswerPart(" 42 years");
    const std::string merged = question->GetQuestionCalc();
    EXPECT_TRUE(merged.starts_with("{\\rtf1")) << merged;
    EXPECT_EQ(kv::RTFtoText(merged), "What Is Your AGE? 42 years");
    question->SetCalcAnswerPart("{\\rtf1\\ansi {\\b  forty-two}}");
    EXPECT_EQ(kv::RTFtoText(question->GetQuestionCalc()), "What Is Your AGE? forty-two");
    // QuestionCalc is derived on reading, so setting it leaves the name unchanged.
    question->SetQuestionCalc("ignored");
    EXPECT_EQ(question->GetName(), kRtfName);

    kv::SetQuestionCalcMode(3);
    EXPECT_EQ(question->GetQuestionCalc(), kRtfName) << "mode 3 turns the merge off";
    // Mode 4 is put back because it is the start-up mode, as the next test checks, and the mode is
    // process-wide.
    kv::SetQuestionCalcMode(4);

    // A name that starts with "{\rtf1 " followed by a space, or that is not RTF at all, comes back
    // unmerged even when an answer part is set.
    auto plain = Make<TQuestion>(memory);
    plain->SetName("{\\rtf1 no backslash after rtf1}");
    plain->SetCalcAnswerPart("answer");
    EXPECT_EQ(plain->GetQuestionCalc(), "{\\rtf1 no backslash after rtf1}");
    plain->SetName("What is your age?");
    EXPECT_EQ(plain->GetQuestionCalc(), "What is your age?");
}

// InitializeModelModule is expected to set the calc mode to 4 and clear both host hooks. The mode
// is set to 3 and a hook is installed beforehand so that both resets can be seen.
TEST_F(QuestionRulesTest, QuestionCalcModeIsFourAfterStartUp) {
    kv::SetQuestionCalcMode(3);
    kv::OnQuestionDisposing() = [](TQuestion&) {};
    kv::InitializeModelModule();
    EXPECT_EQ(kv::QuestionCalcMode(), 4);
    EXPECT_FALSE(kv::OnQuestionDisposing());
    EXPECT_FALSE(kv::OnQuestionNameChanged());
}

// In selective store mode only the exact, case-sensitive name "QuestionType" is left out of the
// store; with the mode off every attribute is stored.
TEST_F(QuestionRulesTest, SelectiveStoreSkipsOnlyTheQuestionType) {
    auto question = Make<TQuestion>(memory);
    kv::ModelSwitches().SelectiveStoreMode = true;
    EXPECT_FALSE(question->SelectiveStoreCondition("QuestionType"));
    EXPECT_TRUE(question->SelectiveStoreCondition("questiontype"));
    EXPECT_TRUE(question->SelectiveStoreCondition("Name"));
    kv::ModelSwitches().SelectiveStoreMode = false;
    EXPECT_TRUE(question->SelectiveStoreCondition("QuestionType"));
}

// Assign copies the attributes but gives the copy a new format object carrying the same font name,
// size, bold flag and colour, instead of sharing the source's format.
TEST_F(QuestionRulesTest, AssignGivesTheCopyAFormatOfItsOwn) {
    auto source = Make<TDateQuestion>(memory);
    source->SetName("Born on");
    auto format = Make<TQuestionFormat>(memory);
    format->SetFontName("Arial");
    format->SetFontSize(12);
    format->SetIsBoldText(true);
    format->SetFontColor(255);
    source->SetFormat(format.get());

    auto copy = Make<TDateQuestion>(memory);
    copy->Assign(*source);
    EXPECT_EQ(copy->GetName(), "Born on");
    ASSERT_NE(copy->GetFormat(), nullptr);
    EXPECT_NE(copy->GetFormat(), format.get());
    EXPECT_EQ(copy->GetFormat()->GetFontName(), "Arial");
    EXPECT_EQ(copy->GetFormat()->GetFontSize(), 12);
    EXPECT_TRUE(copy->GetFormat()->GetIsBoldText());
    EXPECT_EQ(copy->GetFormat()->GetFontColor(), 255);

    // A first-level clone shares the format first; the shared one stays with the source.
    format->Store();
    source->Store();
    kp::MemoryConnector other;
    // The clone is made on another connector after both records are stored. Its format is a
    // separate object on that connector, while the source keeps its own format, still persistent.
    auto clone = TQuestion::CloneFirstLevel(*source, &other);
    auto* cloned = static_cast<TQuestion*>(clone.get());
    ASSERT_NE(cloned->GetFormat(), nullptr);
    EXPECT_NE(cloned->GetFormat(), format.get());
    EXPECT_EQ(&cloned->GetFormat()->GetConnector(), &other);
    EXPECT_EQ(source->GetFormat(), format.get());
    EXPECT_TRUE(format->IsPersistent()) << "the source's format is not disposed";
}

// The name survives the failed Assign, which shows the class check runs before any attribute is
// copied.
TEST_F(QuestionRulesTest, AssignFromAnotherClassFailsBeforeCopying) {
    auto target = Make<TFreeFormQuestion>(memory);
    target->SetName("kept");
    auto format = Make<TQuestionFormat>(memory);
    EXPECT_THROW(target->Assign(*format), kp::InvalidTypeCast);
    EXPECT_EQ(target->GetName(), "kept");
}

// A new kin question looks up the kin type whose identifier is "0" on its connector, so it gets
// null until such a record is stored.
TEST_F(QuestionRulesTest, KinQuestionIsBoundToKinTypeZero) {
    EXPECT_EQ(Make<TKinQuestion>(memory)->GetKinType(), nullptr) << "none while kin type 0 does not exist";
    auto zero = Make<TKinType>(memory);
    zero->SetId("0");
    zero->SetName("Parent");
    zero->Store();
    EXPECT_EQ(Make<TKinQuestion>(memory)->GetKinType(), zero.get());
}

TEST_F(QuestionRulesTest, AnotherRespondentClearsTheEmailSentFlag) {
    auto first = Make<kv::TRespondent>(memory);
    auto second = Make<kv::TRespondent>(memory);
    // Raw pointers are kept so that repeated calls pass the very same object.
    kv::TRespondent* firstRespondent = first.get();
    kv::TRespondent* secondRespondent = second.get();

    auto relation = Make<TKinRelation>(memory);
    relation->SetRespondent(firstRespondent);
    // The flag is set only after the first respondent is assigned, because a change of respondent
    // clears it.
    relation->SetEmailSended(true);
    relation->SetRespondent(firstRespondent);
    EXPECT_TRUE(relation->GetEmailSended()) << "the same respondent keeps the flag";
    relation->SetRespondent(secondRespondent);
    EXPECT_FALSE(relation->GetEmailSended());
    EXPECT_EQ(relation->GetRespondent(), secondRespondent);
    relation->SetEmailSended(true);
    // A change to null counts as another respondent and also clears the flag.
    relation->SetRespondent(nullptr);
    EXPECT_FALSE(relation->GetEmailSended());
}

TEST_F(QuestionRulesTest, DeleteQuestionsPassesOverWhatCannotBeDisposedButReportsIt) {
    auto questionnaire = Make<TQuestionnaire>(memory);
    std::vector<kp::Handle<TQuestion>> questions;
    // Three questions are made, and the middle one is never stored, so it cannot be disposed.
    for (bool stored : {true, false, true}) {
        auto question = Make<TFreeFormQuestion>(memory);
        question->SetQuestionnaire(questionnaire.get());
        if (stored) question->Store();
        questionnaire->AddQuestions(question.get());
        questions.emplace_back(std::move(question));
    }
    std::vector<int> counts;
    std::vector<std::string> messages;
    // The first callback receives a count and a message. It is called once with the total before
    // any deletion and then once per question: 3, then 2 after the first is disposed, still 2 when
    // the unstored one is passed over, and 1 after the third. The second argument is left null.
    questionnaire->DeleteQuestions(
        [&](int count, const std::string& message) {
            counts.push_back(count);
            messages.push_back(message);
        },
        nullptr);
    EXPECT_EQ(counts, (std::vector<int>{3, 2, 2, 1}));
    EXPECT_EQ(messages[2], "Deleting question: " + questions[1]->Id());
    EXPECT_FALSE(questions[0]->IsPersistent());
    EXPECT_FALSE(questions[2]->IsPersistent());
    // Only the question that could not be disposed stays in the list. RemoveQuestion returns that
    // question's index, or -1 for a question that is not in the list.
    ASSERT_EQ(questionnaire->QuestionCount(), 1);
    EXPECT_EQ(questionnaire->GetQuestions(0), questions[1].get());
    EXPECT_EQ(questionnaire->RemoveQuestion(questions[0].get()), -1);
    EXPECT_EQ(questionnaire->RemoveQuestion(questions[1].get()), 0);
}

TEST_F(QuestionRulesTest, DynamicPanelFormFilesRoundTrip) {
    kv::testing::TempFolder folder("kv-quest-");
    // The length argument keeps the embedded NUL, so 12 raw bytes including 0x01 and 0xFF go into
    // the cache.
    const std::string bytes("form\0\x01\xFF data", 12);
    auto question = Make<TDynamicPanelQuestion>(memory);
    question->SetFormCache(bytes);
    const std::string file = (folder.Path() / "form.dfm").string();
    {
        // A longer file is written first, so the comparison after the save shows the file was
        // replaced whole and not just overwritten at its start.
        std::ofstream old(file, std::ios::binary);
        old << "an older and much longer form file that must be replaced whole";
    }
    question->SaveFormToFile(file);
    EXPECT_EQ(kv::testing::ReadFileBytes(file), bytes);

    auto loaded = Make<TDynamicPanelQuestion>(memory);
    loaded->LoadFormFromFile(file);
    EXPECT_EQ(loaded->GetFormCache(), bytes);

    // A load from a missing file throws EFOpenError, and a save into a missing folder throws
    // EFCreateError.
    EXPECT_THROW(loaded->LoadFormFromFile((folder.Path() / "missing.dfm").string()), kv::EFOpenError);
    EXPECT_EQ(loaded->GetFormCache(), bytes) << "a failed load keeps the cache";
    EXPECT_THROW(question->SaveFormToFile((folder.Path() / "no-folder" / "f.dfm").string()), kv::EFCreateError);
}

// ---- rules that reach the database ----------------------------------------------------------

class QuestionStoreTest : public ModelDatabaseTest {};

// A question leaves its questionnaire's list while it is disposed; a dispose that fails or that
// the host rolls back puts it back, so the questionnaire's next store keeps its link row.
TEST_F(QuestionStoreTest, AFailedOrRolledBackDisposeKeepsTheQuestionInItsQuestionnaire) {
    // The two runs differ only in how the dispose fails to take effect: through a ConflictError,
    // or through a rollback by the host.
    for (const bool conflict : {true, false}) {
        SCOPED_TRACE(conflict ? "the dispose meets a conflict" : "the host rolls the dispose back");
        std::string questionnaireId, questionId;
        {
            auto questionnaire = kp::Create<TQuestionnaire>();
            questionnaire->Store();
            for (int i = 0; i < 2; ++i) {
                auto question = kp::Create<TFreeFormQuestion>();
                question->SetQuestionnaire(questionnaire.get());
                question->Store();
                questionnaire->AddQuestions(question.get());
                if (i == 0) questionId = question->Id();
            }
            questionnaire->Store();
            questionnaireId = questionnaire->Id();
        }
        // Retrieved by a fresh connection.
        kp::RelationalConnector fresh(connector().GetDatabase());
        auto question = kp::Retrieve<TQuestion>(questionId, &fresh);
        ASSERT_TRUE(question);
        // The handle keeps the questionnaire alive while the question is disposed and restored.
        kp::Handle<TQuestionnaire> questionnaire(question->GetQuestionnaire());
        ASSERT_EQ(questionnaire->QuestionCount(), 2);
        if (conflict) {
            // Raising UpdateCount in the row, outside the object, makes the dispose throw
            // ConflictError.
            db->Execute("UPDATE Question SET UpdateCount = UpdateCount + 1 WHERE Id = ?", {questionId});
            EXPECT_THROW(question->Dispose(), kp::ConflictError);
        } else {
            fresh.StartTransaction();
            question->Dispose();
            fresh.RollbackTransaction();
        }
        ASSERT_EQ(questionnaire->QuestionCount(), 2);
        EXPECT_EQ(questionnaire->GetQuestions(0), question.get());
        // The list's own change mark goes back too (the questionnaire's LastUpdated stamp, set when
        // the list changed, is not a list and stays as the rules left it).
        EXPECT_FALSE(questionnaire->IsAttributeChanged(TQuestionnaire::Attribute_Questions));
        // Storing the questionnaire now must keep both link rows, which shows that the restored
        // list is what gets written.
        questionnaire->Store();
        EXPECT_EQ(db->Count("Questionnaire_Questions"), 2) << "the question keeps its link row";
        // The link rows are emptied so that the second run's count starts from zero.
        db->Execute("DELETE FROM Questionnaire_Questions");
    }
}

// The first store creates the root item. Its name is the plain text of the question name, its
// KindIndex is 1, its Pos is the list position (4) and it has no parent. A later store adds none.
TEST_F(QuestionStoreTest, StoringAPickListQuestionMakesOneRootItem) {
    auto question = kp::Create<TPickListQuestion>();
    question->SetName(kRtfName);
    question->SetListPos(4);
    question->Store();
    question->SetGroupName("History");
    question->Store();
    const auto rows = db->Select("SELECT Id, Name, KindIndex, Pos, ParentId FROM PickListItem WHERE PIQuestionID = ?",
                                 {question->Id()});
    ASSERT_EQ(rows.size(), 1u) << "storing again makes none";
    EXPECT_EQ(rows[0][1], "What Is Your AGE?");
    EXPECT_EQ(rows[0][2], "1");
    EXPECT_EQ(rows[0][3], "4");
    EXPECT_EQ(rows[0][4], "");
    ASSERT_NE(question->GetRootPickList(), nullptr);
    EXPECT_EQ(question->GetRootPickList()->Id(), rows[0][0]);

    // The one-shot flag skips the root item once.
    auto skipped = kp::Create<TPickListQuestion>();
    // The flag is cleared by the one store it skips, so the next store creates the root item, and
    // the table then holds two items, one per question.
    skipped->SetSkipNextAutoCreate(true);
    skipped->Store();
    EXPECT_FALSE(skipped->SkipNextAutoCreate());
    EXPECT_EQ(skipped->GetRootPickList(), nullptr);
    skipped->Store();
    EXPECT_NE(skipped->GetRootPickList(), nullptr);
    EXPECT_EQ(db->Count("PickListItem"), 2);
}

// Without the hook the NameAsText column is not recomputed on store. With the hook set, a store
// whose text changed calls it once with the question and writes the lowered text, while a store
// that changes only the group name calls nothing.
TEST_F(QuestionStoreTest, NameChangedHookRunsOnStoreOnlyWhenTheTextChanged) {
    std::vector<std::string> seen;
    auto question = kp::Create<TQuestion>();
    question->SetName("First");
    question->Store();
    EXPECT_EQ(db->Select("SELECT NameAsText FROM Question WHERE Id = ?", {question->Id()})[0][0], "")
        << "without the hook nothing is recomputed on store";

    kv::OnQuestionNameChanged() = [&](TQuestion& changed) { seen.push_back(changed.GetName()); };
    question->SetName("Second");
    question->Store();
    ASSERT_EQ(seen, std::vector<std::string>{"Second"});
    EXPECT_EQ(db->Select("SELECT NameAsText FROM Question WHERE Id = ?", {question->Id()})[0][0], "second");
    question->SetGroupName("same text");
    question->Store();
    EXPECT_EQ(seen.size(), 1u) << "an unchanged text does not call the hook";
}

// Setting the current format again keeps it. Setting another one disposes the former, so only the
// second format's row is left.
TEST_F(QuestionStoreTest, SetFormatDisposesTheFormerFormatOnly) {
    auto question = kp::Create<TFreeFormQuestion>();
    auto first = kp::Create<TQuestionFormat>();
    first->Store();
    question->SetFormat(first.get());
    question->SetFormat(first.get());
    EXPECT_TRUE(first->IsPersistent()) << "setting the current format keeps it";
    auto second = kp::Create<TQuestionFormat>();
    second->Store();
    question->SetFormat(second.get());
    EXPECT_FALSE(first->IsPersistent());
    EXPECT_EQ(question->GetFormat(), second.get());
    EXPECT_EQ(db->Select("SELECT Id FROM QuestionFormat"), (std::vector<std::vector<std::string>>{{second->Id()}}));
}

// Disposing a kin relation outside the imaging program deletes its row and writes no
// TDeletedObject row.
TEST_F(QuestionStoreTest, KinRelationsLeaveNoTombstoneOutsideTheImagingProgram) {
    auto relation = kp::Create<TKinRelation>();
    relation->Store();
    relation->Dispose();
    EXPECT_EQ(db->Count("TDeletedObject"), 0);
    EXPECT_EQ(db->Count("KinRelation"), 0);
}

// These run in a copy of this test program named after the imaging sibling (see CMakeLists.txt),
// where they fail unless the copy recognises itself; anywhere else they are skipped.
class QuestionImagingStoreTest : public QuestionStoreTest {
protected:
    // The base SetUp runs first so that the fixture is ready even when the macro then skips or
    // fails the test.
    void SetUp() override {
        QuestionStoreTest::SetUp();
        KV_RUN_AS_IMAGING_SIBLING_ONLY();
    }
};

// Inside the imaging program a disposed kin relation leaves its tombstone for synchronisation,
// also when the relation was retrieved by a connection that never held it before.
TEST_F(QuestionImagingStoreTest, AKinRelationLeavesATombstoneInsideTheImagingProgram) {
    // The fresh case retrieves the relation through a second connector on the same database before
    // disposing it. In both cases one TDeletedObject row named "TKinRelation" is expected, and no
    // KinRelation row.
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "retrieved by a fresh connection" : "disposed where it was made");
        auto relation = kp::Create<TKinRelation>();
        relation->Store();
        const std::string id = relation->Id();
        if (fresh) {
            kp::RelationalConnector other(connector().GetDatabase());
            auto again = kp::Retrieve<TKinRelation>(id, &other);
            ASSERT_TRUE(again);
            again->Dispose();
        } else {
            relation->Dispose();
        }
        EXPECT_EQ(db->Select("SELECT ObjectClassName FROM TDeletedObject WHERE Id = ?", {id}),
                  (std::vector<std::vector<std::string>>{{"TKinRelation"}}));
        EXPECT_EQ(db->Select("SELECT Id FROM KinRelation WHERE Id = ?", {id}).size(), 0u);
    }
}

TEST_F(QuestionStoreTest, QueriesListIsOrderedByNameWithTheObjects) {
    std::vector<kv::TFullInquiryQueries::TListItem> list;
    // With no stored queries it returns false and leaves the list empty.
    EXPECT_FALSE(kv::TFullInquiryQueries::GetQueriesList(list));
    EXPECT_TRUE(list.empty());
    std::vector<std::string> ids;
    for (const char* name : {"Weekly", "Annual", "Monthly"}) {
        auto query = kp::Create<kv::TFullInquiryQueries>();
        query->SetName(name);
        query->SetSQLText(std::string("select ") + name);
        query->Store();
        ids.push_back(query->Id());
    }
    // The list is sorted by name and each entry carries its object. "Annual" was stored second, so
    // its id is ids[1].
    EXPECT_TRUE(kv::TFullInquiryQueries::GetQueriesList(list, &connector()));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Name, "Annual");
    EXPECT_EQ(list[1].Name, "Monthly");
    EXPECT_EQ(list[2].Name, "Weekly");
    EXPECT_EQ(list[0].Object->Id(), ids[1]);
    EXPECT_EQ(list[2].Object->GetSQLText(), "select Weekly");
}

// ---- the question linker ---------------------------------------------------------------------

class QuestionLinkerTest : public ModelDatabaseTest {
protected:
    // Stores a free-form question under the questionnaire, and adds it to the questionnaire's list
    // only when there is one; with null the question belongs to no questionnaire.
    kp::Handle<TQuestion> QuestionOf(TQuestionnaire* questionnaire) {
        auto question = kp::Create<TFreeFormQuestion>();
        question->SetQuestionnaire(questionnaire);
        question->Store();
        if (questionnaire) questionnaire->AddQuestions(question.get());
        return question;
    }
    // Stores a link from the first to the second question; either side may be null. Returns the
    // link's id.
    std::string Link(TQuestion* first, TQuestion* second) {
        auto link = kp::Create<TQuestionLink>();
        link->SetQuestion1(first);
        link->SetQuestion2(second);
        link->Store();
        return link->Id();
    }
    // Ordered by Id, so the result can be compared with a sorted list of expected ids.
    std::vector<std::string> LinkIds() {
        std::vector<std::string> ids;
        for (const auto& row : db->Select("SELECT Id FROM QuestionLink ORDER BY Id")) ids.push_back(row[0]);
        return ids;
    }
};

TEST_F(QuestionLinkerTest, ClearLinksRemovesTheLinksOfOneQuestionnaire) {
    auto ours = kp::Create<TQuestionnaire>();
    auto theirs = kp::Create<TQuestionnaire>();
    auto a = QuestionOf(ours.get());
    auto b = QuestionOf(ours.get());
    auto other = QuestionOf(theirs.get());
    auto loose = QuestionOf(nullptr);
    // Five links: inside ours, out of ours, into ours, between loose questions, and one with an
    // empty first side.
    const std::string inner = Link(a.get(), b.get());
    const std::string outgoing = Link(a.get(), other.get());
    const std::string incoming = Link(other.get(), b.get());
    const std::string looseLinks = Link(loose.get(), loose.get());
    const std::string halfEmpty = Link(nullptr, b.get());

    kv::TBaseQuestionLinker linker;
    // With false, only links whose first question is ours go (inner and outgoing).
    linker.ClearLinks(ours.get(), false);
    std::vector<std::string> expected{incoming, looseLinks, halfEmpty};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(LinkIds(), expected) << "one side: links from our questions go";

    // With true, links whose second question is ours also go (incoming and halfEmpty); only the
    // link between loose questions is left.
    linker.ClearLinks(ours.get(), true);
    expected = {looseLinks};
    EXPECT_EQ(LinkIds(), expected) << "both sides: links to our questions go too";

    try {
        linker.ClearLinks(nullptr, true);
        FAIL() << "a missing questionnaire must fail";
    } catch (const kv::EAssertionFailed& error) {
        EXPECT_STREQ(error.what(), "You must assign questionnaire");
    }
}

// The inner link matches both sides, yet clearing must delete it only once and leave no open
// transaction on the connector that was passed in.
TEST_F(QuestionLinkerTest, ALinkInsideTheQuestionnaireIsDeletedOnce) {
    auto ours = kp::Create<TQuestionnaire>();
    auto a = QuestionOf(ours.get());
    auto b = QuestionOf(ours.get());
    Link(a.get(), b.get());
    kv::TBaseQuestionLinker(&connector()).ClearLinks(ours.get(), true);
    EXPECT_EQ(db->Count("QuestionLink"), 0);
    EXPECT_FALSE(connector().InTransaction());
}

// ---- a questionnaire of five questions, disposed by each route --------------------------------

enum class Route { FullDispose, FullSilentDispose, FullSilentSQLDispose };

// Gives each parameter instance its name; the final return covers values outside the enum.
std::string RouteName(const ::testing::TestParamInfo<Route>& info) {
    switch (info.param) {
    case Route::FullDispose: return "FullDispose";
    case Route::FullSilentDispose: return "FullSilentDispose";
    case Route::FullSilentSQLDispose: return "FullSilentSQLDispose";
    }
    return "";
}

// The tables a questionnaire's parts are stored in, with their row counts.
const std::vector<std::string> kTables = {"Questionnaire", "Questionnaire_Questions", "Question", "FixedFormQuestion",
                                          "DateQuestion",  "LogicQuestion",           "PickListQuestion",
                                          "GroupCaption",  "FreeFormQuestion",        "QuestionFormat",
                                          "PickListItem",  "QuestionLink"};

class QuestionnaireDisposeTest : public ModelDatabaseTest, public ::testing::WithParamInterface<Route> {
protected:
    void SetUp() override { ModelDatabaseTest::SetUp(); }

    // Maps each table in kTables to its current row count, so whole states can be compared at
    // once.
    std::map<std::string, int> Counts() {
        std::map<std::string, int> counts;
        for (const std::string& table : kTables) counts[table] = db->Count(table);
        return counts;
    }

    template <class T>
    kp::Handle<T> AddQuestion(TQuestionnaire& questionnaire, const std::string& name, bool withFormat) {
        auto question = kp::Create<T>();
        question->SetName(name);
        question->SetQuestionnaire(&questionnaire);
        if (withFormat) {
            auto format = kp::Create<TQuestionFormat>();
            format->SetFontName("Arial");
            format->Store();
            question->SetFormat(format.get());
        }
        question->Store();
        questionnaire.AddQuestions(question.get());
        return question;
    }

    // Ours: five questions of different kinds, a pick list of three items, formats, links
    // inside, out of and into it. Theirs: one question that must survive.
    void Build() {
        // Format rows: ours has four questions with a format plus the caption's own format, and
        // theirs has one, which makes 6. Pick-list items: the root plus two, which makes 3.
        auto theirs = kp::Create<TQuestionnaire>();
        theirs->SetName("Theirs");
        auto survivor = AddQuestion<TFreeFormQuestion>(*theirs, "Still here", true);
        theirs->Store();
        theirsId = theirs->Id();

        auto ours = kp::Create<TQuestionnaire>();
        ours->SetName("Intake");
        auto date = AddQuestion<TDateQuestion>(*ours, "Born on", true);
        auto logic = AddQuestion<TLogicQuestion>(*ours, "Smoker", true);
        auto pick = AddQuestion<TPickListQuestion>(*ours, kRtfName, true);
        auto caption = AddQuestion<TGroupCaption>(*ours, "History", false);
        auto free = AddQuestion<TFreeFormQuestion>(*ours, "Anything else", true);
        for (const char* name : {"Under 18", "18 or over"}) {
            auto item = kp::Create<TPickListItem>();
            item->SetName(name);
            // The items hang under the root item that was created when AddQuestion stored the pick
            // list.
            item->SetParent(pick->GetRootPickList());
            item->SetPIQuestion(pick.get());
            item->Store();
        }
        pick->Store();
        ours->Store();
        oursId = ours->Id();

        auto link = [](TQuestion* first, TQuestion* second) {
            auto made = kp::Create<TQuestionLink>();
            made->SetQuestion1(first);
            made->SetQuestion2(second);
            made->Store();
            return made->Id();
        };
        // Link rows: date to logic stays inside ours, the pick list points out to the survivor,
        // and the survivor points into ours.
        link(date.get(), logic.get());
        link(pick.get(), survivor.get());
        incomingLink = link(survivor.get(), free.get());
    }

    std::string oursId;
    std::string theirsId;
    std::string incomingLink;
};

TEST_P(QuestionnaireDisposeTest, StoredReloadedAndDisposedLeavesNoRows) {
    Build();
    const std::map<std::string, int> before = Counts();
    const std::map<std::string, int> expectedBefore = {
        {"Questionnaire", 2},    {"Questionnaire_Questions", 6}, {"Question", 6},      {"FixedFormQuestion", 2},
        {"DateQuestion", 1},     {"LogicQuestion", 1},           {"PickListQuestion", 1}, {"GroupCaption", 1},
        {"FreeFormQuestion", 2}, {"QuestionFormat", 6},          {"PickListItem", 3},  {"QuestionLink", 3}};
    // Six question rows (five ours and one theirs) and six link rows in Questionnaire_Questions,
    // one per listed question.
    ASSERT_EQ(before, expectedBefore);

    // Reloaded from storage through a connector that has nothing of it in memory.
    kp::RelationalConnector fresh(db->Database());
    // Made the default so that Retrieve, and any parts loaded later, go through the fresh
    // connector.
    kp::Connector::SetDefault(&fresh);
    auto questionnaire = kp::Retrieve<TQuestionnaire>(oursId);
    ASSERT_TRUE(questionnaire);
    EXPECT_EQ(questionnaire->GetName(), "Intake");
    ASSERT_EQ(questionnaire->QuestionCount(), 5);
    const std::vector<std::string> kinds{"TDateQuestion", "TLogicQuestion", "TPickListQuestion", "TGroupCaption",
                                         "TFreeFormQuestion"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(questionnaire->GetQuestions(i)->ClassName(), kinds[i]);

    int disposing = 0;
    // Counts the questions the host is told about, each still carrying its id.
    kv::OnQuestionDisposing() = [&](TQuestion& question) {
        ++disposing;
        EXPECT_FALSE(question.Id().empty());
    };
    std::vector<std::pair<int, std::string>> progress;
    int steps = 0;
    switch (GetParam()) {
    case Route::FullDispose:
        questionnaire->FullDispose([&](int count, const std::string& message) { progress.emplace_back(count, message); },
                                   [&](TQuestionnaire& owner) {
                                       EXPECT_EQ(&owner, questionnaire.get());
                                       ++steps;
                                   });
        break;
    case Route::FullSilentDispose: questionnaire->FullSilentDispose(); break;
    case Route::FullSilentSQLDispose:
        // This route leaves its transaction open for the caller, so the test commits until none is
        // left.
        questionnaire->FullSilentSQLDispose();
        EXPECT_TRUE(fresh.InTransaction()) << "the caller's transaction handling commits";
        while (fresh.InTransaction()) fresh.CommitTransaction();
        break;
    }
    EXPECT_FALSE(questionnaire->IsPersistent());

    // Only theirs remains: one questionnaire, its one question, that question's free-form row and
    // format, and the incoming link.
    const std::map<std::string, int> expectedAfter = {
        {"Questionnaire", 1},    {"Questionnaire_Questions", 1}, {"Question", 1},      {"FixedFormQuestion", 0},
        {"DateQuestion", 0},     {"LogicQuestion", 0},           {"PickListQuestion", 0}, {"GroupCaption", 0},
        {"FreeFormQuestion", 1}, {"QuestionFormat", 1},          {"PickListItem", 0},  {"QuestionLink", 1}};
    EXPECT_EQ(Counts(), expectedAfter);
    EXPECT_EQ(db->Select("SELECT Id FROM Questionnaire")[0][0], theirsId);
    EXPECT_EQ(db->Select("SELECT Id FROM QuestionLink")[0][0], incomingLink)
        << "a link whose first question is another questionnaire's stays";

    if (GetParam() == Route::FullSilentSQLDispose) {
        EXPECT_EQ(disposing, 0) << "the statements bypass the questions' events";
    } else {
        // Five questions minus the pick list gives 4 calls.
        EXPECT_EQ(disposing, 4) << "every question but the pick list tells the host it goes";
    }
    if (GetParam() == Route::FullDispose) {
        // One call with the total 5 and an empty message, then one per question counting down 4 to
        // 0. The second callback runs five times, once per question.
        ASSERT_EQ(progress.size(), 6u);
        EXPECT_EQ(progress[0], (std::pair<int, std::string>{5, ""}));
        for (int i = 1; i <= 5; ++i) {
            EXPECT_EQ(progress[i].first, 5 - i);
            EXPECT_TRUE(progress[i].second.starts_with("Deleting question: ")) << progress[i].second;
        }
        EXPECT_EQ(steps, 5);
    }
}

// Each route runs as its own instance of the test, named by RouteName.
INSTANTIATE_TEST_SUITE_P(Routes, QuestionnaireDisposeTest,
                         ::testing::Values(Route::FullDispose, Route::FullSilentDispose, Route::FullSilentSQLDispose),
                         RouteName);

class QuestionnaireSqlDisposeTest : public ModelDatabaseTest {};

TEST_F(QuestionnaireSqlDisposeTest, QuotesInIdentifiersStayInsideTheirLiterals) {
    // Two questionnaires whose links must stay, and one whose identifier tries to widen the
    // link statement to every row.
    auto keep = kp::Create<TQuestionnaire>();
    keep->Store();
    auto kept1 = kp::Create<TFreeFormQuestion>();
    kept1->SetQuestionnaire(keep.get());
    kept1->Store();
    auto kept2 = kp::Create<TFreeFormQuestion>();
    kept2->SetQuestionnaire(keep.get());
    kept2->Store();
    auto link = kp::Create<TQuestionLink>();
    link->SetQuestion1(kept1.get());
    link->SetQuestion2(kept2.get());
    link->Store();

    auto hostile = kp::Create<TQuestionnaire>();
    // The identifiers contain double quotes and an "or" clause; the test expects only this
    // questionnaire's own rows to go.
    hostile->SetId("X\" or \"1\"=\"1");
    hostile->Store();
    auto question = kp::Create<TFreeFormQuestion>();
    question->SetId("Y\" or \"1\"=\"1");
    question->SetQuestionnaire(hostile.get());
    question->Store();
    hostile->AddQuestions(question.get());
    hostile->Store();

    hostile->FullSilentSQLDispose();
    while (connector().InTransaction()) connector().CommitTransaction();
    // One link, two questions and one questionnaire remain: everything that belongs to keep.
    EXPECT_EQ(db->Count("QuestionLink"), 1);
    EXPECT_EQ(db->Count("Question"), 2);
    EXPECT_EQ(db->Count("Questionnaire"), 1);
}

TEST_F(QuestionnaireSqlDisposeTest, AnEmptyQuestionnaireIsDisposedAndAFailureDisposesNothing) {
    auto empty = kp::Create<TQuestionnaire>();
    empty->Store();
    // A questionnaire with no questions is still disposed, and its row goes once the transaction
    // is committed.
    empty->FullSilentSQLDispose();
    EXPECT_FALSE(empty->IsPersistent());
    while (connector().InTransaction()) connector().CommitTransaction();
    EXPECT_EQ(db->Count("Questionnaire"), 0);

    // A statement that fails aborts the script: the questionnaire stays.
    auto questionnaire = kp::Create<TQuestionnaire>();
    auto question = kp::Create<TDateQuestion>();
    question->SetQuestionnaire(questionnaire.get());
    question->Store();
    questionnaire->AddQuestions(question.get());
    questionnaire->Store();
    // A trigger that divides by zero makes the first delete from DateQuestion fail.
    db->Execute("CREATE TRIGGER BLOCK_DATEQUESTION FOR DateQuestion BEFORE DELETE AS DECLARE VARIABLE X INTEGER; "
                "BEGIN X = 1 / 0; END");
    // The statement fails with FirebirdError, and the questionnaire stays persistent.
    EXPECT_THROW(questionnaire->FullSilentSQLDispose(), kv::fb::FirebirdError);
    EXPECT_TRUE(questionnaire->IsPersistent());
}

// ---- the schema ------------------------------------------------------------------------------------

class QuestionnaireSchemaTest : public ModelDatabaseTest {};

// The questionnaire, its question kinds and the supporting records: parent, own attributes in
// declaration order with their kinds, and the table each is stored in.
TEST_F(QuestionnaireSchemaTest, EveryClassIsRegisteredWithItsAttributesInOrderAndBuilt) {
    using K = kp::AttributeKind;
    // Each entry gives a class, its parent and its own attributes in declaration order with their
    // kinds. The subclasses of TQuestion list only what they add.
    const std::vector<TDeclaredClass> classes = {
        {"TQuestionnaire",
         "TBaseMVObject",
         {{"Creator", K::Reference}, {"DeIdentify", K::Boolean}, {"FileDate", K::DateTime}, {"Name", K::String},
          {"Questions", K::References}}},
        {"TQuestionType",
         "TBaseMVObject",
         {{"DisplayName", K::String}, {"Icon", K::Graphic}, {"Name", K::String}, {"ShortName", K::String}}},
        {"TQuestionFormat",
         "TBaseMVObject",
         {{"FontColor", K::Integer}, {"FontName", K::String}, {"FontSize", K::Integer}, {"IsBoldText", K::Boolean}}},
        {"TQMask",
         "TBaseMVObject",
         {{"MaskValue", K::Memo}, {"Name", K::String}}},
        {"TQuestionLink",
         "TBaseMVObject",
         {{"Question1", K::Reference}, {"Question2", K::Reference}}},
        {"TKinType",
         "TBaseMVObject",
         {{"isMultiple", K::Boolean}, {"Name", K::String}}},
        {"TKinRelation",
         "TBaseMVObject",
         {{"EmailSended", K::Boolean}, {"Kin", K::Reference}, {"KinType", K::Reference}, {"Respondent", K::Reference}}},
        {"TKinDescription",
         "TBaseMVObject",
         {{"DOB", K::DateTime}, {"KinID", K::String}, {"KinType", K::Reference}}},
        {"TFullInquiryQueries",
         "TBaseMVObject",
         {{"AType", K::Integer}, {"Name", K::String}, {"Query", K::Memo}, {"SQLText", K::Memo}}},
        {"TQuestion",
         "TBaseMVObject",
         {{"DefaultValue", K::Memo}, {"DisableENKO", K::Boolean}, {"Format", K::Reference}, {"GroupName", K::String},
          {"ListPos", K::Integer}, {"ModeLinks", K::Integer}, {"Name", K::Memo}, {"NameAsText", K::Memo},
          {"NextMergedQuestion", K::Reference}, {"QuestionCalc", K::Memo}, {"Questionnaire", K::Reference},
          {"QuestionType", K::Reference}, {"TypeSpecificFlag", K::Integer}, {"VIDSeparator", K::String},
          {"VIDShowPos", K::Boolean}, {"VisualPos", K::Integer}}},
        {"TFixedFormQuestion",
         "TQuestion",
         {{"Mask", K::Memo}}},
        {"TDateQuestion",
         "TFixedFormQuestion",
         {}},
        {"TNumericQuestion",
         "TFixedFormQuestion",
         {}},
        {"TLogicQuestion",
         "TFixedFormQuestion",
         {{"FreeFormHint", K::Memo}, {"FreeFormKind", K::Integer}, {"RadioButtonMode", K::Boolean}}},
        {"TFreeFormQuestion",
         "TQuestion",
         {}},
        {"TExternalQuestion",
         "TQuestion",
         {}},
        {"TAudioQuestion",
         "TQuestion",
         {}},
        {"TGroupCaption",
         "TQuestion",
         {{"VisibleStrategy", K::Integer}}},
        {"TKinQuestion",
         "TQuestion",
         {{"KinType", K::Reference}}},
        {"TDynamicPanelQuestion",
         "TQuestion",
         {{"FormCache", K::Blob}, {"IsSyngle", K::Boolean}, {"ManualTuning", K::Boolean}, {"DyPanType", K::Integer}}},
        {"TPickListQuestion",
         "TQuestion",
         {{"BubblesLevelCount", K::Integer}, {"IsBubblesPickList", K::Boolean}, {"IsRadioPickList", K::Boolean},
          {"IsUnumPickList", K::Boolean}, {"PickListVersion", K::Integer}, {"RootPickList", K::Reference},
          {"TreeCache", K::Blob}, {"TreeCacheVersion", K::String}}},
        {"TPickListItem",
         "TBaseMVObject",
         {{"CheckType", K::String}, {"DyPanCache", K::Blob}, {"DyPanIsSyngle", K::Boolean},
          {"DyPanType", K::Integer}, {"FreeFormHint", K::Memo}, {"IsAbcParent", K::Boolean}, {"IsELFF", K::Boolean},
          {"IsSkayaSingle", K::Boolean}, {"IsSkya", K::Boolean}, {"Kind", K::Reference}, {"KindIndex", K::Integer},
          {"ManualTuning", K::Boolean}, {"Name", K::Memo}, {"Parent", K::Reference}, {"PIQuestion", K::Reference},
          {"Pos", K::Integer}, {"SortName", K::String}}},
    };
    ExpectDeclaredAndBuilt(*db, classes);
}

}  // namespace
}  // namespace kvtest
