/*
 * Tests the pop-up note's persistence. This covers saving and loading its rich text through a
 * RichEditor, its author name, its attachment list and its UTC change stamp. It also covers how
 * Dispose removes copies, last-run records and attachments, and how the note's classes are
 * registered. The AuthoredTest fixture supplies the author for TBaseDocument::Create. Its helpers
 * store notes, attach stored attachment records (storing the note again) and add last-run records
 * keyed by the note's id. Checks read rows with SQL or through a fresh RelationalConnector, so
 * they see the database rather than objects held in memory.
 */
#include "Core/Model/Notes/Flagnote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Model/Documents/Attachments.h"
#include "Core/Model/People/People.h"
#include "Core/Utils/SystemProbes.h"
#include "Platform/RichText/RichEditor.h"
#include "tests/Core/Model/AuthorFixture.h"
#include "tests/Core/Model/ModelChecks.h"

namespace kvtest {
namespace {

using kv::TBaseDocument;
using kv::TFlagnote;
using kv::TFlagnoteAttachments;
using kv::TFlagnoteLastExecute;
using kv::richtext::RichEditor;

// Times are day fractions, so one second is 1/86400 of a day, about 1.157e-5.
constexpr double kOneSecond = 1.0 / 86400.0;

// A load failure is recorded as a test failure, but the editor is still returned so the caller
// goes on.
RichEditor EditorWith(const char* rtf) {
    RichEditor editor;
    EXPECT_TRUE(editor.LoadRTF(rtf));
    return editor;
}

// Counts the editor's Format calls (the repaint a view gets).
struct FormatCounter {
    explicit FormatCounter(RichEditor& editor) {
        // The callback captures this, so the counter must stay where it was built for as long as
        // the editor can format. A copied or moved counter would not see the calls.
        editor.SetOnFormat([this] { ++formats; });
    }
    int formats = 0;
};

class FlagnoteTest : public AuthoredTest {
protected:
    // A stored note; a copy when mainId is given.
    kp::Handle<TFlagnote> Note(const std::string& name, const std::string& mainId = {}) {
        // A copy is a note whose MainPinID names its main note. The default empty id makes a main
        // note.
        auto note = TBaseDocument::Create<TFlagnote>(author.get());
        note->SetName(name);
        note->SetMainPinID(mainId);
        note->Store();
        return note;
    }
    // A stored attachment added to the note (the note is stored again).
    std::string Attach(TFlagnote& note, const std::string& fileName) {
        auto attachment = kp::Create<TFlagnoteAttachments>(&connector());
        attachment->SetFileName(fileName);
        attachment->SetFileBlob("bytes of " + fileName);
        attachment->Store();
        // The attachment is stored before it is added and the note is stored after, so both the
        // attachment record and its link row exist in the database.
        note.AddAttachments(attachment.get());
        note.Store();
        return attachment->Id();
    }
    void LastRun(const std::string& noteId) {
        auto record = kp::Create<TFlagnoteLastExecute>(&connector());
        // The record shares the note's id, which is how a note's last run is found and removed.
        record->SetId(noteId);
        record->SetLastExecute(46000.5);
        record->Store();
    }
    // The first column of every row, sorted.
    std::vector<std::string> Ids(const std::string& sql) {
        std::vector<std::string> ids;
        // Rows come back in database order. Sorting lets results compare against Sorted lists
        // whatever that order is.
        for (auto& row : db->Select(sql)) ids.push_back(row[0]);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

// ---- the editor ----------------------------------------------------------------------------

TEST_F(FlagnoteTest, SavedDocumentLoadsBackTheSameIntoAnEmptyEditor) {
    // The source has a font table, alignment, bold and an escaped character, so the round trip
    // covers paragraph and character formatting.
    RichEditor source = EditorWith("{\\rtf1{\\fonttbl{\\f0 Tahoma;}}\\qc\\f0\\fs18 Call {\\b Mrs Grey}\\par \\ql about the \\'e9chographie}");
    auto note = TBaseDocument::Create<TFlagnote>(author.get());
    note->SaveFromRichViewEdit(source);
    note->SaveOriginalFromRichViewEdit(EditorWith("{\\rtf1 first draft}"));
    note->Store();
    const std::string id = note->Id();
    // Releasing the handle leaves the stored rows as the only source for the read below.
    note.Reset();

    // A new connection reads the note from the database, not from memory.
    kp::RelationalConnector fresh(db->Database());
    auto loaded = kp::Retrieve<TFlagnote>(id, &fresh);
    ASSERT_TRUE(loaded);
    RichEditor target;
    FormatCounter counter(target);
    loaded->LoadToRichViewEdit(target);
    EXPECT_EQ(target.GetDocument(), source.GetDocument());
    EXPECT_EQ(counter.formats, 1);

    const std::string stored = db->Select("SELECT Content FROM Flagnote WHERE Id = ?", {id})[0][0];
    // rfind with position 0 can only match at the start, so this checks that the stored content
    // begins with the prefix.
    EXPECT_EQ(stored.rfind("KVRichDoc 1 ", 0), 0u) << "the editor's own format is stored";
    // Size and the BaseDocument FullSize column both equal the byte length of the stored content.
    EXPECT_EQ(loaded->Size(), static_cast<std::int64_t>(stored.size()));
    EXPECT_EQ(db->Select("SELECT FullSize FROM BaseDocument WHERE Id = ?", {id})[0][0], std::to_string(stored.size()));

    RichEditor original;
    // Original content is kept in the editor's own format, so it loads with LoadRVFFromStream
    // rather than as RTF.
    std::istringstream originalStream(loaded->GetOriginalContent());
    ASSERT_TRUE(original.LoadRVFFromStream(originalStream));
    EXPECT_EQ(original.GetText(), "first draft");
}

TEST_F(FlagnoteTest, InsertKeepsTheEditorsTextAndPutsTheNoteAfterIt) {
    auto note = TBaseDocument::Create<TFlagnote>(author.get());
    note->SaveFromRichViewEdit(EditorWith("{\\rtf1 note line\\par second}"));

    RichEditor editor = EditorWith("{\\rtf1 existing {\\b text}}");
    FormatCounter counter(editor);
    note->InsertToRichViewEdit(editor);
    // GetText joins paragraphs with CRLF. The note's two paragraphs follow the editor's one, whose
    // bold run reads as plain text.
    EXPECT_EQ(editor.GetText(), "existing text\r\nnote line\r\nsecond");
    EXPECT_EQ(counter.formats, 1);
}

TEST_F(FlagnoteTest, ContentTheEditorRefusesRaisesNothingAndTheEditorIsFormatted) {
    std::ostringstream good;
    EditorWith("{\\rtf1 a whole note}").SaveRVFToStream(good);
    std::string flipped = good.str();
    // The last byte is replaced by one that always differs: X becomes Y, and anything else becomes
    // X.
    flipped.back() = flipped.back() == 'X' ? 'Y' : 'X';
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"RTF instead of the editor's format", "{\\rtf1 not ours}"},
        {"cut short", good.str().substr(0, good.str().size() - 3)},
        {"changed byte", flipped},
        {"later version", "KVRichDoc 99 0 00000000\n"},
    };
    // For each refused content, loading empties the editor and inserting leaves its text as it
    // was. Both throw nothing and format once.
    for (const auto& c : cases) {
        auto note = TBaseDocument::Create<TFlagnote>(author.get());
        note->SetContent(c.content);

        RichEditor loading = EditorWith("{\\rtf1 before}");
        FormatCounter loadCounter(loading);
        EXPECT_NO_THROW(note->LoadToRichViewEdit(loading)) << c.what;
        EXPECT_TRUE(loading.GetDocument().IsEmpty()) << c.what;
        EXPECT_EQ(loadCounter.formats, 1) << c.what;

        RichEditor inserting = EditorWith("{\\rtf1 before}");
        FormatCounter insertCounter(inserting);
        EXPECT_NO_THROW(note->InsertToRichViewEdit(inserting)) << c.what;
        EXPECT_EQ(inserting.GetText(), "before") << c.what;
        EXPECT_EQ(insertCounter.formats, 1) << c.what;
    }
}

// ---- author, attachments, stamps -----------------------------------------------------------

TEST_F(FlagnoteTest, LocalAuthorCopiesTheUsersNameAndNoneKeepsIt) {
    auto grey = kp::Create<kv::TSecondUser>(&connector());
    grey->SetName("Dr Grey");
    grey->Store();
    auto nurse = kp::Create<kv::TSecondUser>(&connector());
    nurse->SetName("Nurse Bell");
    nurse->Store();

    auto note = TBaseDocument::Create<TFlagnote>(author.get());
    // Setting a local author copies the user's name into AuthorName. Clearing with nullptr drops
    // the reference but leaves the last name, which the stored row then shows with an empty
    // LocalAuthorId.
    note->SetLocalAuthor(grey.get());
    EXPECT_EQ(note->GetAuthorName(), "Dr Grey");
    note->SetLocalAuthor(nurse.get());
    EXPECT_EQ(note->GetAuthorName(), "Nurse Bell");
    EXPECT_EQ(note->GetLocalAuthor(), nurse.get());
    note->SetLocalAuthor(nullptr);
    EXPECT_EQ(note->GetLocalAuthor(), nullptr);
    EXPECT_EQ(note->GetAuthorName(), "Nurse Bell");
    note->Store();
    auto row = db->Select("SELECT AuthorName, LocalAuthorId FROM Flagnote WHERE Id = ?", {note->Id()});
    EXPECT_EQ(row[0], (std::vector<std::string>{"Nurse Bell", ""}));
}

TEST_F(FlagnoteTest, AttachmentOperationsReachTheListAndClearingKeepsTheRecords) {
    auto note = Note("with files");
    const std::string first = Attach(*note, "scan.pdf");
    const std::string second = Attach(*note, "photo.jpg");
    ASSERT_EQ(note->GetAttachmentCount(), 2);
    EXPECT_EQ(note->GetAttachments(1)->Id(), second);
    EXPECT_EQ(note->GetAttachments(0)->GetFileName(), "scan.pdf");
    // Index 2 is one past the two attachments, and GetAttachments raises PersistenceError for it.
    EXPECT_THROW(note->GetAttachments(2), kp::PersistenceError);

    // Clearing and storing removes the link rows only. Both attachment records stay in
    // FlagnoteAttachments.
    note->ClearAttachments();
    note->Store();
    EXPECT_EQ(note->GetAttachmentCount(), 0);
    EXPECT_EQ(db->Count("Flagnote_Attachments"), 0);
    EXPECT_EQ(Ids("SELECT Id FROM FlagnoteAttachments"), Sorted({first, second}));
}

TEST_F(FlagnoteTest, ChangesStampLastUpdatedInUtc) {
    // 0.1 day is 2.4 hours. With local time this far from UTC, a local-time stamp would fall
    // outside the one-second window below.
    ASSERT_GT(std::abs(kv::LocalNow() - kv::UTCNow()), 0.1) << "the test needs local time away from UTC";
    auto grey = kp::Create<kv::TSecondUser>(&connector());
    grey->Store();
    const struct {
        const char* what;
        void (*change)(TFlagnote&, kv::TSecondUser*);
    } cases[] = {
        {"boolean", [](TFlagnote& n, kv::TSecondUser*) { n.SetRSVP(true); }},
        {"recurrence", [](TFlagnote& n, kv::TSecondUser*) { n.SetWeeklyWeek(2); }},
        {"memo", [](TFlagnote& n, kv::TSecondUser*) { n.SetCorrespondents("A;B"); }},
        {"author", [](TFlagnote& n, kv::TSecondUser* u) { n.SetLocalAuthor(u); }},
        {"document name", [](TFlagnote& n, kv::TSecondUser*) { n.SetName("renamed"); }},
    };
    for (const auto& c : cases) {
        auto note = Note("stamped");
        // Zeroing the stamp first means only the change itself can bring it into the window.
        note->SetLastUpdated(0);
        const double before = kv::UTCNow();
        c.change(*note, grey.get());
        const double after = kv::UTCNow();
        EXPECT_GE(note->GetLastUpdated(), before - kOneSecond) << c.what;
        EXPECT_LE(note->GetLastUpdated(), after + kOneSecond) << c.what;
        note->Store();
        // A new connection reads the stamp from the stored row. It must match the object to within
        // a millisecond, kOneSecond/1000.
        auto fresh = std::make_unique<kp::RelationalConnector>(db->Database());
        auto loaded = kp::Retrieve<TFlagnote>(note->Id(), fresh.get());
        ASSERT_TRUE(loaded) << c.what;
        EXPECT_NEAR(loaded->GetLastUpdated(), note->GetLastUpdated(), kOneSecond / 1000) << c.what;
        loaded.Reset();
    }

    auto note = Note("not stamped");
    note->SetLastUpdated(0);
    note->SetIsNotRead(true);
    note->SaveFromRichViewEdit(EditorWith("{\\rtf1 quiet}"));
    EXPECT_EQ(note->GetLastUpdated(), 0.0) << "IsNotRead and a save from the editor do not stamp";
    // Non-empty content shows the save did run, so the zero stamp is not due to a skipped save.
    EXPECT_NE(note->GetContent(), "");
}

// ---- disposing -----------------------------------------------------------------------------

TEST_F(FlagnoteTest, DisposingAMainNoteRemovesItsCopiesAndLastRunButKeepsTheCopiesAttachments) {
    auto main = Note("main");
    Attach(*main, "main.txt");
    // copy1 and copy2 name main as their main note. otherCopy names other and must survive.
    auto copy1 = Note("copy 1", main->Id());
    const std::string copy1Attachment = Attach(*copy1, "copy1.txt");
    auto copy2 = Note("copy 2", main->Id());
    const std::string copy2Attachment = Attach(*copy2, "copy2.txt");
    auto other = Note("other");
    const std::string otherAttachment = Attach(*other, "other.txt");
    auto otherCopy = Note("other's copy", other->Id());
    LastRun(main->Id());
    LastRun(other->Id());
    // The creation and read history records point at main, and the dispose leaves both.
    auto created = kp::Create<kv::TCreateFlagnoteHistory>(&connector());
    created->SetFlagnote(main.get());
    created->SetName("main");
    created->Store();
    auto read = kp::Create<kv::TReadFlagnoteHistory>(&connector());
    read->SetFlagnote(main.get());
    read->SetName("main");
    read->Store();
    // The ids are kept because the handles are released before the dispose and the copies are
    // looked up by id afterwards.
    const std::string copy1Id = copy1->Id(), copy2Id = copy2->Id();
    copy1.Reset();
    copy2.Reset();

    main->Dispose();

    const std::vector<std::string> kept = Sorted({other->Id(), otherCopy->Id()});
    EXPECT_EQ(Ids("SELECT Id FROM Flagnote"), kept);
    EXPECT_EQ(Ids("SELECT Id FROM BaseDocument WHERE Class = 'TFlagnote'"), kept)
        << "no document row of a removed copy is left behind";
    // The link rows of main and of both copies are gone, and only other's remains.
    EXPECT_EQ(Ids("SELECT ParentId FROM Flagnote_Attachments"), (std::vector<std::string>{other->Id()}));
    EXPECT_EQ(Ids("SELECT Id FROM FlagnoteLastExecute"), (std::vector<std::string>{other->Id()}));
    EXPECT_EQ(Ids("SELECT Id FROM FlagnoteAttachments"), Sorted({copy1Attachment, copy2Attachment, otherAttachment}))
        << "the main note's attachment is disposed, the copies' stay";
    EXPECT_EQ(Ids("SELECT Class FROM BaseFlagnoteHistory WHERE FlagnoteId = '" + main->Id() + "'"),
              (std::vector<std::string>{"TCreateFlagnoteHistory", "TReadFlagnoteHistory"}));
    EXPECT_EQ(main->GetAttachmentCount(), 0);
    EXPECT_FALSE(main->IsPersistent());
    EXPECT_FALSE(kp::Retrieve<TFlagnote>(copy1Id, &connector()));
    EXPECT_FALSE(kp::Retrieve<TFlagnote>(copy2Id, &connector()));
}

// Retrieved by a fresh connection, the note has not read its attachment list when the dispose
// drops the link rows: its attachment records (with their files' bytes) still go with it.
TEST_F(FlagnoteTest, AFreshlyRetrievedNoteDisposesItsAttachments) {
    auto note = Note("fresh");
    Attach(*note, "a.txt");
    Attach(*note, "b.txt");
    // On this connection the note has not loaded its attachment list before Dispose.
    kp::RelationalConnector fresh(connector().GetDatabase());
    auto retrieved = kp::Retrieve<TFlagnote>(note->Id(), &fresh);
    ASSERT_TRUE(retrieved);
    retrieved->Dispose();
    EXPECT_EQ(db->Count("FlagnoteAttachments"), 0);
    EXPECT_EQ(db->Count("Flagnote_Attachments"), 0);
}

// An attachment whose disposal fails stops the note's dispose before its commit: the note, every
// attachment and the list stay as they were. The note is retrieved by a fresh connection first.
TEST_F(FlagnoteTest, AFailingAttachmentDisposalLeavesTheNoteAndItsAttachments) {
    auto note = Note("kept");
    // The trigger below refuses only the delete of the middle attachment, ids[1].
    const std::vector<std::string> ids = {Attach(*note, "a.txt"), Attach(*note, "b.txt"), Attach(*note, "c.txt")};
    db->Execute("CREATE EXCEPTION E_NOTE_ATTACHMENT_KEPT 'attachment kept'");
    db->Execute("CREATE TRIGGER T_KEEP_NOTE_ATTACHMENT FOR FlagnoteAttachments BEFORE DELETE AS BEGIN "
                "IF (OLD.Id = '" + ids[1] + "') THEN EXCEPTION E_NOTE_ATTACHMENT_KEPT; END");
    kp::RelationalConnector fresh(connector().GetDatabase());
    auto retrieved = kp::Retrieve<TFlagnote>(note->Id(), &fresh);
    ASSERT_TRUE(retrieved);
    try {
        retrieved->Dispose();
        FAIL() << "the dispose went on";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("attachment kept"), std::string::npos) << error.what();
    }
    while (fresh.InTransaction()) fresh.CommitTransaction();
    EXPECT_TRUE(retrieved->IsPersistent());
    ASSERT_EQ(retrieved->GetAttachmentCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(retrieved->GetAttachments(i)->IsPersistent()) << i;
    EXPECT_EQ(Ids("SELECT Id FROM Flagnote WHERE Id = '" + note->Id() + "'").size(), 1u);
    EXPECT_EQ(db->Count("FlagnoteAttachments"), 3);
    EXPECT_EQ(db->Count("Flagnote_Attachments"), 3);
}

TEST_F(FlagnoteTest, ANoteWithoutAttachmentsDisposesCleanly) {
    auto note = Note("plain");
    auto other = Note("other");
    // A note with no attachments disposes without error, and the other note stays.
    note->Dispose();
    EXPECT_EQ(note->GetAttachmentCount(), 0);
    EXPECT_FALSE(note->IsPersistent());
    EXPECT_EQ(Ids("SELECT Id FROM Flagnote"), (std::vector<std::string>{other->Id()}));
}

TEST_F(FlagnoteTest, ANoteOnAnotherKindOfConnectorDisposesWithoutSql) {
    kp::MemoryConnector memory;
    auto note = TBaseDocument::Create<TFlagnote>(author.get(), &memory);
    note->SetName("in memory");
    note->Store();
    // The default database holds a last-run record and a copy under the same identifier.
    LastRun(note->Id());
    auto copy = Note("copy in the database", note->Id());
    // The dispose succeeds, but the database's last-run record and copy under the same id both
    // stay. No statement reached the relational tables.
    EXPECT_NO_THROW(note->Dispose());
    EXPECT_FALSE(note->IsPersistent());
    EXPECT_EQ(Ids("SELECT Id FROM FlagnoteLastExecute"), (std::vector<std::string>{note->Id()}));
    EXPECT_EQ(Ids("SELECT Id FROM Flagnote WHERE MainPINid = '" + note->Id() + "'"),
              (std::vector<std::string>{copy->Id()}));
}

// A database refusal in one of the two deletes stops the dispose before the note goes; the
// delete that ran before it stays committed.
TEST_F(FlagnoteTest, AFailingDeleteStopsTheDispose) {
    const struct {
        const char* what;
        const char* refusingTable;
        // The last-run delete runs first. It is therefore already committed, and lastRunGone true,
        // only in the pass where the copies' table refuses.
        bool lastRunGone;
    } cases[] = {
        {"last-run record", "FlagnoteLastExecute", false},
        {"copies", "Flagnote", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto main = Note("main");
        auto copy = Note("copy", main->Id());
        LastRun(main->Id());
        // The exception and trigger names carry the table name, so the two passes create distinct
        // objects. Only the trigger is dropped afterwards.
        db->Execute(std::string("CREATE EXCEPTION E_REFUSED_") + c.refusingTable + " 'delete refused'");
        db->Execute(std::string("CREATE TRIGGER T_REFUSE_") + c.refusingTable + " FOR " + c.refusingTable +
                    " BEFORE DELETE AS BEGIN EXCEPTION E_REFUSED_" + c.refusingTable + "; END");

        try {
            main->Dispose();
            ADD_FAILURE() << "the dispose went on";
        } catch (const kv::EScriptError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("TO2OLink.ExecuteCustomQuery script exection error:\r\n", 0), 0u)
                << error.what();
            EXPECT_NE(std::string(error.what()).find("delete refused"), std::string::npos) << error.what();
        }
        // What is committed, seen from another transaction.
        EXPECT_EQ(Ids("SELECT Id FROM Flagnote WHERE Id = '" + main->Id() + "'").size(), 1u) << "the note stays";
        EXPECT_EQ(Ids("SELECT Id FROM Flagnote WHERE Id = '" + copy->Id() + "'").size(), 1u) << "the copy stays";
        EXPECT_EQ(Ids("SELECT Id FROM BaseDocument WHERE Id = '" + copy->Id() + "'").size(), 1u)
            << "the copy stays whole";
        EXPECT_EQ(Ids("SELECT Id FROM FlagnoteLastExecute WHERE Id = '" + main->Id() + "'").empty(), c.lastRunGone);
        EXPECT_TRUE(main->IsPersistent());

        // Once the database agrees, the same note disposes.
        db->Execute(std::string("DROP TRIGGER T_REFUSE_") + c.refusingTable);
        main->Dispose();
        EXPECT_TRUE(Ids("SELECT Id FROM Flagnote WHERE Id = '" + main->Id() + "' OR Id = '" + copy->Id() + "'").empty());
    }
}

// ---- the schema ------------------------------------------------------------------------------------

class FlagnoteSchemaTest : public ModelDatabaseTest {};

// The pop-up note, its last-run record and its history records: parent, own attributes in
// declaration order with their kinds, and the table each is stored in.
TEST_F(FlagnoteSchemaTest, EveryClassIsRegisteredWithItsAttributesInOrderAndBuilt) {
    using K = kp::AttributeKind;
    // ExpectDeclaredAndBuilt compares this list with what is registered for each class and what is
    // built in db.
    const std::vector<TDeclaredClass> classes = {
        {"TFlagnote",
         "TBaseDocument",
         {{"LocalAuthor", K::Reference}, {"Attachments", K::References}, {"AuthorName", K::String},
          {"Content", K::Memo}, {"Correspondents", K::Memo}, {"DailyDay", K::Integer}, {"DailyType", K::Integer},
          {"EndDate", K::DateTime}, {"IsLocal", K::Boolean}, {"IsRecurrence", K::Boolean}, {"MainPinID", K::String},
          {"MonthlyDayDay", K::Integer}, {"MonthlyDayMonth", K::Integer}, {"MonthlyTheMonth", K::Integer},
          {"MonthlyTheType", K::Integer}, {"MonthlyTheTypeForDay", K::Integer}, {"MonthlyType", K::Integer},
          {"OriginalContent", K::Memo}, {"RangeEndAfterCount", K::Integer}, {"RangeEndByDate", K::DateTime},
          {"RangeType", K::Integer}, {"RecurrenceType", K::Integer}, {"RSVP", K::Boolean},
          {"StampLocation", K::Integer}, {"StartDate", K::DateTime}, {"WeeklyFriday", K::Boolean},
          {"WeeklyMonday", K::Boolean}, {"WeeklySaturday", K::Boolean}, {"WeeklySunday", K::Boolean},
          {"WeeklyThursday", K::Boolean}, {"WeeklyTuesday", K::Boolean}, {"WeeklyWednesday", K::Boolean},
          {"WeeklyWeek", K::Integer}, {"YearlyEveryDay", K::Integer}, {"YearlyEveryMonth", K::Integer},
          {"YearlyTheMonth", K::Integer}, {"YearlyTheType", K::Integer}, {"YearlyTheTypeForDay", K::Integer},
          {"YearlyType", K::Integer}}},
        {"TFlagnoteLastExecute",
         "TBaseMVObject",
         {{"LastExecute", K::DateTime}}},
        {"TBaseFlagnoteHistory",
         "TBaseHistory",
         {{"Name", K::String}, {"Flagnote", K::Reference}}},
        {"TCreateFlagnoteHistory",
         "TBaseFlagnoteHistory",
         {}},
        {"TEditFlagnoteHistory",
         "TBaseFlagnoteHistory",
         {}},
        {"TDeleteFlagnoteHistory",
         "TBaseFlagnoteHistory",
         {}},
        {"TReadFlagnoteHistory",
         "TBaseFlagnoteHistory",
         {}},
    };
    ExpectDeclaredAndBuilt(*db, classes);
}

}  // namespace
}  // namespace kvtest
