/*
 * Tests the model's base object with GoogleTest: how attribute names split into words, when
 * changes stamp LastUpdated, and what after-create resets. They also cover the required-attribute
 * check on store, Assign and the two clone kinds, disposal with its tombstone and group links,
 * ObjectExists logging, script execution with quoting, and module start-up. ModelTest gives a
 * registered model, and ModelDatabaseTest adds db and connector() so tests can check rows with
 * direct SQL. Many tests set fields of ModelSwitches() before the call those fields steer.
 * After-create and a first-level clone turn some of those switches back off, and the tests check
 * that as well.
 */
#include "Core/Model/Foundation/BaseObject.h"

#include <gtest/gtest.h>

#include <thread>

#include "Core/Model/Foundation/Groups.h"
#include "Core/Model/Notes/Flagnote.h"
#include "Core/Utils/SystemProbes.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

using kv::ModelSwitches;

// Timestamps here count days, so one second is 1/86400 of a day; it widens each before/after
// window by a second on both sides.
constexpr double kOneSecond = 1.0 / 86400.0;

// ---- SplitWords ----------------------------------------------------------------------------

struct SplitCase {
    const char* name;
    const char* words;
};

// The table shows the rules: a blank goes before a capital that follows a lowercase letter, a
// digit or a non-ASCII byte, but never after another capital or an underscore. Each underscore
// becomes one blank, so "Name__Two" keeps two blanks and "_Name" starts with one.
TEST(SplitWordsTest, BlanksBeforeCapitalsAndForUnderscores) {
    const SplitCase cases[] = {
        {"FirstName", "First Name"},     {"DOB", "DOB"},          {"date_of_birth", "date of birth"},
        {"", ""},                        {"A", "A"},              {"aB", "a B"},
        {"First_Name", "First Name"},    {"IPAdress", "IPAdress"}, {"LastUpdated", "Last Updated"},
        {"MVObjectID", "MVObject ID"},   {"x2Y", "x2 Y"},         {"_Name", " Name"},
        {"Name__Two", "Name  Two"},      {"éA", "é A"},
    };
    // Streaming c.name makes a failure name the row that broke, since the loop keeps going after a
    // failed EXPECT.
    for (const SplitCase& c : cases) EXPECT_EQ(kv::SplitWords(c.name), c.words) << c.name;
}

// ---- LastUpdated ---------------------------------------------------------------------------

class LastUpdatedTest : public ModelTest {
protected:
    // An in-memory connector lets these tests create and change objects without a database.
    kp::MemoryConnector memory;
};

TEST_F(LastUpdatedTest, AttributeChangesStampLocalTimeExceptTheListedOnes) {
    struct Case {
        const char* what;
        void (*change)(TSample&);
        bool stamps;
    };
    // Only IsNotRead and FullSize are exempt from stamping; every other kind of attribute, a list
    // addition included, must set LastUpdated.
    const Case cases[] = {
        {"string", [](TSample& s) { s.SetFirstName("Ann"); }, true},
        {"integer", [](TSample& s) { s.SetAge(40); }, true},
        {"memo", [](TSample& s) { s.SetComment("text"); }, true},
        {"list", [](TSample& s) { s.AddItems(kp::Create<TItem>(&s.GetConnector()).get()); }, true},
        {"IsNotRead", [](TSample& s) { s.SetIsNotRead(true); }, false},
        {"FullSize", [](TSample& s) { s.SetFullSize(1234); }, false},
    };
    // The offset must be over 0.1 day (2.4 hours); a UTC stamp then falls far outside the local
    // before/after window, so the test can tell the two clocks apart.
    ASSERT_GT(std::abs(kv::LocalNow() - kv::UTCNow()), 0.1) << "the test needs local time away from UTC";
    for (const Case& c : cases) {
        auto sample = kp::Create<TSample>(&memory);
        // A new object starts at 0.0, the value the non-stamping cases compare against.
        ASSERT_EQ(sample->GetLastUpdated(), 0.0);
        const double before = kv::LocalNow();
        c.change(*sample);
        const double after = kv::LocalNow();
        // For a stamping case the value must lie between the LocalNow readings taken just before
        // and just after the change, with one second of slack.
        if (c.stamps) {
            EXPECT_GE(sample->GetLastUpdated(), before - kOneSecond) << c.what;
            EXPECT_LE(sample->GetLastUpdated(), after + kOneSecond) << c.what;
        } else {
            EXPECT_EQ(sample->GetLastUpdated(), 0.0) << c.what;
        }
        // Stamping writes LastUpdated while notification is paused, so each case also checks that
        // ChangesDisabled is false again afterwards.
        EXPECT_FALSE(sample->ChangesDisabled()) << c.what << ": notification resumes after the stamp";
    }
}

