/*
 * Exercises the base document model against the fixture's database: creation, the rules of single
 * setters, the signature workflow, content enciphered with the respondent's key, progress
 * reporting, the choice of main and forms groups at store time, store bookkeeping and disposal.
 * Most tests create a document through TBaseDocument::Create with the fixture's stored author,
 * change it through setters, call Store, and then read raw columns back through Column or
 * db->Select to see what reached the tables. A few tests swap process-wide state, such as the
 * default connector, the crypt progress reporter and the main-thread handle, and set it back
 * before they end.
 */
#include "Core/Model/Documents/BaseDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QLabel>

#include "Core/UI/CryptProgress.h"
#include "Core/Utils/Cipher.h"
#include "tests/Core/Model/DocumentsFixture.h"

namespace kvtest {
namespace {

using kv::TBaseDocument;
using kv::TNotes;

// ---- construction and plain rules -----------------------------------------------------------

TEST_F(DocumentTest, CreateRefusesADocumentWithoutAuthor) {
    // Create with a null author must throw the model's assertion error. Reaching the FAIL line
    // means no exception was thrown.
    try {
        TBaseDocument::Create<TNotes>(nullptr);
        FAIL() << "no assertion";
    } catch (const kv::EAssertionFailed& error) {
        EXPECT_STREQ(error.what(), "You must assign author!");
    }
}

TEST_F(DocumentTest, CreateDatesTheDocumentAndMarksItNewAndForIndexing) {
    // Taken before the create, so the creation date can only be bounded from below rather than
    // compared exactly with the clock.
    const double before = kv::LocalNow();
    auto note = TBaseDocument::Create<TNotes>(author.get());
    // Create without a connector uses the author's connector, which here is the fixture's database
    // connector.
    EXPECT_EQ(&note->GetConnector(), &connector()) << "the author's connector";
    EXPECT_EQ(note->GetAuthor(), author.get());
    EXPECT_GE(note->GetDateCreated(), before);
    EXPECT_EQ(note->GetBaseDocTheDate(), note->GetDateCreated());
    EXPECT_TRUE(note->IsNew());
    EXPECT_TRUE(note->NeedIndex());
    EXPECT_TRUE(note->GetPrintMastHead() && note->GetPrintHeader() && note->GetPrintFooter());
    // FullSize is held as text, and a fresh document with no content reports "0".
    EXPECT_EQ(note->GetFullSize(), "0");
}

TEST_F(DocumentTest, NameKeepsItsFirstHundredCharacters) {
    // A memory connector keeps these documents out of the fixture's tables, so only the setters'
    // own rules are observed.
    kp::MemoryConnector memory;
    auto doc = TBaseDocument::Create(author.get(), &memory);
    // The name is cut to 100 characters: 100 'a's plus 50 'b's read back as only the 100 'a's.
    const std::string longName(100, 'a');
    doc->SetName(longName + std::string(50, 'b'));
    EXPECT_EQ(doc->GetName(), longName);
    doc->Store();
    // Store clears the indexing flag, which gives a clean start for the change checks that follow.
    ASSERT_FALSE(doc->NeedIndex());
    // Truncation leaves the same stored name, so this counts as no change and does not mark the
    // document for indexing.
    doc->SetName(longName + "ccc");
    EXPECT_FALSE(doc->NeedIndex()) << "the same first hundred characters";
    doc->SetName("other");
    EXPECT_TRUE(doc->NeedIndex());
}

TEST_F(DocumentTest, NotesForDocAreDatedWhenTheyChange) {
    kp::MemoryConnector memory;
    auto doc = TBaseDocument::Create(author.get(), &memory);
    doc->SetNotesForDoc("call back");
    // A changed note stamps its date with the current time, so any positive value passes.
    const double dated = doc->GetNotesForDocDate();
    EXPECT_GT(dated, 0);
    // A fake date of 1.0 shows whether the next set touches the date: setting the same text must
    // leave it alone.
    doc->SetNotesForDocDate(1.0);
    doc->SetNotesForDoc("call back");
    EXPECT_EQ(doc->GetNotesForDocDate(), 1.0) << "the same text leaves the date";
    // Clearing the note also clears its date to zero.
    doc->SetNotesForDoc("");
    EXPECT_EQ(doc->GetNotesForDocDate(), 0.0);
}

TEST_F(DocumentTest, SignatureSettersClearEachOther) {
    kp::MemoryConnector memory;
    auto doc = TBaseDocument::Create(author.get(), &memory);
    // Asking for a first signer dates the request.
    doc->SetForSigBy("DR A");
    EXPECT_GT(doc->GetForSigByDate(), 0);
    // Signing clears the pending first-signer request and its date, and records the signing date.
    doc->SetSigned(45000.5);
    EXPECT_EQ(doc->GetForSigBy(), "");
    EXPECT_EQ(doc->GetForSigByDate(), 0.0);
    EXPECT_EQ(doc->GetSigned(), 45000.5);

    // A review date clears the signing date.
    doc->SetReviewDate(45001.0);
    EXPECT_EQ(doc->GetSigned(), 0.0);
    // A second-signer request dates itself but leaves the review date.
    doc->SetForSigBy2("DR B");
    EXPECT_EQ(doc->GetReviewDate(), 45001.0) << "the second signer keeps the review";
    EXPECT_GT(doc->GetForSigByDate2(), 0);

    // A new first-signer request clears the review date. The second signer is cleared by none of
    // these setters.
    doc->SetForSigBy("DR C");
    EXPECT_EQ(doc->GetReviewDate(), 0.0);
    EXPECT_EQ(doc->GetForSigBy2(), "DR B") << "nothing clears the second signer";
}

// Each signature setter from a document where every field of the workflow holds a value: what it
// writes, what it dates, what it clears, and that it leaves the rest.
TEST_F(DocumentTest, EachSignatureSetterClearsExactlyItsTable) {
    // kFields is both the field count and the size of names, so names must stay in the enum's
    // order.
    enum Field { ForSigBy, ForSigByDate, ForSigBy2, ForSigByDate2, Signed, ReviewDate, kFields };
    const char* const names[kFields] = {"ForSigBy", "ForSigByDate", "ForSigBy2", "ForSigByDate2", "Signed", "ReviewDate"};
    struct Case {
        const char* setter;
        std::function<void(TBaseDocument&)> set;
        std::vector<Field> written;  // set to the new value, or dated now
        std::vector<Field> cleared;
    };
    // Each row lists the fields a setter writes and the fields it zeroes. Any field in neither
    // list must come out unchanged. SetForSigBy2 clears only Signed, while SetSigned and
    // SetReviewDate both clear the first signer and its date.
    const std::vector<Case> cases = {
        {"SetForSigBy", [](TBaseDocument& d) { d.SetForSigBy("NEW"); }, {ForSigBy, ForSigByDate}, {Signed, ReviewDate}},
        {"SetForSigBy2", [](TBaseDocument& d) { d.SetForSigBy2("NEW"); }, {ForSigBy2, ForSigByDate2}, {Signed}},
        {"SetSigned", [](TBaseDocument& d) { d.SetSigned(46000.0); }, {Signed}, {ReviewDate, ForSigBy, ForSigByDate}},
        {"SetReviewDate", [](TBaseDocument& d) { d.SetReviewDate(46000.0); }, {ReviewDate}, {Signed, ForSigBy, ForSigByDate}},
    };
    kp::MemoryConnector memory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setter);
        // A fresh document for each case, so one setter's effects never reach the next case.
        auto doc = TBaseDocument::Create(author.get(), &memory);
        const kp::ClassMetadata& cls = doc->Metadata();
        // Reads through the class metadata rather than the getters, so the check sees the raw
        // attribute value.
        auto value = [&](Field f) { return doc->GetAttributeValue(*cls.findAttribute(names[f])); };
        // Every field filled behind the setters' backs.
        for (Field f : {ForSigBy, ForSigBy2})
            doc->SetAttributeValue(*cls.findAttribute(names[f]), std::string("OLD"));
        // Every date starts at 1.0, so a written date, stamped now, differs from it, and a cleared
        // one reads 0.0.
        for (Field f : {ForSigByDate, ForSigByDate2, Signed, ReviewDate})
            doc->SetAttributeValue(*cls.findAttribute(names[f]), 1.0);
        std::vector<kp::AttributeValue> before;
        for (int f = 0; f < kFields; ++f) before.push_back(value(static_cast<Field>(f)));
        c.set(*doc);
        for (int f = 0; f < kFields; ++f) {
            const Field field = static_cast<Field>(f);
            const bool written = std::find(c.written.begin(), c.written.end(), field) != c.written.end();
            const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), field) != c.cleared.end();
            const kp::AttributeValue now = value(field);
            const bool text = field == ForSigBy || field == ForSigBy2;
            // When a field is in both lists, cleared is checked first. Text fields clear to an
            // empty string and dates clear to 0.0.
            if (cleared)
                EXPECT_EQ(now, text ? kp::AttributeValue(std::string()) : kp::AttributeValue(0.0)) << names[f];
            else if (written)
                EXPECT_NE(now, before[f]) << names[f];
            else
                EXPECT_EQ(now, before[f]) << names[f] << " is not this setter's";
        }
    }
}

