/*
 * These tests exercise the concrete document kinds: pictures, PDFs, office files, messages,
 * comments, external file lists, attachments and mailbox folders. Stored columns are compared with
 * the fixture's VectorInput/VectorOutput pairs to show which content is enciphered and under which
 * patient. Dispose tests check that attachments, layers and link rows go with their owner, and
 * what a host's rollback can and cannot undo. The attachment tests redirect TMPDIR,
 * XDG_RUNTIME_DIR and PATH, then use a forked reader, file locks, symlinks and a second user to
 * check how private copies are named, protected and replaced.
 */
#include "Core/Model/Documents/DocumentKinds.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "Core/Model/Documents/Attachments.h"
#include "Core/Model/Documents/ImageLayers.h"
#include "Core/Utils/SystemProbes.h"
#include "Platform/Persistence/MemoryConnector.h"
#include "tests/Core/Model/DocumentsFixture.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/OtherUser.h"

namespace kvtest {
namespace {

namespace fs = std::filesystem;
using kv::TBaseDocument;

// Binary mode writes the bytes unchanged, and an existing file at the path is truncated first.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// ---- pictures -----------------------------------------------------------------------------

TEST_F(DocumentTest, PictureExtensionReadsJpegWhileEmpty) {
    // GetExt reports ".jpeg" while the stored Ext column stays empty, so the extension is a
    // fallback applied on read, not a value that gets written.
    auto picture = TBaseDocument::Create<kv::TAlbumDocument>(author.get());
    EXPECT_EQ(picture->GetExt(), ".jpeg");
    picture->Store();
    EXPECT_EQ(Column("AlbumDocument", "Ext", picture->Id()), "");
}

TEST_F(DocumentTest, UnencryptedPictureKeepsItsImageButEnciphersTheIcon) {
    auto patient = Patient(VectorInput("C1-a"));
    auto picture = TBaseDocument::Create<kv::TAlbumDocument>(author.get());
    picture->SetRespondent(patient.get());
    picture->SetIsNotEncrypted(true);
    // The length constructor keeps the bytes after the embedded NUL, so all 10 bytes reach the
    // column.
    const std::string image("\x89PNG\r\n\x1a\n\0\x01", 10);
    picture->SetImage(image);
    picture->SetIcon("secret");
    picture->Store();
    // With IsNotEncrypted set, the Image column holds the exact bytes given, while the Icon column
    // still holds the patient's enciphered form.
    EXPECT_EQ(db->Select("SELECT Image FROM AlbumDocument WHERE Id = ?", {picture->Id()})[0][0], image);
    EXPECT_EQ(Column("AlbumDocument", "Icon", picture->Id()), VectorOutput("C1-c"));
    EXPECT_EQ(picture->GetImage(), image);
    EXPECT_EQ(picture->GetIcon(), "secret");
    // 10 image bytes plus the 6 bytes of "secret" give 16.
    EXPECT_EQ(picture->GetFullSize(), "16") << "stored image plus plain icon";
}

// A picture's bytes are no searchable content: neither setter marks the document for indexing,
// enciphered or not.
TEST_F(DocumentTest, PictureSettersDoNotMarkForIndexing) {
    auto patient = Patient(VectorInput("C1-a"));
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "not encrypted" : "encrypted");
        auto picture = TBaseDocument::Create<kv::TAlbumDocument>(author.get());
        picture->SetRespondent(patient.get());
        picture->SetIsNotEncrypted(plain);
        picture->Store();
        // After the store, the document is not marked, so any later mark could only come from the
        // setters below.
        ASSERT_FALSE(picture->NeedIndex());
        picture->SetImage("image bytes");
        picture->SetIcon("icon bytes");
        EXPECT_FALSE(picture->NeedIndex());
        EXPECT_EQ(picture->GetImage(), "image bytes");
    }
}

// Changing the respondent and storing again re-enciphers both the image and the icon under the
// second patient.
TEST_F(DocumentTest, PictureMovesToAnotherPatientWithImageAndIcon) {
    auto first = Patient(VectorInput("C1-a"));
    auto second = Patient(VectorInput("C2-a"));
    auto picture = TBaseDocument::Create<kv::TAlbumDocument>(author.get());
    picture->SetRespondent(first.get());
    picture->SetImage("secret");
    picture->SetIcon("secret");
    picture->Store();
    // Checked before the move, so the later match against C2 shows the column was rewritten.
    ASSERT_EQ(Column("AlbumDocument", "Image", picture->Id()), VectorOutput("C1-c"));
    picture->SetRespondent(second.get());
    picture->Store();
    EXPECT_EQ(Column("AlbumDocument", "Image", picture->Id()), VectorOutput("C2-c"));
    EXPECT_EQ(Column("AlbumDocument", "Icon", picture->Id()), VectorOutput("C2-c"));
}