// An explicit SetLastUpdated must not be overwritten by a fresh stamp of the current time.
TEST_F(LastUpdatedTest, SettingLastUpdatedItselfKeepsTheValueGiven) {
    auto sample = kp::Create<TSample>(&memory);
    sample->SetLastUpdated(12345.5);
    EXPECT_EQ(sample->GetLastUpdated(), 12345.5);
}

// Notes use the UTC clock for their window, unlike the samples above.
TEST_F(LastUpdatedTest, PopUpNotesAreStampedInUtc) {
    auto note = kp::Create<kv::TFlagnote>(&memory);
    const double before = kv::UTCNow();
    note->SetAuthorName("call back");
    const double after = kv::UTCNow();
    EXPECT_GE(note->GetLastUpdated(), before - kOneSecond);
    EXPECT_LE(note->GetLastUpdated(), after + kOneSecond);
    // The stamp is reset to 0 first, so the next check can only pass if IsNotRead leaves it alone.
    note->SetLastUpdated(0);
    note->SetIsNotRead(true);
    EXPECT_EQ(note->GetLastUpdated(), 0.0) << "IsNotRead does not stamp a note either";
}

TEST_F(LastUpdatedTest, SuppressionIsPerThread) {
    // The switch is set on this thread only; the first half shows it suppresses the stamp here.
    ModelSwitches().SuppressLastUpdatedStamp = true;
    auto sample = kp::Create<TSample>(&memory);
    sample->SetFirstName("Ann");
    EXPECT_EQ(sample->GetLastUpdated(), 0.0);

    bool otherThreadStarts = true;
    double otherStamp = 0;
    // The lambda captures by reference, and join() completes before the captured values are read,
    // so the main thread sees the writes.
    std::thread([&] {
        // Every switch is read in the new thread; if any one is set there, the expectation below
        // fails.
        otherThreadStarts = ModelSwitches().SuppressLastUpdatedStamp || ModelSwitches().AllowAncestorAssign ||
                            ModelSwitches().DeepCloneMode || ModelSwitches().CloneRegistry ||
                            ModelSwitches().CurrentCreator;
        // The thread uses a connector of its own rather than the main thread's.
        kp::MemoryConnector own;
        auto other = kp::Create<TSample>(&own);
        other->SetFirstName("Bob");
        otherStamp = other->GetLastUpdated();
    }).join();
    EXPECT_FALSE(otherThreadStarts) << "a new thread starts with every switch off";
    EXPECT_NE(otherStamp, 0.0) << "this thread's suppression does not reach another thread";
}

// ---- after-create --------------------------------------------------------------------------

// A sample whose after-create can be run again once its flags are set.
class TRecreatedSample : public TSample {
    KV_PERSISTENT(TRecreatedSample, TSample)

public:
    // A public wrapper so the test can run after-create again after setting the flags by hand.
    void RunAfterCreate() { AfterCreate(); }
};

TEST_F(LastUpdatedTest, AfterCreateClearsFlagsAndSelectiveStoreMode) {
    auto source = kp::Create<TSample>(&memory);
    // SkipNextAutoCreate is copied by CopyNonStoredProps, as the next check shows.
    source->SetSkipNextAutoCreate(true);
    auto copy = kp::Create<TSample>(&memory);
    copy->CopyNonStoredProps(*source);
    EXPECT_TRUE(copy->SkipNextAutoCreate());

    ModelSwitches().SelectiveStoreMode = true;
    // The id is not in memory and the last argument is true, so Retrieve makes a new object with
    // that id; its after-create turns SelectiveStoreMode off.
    auto made = kp::Retrieve<TSample>("NOT-STORED", &memory, true);
    EXPECT_FALSE(ModelSwitches().SelectiveStoreMode);
    EXPECT_EQ(made->Id(), "NOT-STORED");
    EXPECT_FALSE(made->IsClone());
    EXPECT_FALSE(made->FirstLevelClone());
    EXPECT_FALSE(made->SkipNextAutoCreate());
    // A created object gets a 32-character identifier.
    EXPECT_EQ(source->Id().size(), 32u);
    // With selective-store mode off, the condition holds for FirstName.
    EXPECT_TRUE(source->SelectiveStoreCondition("FirstName"));

    // A new object has every flag off anyway: set them all first, then run after-create again.
    RegisterUnlessKnown<TRecreatedSample>();
    auto again = kp::Create<TRecreatedSample>(&memory);
    // A first-level clone construction sets both IsClone and FirstLevelClone on this object.
    again->ConstructCloneFirstLevel(source.get());
    again->SetSkipNextAutoCreate(true);
    ModelSwitches().SelectiveStoreMode = true;
    // ASSERTs stop the test unless all three flags are really set, so the checks after
    // RunAfterCreate prove after-create clears them.
    ASSERT_TRUE(again->IsClone());
    ASSERT_TRUE(again->FirstLevelClone());
    ASSERT_TRUE(again->SkipNextAutoCreate());
    again->RunAfterCreate();
    EXPECT_FALSE(again->IsClone());
    EXPECT_FALSE(again->FirstLevelClone());
    EXPECT_FALSE(again->SkipNextAutoCreate());
    EXPECT_FALSE(ModelSwitches().SelectiveStoreMode);
}