// The notes of a document are searchable content.
TEST_F(DocumentTest, ChangedNotesMarkTheDocumentForIndexing) {
    kp::MemoryConnector memory;
    auto doc = TBaseDocument::Create(author.get(), &memory);
    doc->Store();
    ASSERT_FALSE(doc->NeedIndex());
    // Setting the current note again counts as no change.
    doc->SetNotesForDoc(doc->GetNotesForDoc());
    EXPECT_FALSE(doc->NeedIndex()) << "the same note";
    doc->SetNotesForDoc("call back");
    EXPECT_TRUE(doc->NeedIndex());
}

// SetGroup takes a forms group but ignores a plain TBaseGroup, which leaves the forms group in
// place. A null argument does clear the group.
TEST_F(DocumentTest, GroupIgnoresAPlainBaseGroup) {
    kp::MemoryConnector memory;
    auto doc = TBaseDocument::Create(author.get(), &memory);
    auto forms = kp::Create<kv::TFormsGroup>(&memory);
    auto plain = kp::Create<kv::TBaseGroup>(&memory);
    doc->SetGroup(forms.get());
    doc->SetGroup(plain.get());
    EXPECT_EQ(doc->GetGroup(), forms.get());
    doc->SetGroup(nullptr);
    EXPECT_EQ(doc->GetGroup(), nullptr);
}