TEST_F(DocumentTest, PdfOfficeAndMessageMoveToAnotherPatient) {
    auto first = Patient(VectorInput("C1-a"));
    auto second = Patient(VectorInput("C2-a"));
    auto pdf = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    auto office = TBaseDocument::Create<kv::TOfficeDocument>(author.get());
    auto message = TBaseDocument::Create<kv::TQuorraDocument>(author.get());
    pdf->SetRespondent(first.get());
    office->SetRespondent(first.get());
    message->SetRespondent(first.get());
    pdf->SetPDF("secret");
    office->SetDocument("secret");
    message->SetContents("secret");
    // Each document is cast to the base type so all three fit one initializer list. None of them
    // was stored before, so the first store already uses the second patient.
    for (TBaseDocument* doc : {static_cast<TBaseDocument*>(pdf.get()), static_cast<TBaseDocument*>(office.get()),
                               static_cast<TBaseDocument*>(message.get())}) {
        doc->SetRespondent(second.get());
        doc->Store();
    }
    EXPECT_EQ(Column("PDFDocument", "PDF", pdf->Id()), VectorOutput("C2-c"));
    EXPECT_EQ(Column("OfficeDocument", "Document", office->Id()), VectorOutput("C2-c"));
    EXPECT_EQ(Column("QuorraDocument", "Contents", message->Id()), VectorOutput("C2-c"));
    EXPECT_EQ(pdf->GetPDF(), "secret");
}

// Two layers belong to the picture and one to another album. The dispose must delete only the
// first two and leave the third row byte for byte, including its non-numeric MasterAlpha.
TEST_F(DocumentTest, DisposingAPictureRemovesItsLayersOnly) {
    auto patient = Patient("P1");
    auto picture = TBaseDocument::Create<kv::TAlbumDocument>(author.get());
    picture->SetRespondent(patient.get());
    picture->Store();
    auto other = TBaseDocument::Create<kv::TAlbumDocument>(author.get());
    other->Store();
    // The picture is listed twice, so it gets two layers.
    for (kv::TAlbumDocument* owner : {picture.get(), picture.get(), other.get()}) {
        auto layer = kp::Create<kv::TImageLayer>(&connector());
        layer->SetDocument(owner);
        layer->SetMasterAlpha("not a number");
        layer->Store();
    }
    ASSERT_EQ(db->Count("ImageLayer"), 3);
    picture->Dispose();
    auto rows = db->Select("SELECT DocumentId, MasterAlpha FROM ImageLayer");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{other->Id(), "not a number"}));
}

// ---- messages and comments ----------------------------------------------------------------

TEST_F(DocumentTest, MessageSizeCountsAttachmentBytes) {
    auto patient = Patient("P1");
    auto message = TBaseDocument::Create<kv::TQuorraDocument>(author.get());
    message->SetRespondent(patient.get());
    for (int bytes : {10, 20}) {
        auto attachment = kp::Create<kv::TQuorraAttachments>(&connector());
        attachment->SetFileBlob(std::string(static_cast<std::size_t>(bytes), 'a'));
        message->AddAttachments(attachment.get());
    }
    // Nothing is stored; Size sums the in-memory blob lengths, 10 + 20 = 30.
    EXPECT_EQ(message->Size(), 30);
    EXPECT_EQ(message->GetAttachmentCount(), 2);
}

TEST_F(DocumentTest, DisposingMessagesAndCommentsDisposesTheirAttachments) {
    auto message = TBaseDocument::Create<kv::TQuorraDocument>(author.get());
    auto comment = TBaseDocument::Create<kv::TComment>(author.get());
    // This attachment is stored but never added to the comment, so it must survive the comment's
    // dispose.
    auto keep = kp::Create<kv::TCommentAttachments>(&connector());
    keep->Store();
    for (int i = 0; i < 2; ++i) {
        auto a = kp::Create<kv::TQuorraAttachments>(&connector());
        a->SetDocument(message.get());
        a->Store();
        message->AddAttachments(a.get());
        auto c = kp::Create<kv::TCommentAttachments>(&connector());
        c->Store();
        comment->AddAttachments(c.get());
    }
    message->Store();
    comment->Store();
    // The message's two attachments are rows before the dispose; the comment's side is checked
    // afterwards through the one row that must remain.
    ASSERT_EQ(db->Count("QuorraAttachments"), 2);
    message->Dispose();
    comment->Dispose();
    EXPECT_EQ(db->Count("QuorraAttachments"), 0);
    auto left = db->Select("SELECT Id FROM CommentAttachments");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0][0], keep->Id());
    EXPECT_EQ(comment->GetAttachmentCount(), 0);
}