// ---- required attributes -------------------------------------------------------------------

class RequiredTest : public ModelDatabaseTest {};

TEST_F(RequiredTest, MissingValuesStopTheStoreWithAWarning) {
    struct Case {
        const char* what;
        std::string firstName;
        bool withHomeItem;
        std::string birth;
        // A null message means the store must succeed and write a row.
        const char* message;  // null: stored
    };
    // Messages use the SplitWords form of each name. A single blank counts as a value. When
    // FirstName, HomeItem and date_of_birth are all empty, the message names date of birth, so
    // TRequiredChild's own attribute is checked before inherited ones.
    const Case cases[] = {
        {"empty string", "", true, "1970", "First Name value is required."},
        {"one blank passes", " ", true, "1970", nullptr},
        {"empty reference", "Ann", false, "1970", "Home Item value is required."},
        {"own class first", "", false, "", "date of birth value is required."},
        {"all given", "Ann", true, "1970", nullptr},
    };
    // The home item is stored once and shared by every case that sets the reference.
    auto home = kp::Create<TItem>();
    home->Store();
    for (const Case& c : cases) {
        auto sample = kp::Create<TRequiredChild>();
        sample->SetFirstName(c.firstName);
        if (c.withHomeItem) sample->SetHomeItem(home.get());
        sample->Setdate_of_birth(c.birth);
        if (c.message) {
            try {
                sample->Store();
                // ADD_FAILURE rather than FAIL, so the loop goes on to the remaining cases.
                ADD_FAILURE() << c.what << ": stored";
            } catch (const kv::EModelWarning& warning) {
                EXPECT_STREQ(warning.what(), c.message) << c.what;
            }
            // A refused store must leave no row behind.
            EXPECT_TRUE(db->Select("SELECT Id FROM RequiredSample WHERE Id = ?", {sample->Id()}).empty()) << c.what;
        } else {
            EXPECT_NO_THROW(sample->Store()) << c.what;
            EXPECT_EQ(db->Select("SELECT FirstName FROM RequiredSample WHERE Id = ?", {sample->Id()}).size(), 1u)
                << c.what;
        }
    }
}

// ---- Assign and clones ---------------------------------------------------------------------

class AssignTest : public ModelTest {
protected:
    kp::MemoryConnector memory;
    kp::MemoryConnector other;

    // Without a connector the item goes to memory; AssignTest passes other where a clone target is
    // needed.
    kp::Handle<TItem> Item(const std::string& caption, kp::Connector* on = nullptr) {
        auto item = kp::Create<TItem>(on ? on : &memory);
        item->SetCaption(caption);
        return item;
    }
    // One of each attribute kind: string, integer, memo, binary, fee, a single reference (Friend),
    // a reference list (Items) and owned parts (Notes).
    kp::Handle<TSample> FilledSample() {
        auto sample = kp::Create<TSample>(&memory);
        sample->SetFirstName("Ann");
        sample->SetAge(41);
        sample->SetComment("memo text");
        sample->SetData(std::string("\0\1\2", 3));
        sample->SetFee(123456);
        sample->SetFriend(Item("friend").get());
        sample->AddItems(Item("first").get());
        sample->AddItems(Item("second").get());
        sample->AddNotes(Item("note").get());
        return sample;
    }
};

TEST_F(AssignTest, PlainAssignCopiesValuesAndPartsClearsReferencesKeepsLists) {
    auto source = FilledSample();
    auto target = kp::Create<TSample>(&memory);
    // The target has its own friend and list item, so the test can see which of them Assign clears
    // and which it keeps.
    auto mine = Item("mine");
    target->SetFriend(mine.get());
    target->AddItems(mine.get());

    target->Assign(*source);

    EXPECT_EQ(target->GetFirstName(), "Ann");
    EXPECT_EQ(target->GetAge(), 41);
    EXPECT_EQ(target->GetComment(), "memo text");
    EXPECT_EQ(target->GetData(), std::string("\0\1\2", 3));
    EXPECT_EQ(target->GetFee(), 123456);
    EXPECT_EQ(target->GetFriend(), nullptr) << "a plain Assign clears single references";
    ASSERT_EQ(target->ItemsCount(), 1) << "and leaves reference lists untouched";
    EXPECT_EQ(target->GetItems(0), mine.get());
    ASSERT_EQ(target->NotesCount(), 1);
    // The target's note is a different object with the same caption, and the source still has its
    // own note.
    EXPECT_NE(target->GetNotes(0), source->GetNotes(0)) << "parts are copied, not shared";
    EXPECT_EQ(target->GetNotes(0)->GetCaption(), "note");
    EXPECT_EQ(source->NotesCount(), 1);
    // Assign copies values but not identity; the target keeps its own id and is not a clone.
    EXPECT_NE(target->Id(), source->Id());
    EXPECT_FALSE(target->IsClone());
}