// With a params manager attached, SetParams hands the text to it as well as keeping it on the
// document.
TEST_F(DocumentTest, ParamsReachTheAttachedParser) {
    kp::MemoryConnector memory;
    auto doc = TBaseDocument::Create(author.get(), &memory);
    doc->SetParamsManager(std::make_unique<kv::TParamsManager>());
    doc->SetParams("{param}x{/param}");
    EXPECT_EQ(doc->GetParams(), "{param}x{/param}");
    EXPECT_EQ(doc->GetParamsManager()->GetText(), "{param}x{/param}");
}

// ---- enciphered content -------------------------------------------------------------------

// The reference vectors' key rule: a patient's key is its Id enciphered under the fixed pass
// phrase, and "secret" under that key is row C<n>-c.
TEST_F(DocumentTest, NoteIsStoredEncipheredWithTheRespondentsKey) {
    // Row C5 of the reference vectors supplies the patient's Id, the note text read back below as
    // "secret", and the expected stored cipher text.
    const std::string patientId = VectorInput("C5-a");
    auto patient = Patient(patientId);
    auto note = TBaseDocument::Create<TNotes>(author.get());
    note->SetRespondent(patient.get());
    note->SetNote(VectorInput("C5-c"));
    note->Store();
    // The raw column holds the cipher text, the getter deciphers it, and FullSize counts the 6
    // plain characters.
    EXPECT_EQ(Column("Notes", "Note", note->Id()), VectorOutput("C5-c"));
    EXPECT_EQ(note->GetNote(), "secret");
    EXPECT_EQ(note->GetFullSize(), "6") << "the plain note's length";

    // Another program reads the stored text back with the patient's key.
    kv::TRijndaelDecoder decoder;
    // A separate decoder keyed with row C5-a's output can read the column, so reading the stored
    // form needs only the patient's key.
    decoder.Initialize(VectorOutput("C5-a"));
    EXPECT_EQ(decoder.DecryptString(Column("Notes", "Note", note->Id())), "secret");
}

TEST_F(DocumentTest, ChangingTheRespondentEnciphersTheNoteAgain) {
    auto first = Patient(VectorInput("C1-a"));
    auto second = Patient(VectorInput("C2-a"));
    auto note = TBaseDocument::Create<TNotes>(author.get());
    note->SetRespondent(first.get());
    note->SetNote("secret");
    note->Store();
    // The first respondent's key gives row C1's cipher text. This is the baseline for the change
    // of respondent.
    ASSERT_EQ(Column("Notes", "Note", note->Id()), VectorOutput("C1-c"));

    // Moving the note to another respondent re-enciphers it under the new key and marks the
    // document for indexing.
    note->SetRespondent(second.get());
    EXPECT_TRUE(note->NeedIndex());
    note->Store();
    EXPECT_EQ(Column("Notes", "Note", note->Id()), VectorOutput("C2-c"));
    EXPECT_EQ(note->GetNote(), "secret");
    EXPECT_EQ(note->GetRespondent(), second.get());
}

TEST_F(DocumentTest, ChangingTheRespondentOfAnEmptyNoteOnlyMovesTheReference) {
    auto first = Patient(VectorInput("C1-a"));
    auto second = Patient(VectorInput("C2-a"));
    auto note = TBaseDocument::Create<TNotes>(author.get());
    note->SetRespondent(first.get());
    // The note is empty, so the change of respondent has nothing to re-encipher and the stored
    // column stays empty.
    note->SetRespondent(second.get());
    EXPECT_EQ(note->GetRespondent(), second.get());
    note->Store();
    EXPECT_EQ(Column("Notes", "Note", note->Id()), "");
}

TEST_F(DocumentTest, SameNoteTextGivesTheSameCipherTextAndNoIndexing) {
    auto patient = Patient(VectorInput("C1-a"));
    auto note = TBaseDocument::Create<TNotes>(author.get());
    note->SetRespondent(patient.get());
    note->SetNote("secret");
    note->Store();
    // The same plain text under the same key counts as no change, so nothing needs indexing. A
    // one-character change does.
    note->SetNote("secret");
    EXPECT_FALSE(note->NeedIndex());
    note->SetNote("secret!");
    EXPECT_TRUE(note->NeedIndex());
}

TEST_F(DocumentTest, ContentWithoutRespondentIsRefused) {
    auto note = TBaseDocument::Create<TNotes>(author.get());
    // Enciphering needs the respondent's key, so setting content with no respondent throws.
    EXPECT_THROW(note->SetNote("text"), kv::Error);
}

// ---- progress window ----------------------------------------------------------------------

// Records the captions of every progress window shown.
class ProgressWatcher : public QObject {
public:
    // The filter is installed on the whole application, so a progress window shown anywhere is
    // caught. The destructor removes it before the watcher dies.
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Matches the form by object name, then casts and records the caption and document label
        // as "caption|name".
        if (event->type() == QEvent::Show && watched->objectName() == "TCryptProgressForm") {
            auto* form = static_cast<kv::TCryptProgressForm*>(watched);
            shown.push_back(form->CaptionLabel()->text().toStdString() + "|" + form->DocLabel()->text().toStdString());
        }
        // Returns false so the show event still reaches the window.
        return false;
    }
    std::vector<std::string> shown;
};

