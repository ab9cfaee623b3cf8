/*
 * Tests the answer model: how answer text is enciphered and read back per user, AnswerCalc and
 * TreeCache, the rules of a response (name, date, size, indexing, selective store), deleting
 * answers and disposing responses, re-enciphering on a change of respondent, and the small records
 * stored beside answers. AnswerPeople builds the users and documents on whichever connector a
 * fixture hands it. AnswerRulesTest runs on an in-memory connector, AnswerDatabaseTest on a
 * database, where Rows counts rows by id. Answer text is enciphered and deciphered with the global
 * current (or imaging) user, so each test sets that user before SetName or GetName, and every
 * TearDown clears the global users again.
 */
#include "Core/Model/Answers/Answers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Model/People/People.h"
#include "Core/Model/Questionnaires/Questionnaires.h"
#include "Core/Utils/Cipher.h"
#include "Core/Utils/Descriptors.h"
#include "tests/Core/Model/ImagingSibling.h"
#include "tests/Core/Model/KeyChains.h"
#include "tests/Core/Model/ModelChecks.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

using kv::TAnketaAnswer;
using kv::TAnswer;
using kv::TAnswerVisibility;
using kv::TBaseDocument;
using kv::TCreator;
using kv::TDefaultQuestionnaire;
using kv::TDynamicAnswerCaches;
using kv::TDynamicPanelQuestion;
using kv::TFreeFormQuestion;
using kv::TPickListAnswer;
using kv::TPickListQuestion;
using kv::TQuestion;
using kv::TQuestionnaire;
using kv::TRespondent;
using kv::TRespondentAnswer;
using kv::TRespondentQuestionnare;

// A class derived from the pick-list answer, for the exact-class rule of TreeCache.
class TDerivedPickListAnswer : public TPickListAnswer {
    // Registered in AnswerRulesTest::SetUp so that TreeCacheIsReadableOnlyOnTheExactClass can
    // create it; it adds nothing to its parent.
    KV_PERSISTENT(TDerivedPickListAnswer, TPickListAnswer, KV_STORAGE("TestDerivedPickListAnswer"))
};

// Builds the expected cipher text for a user: a fresh decoder keyed with that user's decoder key
// enciphers at 256 bits. The tests compare stored InternalName values with this, so it must stay
// in step with how an answer enciphers.
std::string Cipher(const TCreator& user, const std::string& plain) {
    kv::TRijndaelDecoder decoder;
    decoder.Initialize(user.GetDecoderKey());
    return decoder.EncryptStr(plain, kv::TRijndaelKeySize::ks256);
}

// ---- fixtures ----------------------------------------------------------------------------------

// Users and documents on one connector: a plain user who authors the responses and two patients.
class AnswerPeople {
public:
    // Only the author is created here and it is not stored; AnswerDatabaseTest stores it in SetUp.
    explicit AnswerPeople(kp::Connector& connector) : connector_(connector) {
        author = kp::Create<TCreator>(&connector_);
        author->SetLastName("Author");
        ann = MakeRespondent("Ann");
        bob = MakeRespondent("Bob");
    }

    // On a relational connector the respondent is stored right away so responses and links can
    // refer to its row; in memory the handle is enough.
    kp::Handle<TRespondent> MakeRespondent(const std::string& name) {
        auto respondent = kp::Create<TRespondent>(&connector_);
        respondent->SetFirstName(name);
        if (connector_.IsRelational()) respondent->Store();
        return respondent;
    }

    // Every questionnaire gets file date 45000.5, which SettingTheQuestionnaireCopiesItsFileDate
    // expects on the response. Each question is stored and tied to the questionnaire before the
    // questionnaire itself is stored.
    kp::Handle<TQuestionnaire> MakeQuestionnaire(const std::string& name, int questions) {
        auto questionnaire = kp::Create<TQuestionnaire>(&connector_);
        questionnaire->SetName(name);
        questionnaire->SetFileDate(45000.5);
        for (int i = 0; i < questions; ++i) {
            auto question = kp::Create<TFreeFormQuestion>(&connector_);
            question->SetName("Question " + std::to_string(i));
            question->SetQuestionnaire(questionnaire.get());
            question->Store();
            questionnaire->AddQuestions(question.get());
        }
        questionnaire->Store();
        return questionnaire;
    }

    // A stored response of respondent to questionnaire (none allowed) holding stored answers
    // with the given texts, written by the current user.
    kp::Handle<TRespondentAnswer> MakeResponse(TRespondent* respondent, TQuestionnaire* questionnaire,
                                               const std::vector<std::string>& texts) {
        // The author is the document's creator. Each answer text is enciphered by SetName with the
        // current user, so a caller passing texts must set a current user first; with no texts
        // none is needed. Answers are stored before the response, whose list then refers to stored
        // rows.
        auto response = TBaseDocument::Create<TRespondentAnswer>(author.get(), &connector_);
        response->SetRespondent(respondent);
        response->SetQuestionnaire(questionnaire);
        for (const std::string& text : texts) {
            auto answer = kp::Create<TAnswer>(&connector_);
            answer->SetName(text);
            answer->SetRespondentAnswer(response.get());
            answer->Store();
            response->AddAnswers(answer.get());
        }
        response->Store();
        return response;
    }

    // Links are not checked for duplicates: calling this twice for one pair makes two rows, as
    // FullDisposeDropsNoLinkWhenThePairHasTwo needs.
    void Link(TRespondent* respondent, TQuestionnaire* questionnaire) {
        auto link = kp::Create<TRespondentQuestionnare>(&connector_);
        link->SetRespondent(respondent);
        link->SetQuestionnaire(questionnaire);
        link->Store();
    }

    // A TCreator but not a TRespondent, which ANewRespondentThatIsNotAPatientLeavesTheAnswers
    // relies on.
    kp::Handle<TCreator> author;
    kp::Handle<TRespondent> ann;
    kp::Handle<TRespondent> bob;

private:
    kp::Connector& connector_;
};