// Retrieved by a fresh connection, their attachment lists are not read yet when the dispose
// drops the link rows: the attachments still go with them.
TEST_F(DocumentTest, FreshlyRetrievedMessagesAndCommentsDisposeTheirAttachments) {
    auto message = TBaseDocument::Create<kv::TQuorraDocument>(author.get());
    auto comment = TBaseDocument::Create<kv::TComment>(author.get());
    for (int i = 0; i < 2; ++i) {
        auto a = kp::Create<kv::TQuorraAttachments>(&connector());
        a->SetFileBlob("message file");
        a->Store();
        message->AddAttachments(a.get());
        auto c = kp::Create<kv::TCommentAttachments>(&connector());
        c->SetFileBlob("comment file");
        c->Store();
        comment->AddAttachments(c.get());
    }
    message->Store();
    comment->Store();
    // A second connection on the same database retrieves the documents, so their attachment lists
    // have not been read when the dispose begins.
    kp::RelationalConnector fresh(connector().GetDatabase());
    for (const std::string& id : {message->Id(), comment->Id()}) {
        auto document = kp::Retrieve<TBaseDocument>(id, &fresh);
        ASSERT_TRUE(document);
        document->Dispose();
    }
    EXPECT_EQ(db->Count("QuorraAttachments"), 0);
    EXPECT_EQ(db->Count("CommentAttachments"), 0);
}

// A document's dispose ends with its index-row statement, which commits every level (the model's
// convention for direct statements): a host that rolls back afterwards finds the whole dispose
// committed, attachments included, and the objects say what the database holds.
TEST_F(DocumentTest, AHostsRollbackAfterADisposeFindsItWhollyCommitted) {
    // One row per document kind that owns attachments: the two class metadata records plus the
    // document, attachment and link table names.
    const struct {
        const kp::ClassMetadata& document;
        const kp::ClassMetadata& attachment;
        const char* table;
        const char* attachmentTable;
        const char* linkTable;
    } kinds[] = {
        {kv::TComment::StaticMetadata(), kv::TCommentAttachments::StaticMetadata(), "Comment", "CommentAttachments",
         "Comment_Attachments"},
        {kv::TQuorraDocument::StaticMetadata(), kv::TQuorraAttachments::StaticMetadata(), "QuorraDocument",
         "QuorraAttachments", "QuorraDocument_Attachments"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.table);
        std::string id;
        {
            // The object is built from class metadata, and Adopt takes ownership of the returned
            // raw pointer.
            auto document = kp::Handle<TBaseDocument>::Adopt(
                static_cast<TBaseDocument*>(kp::CreateObject(kind.document, &connector())));
            document->SetAuthor(author.get());
            for (int i = 0; i < 2; ++i) {
                auto attachment = kp::Handle<kv::TBaseDocumentAttachments>::Adopt(
                    static_cast<kv::TBaseDocumentAttachments*>(kp::CreateObject(kind.attachment, &connector())));
                attachment->SetDocument(document.get());
                attachment->Store();
                // The base type has no typed add, so the attachment goes into the list through the
                // attribute looked up by name.
                document->ListAdd(*document->FindAttribute("Attachments"), attachment.get());
            }
            document->Store();
            id = document->Id();
        }
        ASSERT_EQ(db->Count(kind.linkTable), 2);
        kp::RelationalConnector fresh(connector().GetDatabase());
        auto document = kp::Retrieve<TBaseDocument>(id, &fresh);
        ASSERT_TRUE(document);
        // The host opens a level, the dispose runs inside it and the host rolls back. The
        // dispose's last statement has already committed every level, so nothing is undone.
        fresh.StartTransaction();
        document->Dispose();
        fresh.RollbackTransaction();
        EXPECT_EQ(db->Count(kind.table), 0);
        EXPECT_EQ(db->Count(kind.attachmentTable), 0) << "no attachment names a document that is gone";
        EXPECT_EQ(db->Count(kind.linkTable), 0);
        EXPECT_FALSE(document->IsPersistent());
        // The in-memory object matches the database: no longer persistent, with an empty
        // attachment list.
        EXPECT_EQ(document->ListCount(*document->FindAttribute("Attachments")), 0);
    }
}

// Where no statement of the dispose commits (the in-memory connector), a host's rollback undoes
// the whole dispose: the document is stored again, with its attachment list and its LastUpdated
// stamp as before and nothing about it left to write.
TEST_F(DocumentTest, WithoutACommittingStatementAHostsRollbackKeepsTheAttachmentList) {
    // No statement on the in-memory connector commits, so the host's rollback must undo every step
    // of the dispose.
    kp::MemoryConnector memory;
    auto comment = TBaseDocument::Create<kv::TComment>(author.get(), &memory);
    for (int i = 0; i < 2; ++i) {
        auto c = kp::Create<kv::TCommentAttachments>(&memory);
        c->Store();
        comment->AddAttachments(c.get());
    }
    comment->SetLastUpdated(40000.5);
    // The switch is global; it is turned back off right after the store so no later store keeps
    // the preset stamp.
    kv::ModelSwitches().SuppressLastUpdatedStamp = true;  // stored as set
    comment->Store();
    kv::ModelSwitches().SuppressLastUpdatedStamp = false;
    memory.StartTransaction();
    comment->Dispose();
    EXPECT_EQ(comment->GetAttachmentCount(), 0);
    // During the dispose, clearing the list stamps a new LastUpdated; the rollback below must
    // restore 40000.5.
    EXPECT_NE(comment->GetLastUpdated(), 40000.5) << "clearing the list stamped it";
    memory.RollbackTransaction();
    EXPECT_TRUE(comment->IsPersistent());
    ASSERT_EQ(comment->GetAttachmentCount(), 2);
    EXPECT_FALSE(comment->IsAttributeChanged(kv::TComment::Attribute_Attachments));
    EXPECT_EQ(comment->GetLastUpdated(), 40000.5);
    EXPECT_FALSE(comment->IsChanged()) << "nothing left to write";
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(comment->GetAttachments(i)->IsPersistent()) << i;
    // Reading the comment back through the same connector shows the stored record also lists both
    // attachments again.
    auto again = kp::Retrieve<kv::TComment>(comment->Id(), &memory);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetAttachmentCount(), 2);
}