// A GUI host: the window kit's progress window installed as the model's reporter.
class ProgressTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        // Installs the form's reporter for each test. TearDown removes it and clears the
        // main-thread handle, so other tests run with no window.
        kv::SetCryptProgressReporter(&kv::TCryptProgressForm::Reporter());
    }
    void TearDown() override {
        kv::SetCryptProgressReporter(nullptr);
        kv::TCryptProgressForm::SetMainThreadHandle(std::nullopt);
        DocumentTest::TearDown();
    }
};

// What the model reports, with no window kit at all.
struct RecordingReporter : kv::TCryptProgressReporter {
    // Records each start as "caption|name|size", where size is the byte count of the text being
    // converted.
    void Start(const std::string& caption, const std::string& name, std::int64_t size) override {
        reports.push_back(caption + "|" + name + "|" + std::to_string(size));
    }
    void Stop() override { reports.push_back("stop"); }
    std::vector<std::string> reports;
};

TEST_F(DocumentTest, TheModelReportsConversionsToTheInstalledReporterOnly) {
    auto patient = Patient(VectorInput("C1-a"));
    auto note = TBaseDocument::Create<TNotes>(author.get());
    note->SetRespondent(patient.get());
    note->SetName("Knee");
    // The main thread is set and the content is 2 MiB, so only the missing reporter keeps the
    // window from showing.
    kv::TCryptProgressForm::SetMainThreadHandle(std::this_thread::get_id());
    ProgressWatcher watcher;
    note->SetNote(std::string(2 * 1024 * 1024, 'x'));
    EXPECT_TRUE(watcher.shown.empty()) << "a host that installs no reporter sees no window";

    RecordingReporter reporter;
    kv::SetCryptProgressReporter(&reporter);
    // Enciphering "small" reports 5 bytes. The later read reports 24, the length of the stored
    // enciphered text.
    note->SetNote("small");
    note->Store();
    const std::string id = note->Id();
    // Dropping the handle and retrieving through a fresh connector forces a real load and
    // decryption rather than reusing the object in memory.
    note.Reset();
    kp::RelationalConnector fresh(db->Database());
    // The fresh connector is the default only for the retrieve, because reporting applies to the
    // default connector. The fixture's connector is put back right after.
    kp::Connector::SetDefault(&fresh);
    EXPECT_EQ(kp::Retrieve<TNotes>(id, &fresh)->GetNote(), "small");
    kp::Connector::SetDefault(&connector());
    // Puts the reporter and main-thread handle back to none, so later tests are unaffected.
    kv::SetCryptProgressReporter(nullptr);
    kv::TCryptProgressForm::SetMainThreadHandle(std::nullopt);
    EXPECT_EQ(reporter.reports, (std::vector<std::string>{"Encrypting...|Knee|5", "stop", "Decrypting...|Knee|24", "stop"}));
    EXPECT_TRUE(watcher.shown.empty());
}

TEST_F(ProgressTest, LargeDocumentShowsTheWindowOnlyOnTheMainThread) {
    auto patient = Patient(VectorInput("C1-a"));
    const std::string twoMegabytes(2 * 1024 * 1024, 'x');
    ProgressWatcher watcher;

    auto note = TBaseDocument::Create<TNotes>(author.get());
    note->SetRespondent(patient.get());
    note->SetName("Scan of the knee");
    note->SetNote(twoMegabytes);
    // No main-thread handle has been set yet, so even 2 MiB shows no window.
    EXPECT_TRUE(watcher.shown.empty()) << "no main thread set";

    // The id of a thread that has already been joined differs from this thread's, so the next
    // conversion runs off the registered main thread.
    std::thread other([] {});
    const std::thread::id otherId = other.get_id();
    other.join();
    kv::TCryptProgressForm::SetMainThreadHandle(otherId);
    note->SetNote(twoMegabytes + "y");
    EXPECT_TRUE(watcher.shown.empty()) << "another thread is the main thread";

    kv::TCryptProgressForm::SetMainThreadHandle(std::this_thread::get_id());
    note->SetNote(twoMegabytes + "z");
    // Only the third set shows a window, captioned "Encrypting..." with the document's name. Each
    // set changes the text, so each one is a real conversion.
    EXPECT_EQ(watcher.shown, (std::vector<std::string>{"Encrypting...|Scan of the knee"}));
    // Instance is null afterwards, so the window closes once the conversion ends.
    EXPECT_EQ(kv::TCryptProgressForm::Instance(), nullptr) << "closed after the conversion";

    note->Store();
    auto memoryCopy = std::make_unique<kp::MemoryConnector>();
    // A document on a non-default memory connector never shows the window, even with large content
    // on the main thread.
    auto other2 = TBaseDocument::Create<TNotes>(author.get(), memoryCopy.get());
    other2->SetRespondent(patient.get());
    other2->SetNote(twoMegabytes);
    EXPECT_EQ(watcher.shown.size(), 1u) << "never for a connector other than the default";
}