// Rules of single objects, in memory.
class AnswerRulesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        RegisterUnlessKnown<TDerivedPickListAnswer>();
        people = std::make_unique<AnswerPeople>(memory);
    }
    void TearDown() override {
        // The current and imaging users are globals; clearing them keeps one test's user out of
        // the next. people is released before the base teardown, while the model it used is still
        // set up.
        kv::SetCurrentCreator(nullptr);
        kv::SetImagingCreator(nullptr);
        people.reset();
        ModelTest::TearDown();
    }
    kp::Connector& connector() { return memory; }

    kp::MemoryConnector memory;
    std::unique_ptr<AnswerPeople> people;
};

// Rules that reach the database.
class AnswerDatabaseTest : public ModelDatabaseTest {
protected:
    void SetUp() override {
        ModelDatabaseTest::SetUp();
        people = std::make_unique<AnswerPeople>(connector());
        // The respondents are already stored by MakeRespondent on this relational connector; only
        // the author needs storing here.
        people->author->Store();
    }
    void TearDown() override {
        kv::SetCurrentCreator(nullptr);
        kv::SetImagingCreator(nullptr);
        people.reset();
        ModelDatabaseTest::TearDown();
    }

    // Counts rows of table with the given id, bound as a parameter; normally 0 or 1. The table
    // name is pasted into the statement, so only the literal names in these tests are passed.
    int Rows(const std::string& table, const std::string& id) {
        return static_cast<int>(db->Select("select id from " + table + " where id = ?", {id}).size());
    }

    std::unique_ptr<AnswerPeople> people;
};

// ---- declarations ------------------------------------------------------------------------------

TEST_F(AnswerDatabaseTest, EveryClassIsRegisteredWithItsAttributesInOrderAndBuilt) {
    // Each entry is a class name, its parent and its own attributes in the order they must be
    // declared.
    const std::vector<TDeclaredClass> classes = {
        {"TAnswer",
         "TBaseMVObject",
         {"AnswerCalc", "InternalName", "IsDefault", "IsSkipped", "Question", "QuestionPart", "RespondentAnswer",
          "TaggedName", "TypeAnswer", "Used", "Visible"}},
        {"TPickListAnswer", "TAnswer", {"BubblesListCache", "DefaultFreeFormAnswers", "TreeCache"}},
        {"TRespondentAnswer",
         "TBaseDocument",
         {"Answers", "DeIdentify", "FileDate", "QuillonLastImported", "IsAnswered", "KinDescription", "Questionnaire",
          "QuestionnaireLastUpdated", "TheDate", "Version", "Visible"}},
        {"TRespondentQuestionnare", "TBaseMVObject", {"Questionnaire", "Respondent"}},
        {"TDynamicAnswerCaches",
         "TBaseMVObject",
         {"Answer", "Cache", "Name", "PickListItem", "QuestionPart", "TaggedName", "VisualPos"}},
        {"TDefaultQuestionnaire", "TBaseMVObject", {"Checked", "Name", "SortOrder"}},
        {"TAnswerVisibility", "TBaseMVObject", {"CreatorID", "QuestionID", "QuestionnaireID"}},
        {"TAnketaAnswer", "TBaseMVObject", {"AnketaType", "AnswerType", "Checked", "FreeForm", "QuestionID", "Respondent"}},
    };
    // Checks the registry and the built tables against the list above.
    ExpectDeclaredAndBuilt(*db, classes);
    EXPECT_EQ(TRespondentAnswer::StaticMetadata().parent(), &TBaseDocument::StaticMetadata());
    // The storage name drops the leading T, which is why the link table is queried below as
    // respondentquestionnare.
    EXPECT_EQ(TRespondentQuestionnare::StaticMetadata().storageName(), "RespondentQuestionnare");
}

// ---- enciphered text ---------------------------------------------------------------------------

TEST_F(AnswerDatabaseTest, AnAnswerIsStoredEncipheredAndReadableByItsWriterOnly) {
    kv::SetCurrentCreator(people->ann.get());
    auto answer = kp::Create<TAnswer>(&connector());
    answer->SetName("Penicillin makes me sneeze");
    // Enciphering happens on SetName, before anything is stored.
    EXPECT_EQ(answer->GetInternalName(), Cipher(*people->ann, "Penicillin makes me sneeze"));
    answer->Store();
    const auto stored = db->Select("select InternalName from Answer where id = ?", {answer->Id()});
    ASSERT_EQ(stored.size(), 1u);
    // The raw column must hold exactly the cipher text of the writer, Ann.
    EXPECT_EQ(stored[0][0], Cipher(*people->ann, "Penicillin makes me sneeze")) << "never stored in plain form";

    // Other programs on the same database: fresh objects, no cache.
    const std::string enciphered = Cipher(*people->ann, "Penicillin makes me sneeze");
    // The cipher text carries no check of its key: another user's key usually fails on the final
    // block and leaves the stored text, but now and then it deciphers to noise. Either way the
    // plain text stays hidden, which is the rule.
    struct Case {
        TCreator* reader;
        std::optional<std::string> expected;  // none: anything but the plain text
    };
    const Case cases[] = {
        {people->bob.get(), std::nullopt},  // another user's key
        {people->author.get(), std::nullopt},
        {nullptr, enciphered},  // no user: the stored text
        {people->ann.get(), "Penicillin makes me sneeze"},
    };
    for (const Case& c : cases) {
        // A new connector per case reads the row afresh, so no deciphered text cached on another
        // object can answer for the reader.
        kp::RelationalConnector other(db->Database());
        auto loaded = kp::Retrieve<TAnswer>(answer->Id(), &other);
        ASSERT_TRUE(loaded);
        // The reader is set after retrieval and before GetName, since deciphering happens on read
        // with whoever is current then.
        kv::SetCurrentCreator(c.reader);
        const std::string read = loaded->GetName();
        const std::string who = c.reader ? c.reader->GetFirstName() : "nobody";
        if (c.expected)
            EXPECT_EQ(read, *c.expected) << who;
        else
            EXPECT_NE(read, "Penicillin makes me sneeze") << who;
    }
}