TEST_F(AssignTest, IncompatibleSourcesCopyNothing) {
    // TStranger is unrelated to TSampleChild, so Assign must copy nothing and raise no error.
    auto stranger = kp::Create<TStranger>(&memory);
    stranger->SetFirstName("Stranger");
    auto parent = kp::Create<TSample>(&memory);
    parent->SetFirstName("Parent");
    parent->SetAge(60);

    auto target = kp::Create<TSampleChild>(&memory);
    target->SetFirstName("Child");
    EXPECT_NO_THROW(target->Assign(*stranger));
    EXPECT_EQ(target->GetFirstName(), "Child") << "an unrelated class copies nothing";
    target->Assign(*parent);
    EXPECT_EQ(target->GetFirstName(), "Child") << "an ancestor source needs AllowAncestorAssign";

    // Only with this switch set does an ancestor source fill a descendant target; every TSample
    // field is then copied.
    ModelSwitches().AllowAncestorAssign = true;
    target->Assign(*parent);
    EXPECT_EQ(target->GetFirstName(), "Parent");
    EXPECT_EQ(target->GetAge(), 60);

    auto child = kp::Create<TSampleChild>(&memory);
    child->SetFirstName("Descendant");
    child->SetExtra("extra");
    // The reverse direction (descendant into ancestor) needs no switch.
    parent->Assign(*child);
    EXPECT_EQ(parent->GetFirstName(), "Descendant") << "a descendant source is always accepted";
}

TEST_F(AssignTest, FirstLevelCloneSharesReferencesAndClonesListItems) {
    auto source = FilledSample();
    // Deep-clone mode is set first to show that a first-level clone turns it off.
    ModelSwitches().DeepCloneMode = true;
    auto cloned = TBaseMVObject::CloneFirstLevel(*source, &other);
    // The cast is checked by the next line, which compares the clone's metadata with TSample's.
    auto* clone = static_cast<TSample*>(cloned.get());

    EXPECT_EQ(&clone->MVClassType(), &TSample::StaticMetadata());
    EXPECT_FALSE(ModelSwitches().DeepCloneMode) << "a first-level clone ends deep-clone mode";
    EXPECT_TRUE(clone->IsClone());
    EXPECT_TRUE(clone->FirstLevelClone());
    EXPECT_EQ(clone->Id(), source->Id()) << "a clone carries its source's identifier";
    EXPECT_EQ(&clone->GetConnector(), static_cast<kp::Connector*>(&other));
    EXPECT_EQ(clone->GetFirstName(), "Ann");
    EXPECT_EQ(clone->GetFriend(), source->GetFriend()) << "the same referenced object";
    ASSERT_EQ(clone->ItemsCount(), 2);
    // Each list item is a new object with the same id and caption, and is itself marked as a
    // first-level clone.
    for (int i = 0; i < 2; ++i) {
        TItem* item = clone->GetItems(i);
        EXPECT_NE(item, source->GetItems(i));
        EXPECT_EQ(item->Id(), source->GetItems(i)->Id());
        EXPECT_EQ(item->GetCaption(), source->GetItems(i)->GetCaption());
        EXPECT_TRUE(item->IsClone());
        EXPECT_TRUE(item->FirstLevelClone());
    }
    ASSERT_EQ(clone->NotesCount(), 1);
    EXPECT_NE(clone->GetNotes(0)->Id(), source->GetNotes(0)->Id()) << "an owned part keeps an identifier of its own";

    // With no connector given, the clone lives on the source's connector.
    auto defaultConnector = TBaseMVObject::CloneFirstLevel(*source);
    EXPECT_EQ(&defaultConnector->GetConnector(), static_cast<kp::Connector*>(&memory));
}