TEST_F(ProgressTest, ReadingALargeStoredNoteShowsDecrypting) {
    auto patient = Patient(VectorInput("C1-a"));
    const std::string twoMegabytes(2 * 1024 * 1024, 'x');
    auto note = TBaseDocument::Create<TNotes>(author.get());
    note->SetRespondent(patient.get());
    note->SetName("Big");
    note->SetNote(twoMegabytes);
    note->Store();
    const std::string id = note->Id();
    note.Reset();

    kp::RelationalConnector fresh(db->Database());
    // The fresh connector is made the default before the retrieve, so the load counts for
    // reporting and the 2 MiB decryption shows "Decrypting...".
    kp::Connector::SetDefault(&fresh);
    kv::TCryptProgressForm::SetMainThreadHandle(std::this_thread::get_id());
    ProgressWatcher watcher;
    auto loaded = kp::Retrieve<TNotes>(id, &fresh);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetNote(), twoMegabytes);
    EXPECT_EQ(watcher.shown, (std::vector<std::string>{"Decrypting...|Big"}));
    loaded.Reset();
    kp::Connector::SetDefault(&connector());
}

// ---- main group and forms group -----------------------------------------------------------

struct MainGroupCase {
    const char* title;
    bool formAnswer;
    bool authorIsPlainCreator;
    int hostKind;
    const char* name;
    const char* expected;
};

// Each row picks the document kind, the author kind, the host kind and the name, and gives the
// group id that Store must write to MainGroupId.
class MainGroupTest : public DocumentTest, public ::testing::WithParamInterface<MainGroupCase> {};

TEST_P(MainGroupTest, ChoosesTheSuitesFolder) {
    const MainGroupCase& c = GetParam();
    // Every candidate group exists, so the rule chooses the group and no missing group decides the
    // column.
    for (const char* id : {"MG0", "MG5", "WDG5", "NRMG0"}) AddGroup(id);
    kp::Handle<kv::TCreator> writer = author;
    // Rows not written by a plain creator use a stored physician as the writer instead of the
    // fixture's author.
    if (!c.authorIsPlainCreator) {
        writer = kp::Create<kv::TPhysician>(&connector());
        writer->Store();
    }
    // The host kind is process-wide. Each row sets its own before the store.
    kv::SetModelHostKind(c.hostKind);
    kp::Handle<TBaseDocument> doc = c.formAnswer ? kp::Handle<TBaseDocument>(FormAnswer(writer.get()))
                                                 : kp::Handle<TBaseDocument>(TBaseDocument::Create<kv::TPDFDocument>(writer.get()));
    doc->SetName(c.name);
    doc->Store();
    EXPECT_EQ(Column("BaseDocument", "MainGroupId", doc->Id()), c.expected);
}

// In these rows a plain creator gets NRMG0. A physician's PDF gets MG5 for host kinds 0 and 2,
// WDG5 for 1 and NRMG0 for 3. A physician's form answer goes by its name, and "Demo" and "demo"
// differ.
INSTANTIATE_TEST_SUITE_P(
    Table, MainGroupTest,
    ::testing::Values(
        MainGroupCase{"PdfByCreator", false, true, 1, "x", "NRMG0"},
        MainGroupCase{"PdfByPhysicianHost0", false, false, 0, "x", "MG5"},
        MainGroupCase{"PdfByPhysicianHost1", false, false, 1, "x", "WDG5"},
        MainGroupCase{"PdfByPhysicianHost2", false, false, 2, "x", "MG5"},
        MainGroupCase{"PdfByPhysicianHost3", false, false, 3, "x", "NRMG0"},
        MainGroupCase{"FormIce", true, false, 0, "In Case of Emergency (ICE)", "NRMG0"},
        MainGroupCase{"FormAllergies", true, false, 1, "~Allergies~", "NRMG0"},
        MainGroupCase{"FormByCreator", true, true, 1, "Anything", "NRMG0"},
        MainGroupCase{"FormDemo", true, false, 0, "Demo", "WDG5"},
        MainGroupCase{"FormOther", true, false, 1, "demo", "MG0"},
        MainGroupCase{"FormBrenhollowLikeOthers", true, false, 1, "BrenhollowID", "WDG5"},
        MainGroupCase{"FormBrenhollowByCreator", true, true, 0, "BrenhollowID", "NRMG0"}),
    [](const ::testing::TestParamInfo<MainGroupCase>& info) { return std::string(info.param.title); });

TEST_F(DocumentTest, MissingMainGroupLeavesItUnassignedAndKeepsAnAssignedOne) {
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->Store();
    // With no candidate group in the database, the store leaves MainGroupId empty.
    EXPECT_EQ(Column("BaseDocument", "MainGroupId", doc->Id()), "");
    AddGroup("OWN");
    // Adding a candidate group afterwards does not replace the group set by hand below.
    AddGroup("NRMG0");
    auto own = kp::Retrieve<kv::TBaseGroup>("OWN", &connector());
    doc->SetMainGroup(own.get());
    doc->Store();
    EXPECT_EQ(Column("BaseDocument", "MainGroupId", doc->Id()), "OWN");
}