// The stored text is what the original cipher made: each user of the reference key chains writes
// "secret" and the row holds that chain's cipher text, which the user reads back.
TEST_F(AnswerDatabaseTest, AnAnswerIsStoredAsTheReferenceCipherOfItsWriter) {
    // Five chains are expected in the reference file; fewer means the file was not read.
    const auto chains = LoadKeyChains();
    ASSERT_EQ(chains.size(), 5u) << "reading " << KV_CIPHER_VECTORS;
    for (const TKeyChain& chain : chains) {
        SCOPED_TRACE(chain.name);
        auto writer = kp::Create<TCreator>(&connector());
        // The writer takes the chain's id, and the row must then equal that chain's cipher text
        // exactly.
        writer->SetId(chain.id);
        writer->Store();
        kv::SetCurrentCreator(writer.get());
        auto answer = kp::Create<TAnswer>(&connector());
        answer->SetName("secret");
        answer->Store();
        EXPECT_EQ(db->Select("select InternalName from Answer where id = ?", {answer->Id()}),
                  (std::vector<std::vector<std::string>>{{chain.secret}}));

        kp::RelationalConnector other(db->Database());
        auto loaded = kp::Retrieve<TAnswer>(answer->Id(), &other);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->GetName(), "secret");
        // Clears the user so the next chain starts with no one current.
        kv::SetCurrentCreator(nullptr);
    }
}

TEST_F(AnswerRulesTest, ReadingTwiceDeciphersOnceUntilTheTextChanges) {
    kv::SetCurrentCreator(people->ann.get());
    auto answer = kp::Create<TAnswer>(&connector());
    answer->SetName("first");
    EXPECT_EQ(answer->GetName(), "first");

    // Another key in the thread's cipher: a second decipher would derive Ann's key again.
    kv::TRijndaelDecoder& decoder = kv::Decoder();
    // Re-keying the thread's decoder and recording its count of key derivations lets the next read
    // show whether it deciphered again.
    decoder.Initialize("some other pass phrase");
    const auto derivations = decoder.KeyDerivations();
    kv::SetCurrentCreator(people->bob.get());
    // Bob is now current, so a second decipher would not yield Ann's text; equal text with an
    // unchanged count proves the plain text was cached.
    EXPECT_EQ(answer->GetName(), "first") << "the cached plain text, whoever reads";
    EXPECT_EQ(decoder.KeyDerivations(), derivations) << "no second decipher";

    // A new text is deciphered again on the next read.
    kv::SetCurrentCreator(people->ann.get());
    // A new text drops the cached plain text; both reads then return the new one.
    answer->SetName("second");
    EXPECT_EQ(answer->GetName(), "second");
    EXPECT_EQ(answer->GetName(), "second");
}

TEST_F(AnswerRulesTest, WritingWithoutAUserRaisesAndKeepsTheStoredText) {
    kv::SetCurrentCreator(people->ann.get());
    auto answer = kp::Create<TAnswer>(&connector());
    answer->SetName("kept");
    const std::string before = answer->GetInternalName();
    kv::SetCurrentCreator(nullptr);
    try {
        // With no current user the write raises an error naming CurrentCreator.
        answer->SetName("lost");
        FAIL() << "writing without a user must fail";
    } catch (const kv::Error& error) {
        EXPECT_NE(std::string(error.what()).find("CurrentCreator"), std::string::npos) << error.what();
    }
    // The failed write leaves the stored cipher text untouched.
    EXPECT_EQ(answer->GetInternalName(), before);
    // The imaging user plays no part outside the imaging sibling.
    kv::SetImagingCreator(people->bob.get());
    EXPECT_THROW(answer->SetName("lost"), kv::Error);
    EXPECT_EQ(answer->GetInternalName(), before);
}

TEST_F(AnswerRulesTest, AnEmptyStoredTextReadsEmptyWithoutAUser) {
    auto answer = kp::Create<TAnswer>(&connector());
    // No user is current here: an empty stored text reads as empty instead of raising.
    EXPECT_EQ(answer->GetName(), "");
    EXPECT_TRUE(answer->GetVisible()) << "a new answer is visible";
    auto pick = kp::Create<TPickListAnswer>(&connector());
    EXPECT_TRUE(pick->GetVisible());
}

// ---- AnswerCalc and TreeCache ------------------------------------------------------------------

TEST_F(AnswerRulesTest, AnswerCalcHandsTheQuestionPartToPickListAndDynamicPanelQuestionsOnly) {
    kv::SetCurrentCreator(people->ann.get());
    auto freeForm = kp::Create<TFreeFormQuestion>(&connector());
    auto panel = kp::Create<TDynamicPanelQuestion>(&connector());
    auto pickQuestion = kp::Create<TPickListQuestion>(&connector());
    struct Case {
        const char* label;
        kp::Handle<TAnswer> answer;
        TQuestion* question;
        std::string expectedPart;
    };
    std::vector<Case> cases;
    cases.push_back({"pick-list answer to a free-form question", kp::Create<TPickListAnswer>(&connector()),
                     freeForm.get(), " - left knee"});
    cases.push_back({"plain answer to a dynamic panel", kp::Create<TAnswer>(&connector()), panel.get(), " - left knee"});
    cases.push_back({"plain answer to a pick-list question", kp::Create<TAnswer>(&connector()), pickQuestion.get(), ""});
    cases.push_back({"plain answer to a free-form question", kp::Create<TAnswer>(&connector()), freeForm.get(), ""});
    for (Case& c : cases) {
        // The question's part is set to stale first, so each case shows that GetAnswerCalc
        // overwrote it.
        c.question->SetCalcAnswerPart("stale");
        c.answer->SetQuestion(c.question);
        c.answer->SetQuestionPart(" - left knee");
        c.answer->SetName("Knee pain");
        c.answer->SetAnswerCalc("stored calc");
        // GetAnswerCalc returns the answer's name, not the stored AnswerCalc.
        EXPECT_EQ(c.answer->GetAnswerCalc(), "Knee pain") << c.label;
        // By the cases, the question receives the question part when the answer is a pick-list
        // answer or the question is a dynamic panel, and an empty part otherwise.
        EXPECT_EQ(c.question->GetCalcAnswerPart(), c.expectedPart) << c.label;
    }
    // The written AnswerCalc is still held in the attribute even though the getter never returns
    // it.
    EXPECT_EQ(cases[0].answer->GetAttributeValue(TAnswer::Attribute_AnswerCalc), kp::AttributeValue(std::string("stored calc")))
        << "writing stores the attribute itself";
    // An answer without a question changes nothing and still reads its name.
    auto lone = kp::Create<TAnswer>(&connector());
    lone->SetName("alone");
    // With no question there is no part to hand on, and the name is still returned.
    EXPECT_EQ(lone->GetAnswerCalc(), "alone");
}