// A document disposes its attachments ignoring conflicts: one that another program stored
// meanwhile goes as well.
TEST_F(DocumentTest, AttachmentsGoEvenWhenAnotherProgramChangedThem) {
    auto comment = TBaseDocument::Create<kv::TComment>(author.get());
    std::vector<kp::Handle<kv::TCommentAttachments>> attachments;
    for (int i = 0; i < 2; ++i) {
        attachments.push_back(kp::Create<kv::TCommentAttachments>(&connector()));
        attachments.back()->Store();
        comment->AddAttachments(attachments.back().get());
    }
    comment->Store();
    {
        kp::RelationalConnector other(connector().GetDatabase());
        auto changed = kp::Retrieve<kv::TCommentAttachments>(attachments[1]->Id(), &other);
        ASSERT_TRUE(changed);
        changed->SetFileName("renamed elsewhere.txt");
        changed->Store();
    }
    attachments[1]->SetFileName("renamed here.txt");
    // The local copy now conflicts with the stored one, yet the dispose below removes both
    // attachments and the comment.
    EXPECT_THROW(attachments[1]->Store(kp::ConflictAction::Fail), kp::ConflictError) << "the copy here is stale";
    comment->Dispose();
    EXPECT_EQ(db->Count("CommentAttachments"), 0);
    EXPECT_EQ(db->Count("Comment"), 0);
    EXPECT_EQ(comment->GetAttachmentCount(), 0);
}