TEST_F(DocumentTest, FormAnswersGoToTheirFormsGroupByName) {
    AddGroup<kv::TFormsGroup>("NRCG3");
    AddGroup<kv::TFormsGroup>("NRCG4");
    AddGroup<kv::TNotesGroup>("MINE");
    auto mine = kp::Retrieve<kv::TNotesGroup>("MINE", &connector());
    // The first two form names map to NRCG3 and the next two to NRCG4. Any other name keeps the
    // group set by hand.
    const std::pair<const char*, const char*> cases[] = {
        {"~Allergies~", "NRCG3"}, {"~Chief Complaint~", "NRCG3"}, {"~Immunization Record~", "NRCG4"},
        {"~Radiological History~", "NRCG4"}, {"Something else", "MINE"}};
    // Each answer first gets MINE, so a changed column shows that Store reassigned the group by
    // name.
    for (const auto& [name, expected] : cases) {
        auto answer = FormAnswer(author.get());
        answer->SetGroup(mine.get());
        answer->SetName(name);
        answer->Store();
        EXPECT_EQ(Column("BaseDocument", "GroupId", answer->Id()), expected) << name;
    }
    // A plain document keeps its group whatever its name.
    auto pdf = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    pdf->SetGroup(mine.get());
    pdf->SetName("~Allergies~");
    pdf->Store();
    EXPECT_EQ(Column("BaseDocument", "GroupId", pdf->Id()), "MINE");
}

TEST_F(DocumentTest, MissingFormsGroupClearsTheGroup) {
    AddGroup<kv::TNotesGroup>("MINE");
    auto mine = kp::Retrieve<kv::TNotesGroup>("MINE", &connector());
    auto answer = FormAnswer(author.get());
    answer->SetGroup(mine.get());
    answer->SetName("~Allergies~");
    answer->Store();
    // The name maps to a forms group that does not exist, so the store clears the group rather
    // than keep MINE.
    EXPECT_EQ(Column("BaseDocument", "GroupId", answer->Id()), "");
}

// ---- store bookkeeping --------------------------------------------------------------------

TEST_F(DocumentTest, StoreFillsDatesAndSizeWithoutStampingLastUpdated) {
    auto patient = Patient(VectorInput("C1-a"));
    auto pdf = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    pdf->SetRespondent(patient.get());
    pdf->SetPDF("secret");
    // Zero dates are filled at store time from LastUpdated: 40000.25 becomes both DateCreated and
    // the document date.
    pdf->SetDateCreated(0);
    pdf->SetBaseDocTheDate(0);
    pdf->SetLastUpdated(40000.25);
    pdf->Store();
    EXPECT_EQ(pdf->GetDateCreated(), 40000.25) << "taken from LastUpdated";
    EXPECT_EQ(pdf->GetBaseDocTheDate(), 40000.25);
    // The store's own changes run with the LastUpdated stamp suppressed, and the switch is turned
    // back off afterwards.
    EXPECT_EQ(pdf->GetLastUpdated(), 40000.25) << "the store's own changes do not stamp";
    // A PDF's FullSize counts stored bytes: six plain characters become 24 enciphered ones.
    EXPECT_EQ(Column("BaseDocument", "FullSize", pdf->Id()), "24") << "the stored (enciphered) length";
    EXPECT_FALSE(kv::ModelSwitches().SuppressLastUpdatedStamp) << "restored";
}

TEST_F(DocumentTest, NoteNamesItsAuthorBeforeTheStoreAndCountsItsPlainText) {
    author->SetMI("Marie");
    auto patient = Patient(VectorInput("C1-a"));
    auto note = TBaseDocument::Create<TNotes>(author.get());
    note->SetRespondent(patient.get());
    note->SetNote("twelve chars");
    note->SetLastUpdated(40000.25);
    note->Store();
    // The author's full name is written as last, first, then the middle initial. It is set as an
    // ordinary change, so LastUpdated moves past 40000.25.
    EXPECT_EQ(Column("Notes", "AuthorFullName", note->Id()), "Lee, Ann M");
    EXPECT_GT(note->GetLastUpdated(), 40000.25) << "the author's name is set before the store's unstamped steps";
    // A note's FullSize counts plain text: "twelve chars" is 12.
    EXPECT_EQ(Column("BaseDocument", "FullSize", note->Id()), "12");
}

TEST_F(DocumentTest, StoreWritesTheLogLines) {
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->SetName("Lab");
    doc->Store();
    const std::string log = RunLogText();
    // The text ends with one blank, which the run log trims from its lines.
    const std::string idName = ", ID = \"" + doc->Id() + "\", Name = \"Lab\"\r\n";
    // Every store logs start and end lines for both hooks. A new document needs indexing, so the
    // first store logs the flag as True.
    for (const std::string& line : {"TBaseDocument.BeforeStore - > start" + idName, "TBaseDocument.BeforeStore - > end" + idName,
                                    "TBaseDocument.AfterStore - > start" + idName, std::string("TBaseDocument.AfterStore -> FNeedIndex = True"),
                                    "TBaseDocument.AfterStore - > End" + idName})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // A second store with nothing changed logs the flag as False.
    doc->Store();
    EXPECT_NE(RunLogText().find("TBaseDocument.AfterStore -> FNeedIndex = False"), std::string::npos);
}