TEST_F(AnswerRulesTest, TreeCacheIsReadableOnlyOnTheExactClass) {
    auto exact = kp::Create<TPickListAnswer>(&connector());
    // Three bytes with an embedded NUL, so the value is taken with its length rather than as a C
    // string.
    exact->SetTreeCache(std::string("\x01\x00\x02", 3));
    EXPECT_EQ(exact->GetTreeCache(), std::string("\x01\x00\x02", 3));
    auto derived = kp::Create<TDerivedPickListAnswer>(&connector());
    derived->SetTreeCache("bytes");
    // GetTreeCache returns the value only on the exact TPickListAnswer class; on a subclass it
    // reads empty.
    EXPECT_EQ(derived->GetTreeCache(), "") << "a derived class reads nothing";
    // The setter stores the value on the subclass too, as the raw attribute shows.
    EXPECT_EQ(std::get<std::string>(derived->GetAttributeValue(TPickListAnswer::Attribute_TreeCache)), "bytes")
        << "but writing always stores";
}

// ---- the response ------------------------------------------------------------------------------

TEST_F(AnswerRulesTest, ANewResponseIsVisibleAndDatedTodayWithoutTime) {
    auto response = TBaseDocument::Create<TRespondentAnswer>(people->author.get(), &connector());
    EXPECT_TRUE(response->GetVisible());
    const double date = response->GetTheDate();
    // The date is a whole day number: a value such as 45000.0 passes, 45000.5 would not.
    EXPECT_EQ(date, std::floor(date)) << "no time of day";
    // Within a day of the local clock, and above 40000 so it is a real day number rather than
    // zero.
    EXPECT_LT(std::abs(kv::LocalNow() - date), 1.0);
    EXPECT_GT(date, 40000.0);
}

TEST_F(AnswerRulesTest, SettingTheQuestionnaireCopiesItsFileDate) {
    auto questionnaire = people->MakeQuestionnaire("Intake", 0);
    auto response = TBaseDocument::Create<TRespondentAnswer>(people->author.get(), &connector());
    response->SetQuestionnaire(questionnaire.get());
    // The questionnaire's file date is copied when it is set.
    EXPECT_EQ(response->GetFileDate(), 45000.5);
    response->SetQuestionnaire(nullptr);
    // Clearing the questionnaire resets the file date to zero.
    EXPECT_EQ(response->GetFileDate(), 0.0);
    EXPECT_EQ(response->GetQuestionnaire(), nullptr);
}

TEST_F(AnswerRulesTest, TheResponseNameComesFromItselfOrItsQuestionnaire) {
    auto questionnaire = people->MakeQuestionnaire("~Allergies~", 0);
    struct Case {
        bool withQuestionnaire;
        const char* storedName;
        const char* expected;
    };
    // Without a questionnaire the name is always empty; with one it is the response's own name, or
    // the questionnaire's name when its own is empty.
    const Case cases[] = {
        {false, "My own name", ""},
        {false, "", ""},
        {true, "My own name", "My own name"},
        {true, "", "~Allergies~"},
    };
    for (const Case& c : cases) {
        auto response = TBaseDocument::Create<TRespondentAnswer>(people->author.get(), &connector());
        response->SetName(c.storedName);
        if (c.withQuestionnaire) response->SetQuestionnaire(questionnaire.get());
        EXPECT_EQ(response->GetName(), c.expected) << c.withQuestionnaire << " " << c.storedName;
    }
}

TEST_F(AnswerRulesTest, SizeCountsTheCharactersOfEveryAnswer) {
    auto response = TBaseDocument::Create<TRespondentAnswer>(people->author.get(), &connector());
    EXPECT_EQ(response->Size(), 0);
    auto first = kp::Create<TAnswer>(&connector());
    // Size adds the lengths of QuestionPart, InternalName and TaggedName over all answers: 3 + 8 +
    // 9 for the first and 5 for the second make 25.
    first->SetQuestionPart("abc");           // 3
    first->SetInternalName("ZZZZZZZZ");      // 8
    first->SetTaggedName("<b>x</b>!");       // 9
    auto second = kp::Create<TAnswer>(&connector());
    second->SetTaggedName("12345");          // 5
    response->AddAnswers(first.get());
    response->AddAnswers(second.get());
    EXPECT_EQ(response->Size(), 25);
    EXPECT_EQ(response->AnswerCount(), 2);
    EXPECT_EQ(response->GetAnswers(1), second.get());
    response->Store();
    // Storing the response writes the size as the text "25".
    EXPECT_EQ(response->GetFullSize(), "25") << "the size stored with the document";
}

TEST_F(AnswerRulesTest, OnlyANewLastUpdatedMarksTheResponseForIndexing) {
    auto response = people->MakeResponse(people->ann.get(), nullptr, {});
    // A freshly stored response starts unmarked.
    ASSERT_FALSE(response->NeedIndex());
    // Setting the same time does not mark it; only a changed time does, as the next lines show.
    response->SetLastUpdated(response->GetLastUpdated());
    EXPECT_FALSE(response->NeedIndex()) << "the same time";
    response->SetLastUpdated(response->GetLastUpdated() + 1.0);
    EXPECT_TRUE(response->NeedIndex());
}