TEST_F(AssignTest, DeepCloneWithRegistryReusesOneCloneForAnObjectReachedTwice) {
    // a.Links = [b, c], b.Links = [c], a.Favourite = c, b.Favourite = outsider
    auto a = Item("a");
    auto b = Item("b");
    auto c = Item("c");
    auto outsider = Item("outsider");
    a->AddLinks(b.get());
    a->AddLinks(c.get());
    b->AddLinks(c.get());
    a->SetFavourite(c.get());
    b->SetFavourite(outsider.get());

    kv::TCloneRegistry registry;
    // The registry is installed just for this call and removed after, so later clones do not look
    // up these objects.
    ModelSwitches().CloneRegistry = &registry;
    auto cloned = TBaseMVObject::DeepClone(*a, &other);
    ModelSwitches().CloneRegistry = nullptr;
    auto* aClone = static_cast<TItem*>(cloned.get());

    // Unlike a first-level clone, DeepClone leaves the switch on after it returns.
    EXPECT_TRUE(ModelSwitches().DeepCloneMode) << "deep-clone mode stays on for the thread";
    EXPECT_TRUE(aClone->IsClone());
    EXPECT_FALSE(aClone->FirstLevelClone());
    EXPECT_EQ(aClone->Id(), a->Id());
    ASSERT_EQ(aClone->LinksCount(), 2);
    TItem* bClone = aClone->GetLinks(0);
    TItem* cClone = aClone->GetLinks(1);
    EXPECT_NE(bClone, b.get());
    EXPECT_EQ(bClone->Id(), b->Id());
    EXPECT_EQ(&bClone->GetConnector(), static_cast<kp::Connector*>(&other));
    ASSERT_EQ(bClone->LinksCount(), 1);
    // b's list holds the same object as a's second entry: the registry returned the first clone of
    // c rather than making another.
    EXPECT_EQ(bClone->GetLinks(0), cClone) << "c reached twice is cloned once";
    EXPECT_EQ(aClone->GetFavourite(), cClone) << "a reference to a registered object points at its clone";
    EXPECT_EQ(bClone->GetFavourite(), outsider.get()) << "an object not cloned stays the same object";
    // Three entries: a, b and c. The outsider is only reached through a single reference, so it is
    // not cloned.
    EXPECT_EQ(registry.Count(), 3u);
    EXPECT_EQ(registry.Find(kv::TCloneRegistry::KeyOf(*c)), cClone);
    // A registry key is the id, then "  ***  ", then the class name.
    EXPECT_EQ(kv::TCloneRegistry::KeyOf("ID", "TItem"), "ID  ***  TItem");

    // A first-level clone is what turns deep-clone mode off again.
    TBaseMVObject::CloneFirstLevel(*a, &other);
    EXPECT_FALSE(ModelSwitches().DeepCloneMode);
}

TEST_F(AssignTest, DeepCloneWithoutRegistryClonesListItemsAndClearsReferences) {
    auto a = Item("a");
    auto b = Item("b");
    a->AddLinks(b.get());
    a->SetFavourite(b.get());
    // No registry is installed, so the list item is cloned but the single reference is cleared
    // rather than pointed at that clone.
    auto cloned = TBaseMVObject::DeepClone(*a, &other);
    auto* aClone = static_cast<TItem*>(cloned.get());
    ASSERT_EQ(aClone->LinksCount(), 1);
    EXPECT_NE(aClone->GetLinks(0), b.get());
    EXPECT_EQ(aClone->GetLinks(0)->Id(), b->Id());
    EXPECT_EQ(aClone->GetFavourite(), nullptr);
}

// Three items are stored, and every handle is released so the reload reads from storage.
TEST_F(AssignTest, AnEmptyListItemStopsTheCopyOfThatList) {
    auto stored = Item("stored");
    auto gone = Item("gone");
    auto after = Item("after");
    stored->Store();
    gone->Store();
    after->Store();
    auto source = kp::Create<TSample>(&memory);
    source->AddItems(stored.get());
    source->AddItems(gone.get());
    source->AddItems(after.get());
    source->Store();
    const std::string sourceId = source->Id();
    const std::string goneId = gone->Id();
    source.Reset();
    stored.Reset();
    gone.Reset();
    after.Reset();
    // The middle item's row is removed before the reload.
    memory.Storage().tables["Item"].erase(goneId);  // another program removed it

    auto reloaded = kp::Retrieve<TSample>(sourceId, &memory);
    auto cloned = TBaseMVObject::CloneFirstLevel(*reloaded, &other);
    // Only one item survives: the copy stops at the missing second item, so "after" is dropped
    // even though its row exists.
    EXPECT_EQ(static_cast<TSample*>(cloned.get())->ItemsCount(), 1);
}

// ---- disposal ------------------------------------------------------------------------------

class DisposeTest : public ModelDatabaseTest {};

TEST_F(DisposeTest, FullSilentDisposeOnlyWhenDisposalIsAllowed) {
    auto unstored = kp::Create<TSample>();
    // Disposing an object that was never stored raises nothing.
    EXPECT_NO_THROW(unstored->FullSilentDispose());

    auto sample = kp::Create<TSample>();
    sample->AddNotes(kp::Create<TItem>().get());
    sample->Store();
    TItem* part = sample->GetNotes(0);
    // Disposing an owned part on its own leaves its stored row in place.
    part->FullSilentDispose();
    EXPECT_EQ(db->Select("SELECT Id FROM Item WHERE Id = ?", {part->Id()}).size(), 1u) << "a stored part stays";

    // Raising UpdateCount behind the object's back makes its in-memory count stale; the silent
    // dispose still deletes the row.
    db->Execute("UPDATE Sample SET UpdateCount = UpdateCount + 1 WHERE Id = ?", {sample->Id()});
    sample->FullSilentDispose();
    EXPECT_TRUE(db->Select("SELECT Id FROM Sample WHERE Id = ?", {sample->Id()}).empty())
        << "conflicts are ignored";
    EXPECT_FALSE(sample->IsPersistent());
}