TEST_F(DocumentTest, IndexHookAndOldIndexRow) {
    std::vector<std::string> indexed;
    // The hook records each document the store reports as needing indexing.
    kv::SetOnDocumentIndexNeeded([&](TBaseDocument& doc) { indexed.push_back(doc.Id()); });
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->SetName("First");
    doc->Store();
    EXPECT_EQ(indexed, (std::vector<std::string>{doc->Id()}));
    // An index row is added by hand, to see which later stores delete it.
    db->Execute("INSERT INTO INDEXED_DOCUMENTS (ID) VALUES (?)", {doc->Id()});

    doc->SetName("Renamed");
    doc->Store();
    EXPECT_EQ(indexed.size(), 2u);
    // The rename is indexed again, but the row stays because this object was created here rather
    // than retrieved.
    EXPECT_EQ(db->Count("INDEXED_DOCUMENTS"), 1) << "a new document object never deletes its row";
    doc->Store();
    EXPECT_EQ(indexed.size(), 2u) << "nothing searchable changed";

    const std::string id = doc->Id();
    doc.Reset();
    // A separate, non-default connector loads the document, so this copy counts as retrieved.
    kp::RelationalConnector fresh(db->Database());
    auto loaded = kp::Retrieve<kv::TPDFDocument>(id, &fresh);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->IsNew());
    EXPECT_FALSE(loaded->NeedIndex());
    loaded->SetName("Again");
    loaded->Store();
    // The retrieved copy's rename deletes the old index row, but the hook is not called for this
    // connector.
    EXPECT_EQ(db->Count("INDEXED_DOCUMENTS"), 0) << "a retrieved document drops its old index row";
    EXPECT_EQ(indexed.size(), 2u) << "the hook runs only for the default connector";
}

// ---- disposal -----------------------------------------------------------------------------

TEST_F(DocumentTest, DisposalPurgesYearOldTombstonesAndTheIndexRow) {
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->Store();
    const double now = kv::LocalNow();
    // Two tombstones are more than a year old and two are younger. Only the first two should be
    // purged.
    const std::pair<const char*, double> tombstones[] = {{"OLD400", now - 400}, {"OLD366", now - 366}, {"NEW300", now - 300}, {"NEW1", now - 1}};
    for (const auto& [id, when] : tombstones) {
        auto tombstone = kp::Create<kv::TDeletedObject>(&connector());
        tombstone->SetId(id);
        tombstone->SetObjectClassName("TNotes");
        tombstone->SetLastUpdated(when);
        tombstone->Store();
    }
    db->Execute("INSERT INTO INDEXED_DOCUMENTS (ID) VALUES (?)", {doc->Id()});
    // An unrelated index row shows that only this document's own row is deleted.
    db->Execute("INSERT INTO INDEXED_DOCUMENTS (ID) VALUES ('OTHER')");
    doc->Dispose();
    std::vector<std::string> left;
    for (const auto& row : db->Select("SELECT Id FROM TDeletedObject ORDER BY Id")) left.push_back(row[0]);
    EXPECT_EQ(left, (std::vector<std::string>{"NEW1", "NEW300"}));
    auto index = db->Select("SELECT ID FROM INDEXED_DOCUMENTS");
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0][0], "OTHER");
}

TEST_F(DocumentTest, PermanentDisposalRemovesTheRespondentsCorrespondentLinksAndLeavesATombstone) {
    auto patient = Patient("PATIENT1");
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->SetRespondent(patient.get());
    doc->Store();
    const std::string id = doc->Id();
    // Only L1 matches both this document and its respondent. L2 (another respondent) and L3
    // (another document) must survive.
    db->Execute("INSERT INTO documentcorrespondentlink (Id, documentid, respondentid) VALUES ('L1', ?, 'PATIENT1')", {id});
    db->Execute("INSERT INTO documentcorrespondentlink (Id, documentid, respondentid) VALUES ('L2', ?, 'PATIENT2')", {id});
    db->Execute("INSERT INTO documentcorrespondentlink (Id, documentid, respondentid) VALUES ('L3', 'DOC2', 'PATIENT1')");
    doc->PermanentDispose();
    std::vector<std::string> left;
    for (const auto& row : db->Select("SELECT Id FROM documentcorrespondentlink ORDER BY Id")) left.push_back(row[0]);
    EXPECT_EQ(left, (std::vector<std::string>{"L2", "L3"}));
    // The permanent dispose leaves a tombstone named for the document's class and removes its
    // BaseDocument row.
    EXPECT_EQ(Column("TDeletedObject", "ObjectClassName", id), "TPDFDocument");
    EXPECT_TRUE(db->Select("SELECT Id FROM BaseDocument WHERE Id = ?", {id}).empty());
}