// An attachment whose disposal fails stops the document's dispose before its index-row statement
// commits: the document, every attachment and the list stay as they were, and the document's
// next store has nothing to write about them.
TEST_F(DocumentTest, AFailingAttachmentDisposalLeavesTheDocumentAndItsListAsTheyWere) {
    auto comment = TBaseDocument::Create<kv::TComment>(author.get());
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        auto c = kp::Create<kv::TCommentAttachments>(&connector());
        c->Store();
        comment->AddAttachments(c.get());
        ids.push_back(c->Id());
    }
    comment->Store();
    // The trigger rejects deleting the second attachment only, so the dispose fails after the
    // first attachment's delete has run.
    db->Execute("CREATE EXCEPTION E_ATTACHMENT_KEPT 'attachment kept'");
    db->Execute("CREATE TRIGGER T_KEEP_ATTACHMENT FOR CommentAttachments BEFORE DELETE AS BEGIN IF (OLD.Id = '" +
                ids[1] + "') THEN EXCEPTION E_ATTACHMENT_KEPT; END");
    // The version is captured now, so the final store can be shown to write nothing.
    const auto version = db->Select("SELECT UpdateCount FROM BaseDocument WHERE Id = ?", {comment->Id()});
    kp::RelationalConnector fresh(connector().GetDatabase());
    auto document = kp::Retrieve<kv::TComment>(comment->Id(), &fresh);
    ASSERT_TRUE(document);
    // The dispose must throw, and the database exception's text must reach the caller's message.
    try {
        document->Dispose();
        FAIL() << "the dispose went on";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("attachment kept"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(document->IsPersistent());
    ASSERT_EQ(document->GetAttachmentCount(), 3);
    EXPECT_FALSE(document->IsAttributeChanged(kv::TComment::Attribute_Attachments));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(document->GetAttachments(i)->Id(), ids[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(document->GetAttachments(i)->IsPersistent()) << i;
    }
    EXPECT_EQ(db->Count("Comment"), 1);
    // The first attachment's delete was undone along with the rest, so all three rows and all
    // three links are present.
    EXPECT_EQ(db->Count("CommentAttachments"), 3) << "the first attachment came back, the rest stayed";
    EXPECT_EQ(db->Count("Comment_Attachments"), 3);
    document->Store();
    EXPECT_EQ(db->Count("CommentAttachments"), 3);
    EXPECT_EQ(db->Count("Comment_Attachments"), 3);
    // An unchanged UpdateCount shows the store after the failed dispose found nothing to write.
    EXPECT_EQ(db->Select("SELECT UpdateCount FROM BaseDocument WHERE Id = ?", {comment->Id()}), version)
        << "nothing written";
}

TEST_F(DocumentTest, CommentKeepsItsTextPlainAndNamesItsAuthorAfterTheStore) {
    // With an empty middle initial, the stored author name is only last and first name.
    author->SetMI("");
    auto comment = TBaseDocument::Create<kv::TComment>(author.get());
    comment->SetNotes("seen");
    comment->Store();
    EXPECT_FALSE(comment->NeedIndex());
    // Setting the same text again does not mark the comment; only a different text does.
    comment->SetNotes("seen");
    EXPECT_FALSE(comment->NeedIndex());
    comment->SetNotes("seen twice");
    EXPECT_TRUE(comment->NeedIndex());
    comment->Store();
    EXPECT_EQ(Column("Comment", "Notes", comment->Id()), "seen twice");
    EXPECT_EQ(Column("Comment", "AuthorFullName", comment->Id()), "Lee, Ann");
    // FullSize is the length of "seen twice": 10 bytes.
    EXPECT_EQ(Column("BaseDocument", "FullSize", comment->Id()), "10");
}

// ---- external files -----------------------------------------------------------------------

TEST_F(DocumentTest, ExternalFileSizeIsTheFirstListedFiles) {
    kv::testing::TempFolder folder("kv-ext-");
    const fs::path present = folder.Path() / "present.bin";
    WriteFile(present, std::string(1234, 'x'));
    kp::MemoryConnector memory;
    auto doc = TBaseDocument::Create<kv::TExternalFile>(author.get(), &memory);
    EXPECT_EQ(doc->Size(), 0);
    EXPECT_EQ(doc->GetFileCount(), 0);
    EXPECT_EQ(doc->GetFileItem(3), "");
    // The list is split on CRLF, and the trailing CRLF adds no third item. Size is the first
    // file's size (1234), even though the second file is missing.
    doc->SetFiles(present.string() + "\r\n" + "/nowhere/missing.bin\r\n");
    EXPECT_EQ(doc->Size(), 1234);
    EXPECT_EQ(doc->GetFileCount(), 2);
    EXPECT_EQ(doc->GetFileItem(1), "/nowhere/missing.bin");
    // Bare "\n" also separates lines. With the missing file listed first, Size is 0 whatever the
    // next line holds.
    doc->SetFiles("/nowhere/missing.bin\n" + present.string());
    EXPECT_EQ(doc->Size(), 0) << "whatever the other lines hold";
}

// One past the last line is out of bounds like any other index outside the list, also for a
// document read back by a connection of its own.
TEST_F(DocumentTest, ExternalFileItemOutsideTheListRaises) {
    auto doc = TBaseDocument::Create<kv::TExternalFile>(author.get());
    doc->SetFiles("/one.bin\r\n/two.bin\r\n");
    doc->Store();
    // A connection of its own on the same database, so the second object is read back from stored
    // data.
    kp::RelationalConnector fresh(db->Database());
    auto retrieved = kp::Retrieve<kv::TExternalFile>(doc->Id(), &fresh);
    ASSERT_TRUE(retrieved);
    for (const kv::TExternalFile* file : {doc.get(), retrieved.get()}) {
        ASSERT_EQ(file->GetFileCount(), 2);
        EXPECT_EQ(file->GetFileItem(1), "/two.bin");
        // The count (here 2, one past the last line) and -1 must both raise.
        for (const int index : {file->GetFileCount(), -1}) {
            try {
                file->GetFileItem(index);
                ADD_FAILURE() << "no error for index " << index;
            } catch (const kv::Error& error) {
                // rfind with position 0 returning 0 means the message starts with that text.
                EXPECT_EQ(std::string(error.what()).rfind("List index out of bounds", 0), 0u) << error.what();
            }
        }
    }
}

// ---- office files -------------------------------------------------------------------------

TEST_F(DocumentTest, CreateNewStoresTheFileEnciphered) {
    kv::testing::TempFolder folder("kv-office-");
    const fs::path file = folder.Path() / "REPORT.DOCX";
    WriteFile(file, "secret");
    auto patient = Patient(VectorInput("C1-a"));
    // The last argument set to true stores the document and returns it. The path's extension is
    // lower-cased for FileExt, while Name keeps the file name as given.
    auto doc = kv::TOfficeDocument::CreateNew(file.string(), author.get(), patient.get(), nullptr, nullptr, &connector(), true);
    ASSERT_TRUE(doc);
    EXPECT_EQ(Column("OfficeDocument", "FileExt", doc->Id()), ".docx");
    EXPECT_EQ(Column("BaseDocument", "Name", doc->Id()), "REPORT.DOCX");
    EXPECT_EQ(Column("OfficeDocument", "Document", doc->Id()), VectorOutput("C1-c"));
    EXPECT_EQ(doc->GetDocument(), "secret");
    // The creation date comes from the file's own date, compared within 1e-9 of a day.
    EXPECT_NEAR(doc->GetDateCreated(), kv::GetFileDate(file.string()), 1e-9);

    // With false, nothing is returned, yet the count rises to 2, so a second document is still
    // stored. A missing file throws and leaves the count at 2.
    EXPECT_FALSE(kv::TOfficeDocument::CreateNew(file.string(), author.get(), patient.get(), nullptr, nullptr, &connector(), false));
    EXPECT_EQ(db->Count("OfficeDocument"), 2);
    EXPECT_THROW(kv::TOfficeDocument::CreateNew((folder.Path() / "missing.doc").string(), author.get(), patient.get(), nullptr,
                                                nullptr, &connector(), true),
                 kv::Error);
    EXPECT_EQ(db->Count("OfficeDocument"), 2);
}

// ---- attachments --------------------------------------------------------------------------

TEST_F(ModelDatabaseTest, AttachmentLoadsNameAndExtensionAsGiven) {
    // LoadFromFile keeps the case of both the name and the extension. A file without a dot yields
    // an empty extension, and a missing file throws.
    kv::testing::TempFolder folder("kv-attach-");
    WriteFile(folder.Path() / "scan.PDF", "%PDF-1.4");
    WriteFile(folder.Path() / "README", "text");
    auto attachment = kp::Create<kv::TCommentAttachments>();
    attachment->LoadFromFile((folder.Path() / "scan.PDF").string());
    EXPECT_EQ(attachment->GetFileName(), "scan.PDF");
    EXPECT_EQ(attachment->GetExt(), ".PDF");
    EXPECT_EQ(attachment->GetFileBlob(), "%PDF-1.4");
    attachment->LoadFromFile((folder.Path() / "README").string());
    EXPECT_EQ(attachment->GetExt(), "");
    EXPECT_THROW(attachment->LoadFromFile((folder.Path() / "gone.txt").string()), kv::Error);

    // The save writes the most recently loaded blob, the README's "text".
    attachment->SaveToFile((folder.Path() / "copy").string());
    std::ifstream in(folder.Path() / "copy", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "text");
}

// Opening copies into the private folder under $XDG_RUNTIME_DIR (a test folder here).
class OpenAttachmentTest : public ModelTest {
protected:
    // The three variables are recorded before being redirected, so TearDown can restore or unset
    // each one exactly.
    void SetUp() override {
        ModelTest::SetUp();
        for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR", "PATH"}) {
            const char* old = std::getenv(name);
            // An empty optional records an unset variable, so TearDown can tell it apart from one
            // that was set to an empty string.
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv("TMPDIR", temp.Path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", temp.Path().c_str(), 1);
        // xdg-open finds no helper program, so no desktop program starts from a test.
        ::setenv("PATH", "/nonexistent", 1);
        // An attachment on the in-memory connector, named a.txt with its content "new", which each
        // test then opens or changes.
        attachment = kp::Create<kv::TCommentAttachments>(&memory);
        attachment->SetFileName("a.txt");
        attachment->SetExt(".txt");
        attachment->SetFileBlob("new");
    }
    void TearDown() override {
        // The attachment is released before the environment is restored.
        attachment.Reset();
        for (const auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        ModelTest::TearDown();
    }
    fs::path Copies() const { return temp.Path() / "kestrovia-attachments"; }
    std::string Read(const std::string& name) {
        std::ifstream in(Copies() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The folder is created with mode 0700, so the code under test accepts it as private.
    void Plant(const std::string& name, const std::string& bytes) {
        fs::create_directories(Copies());
        fs::permissions(Copies(), fs::perms::owner_all, fs::perm_options::replace);
        WriteFile(Copies() / name, bytes);
    }
    // Takes an exclusive flock on the copy and returns the descriptor; closing it releases the
    // lock.
    int HoldExclusively(const std::string& name) {
        const int fd = ::open((Copies() / name).c_str(), O_RDWR);
        ::flock(fd, LOCK_EX);
        return fd;
    }

    kv::testing::TempFolder temp{"kv-open-"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    kp::MemoryConnector memory;
    kp::Handle<kv::TCommentAttachments> attachment;
};

// A process that holds a file open for reading (as a viewer does) until it is killed.
class Viewer {
public:
    // The pipe makes the constructor wait until the child has tried to open the file, so Holding()
    // reports whether the file is really held.
    explicit Viewer(const fs::path& file) {
        int ready[2];
        // If the pipe cannot be made, pid_ stays -1, no child is started and Holding() stays
        // false.
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            (void)!::write(ready[1], fd >= 0 ? "y" : "n", 1);
            // The child does nothing more until the destructor kills it, keeping its descriptor
            // open.
            for (;;) ::pause();
        }
        char answer = 'n';
        (void)!::read(ready[0], &answer, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        holding_ = answer == 'y';
    }
    // The child is killed and reaped, so its open descriptor is gone when the destructor returns.
    ~Viewer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// lstat reports the link itself rather than its target, and 07777 keeps the permission, setuid,
// setgid and sticky bits.
mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST_F(OpenAttachmentTest, CopiesArePrivateNeverFollowLinksAndSpareCopiesInUse) {
    // A private folder of this user's, the copy readable by nobody else.
    const std::string first = attachment->OpenInExternalApplication();
    EXPECT_EQ(first, (Copies() / "a.txt").string());
    EXPECT_EQ(Read("a.txt"), "new");
    // The folder is 0700 and the copy 0600: only the owner can read either.
    EXPECT_EQ(ModeOf(Copies()), 0700u);
    EXPECT_EQ(ModeOf(first), 0600u);

    // A copy the desktop's viewer holds open in another process is neither deleted nor written.
    {
        Viewer viewer(first);
        ASSERT_TRUE(viewer.Holding());
        struct stat before {};
        ::stat(first.c_str(), &before);
        attachment->SetFileBlob("newer");
        // While the first copy is held open, the next open writes a1.txt and leaves a.txt, its
        // inode and its contents untouched.
        EXPECT_EQ(attachment->OpenInExternalApplication(), (Copies() / "a1.txt").string());
        struct stat after {};
        ASSERT_EQ(::stat(first.c_str(), &after), 0) << "the viewed copy is still there";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(Read("a.txt"), "new");
        EXPECT_EQ(Read("a1.txt"), "newer");
    }
    // Not in use any more: the stored name is used again.
    EXPECT_EQ(attachment->OpenInExternalApplication(), first);
    EXPECT_EQ(Read("a.txt"), "newer");

    // A link planted under the copy's name is refused and its target left alone.
    const fs::path elsewhere = temp.Path() / "elsewhere.txt";
    WriteFile(elsewhere, "untouched");
    fs::remove(first);
    // a.txt is replaced by a symlink to a file outside the folder.
    fs::create_symlink(elsewhere, first);
    EXPECT_THROW(attachment->OpenInExternalApplication(), kv::Error);
    EXPECT_EQ(kv::testing::ReadFileBytes(elsewhere), "untouched");
    // The refused open leaves the link in place and its target unwritten.
    EXPECT_TRUE(fs::is_symlink(first));
    fs::remove(first);

    // The folder must be this user's alone: a folder others can enter, or a link, is refused.
    fs::permissions(Copies(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
    EXPECT_THROW(attachment->OpenInExternalApplication(), kv::Error);
    fs::remove_all(Copies());
    fs::create_directory(temp.Path() / "shared");
    // Here the folder name is a symlink to a shared folder, which must stay empty.
    fs::create_directory_symlink(temp.Path() / "shared", Copies());
    EXPECT_THROW(attachment->OpenInExternalApplication(), kv::Error);
    EXPECT_TRUE(fs::is_empty(temp.Path() / "shared"));
    fs::remove(Copies());

    // Without a runtime folder: a fresh private folder made by mkdtemp in the temporary folder.
    ::unsetenv("XDG_RUNTIME_DIR");
    const fs::path made = fs::path(attachment->OpenInExternalApplication());
    EXPECT_EQ(made.parent_path().parent_path(), temp.Path());
    EXPECT_EQ(made.parent_path().filename().string().rfind("kestrovia-attachments-", 0), 0u);
    EXPECT_NE(made.parent_path().filename().string(), "kestrovia-attachments-XXXXXX");
    EXPECT_EQ(ModeOf(made.parent_path()), 0700u);
    EXPECT_EQ(ModeOf(made), 0600u);
}

// This test needs root to act as a second user, and skips when that user cannot reach the test
// folder.
TEST_F(OpenAttachmentTest, AnotherUsersFolderForCopiesIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user (run as root)";
    // The other user gets in first and makes the folder for copies, open to everyone.
    fs::permissions(temp.Path(), fs::perms::all, fs::perm_options::replace);
    const std::string why = kv::testing::WhyUserCannotReach(temp.Path());
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(kv::testing::RunAsUser([&] {
                  return ::mkdir(Copies().c_str(), 0777) == 0 && ::chmod(Copies().c_str(), 0777) == 0 ? std::string()
                                                                                                     : "mkdir failed";
              }),
              "");
    EXPECT_THROW(attachment->OpenInExternalApplication(), kv::Error);
    EXPECT_TRUE(fs::is_empty(Copies())) << "nothing is written into another user's folder";
    // The copy is not moved elsewhere either: nothing appears beside the refused folder.
    EXPECT_FALSE(fs::exists(temp.Path() / "a.txt"));
}

// Each held name is skipped for the next number, a1 then a2. The held a.txt keeps its planted
// "old" contents.
TEST_F(OpenAttachmentTest, TakesTheFirstFreeNumberedNameWhileTheCopyIsInUse) {
    Plant("a.txt", "old");
    const int fd = HoldExclusively("a.txt");
    EXPECT_EQ(attachment->OpenInExternalApplication(), (Copies() / "a1.txt").string());
    const int fd1 = HoldExclusively("a1.txt");
    EXPECT_EQ(attachment->OpenInExternalApplication(), (Copies() / "a2.txt").string());
    ::close(fd1);
    ::close(fd);
    EXPECT_EQ(Read("a.txt"), "old");
    EXPECT_EQ(Read("a2.txt"), "new");
}

TEST_F(OpenAttachmentTest, ListsEachOpenedCopyOnce) {
    attachment->OpenInExternalApplication();
    attachment->OpenInExternalApplication();
    // Two opens of the same attachment list its copy's path only once.
    EXPECT_EQ(kv::OpenedTempFiles(), (std::vector<std::string>{(Copies() / "a.txt").string()}));
}

// Copied cases use WritePrivateCopy and expect its path. Refused cases expect Open to throw and no
// file to appear. letter.txt is refused while a.txt with "new" was copied earlier, so the blob's
// contents take part in the decision, not only the extension.
TEST_F(OpenAttachmentTest, OnlyDocumentTypesAreCopied) {
    const struct {
        const char* name;
        const char* bytes;
        bool copied;
    } cases[] = {
        {"scan.PDF", "%PDF-1.4", true},           {"photo.jpeg", "\xff\xd8\xff", true},
        {"Referral.desktop", "[Desktop Entry]", false}, {"lab-result.exe", "MZ", false},
        {"run.sh", "echo", false},               {"letter.txt", "#!/bin/sh\nid\n", false},
        {"macro.docm", "PK", false},             {"noextension", "text", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        attachment->SetFileName(c.name);
        attachment->SetFileBlob(c.bytes);
        if (c.copied) {
            EXPECT_EQ(attachment->WritePrivateCopy(), (Copies() / c.name).string());
        } else {
            EXPECT_THROW(attachment->OpenInExternalApplication(), kv::Error);
            EXPECT_FALSE(fs::exists(Copies() / c.name)) << "nothing is written";
        }
    }
}

TEST_F(OpenAttachmentTest, StoredNamesCannotLeaveTheFolderForCopies) {
    // Only the last path component is used, so the copy lands inside the folder; a name of ".." is
    // refused.
    attachment->SetFileName("../../escape.txt");
    EXPECT_EQ(attachment->OpenInExternalApplication(), (Copies() / "escape.txt").string());
    attachment->SetFileName("..");
    EXPECT_THROW(attachment->OpenInExternalApplication(), kv::Error);
}

// A replaced file keeps its mode (0640 here), while a new file gets 0600.
TEST_F(OpenAttachmentTest, SavingReplacesTheFileWholeOrLeavesItAsItWas) {
    const fs::path file = temp.Path() / "saved.txt";
    WriteFile(file, "an older and longer file");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, fs::perm_options::replace);
    attachment->SaveToFile(file.string());
    EXPECT_EQ(kv::testing::ReadFileBytes(file), "new");
    EXPECT_EQ(ModeOf(file), 0640u) << "a replaced file keeps its mode";
    attachment->SaveToFile((temp.Path() / "fresh.txt").string());
    EXPECT_EQ(ModeOf(temp.Path() / "fresh.txt"), 0600u) << "a new file is the owner's alone";

    // The file may be written but its folder takes no new file: a save in place would succeed,
    // a whole one cannot start, and the old contents stay.
    fs::permissions(file, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
                    fs::perm_options::replace);
    fs::permissions(temp.Path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    // If the other user cannot reach the folder, its owner permissions are restored before
    // skipping so it can still be removed.
    const std::string why = kv::testing::WhyUserCannotReach(temp.Path());
    if (!why.empty()) {
        fs::permissions(temp.Path(), fs::perms::owner_all, fs::perm_options::replace);
        GTEST_SKIP() << why;
    }
    attachment->SetFileBlob("never written");
    // The save runs as the other user and must throw a kv::Error; the lambda returns an empty
    // string only then.
    EXPECT_EQ(kv::testing::RunAsUser([&] {
                  try {
                      attachment->SaveToFile(file.string());
                      return std::string("saved although the folder takes no new file");
                  } catch (const kv::Error&) {
                      return std::string();
                  }
              }),
              "");
    // Owner access is restored before the read; the file still holds "new" from the earlier save.
    fs::permissions(temp.Path(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(kv::testing::ReadFileBytes(file), "new");
}

// ---- mailbox folders ----------------------------------------------------------------------

TEST_F(ModelDatabaseTest, DisposingAMailboxFolderRemovesItsTransitLinks) {
    // Two links name the folder and one names another group; disposing the folder must delete the
    // first two and keep L3.
    auto folder = kp::Create<kv::TQuenbyGroup>();
    folder->SetIsOutbox(true);
    folder->Store();
    const std::string id = folder->Id();
    db->Execute("INSERT INTO TransitLogGroup_Link (Class, Id, QuenbyGroupID, TransitLogID) VALUES ('X', 'L1', ?, 'T1')", {id});
    db->Execute("INSERT INTO TransitLogGroup_Link (Class, Id, QuenbyGroupID, TransitLogID) VALUES ('X', 'L2', ?, 'T2')", {id});
    db->Execute("INSERT INTO TransitLogGroup_Link (Class, Id, QuenbyGroupID, TransitLogID) VALUES ('X', 'L3', 'OTHER', 'T1')");
    folder->Dispose();
    auto rows = db->Select("SELECT Id FROM TransitLogGroup_Link");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "L3");
}

}  // namespace
}  // namespace kvtest