TEST_F(AnswerRulesTest, SelectiveModeStoresOnlyTheResponsesListOfAnswers) {
    auto answer = kp::Create<TAnswer>(&connector());
    auto response = TBaseDocument::Create<TRespondentAnswer>(people->author.get(), &connector());
    struct Case {
        bool mode;
        const char* attribute;
        bool answerStores;
        bool responseStores;
    };
    // In selective mode an answer stores nothing and a response stores only Answers; the name
    // match is case-sensitive, so answers is refused. With the mode off both store every
    // attribute.
    const Case cases[] = {
        {false, "Answers", true, true},   {false, "InternalName", true, true}, {false, "Name", true, true},
        {true, "Answers", false, true},   {true, "InternalName", false, false}, {true, "Name", false, false},
        {true, "answers", false, false},
    };
    for (const Case& c : cases) {
        kv::ModelSwitches().SelectiveStoreMode = c.mode;
        EXPECT_EQ(answer->SelectiveStoreCondition(c.attribute), c.answerStores) << c.mode << c.attribute;
        EXPECT_EQ(response->SelectiveStoreCondition(c.attribute), c.responseStores) << c.mode << c.attribute;
    }
    // The switch is global, so it is turned off again for the tests that follow.
    kv::ModelSwitches().SelectiveStoreMode = false;
}

// ---- deleting answers and disposing responses --------------------------------------------------

TEST_F(AnswerDatabaseTest, DeleteAnswersReportsEachAnswerAndDisposesIt) {
    kv::SetCurrentCreator(people->ann.get());
    auto response = people->MakeResponse(people->ann.get(), nullptr, {"a", "b", "c"});
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(response->GetAnswers(i)->Id());
    std::vector<std::pair<int, std::string>> progress;
    int steps = 0;
    // The progress callback first gets the answer count with an empty message, then a count of 0
    // and a message per answer; the step callback gets the response once per answer.
    response->DeleteAnswers([&](int count, const std::string& message) { progress.emplace_back(count, message); },
                            [&](TRespondentAnswer& step) {
                                EXPECT_EQ(&step, response.get());
                                ++steps;
                            });
    const std::vector<std::pair<int, std::string>> expected = {
        {3, ""}, {0, "Deleting answer " + ids[0]}, {0, "Deleting answer " + ids[1]}, {0, "Deleting answer " + ids[2]}};
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(steps, 3);
    for (const std::string& id : ids) EXPECT_EQ(Rows("Answer", id), 0) << id;
    // Disposed answers stay in the response's list, so AnswerCount is still 3.
    EXPECT_EQ(response->AnswerCount(), 3) << "disposed answers stay in the list";
    EXPECT_EQ(Rows("RespondentAnswer", response->Id()), 1) << "the response stays";
}

TEST_F(AnswerDatabaseTest, DeleteAnswersStopsAtTheFirstAnswerThatCannotBeDisposed) {
    kv::SetCurrentCreator(people->ann.get());
    auto response = people->MakeResponse(people->ann.get(), nullptr, {"a", "b"});
    // Inserted at index 1, between the two stored answers.
    auto unsaved = kp::Create<TAnswer>(&connector());  // never stored: cannot be disposed
    response->InsertAnswers(1, unsaved.get());
    const std::string first = response->GetAnswers(0)->Id();
    const std::string last = response->GetAnswers(2)->Id();
    try {
        response->DeleteAnswers();
        FAIL() << "expected an error";
    } catch (const kv::Error& error) {
        // The message gives the list index and the id in quotes and ends with a space.
        EXPECT_STREQ(error.what(), ("Answer[1] \"" + unsaved->Id() + "\" could not be disposed. ").c_str());
    }
    // Nothing is undone: the answer before the failure stays deleted and the one after is never
    // reached.
    EXPECT_EQ(Rows("Answer", first), 0) << "the answers before stay disposed";
    EXPECT_EQ(Rows("Answer", last), 1) << "the answers after are not touched";
}

TEST_F(AnswerDatabaseTest, FullDisposeOfTheOnlyResponseTakesTheQuestionnaireWhenAsked) {
    kv::SetCurrentCreator(people->ann.get());
    auto questionnaire = people->MakeQuestionnaire("Intake", 2);
    const std::string questionnaireId = questionnaire->Id();
    const std::string questionId = questionnaire->GetQuestions(0)->Id();
    // Ann is linked to two questionnaires and Bob to this one, so only one of the three links
    // should go.
    people->Link(people->ann.get(), questionnaire.get());
    auto otherQuestionnaire = people->MakeQuestionnaire("Other", 0);
    people->Link(people->ann.get(), otherQuestionnaire.get());
    people->Link(people->bob.get(), questionnaire.get());
    auto response = people->MakeResponse(people->ann.get(), questionnaire.get(), {"yes", "no"});
    const std::string responseId = response->Id();
    const std::string answerId = response->GetAnswers(1)->Id();

    int progressCalls = 0;
    // Returns true as the questionnaire's only response; with true as the argument the
    // questionnaire goes too. Progress is called three times: the count, then once per answer.
    EXPECT_TRUE(response->FullDispose(true, [&](int, const std::string&) { ++progressCalls; }));
    // Commits the work so the direct queries below see it.
    kv::CommitAllAndRestart(connector(), 0);
    EXPECT_EQ(progressCalls, 3);

    EXPECT_EQ(Rows("RespondentAnswer", responseId), 0);
    // The response's rows go from both its own table and the base document table.
    EXPECT_EQ(Rows("BaseDocument", responseId), 0);
    EXPECT_EQ(Rows("Answer", answerId), 0);
    EXPECT_EQ(Rows("Questionnaire", questionnaireId), 0) << "the last response took its questionnaire";
    EXPECT_EQ(Rows("Question", questionId), 0);
    // A permanent disposal records the response's id in TDeletedObject.
    EXPECT_EQ(Rows("TDeletedObject", responseId), 1) << "a permanent disposal leaves a tombstone";
    // Only Ann's link to this questionnaire goes.
    EXPECT_EQ(db->Select("select id from respondentquestionnare where respondentid = ? and questionnaireid = ?",
                         {people->ann->Id(), questionnaireId})
                  .size(),
              0u);
    // Of three links, only Ann's to this questionnaire went; Ann's other link and Bob's remain.
    EXPECT_EQ(db->Count("respondentquestionnare"), 2);
    EXPECT_EQ(Rows("Questionnaire", otherQuestionnaire->Id()), 1);
}