// Another desk stored the document since it was read, so its permanent dispose fails: then nothing
// of it happened. The correspondent links stay, no tombstone tells the other sites to delete a
// live document, and the host's level is as before; for a document built here and for one read
// by a connection of its own, outside a transaction and inside the host's.
TEST_F(DocumentTest, AFailedPermanentDisposalChangesNothing) {
    auto patient = Patient("PATIENT1");
    // Four runs: the document is built here or retrieved through its own connector, each with zero
    // or one transaction level opened by the host.
    for (const bool fresh : {false, true}) {
        for (const int hostLevels : {0, 1}) {
            SCOPED_TRACE(std::string(fresh ? "retrieved afresh" : "built here") + ", host levels " +
                         std::to_string(hostLevels));
            // Links from the previous run are removed, so each run starts with exactly L1 and L2.
            db->Execute("DELETE FROM documentcorrespondentlink");
            auto built = TBaseDocument::Create<kv::TPDFDocument>(author.get());
            built->SetRespondent(patient.get());
            built->Store();
            const std::string id = built->Id();
            db->Execute("INSERT INTO documentcorrespondentlink (Id, documentid, respondentid) VALUES ('L1', ?, 'PATIENT1')",
                        {id});
            db->Execute("INSERT INTO documentcorrespondentlink (Id, documentid, respondentid) VALUES ('L2', ?, 'PATIENT1')",
                        {id});
            kp::RelationalConnector desk(db->Database());
            kp::Handle<kv::TPDFDocument> doc = fresh ? kp::Retrieve<kv::TPDFDocument>(id, &desk) : built;
            ASSERT_TRUE(doc);
            // Raising UpdateCount behind the document's back makes its next write a conflict.
            db->Execute("UPDATE BaseDocument SET UpdateCount = UpdateCount + 1 WHERE Id = ?", {id});  // another desk

            kp::Connector& connector = doc->GetConnector();
            for (int level = 0; level < hostLevels; ++level) connector.StartTransaction();
            EXPECT_THROW(doc->PermanentDispose(), kp::ConflictError);
            EXPECT_EQ(connector.TransactionLevel(), hostLevels) << "the level as before";
            EXPECT_TRUE(doc->IsPersistent());
            while (connector.InTransaction()) connector.CommitTransaction();
            auto other = TBaseDocument::Create<kv::TPDFDocument>(author.get(), &connector);
            other->Store();  // the next commit of anything
            EXPECT_EQ(db->Select("SELECT Id FROM documentcorrespondentlink ORDER BY Id"),
                      (std::vector<std::vector<std::string>>{{"L1"}, {"L2"}}))
                << "the correspondent links stay";
            EXPECT_EQ(db->Count("TDeletedObject"), 0) << "no tombstone for a live document";
            EXPECT_EQ(db->Select("SELECT Id FROM BaseDocument WHERE Id = ?", {id}).size(), 1u);
        }
    }
}

// The purge of year-old tombstones meets other desks purging the same ones: one held by another
// desk's open dispose, one another desk stored since this desk read it. Neither fails this
// document's dispose.
TEST_F(DocumentTest, DisposalPurgeTakesTombstonesOtherDesksTouchInItsStride) {
    const double now = kv::LocalNow();
    for (const char* id : {"OLD-HELD", "OLD-CHANGED"}) {
        auto tombstone = kp::Create<kv::TDeletedObject>(&connector());
        tombstone->SetId(id);
        tombstone->SetObjectClassName("TNotes");
        tombstone->SetLastUpdated(now - 400);
        tombstone->Store();
    }
    // OLD-CHANGED is bumped after this desk stored it, so this desk's copy no longer matches the
    // row.
    db->Execute("UPDATE TDeletedObject SET UpdateCount = UpdateCount + 1 WHERE Id = 'OLD-CHANGED'");
    kp::RelationalConnector otherDesk(db->Database());
    auto held = kp::Retrieve<kv::TDeletedObject>("OLD-HELD", &otherDesk);
    ASSERT_TRUE(held);
    // The other desk disposes OLD-HELD inside an open transaction, so that row is held while this
    // desk purges.
    otherDesk.StartTransaction();
    held->Dispose();

    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->Store();
    // Neither the held tombstone nor the changed one may make the document's dispose throw.
    EXPECT_NO_THROW(doc->Dispose());
    EXPECT_FALSE(doc->IsPersistent());
    otherDesk.CommitTransaction();
    // Once the other desk commits, both tombstones are gone and the document's row is deleted.
    EXPECT_EQ(db->Count("TDeletedObject"), 0);
    EXPECT_TRUE(db->Select("SELECT Id FROM BaseDocument WHERE Id = ?", {doc->Id()}).empty());
}

TEST_F(DocumentTest, DirectHelpersBindIdentifiersAndCommit) {
    // The identifiers hold a double quote and a quoted SQL phrase. They must match as bound
    // values, so only row Q is deleted and K stays.
    db->Execute("INSERT INTO documentcorrespondentlink (Id, documentid, respondentid) VALUES ('Q', 'a\"b', 'x'' or ''1''=''1')");
    db->Execute("INSERT INTO documentcorrespondentlink (Id, documentid, respondentid) VALUES ('K', 'keep', 'keep')");
    connector().StartTransaction();
    connector().StartTransaction();
    TBaseDocument::DeleteAllDocCorrLink("a\"b", "x' or '1'='1", &connector());
    // The helper commits its own work, yet both of the host's levels are open again when it
    // returns.
    EXPECT_EQ(connector().TransactionLevel(), 2) << "the host's levels are open again";
    auto rows = db->Select("SELECT Id FROM documentcorrespondentlink");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "K");
}

}  // namespace
}  // namespace kvtest