TEST_F(DisposeTest, PermanentDisposeLeavesATombstone) {
    auto sample = kp::Create<TSample>();
    sample->Store();
    const double before = kv::LocalNow();
    // The row is deleted, and a TDeletedObject with the same id records the class name and a
    // local-time stamp.
    sample->PermanentDispose();
    EXPECT_TRUE(db->Select("SELECT Id FROM Sample WHERE Id = ?", {sample->Id()}).empty());
    auto tombstone = kp::Retrieve<kv::TDeletedObject>(sample->Id());
    ASSERT_TRUE(tombstone);
    EXPECT_EQ(tombstone->GetObjectClassName(), "TSample");
    EXPECT_GE(tombstone->GetLastUpdated(), before - kOneSecond);
    const auto rows = db->Select("SELECT ObjectClassName FROM TDeletedObject WHERE Id = ?", {sample->Id()});
    // The direct SQL read proves the tombstone reached the table, not just the connector's memory.
    ASSERT_EQ(rows.size(), 1u) << "stored and committed";
}

TEST_F(DisposeTest, DisposalRemovesTheCurrentUsersLinksOnly) {
    // Both users are built by registered class name, and Adopt makes the handle own the raw object
    // that CreateObject returns.
    auto current = kp::Handle<TBaseMVObject>::Adopt(static_cast<TBaseMVObject*>(
        kp::CreateObject(kp::ClassRegistry::instance().get("TCreator"), nullptr)));
    auto imaging = kp::Handle<TBaseMVObject>::Adopt(static_cast<TBaseMVObject*>(
        kp::CreateObject(kp::ClassRegistry::instance().get("TCreator"), nullptr)));
    auto sample = kp::Create<TSample>();
    sample->Store();
    const struct {
        const char* id;
        std::string creator;
    } links[] = {{"L-CURRENT", current->Id()}, {"L-IMAGING", imaging->Id()}, {"L-OTHER", "SOMEONE-ELSE"}};
    // Three group links point at the sample: one per user and one for an unrelated creator id.
    for (const auto& link : links)
        db->Execute("INSERT INTO MVObjectGroupLink (Class, Id, UpdateCount, MVObjectId, GroupId, CreatorId) "
                    "VALUES ('TMVObjectGroupLink', ?, 1, ?, 'G', ?)",
                    {link.id, sample->Id(), link.creator});

    kv::SetCurrentCreator(current.get());
    kv::SetImagingCreator(imaging.get());
    sample->Dispose();
    // Only L-OTHER is left, so links of both the current and the imaging user were deleted, and
    // the deletion was committed.
    const auto rows = db->Select("SELECT Id FROM MVObjectGroupLink ORDER BY Id");
    ASSERT_EQ(rows.size(), 1u) << "removed and committed";
    EXPECT_EQ(rows[0][0], "L-OTHER");

    // Passing an object that is not a TCreator throws InvalidTypeCast.
    EXPECT_THROW(kv::SetCurrentCreator(sample.get()), kp::InvalidTypeCast) << "only a TCreator is a user";
    // Finalizing clears both user pointers; the next checks show the user objects are still alive.
    kv::FinalizeModelModule();
    EXPECT_EQ(ModelSwitches().CurrentCreator, nullptr);
    EXPECT_EQ(ModelSwitches().ImagingCreator, nullptr);
    EXPECT_FALSE(current->Id().empty()) << "the users are not freed";
}

TEST_F(DisposeTest, DisposalOnAnotherConnectorRunsNoSql) {
    kp::MemoryConnector memory;
    auto user = kp::Handle<TBaseMVObject>::Adopt(static_cast<TBaseMVObject*>(
        kp::CreateObject(kp::ClassRegistry::instance().get("TCreator"), &memory)));
    kv::SetCurrentCreator(user.get());
    auto sample = kp::Create<TSample>(&memory);
    sample->Store();
    // The default database holds a link of the same object and user: it is not this object's.
    db->Execute("INSERT INTO MVObjectGroupLink (Class, Id, UpdateCount, MVObjectId, GroupId, CreatorId) "
                "VALUES ('TMVObjectGroupLink', 'L-DEFAULT', 1, ?, 'G', ?)",
                {sample->Id(), user->Id()});
    EXPECT_NO_THROW(sample->Dispose());
    // Disposal on the memory connector leaves no transaction open there and does not touch the
    // default database's link.
    EXPECT_FALSE(memory.InTransaction());
    EXPECT_EQ(db->Select("SELECT Id FROM MVObjectGroupLink"), (std::vector<std::vector<std::string>>{{"L-DEFAULT"}}));
}