TEST_F(AnswerDatabaseTest, FullDisposeOfOneOfTwoResponsesKeepsTheQuestionnaire) {
    kv::SetCurrentCreator(people->ann.get());
    auto questionnaire = people->MakeQuestionnaire("Intake", 1);
    auto first = people->MakeResponse(people->ann.get(), questionnaire.get(), {"one"});
    auto second = people->MakeResponse(people->bob.get(), questionnaire.get(), {"two"});
    const std::string keptAnswer = second->GetAnswers(0)->Id();
    // Returns false while another response to the questionnaire remains, and the questionnaire
    // stays whatever the argument.
    EXPECT_FALSE(first->FullDispose(true));
    EXPECT_EQ(Rows("Questionnaire", questionnaire->Id()), 1);
    EXPECT_EQ(Rows("RespondentAnswer", first->Id()), 0);
    EXPECT_EQ(Rows("RespondentAnswer", second->Id()), 1);
    EXPECT_EQ(Rows("Answer", keptAnswer), 1);
    // The last response keeps its questionnaire unless asked to take it.
    EXPECT_TRUE(second->FullDispose(false));
    EXPECT_EQ(Rows("Questionnaire", questionnaire->Id()), 1);
    EXPECT_EQ(Rows("Answer", keptAnswer), 0);
}

TEST_F(AnswerDatabaseTest, FullDisposeDropsNoLinkWhenThePairHasTwo) {
    auto questionnaire = people->MakeQuestionnaire("Intake", 0);
    people->Link(people->ann.get(), questionnaire.get());
    // Two identical links for one pair: none is dropped, and both rows are counted at 660.
    people->Link(people->ann.get(), questionnaire.get());
    auto response = people->MakeResponse(people->ann.get(), questionnaire.get(), {});
    EXPECT_TRUE(response->FullDispose(false));
    EXPECT_EQ(db->Count("respondentquestionnare"), 2);
    EXPECT_EQ(Rows("RespondentAnswer", response->Id()), 0);
}

TEST_F(AnswerDatabaseTest, FullDisposeWithoutAQuestionnaireIsTheLastResponse) {
    auto response = people->MakeResponse(people->ann.get(), nullptr, {});
    // With no questionnaire the response counts as the last one, so FullDispose returns true.
    EXPECT_TRUE(response->FullDispose(true));
    EXPECT_EQ(Rows("RespondentAnswer", response->Id()), 0);
}

// An answer that cannot be disposed stops the response's full dispose at its answers: the
// assignment link, dropped before them, stays dropped; the response, its questionnaire and the
// answers from that one on stay. The response is retrieved by a fresh connection first.
TEST_F(AnswerDatabaseTest, FullDisposeStopsAtAnAnswerItCannotDisposeAfterDroppingTheLink) {
    kv::SetCurrentCreator(people->ann.get());
    auto questionnaire = people->MakeQuestionnaire("Intake", 1);
    people->Link(people->ann.get(), questionnaire.get());
    people->Link(people->bob.get(), questionnaire.get());
    const std::string responseId = people->MakeResponse(people->ann.get(), questionnaire.get(), {"kept"})->Id();
    // Retrieved through a new connector, as the comment above the test says.
    kp::RelationalConnector fresh(connector().GetDatabase());
    auto response = kp::Retrieve<TRespondentAnswer>(responseId, &fresh);
    ASSERT_TRUE(response);
    const std::string kept = response->GetAnswers(0)->Id();
    auto unsaved = kp::Create<TAnswer>(&fresh);  // never stored: cannot be disposed
    // Inserted first, so the dispose fails before any stored answer is reached.
    response->InsertAnswers(0, unsaved.get());
    try {
        response->FullDispose(true);
        FAIL() << "the dispose went on";
    } catch (const kv::Error& error) {
        EXPECT_STREQ(error.what(), ("Answer[0] \"" + unsaved->Id() + "\" could not be disposed. ").c_str());
    }
    while (fresh.InTransaction()) fresh.CommitTransaction();
    EXPECT_EQ(db->Select("select respondentid from respondentquestionnare"),
              (std::vector<std::vector<std::string>>{{people->bob->Id()}}))
        << "Ann's link was dropped before the answers";
    EXPECT_EQ(Rows("RespondentAnswer", responseId), 1);
    EXPECT_EQ(Rows("Answer", kept), 1);
    EXPECT_EQ(Rows("Questionnaire", questionnaire->Id()), 1);
    // No tombstone, since the response itself was never disposed.
    EXPECT_EQ(Rows("TDeletedObject", responseId), 0);
}

// Without a respondent there is no pair to look up: no assignment link is dropped, also not one
// of another respondent to the same questionnaire, and the rest of the dispose goes on.
TEST_F(AnswerDatabaseTest, FullDisposeWithoutARespondentDropsNoLink) {
    kv::SetCurrentCreator(people->ann.get());
    auto questionnaire = people->MakeQuestionnaire("Intake", 1);
    people->Link(people->ann.get(), questionnaire.get());
    const std::string responseId = people->MakeResponse(nullptr, questionnaire.get(), {"anonymous"})->Id();
    kp::RelationalConnector fresh(connector().GetDatabase());
    auto response = kp::Retrieve<TRespondentAnswer>(responseId, &fresh);
    ASSERT_TRUE(response);
    const std::string answerId = response->GetAnswers(0)->Id();
    // Returns true as the only response to the questionnaire, which stays because the argument is
    // false.
    EXPECT_TRUE(response->FullDispose(false)) << "the questionnaire's only response";
    while (fresh.InTransaction()) fresh.CommitTransaction();
    // Ann's link to the questionnaire is not touched, as the response has no respondent.
    EXPECT_EQ(db->Count("respondentquestionnare"), 1);
    EXPECT_EQ(Rows("RespondentAnswer", responseId), 0);
    EXPECT_EQ(Rows("Answer", answerId), 0);
    EXPECT_EQ(Rows("Questionnaire", questionnaire->Id()), 1);
}

TEST_F(AnswerDatabaseTest, FullSilentDisposeRemovesTheAnswersButNeverTheQuestionnaire) {
    kv::SetCurrentCreator(people->ann.get());
    auto questionnaire = people->MakeQuestionnaire("Intake", 1);
    auto response = people->MakeResponse(people->ann.get(), questionnaire.get(), {"only"});
    const std::string answerId = response->GetAnswers(0)->Id();
    // Takes no arguments and, unlike FullDispose, keeps the questionnaire even for its only
    // response.
    response->FullSilentDispose();
    EXPECT_EQ(Rows("RespondentAnswer", response->Id()), 0);
    EXPECT_EQ(Rows("Answer", answerId), 0);
    EXPECT_EQ(Rows("Questionnaire", questionnaire->Id()), 1);
}

TEST_F(AnswerDatabaseTest, IdentifiersReachTheStatementsAsValues) {
    // A questionnaire identifier that would end a quoted literal counts only its own responses.
    auto questionnaire = kp::Create<TQuestionnaire>(&connector());
    // An id holding double quotes, stored as it stands.
    questionnaire->SetId("Q\" or \"1\"=\"1");
    questionnaire->Store();
    auto other = people->MakeQuestionnaire("Other", 0);
    people->MakeResponse(people->ann.get(), other.get(), {});
    auto response = people->MakeResponse(people->ann.get(), questionnaire.get(), {});
    // The response is still the questionnaire's only one, so it returns true and the questionnaire
    // goes, while the other questionnaire and its response stay.
    EXPECT_TRUE(response->FullDispose(true));
    kv::CommitAllAndRestart(connector(), 0);
    EXPECT_EQ(Rows("Questionnaire", questionnaire->Id()), 0);
    EXPECT_EQ(Rows("Questionnaire", other->Id()), 1);
    EXPECT_EQ(db->Count("RespondentAnswer"), 1);
}

// ---- change of respondent ----------------------------------------------------------------------

TEST_F(AnswerDatabaseTest, ANewRespondentEnciphersEveryAnswerWithItsKey) {
    // The patient fills in the form under his own login: the answers carry Ann's key.
    kv::SetCurrentCreator(people->ann.get());
    // Ann is current, so the answers are enciphered with her key and SetRespondent can decipher
    // them.
    auto response = people->MakeResponse(people->ann.get(), nullptr, {"Asthma", "Aspirin"});
    auto broken = kp::Create<TAnswer>(&connector());
    // A stored text that is not a cipher text, so deciphering it fails.
    broken->SetInternalName("not enciphered text!");
    response->AddAnswers(broken.get());
    auto empty = kp::Create<TAnswer>(&connector());
    response->AddAnswers(empty.get());

    // Changing the respondent re-enciphers each answer with the new respondent's key.
    response->SetRespondent(people->bob.get());
    EXPECT_EQ(response->GetRespondent(), people->bob.get());
    EXPECT_EQ(response->GetAnswers(0)->GetInternalName(), Cipher(*people->bob, "Asthma"));
    EXPECT_EQ(response->GetAnswers(1)->GetInternalName(), Cipher(*people->bob, "Aspirin"));
    // An answer whose text cannot be deciphered is left as it was, and the others are still
    // re-enciphered.
    EXPECT_EQ(broken->GetInternalName(), "not enciphered text!") << "a failing answer stays as it was";
    EXPECT_EQ(empty->GetInternalName(), "");

    // Stored and read elsewhere by the new respondent.
    for (int i = 0; i < 2; ++i) response->GetAnswers(i)->Store();
    kp::RelationalConnector other(db->Database());
    kv::SetCurrentCreator(people->bob.get());
    // Read through another connector with Bob current, the texts decipher under his key.
    EXPECT_EQ(kp::Retrieve<TAnswer>(response->GetAnswers(0)->Id(), &other)->GetName(), "Asthma");
    EXPECT_EQ(kp::Retrieve<TAnswer>(response->GetAnswers(1)->Id(), &other)->GetName(), "Aspirin");
}

TEST_F(AnswerRulesTest, ANewRespondentThatIsNotAPatientLeavesTheAnswers) {
    kv::SetCurrentCreator(people->ann.get());
    auto response = people->MakeResponse(people->ann.get(), nullptr, {"Asthma"});
    const std::string before = response->GetAnswers(0)->GetInternalName();
    // The author is a TCreator, not a TRespondent: the respondent is set but the answers keep
    // their cipher text.
    response->SetRespondent(people->author.get());  // a user, not a TRespondent
    EXPECT_EQ(response->GetRespondent(), people->author.get());
    EXPECT_EQ(response->GetAnswers(0)->GetInternalName(), before);
}

// ---- records beside the answers ----------------------------------------------------------------

TEST_F(AnswerDatabaseTest, SmallRecordsStoreAndLoadTheirValues) {
    auto cache = kp::Create<TDynamicAnswerCaches>(&connector());
    auto answer = kp::Create<TAnswer>(&connector());
    answer->Store();
    cache->SetAnswer(answer.get());
    // Two bytes including NUL, to show binary cache data survives the round trip.
    cache->SetCache(std::string("\0\1", 2));
    cache->SetVisualPos(4);
    cache->Store();
    auto visibility = kp::Create<TAnswerVisibility>(&connector());
    visibility->SetCreatorID(people->ann->Id());
    visibility->Store();
    auto anketa = kp::Create<TAnketaAnswer>(&connector());
    anketa->SetRespondent(people->ann.get());
    anketa->SetQuestionID("Q1");
    anketa->Store();
    auto defaults = kp::Create<TDefaultQuestionnaire>(&connector());
    defaults->SetName("Intake");
    defaults->SetSortOrder(2);
    defaults->Store();

    // Reading through another connector shows the values came from the database.
    kp::RelationalConnector other(db->Database());
    auto loaded = kp::Retrieve<TDynamicAnswerCaches>(cache->Id(), &other);
    EXPECT_EQ(loaded->GetAnswer()->Id(), answer->Id());
    EXPECT_EQ(loaded->GetCache(), std::string("\0\1", 2));
    EXPECT_EQ(loaded->GetVisualPos(), 4);
    EXPECT_EQ(kp::Retrieve<TAnswerVisibility>(visibility->Id(), &other)->GetCreatorID(), people->ann->Id());
    EXPECT_EQ(kp::Retrieve<TAnketaAnswer>(anketa->Id(), &other)->GetRespondent()->Id(), people->ann->Id());
    EXPECT_EQ(kp::Retrieve<TDefaultQuestionnaire>(defaults->Id(), &other)->GetSortOrder(), 2);

    // Outside the imaging sibling a disposed cache leaves no tombstone.
    cache->Dispose();
    EXPECT_EQ(Rows("DynamicAnswerCaches", cache->Id()), 0);
    EXPECT_EQ(Rows("TDeletedObject", cache->Id()), 0);
}