// ---- ObjectExists --------------------------------------------------------------------------

class ObjectExistsTest : public ModelDatabaseTest {};

TEST_F(ObjectExistsTest, FindsObjectsOfTheClassAndLogsTheSearch) {
    auto sample = kp::Create<TSample>();
    sample->Store();
    const std::string id = sample->Id();
    // Releasing the handle means the lookup has to go to storage.
    sample.Reset();

    EXPECT_TRUE(kv::ObjectExists<TSample>(id, &connector()));
    const std::string log = RunLogText();
    // The log lines end with CRLF and start with "| ".
    EXPECT_NE(log.find("| Checking for object existence:\r\n"), std::string::npos);
    EXPECT_NE(log.find("| ObjID is: " + id + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("| Connector database is: " + connector().GetDatabase().DatabaseName() + "\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("| Object exists, id is: " + id + " className is: TSample\r\n"), std::string::npos);

    // The search is per class: the same id under TItem is not found.
    EXPECT_FALSE(kv::ObjectExists<TItem>(id, &connector())) << "another class's object";
    EXPECT_FALSE(kv::ObjectExists<TSample>("NO-SUCH-ID", &connector()));
    // Without a connector the default one is used, and the log says none was given.
    EXPECT_TRUE(kv::ObjectExists<TSample>(id)) << "the default connector";
    EXPECT_NE(RunLogText().find("| Connector is not specified\r\n"), std::string::npos);

    kp::MemoryConnector memory;
    // A memory connector reports false and logs its class name.
    EXPECT_FALSE(kv::ObjectExists<TSample>(id, &memory));
    EXPECT_NE(RunLogText().find("| Connector is not Firebird connector it is TMemoryConnector\r\n"),
              std::string::npos);
}

TEST_F(ModelTest, ObjectExistsWithAnEmptyIdentifierFailsTheAssertion) {
    kp::MemoryConnector memory;
    try {
        // An empty identifier is refused before any lookup, with a fixed message.
        kv::ObjectExists<TSample>("", &memory);
        FAIL() << "no assertion";
    } catch (const kv::EAssertionFailed& failure) {
        EXPECT_STREQ(failure.what(), "ObjectID must have value");
    }
}

// ---- ExecuteIBScript -----------------------------------------------------------------------

class ExecuteIBScriptTest : public ModelDatabaseTest {};

TEST_F(ExecuteIBScriptTest, AFailingScriptReportsItsFirstLineAndCommitsNothing) {
    // A transaction is opened first, so level 1 is the state the script must leave behind.
    connector().StartTransaction();
    const std::string script =
        "insert into INDEXED_DOCUMENTS (ID) values (\"D1\");\r\ninsert into NO_SUCH_TABLE (ID) values (\"D2\");";
    try {
        TBaseMVObject::ExecuteIBScript(script, &connector());
        FAIL() << "no error";
    } catch (const kv::EScriptError& error) {
        const std::string message = error.what();
        // rfind with position 0 checks that the message starts with this fixed prefix.
        EXPECT_EQ(message.rfind("TBaseMVObject.ExecuteIBScript script exection error:\r\nFirebirdError\r\n", 0), 0u)
            << message;
        EXPECT_NE(message.find("NO_SUCH_TABLE"), std::string::npos);
        const std::string lastLine = "\r\nFirst script line:\r\ninsert into INDEXED_DOCUMENTS (ID) values (\"D1\");";
        // Checked before substr, which would throw out_of_range on a message shorter than the
        // expected tail.
        ASSERT_GE(message.size(), lastLine.size());
        EXPECT_EQ(message.substr(message.size() - lastLine.size()), lastLine);
    }
    EXPECT_EQ(connector().TransactionLevel(), 1) << "the transaction is left as it was";
    // The first insert ran before the failure, yet no row is left.
    EXPECT_EQ(db->Count("INDEXED_DOCUMENTS"), 0);
}

TEST_F(ExecuteIBScriptTest, NamedParametersCarryUserTextAsData) {
    const std::string name = "D1\" or \"\"=\"";  // would widen a formatted where clause
    // D2 is committed before the script's transaction, as the row that must survive.
    db->Execute("insert into INDEXED_DOCUMENTS (ID) values ('D2')");
    connector().StartTransaction();
    // :Name is bound twice, to the insert and to the delete, and is compared as data, so the
    // delete removes only the row just inserted.
    TBaseMVObject::ExecuteIBScript(
        "insert into INDEXED_DOCUMENTS (ID) values (:Name);\n"
        "delete from INDEXED_DOCUMENTS where ID = :Name and ID <> :Keep;",
        {kv::fb::ScriptParam::Text("Name", name), kv::fb::ScriptParam::Text("Keep", "x")});
    EXPECT_EQ(connector().TransactionLevel(), 1);
    const auto left = db->Select("select ID from INDEXED_DOCUMENTS");
    ASSERT_EQ(left.size(), 1u) << "the delete removed only the row it named";
    EXPECT_EQ(left[0][0], "D2");
}

TEST_F(ExecuteIBScriptTest, QuotedLiteralAlwaysQuotesAndKeepsTextAsData) {
    // Each double quote in the text is doubled and the whole is wrapped in double quotes; single
    // quotes pass unchanged, so a"b becomes "a""b".
    const struct {
        const char* text;
        const char* literal;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b", "\"a\"\"b\""},
        {"\"\"", "\"\"\"\"\"\""},
        {"it's", "\"it's\""},
        {"x\" or \"\"=\"", "\"x\"\" or \"\"\"\"=\"\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kv::QuotedLiteral(c.text), c.literal);
        if (*c.text == 0) continue;  // an empty text is stored as null
        // Each literal is inserted and read back by its text, so the row holds exactly the
        // original string.
        TBaseMVObject::ExecuteIBScript("insert into INDEXED_DOCUMENTS (ID) values (" + kv::QuotedLiteral(c.text) + ");");
        EXPECT_EQ(db->Select("select count(*) from INDEXED_DOCUMENTS where ID = ?", {c.text})[0][0], "1");
    }
    // Five rows, one for each case except the empty one.
    EXPECT_EQ(db->Count("INDEXED_DOCUMENTS"), 5);
}

// ---- start-up ------------------------------------------------------------------------------

TEST_F(ModelTest, StartUpRegistersTheClassesAndResetsTheSwitches) {
    // Each of these classes must be in the registry before any test body runs.
    for (const char* name : {"TBaseMVObject", "TBaseGroup", "TMVObjectGroupLink", "TDeletedObject", "TTransitLog",
                             "TVersion", "TSecurityData", "TPrimeTimeSessions"})
        EXPECT_NE(kp::ClassRegistry::instance().find(name), nullptr) << name;

    kv::TCloneRegistry registry;
    ModelSwitches().SuppressLastUpdatedStamp = true;
    ModelSwitches().AllowAncestorAssign = true;
    ModelSwitches().DeepCloneMode = true;
    ModelSwitches().SelectiveStoreMode = true;
    ModelSwitches().CloneRegistry = &registry;
    // Initialization turns every switch off and clears the clone registry pointer.
    kv::InitializeModelModule();
    EXPECT_FALSE(ModelSwitches().SuppressLastUpdatedStamp);
    EXPECT_FALSE(ModelSwitches().AllowAncestorAssign);
    EXPECT_FALSE(ModelSwitches().DeepCloneMode);
    EXPECT_FALSE(ModelSwitches().SelectiveStoreMode);
    EXPECT_EQ(ModelSwitches().CloneRegistry, nullptr);

    // Even with initialization run again, exactly one schema creates the O2OLink table.
    int o2oLinkTables = 0;
    for (const std::string& schema : kp::RegisteredExtraSchema())
        if (schema.find("CREATE TABLE O2OLink") != std::string::npos) ++o2oLinkTables;
    EXPECT_EQ(o2oLinkTables, 1) << "the suite tables are registered once";
}

// A clone of an owned part is a new part, not the same object for another store: both kinds of
// clone give it an identifier of its own, for a part built in memory and for one read back by a
// connection of its own; an object nobody owns keeps its identifier.
TEST_F(ModelDatabaseTest, ClonesOfAnOwnedPartTakeAnIdentifierOfTheirOwn) {
    kp::MemoryConnector memory;
    // owner and note use the default connector, so Store writes them to the database.
    auto owner = kp::Create<TSample>();
    auto note = kp::Create<TItem>();
    note->SetCaption("note");
    owner->AddNotes(note.get());
    owner->Store();
    // A second connector on the same database reads the owner back, so its note is a separate
    // object loaded from storage.
    kp::RelationalConnector fresh(db->Database());
    auto retrieved = kp::Retrieve<TSample>(owner->Id(), &fresh);
    ASSERT_TRUE(retrieved);
    // Both the in-memory part and the reloaded one must be owned, and each kind of clone gives
    // each part a new id.
    for (TItem* part : {note.get(), retrieved->GetNotes(0)}) {
        ASSERT_TRUE(part && part->IsOwned());
        EXPECT_NE(TBaseMVObject::CloneFirstLevel(*part, &memory)->Id(), part->Id()) << "first-level clone";
        EXPECT_NE(TBaseMVObject::DeepClone(*part, &memory)->Id(), part->Id()) << "deep clone";
    }
    // An item no one owns keeps its id under both kinds of clone.
    auto loose = kp::Create<TItem>();
    EXPECT_EQ(TBaseMVObject::CloneFirstLevel(*loose, &memory)->Id(), loose->Id());
    EXPECT_EQ(TBaseMVObject::DeepClone(*loose, &memory)->Id(), loose->Id());
}

}  // namespace
}  // namespace kvtest