TEST_F(AnswerDatabaseTest, EveryAttributeOfTheSmallRecordsReadsBack) {
    auto questionnaire = people->MakeQuestionnaire("Intake", 0);
    auto answer = kp::Create<TAnswer>(&connector());
    answer->Store();
    auto item = kp::Create<kv::TPickListItem>(&connector());
    item->Store();
    // Each record's own attributes are written and read back; reference attributes are given
    // stored objects to point at.
    ExpectOwnAttributesReadBack(*db, connector(),
                                {
                                    {&TDynamicAnswerCaches::StaticMetadata(),
                                     {{"Answer", answer.get()}, {"PickListItem", item.get()}}},
                                    {&TAnswerVisibility::StaticMetadata()},
                                    {&TAnketaAnswer::StaticMetadata(), {{"Respondent", people->ann.get()}}},
                                    {&TDefaultQuestionnaire::StaticMetadata()},
                                    {&TRespondentQuestionnare::StaticMetadata(),
                                     {{"Questionnaire", questionnaire.get()}, {"Respondent", people->bob.get()}}},
                                });
}

// ---- the imaging sibling -----------------------------------------------------------------------
// These run in a copy of this test program named after the imaging sibling (see CMakeLists.txt),
// where they fail unless the copy recognises itself; anywhere else they are skipped.

class AnswerImagingTest : public AnswerRulesTest {
protected:
    void SetUp() override {
        AnswerRulesTest::SetUp();
        // Called after the base SetUp, so the fixture is fully built before the sibling check
        // skips or fails the test.
        KV_RUN_AS_IMAGING_SIBLING_ONLY();
    }
};

TEST_F(AnswerImagingTest, TheImagingOrTheSharedUserReadsAndTheImagingUserWrites) {
    TCreator* ann = people->ann.get();
    TCreator* bob = people->bob.get();
    const std::string forAnn = Cipher(*ann, "Fever");
    const std::string forBob = Cipher(*bob, "Fever");
    struct Case {
        const char* label;
        TCreator* imaging;
        TCreator* shared;
        bool useShared;
        TCreator* current;
        std::string stored;
        std::string expected;
    };
    // Reading uses the imaging user, or the shared user when the flag selects it. If the chosen
    // user is missing, the stored text comes back unchanged, with no fallback to the other; the
    // current user never counts here.
    const Case cases[] = {
        {"the imaging user", ann, bob, false, nullptr, forAnn, "Fever"},
        {"the shared user when selected", ann, bob, true, nullptr, forBob, "Fever"},
        {"no imaging user while the shared one is selected", ann, nullptr, true, nullptr, forAnn, forAnn},
        {"the shared user unselected", nullptr, bob, false, nullptr, forBob, forBob},
        {"the current user plays no part", nullptr, nullptr, false, ann, forAnn, forAnn},
    };
    for (const Case& c : cases) {
        kv::SetImagingCreator(c.imaging);
        kv::SetSharedCreator(c.shared);
        kv::SetUseSharedCreator(c.useShared);
        kv::SetCurrentCreator(c.current);
        auto answer = kp::Create<TAnswer>(&memory);
        // The stored text is set directly, so each case tests only the read.
        answer->SetInternalName(c.stored);
        EXPECT_EQ(answer->GetName(), c.expected) << c.label;
    }

    // Writing takes the imaging user's key whatever the shared-user flag says.
    kv::SetImagingCreator(ann);
    kv::SetSharedCreator(bob);
    kv::SetUseSharedCreator(true);
    auto answer = kp::Create<TAnswer>(&memory);
    answer->SetName("Cough");
    // Writing uses the imaging user's key even though the shared user is selected.
    EXPECT_EQ(answer->GetInternalName(), Cipher(*ann, "Cough"));
    kv::SetImagingCreator(nullptr);
    kv::SetCurrentCreator(ann);
    try {
        // With no imaging user the write raises an error naming ImagingCreator, though a current
        // user is set.
        answer->SetName("lost");
        FAIL() << "writing without an imaging user must fail";
    } catch (const kv::Error& error) {
        EXPECT_NE(std::string(error.what()).find("ImagingCreator"), std::string::npos) << error.what();
    }
    // The failed write leaves Ann's cipher text in place.
    EXPECT_EQ(answer->GetInternalName(), Cipher(*ann, "Cough"));
}

class AnswerImagingDatabaseTest : public AnswerDatabaseTest {
protected:
    void SetUp() override {
        AnswerDatabaseTest::SetUp();
        KV_RUN_AS_IMAGING_SIBLING_ONLY();
    }
};

TEST_F(AnswerImagingDatabaseTest, ADisposedDynamicAnswerCacheLeavesATombstone) {
    auto cache = kp::Create<TDynamicAnswerCaches>(&connector());
    cache->SetName("panel");
    cache->Store();
    auto unrelated = kp::Create<TDefaultQuestionnaire>(&connector());
    unrelated->Store();
    cache->Dispose();
    unrelated->Dispose();
    EXPECT_EQ(Rows("DynamicAnswerCaches", cache->Id()), 0);
    // In the imaging sibling, disposing a cache records its id in TDeletedObject.
    EXPECT_EQ(Rows("TDeletedObject", cache->Id()), 1);
    // The other record type, disposed the same way, leaves none.
    EXPECT_EQ(Rows("TDeletedObject", unrelated->Id()), 0) << "only the caches record their disposal";
}

}  // namespace
}  // namespace kvtest
