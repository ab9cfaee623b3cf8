/*
 * Tests the people classes on a memory connector and on a built database. The first group checks
 * that a user's decoder key derives from its Id and a settable pass phrase, and that enciphered
 * password and life-line fields round-trip across objects and connections. The memory tests cover
 * display names, values read through the user's entity, and the hold counting of the correspondent
 * view. They also cover which classes get an identification-picture library on creation and a new
 * patient's defaults. The database tests cover external-kin detection through a registry value,
 * storing and disposing the library, removal of the side record and insurance links with a
 * patient, a failing delete that stops a dispose, and round trips of the small record classes.
 */
#include "Core/Model/People/People.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "Core/Model/People/Entities.h"
#include "Core/Model/People/Insurance.h"
#include "Core/Utils/Cipher.h"
#include "tests/Core/Model/KeyChains.h"
#include "tests/Core/Model/ModelChecks.h"
#include "tests/Core/Model/ModelFixture.h"
#include "tests/fixtures/RegistryValues.h"

namespace kvtest {
namespace {

using kv::TCreator;
using kv::TRespondent;

// Current-user registry key whose LASTENTITYID value names the imaging side's last entity. A
// patient whose entity matches that value is not external kin.
constexpr const char* kQuillonKey = "\\SOFTWARE\\Tarvolen\\Kestrovia\\Quillon";

// Writes the value the model compares against. PatientTest::TearDown writes "" back so that one
// test's entity never reaches the next.
void SetImagingLastEntity(const std::string& entityId) {
    kv::testing::WriteRegistryString(kv::registry::Root::CurrentUser, kQuillonKey, "LASTENTITYID", entityId);
}

// ---- decoder key and enciphered texts --------------------------------------------------------

class UserKeyTest : public ModelDatabaseTest {};

// Each chain read from the vector file carries an Id with its expected decoder key and the
// expected cipher texts of "secret" and of the empty string. Both the in-memory fields and the
// stored Creator columns must equal them.
TEST_F(UserKeyTest, KeysAndStoredPasswordsEqualTheOriginals) {
    const auto chains = LoadKeyChains();
    // With fewer than five chains the vector file was not read as expected, and the ASSERT stops
    // the test before the loop can pass while checking nothing.
    ASSERT_EQ(chains.size(), 5u) << "reading " << KV_CIPHER_VECTORS;
    for (const TKeyChain& chain : chains) {
        auto user = kp::Create<TCreator>();
        user->SetId(chain.id);
        EXPECT_EQ(user->GetDecoderKey(), chain.key) << chain.name;
        user->SetPassword("secret");
        EXPECT_EQ(user->GetInternalPassword(), chain.secret) << chain.name;
        // Even the empty password is enciphered, so the stored column is a non-empty cipher text
        // and not an empty string.
        user->SetSupervisorPassword("");
        EXPECT_EQ(user->GetInternalSupervisorPassword(), chain.empty) << chain.name << ": the empty text is enciphered";
        // A TCreator stores into the Creator table, the class name without its leading T.
        user->Store();
        const auto stored = db->Select("SELECT InternalPassword, InternalSupervisorPassword FROM Creator WHERE Id = ?",
                                       {chain.id});
        ASSERT_EQ(stored.size(), 1u) << chain.name;
        EXPECT_EQ(stored[0][0], chain.secret) << chain.name;
        EXPECT_EQ(stored[0][1], chain.empty) << chain.name;
    }
}

TEST_F(UserKeyTest, EncipheredTextsReadBackOnEveryObjectOfTheSameId) {
    auto user = kp::Create<TCreator>();
    user->SetPassword("pass word");
    user->SetSupervisorPassword("supervisor");
    user->SetPrivatePassword("private");
    user->SetLifeLine("life line text");
    // The internal field holds cipher text, while GetPassword deciphers it with the key of this
    // object's Id.
    EXPECT_NE(user->GetInternalPassword(), "pass word");
    EXPECT_EQ(user->GetPassword(), "pass word");
    user->Store();
    const std::string id = user->Id();

    // The same user in another connection: the key comes from the Id alone.
    kp::RelationalConnector other(db->Database());
    auto again = kp::Retrieve<TCreator>(id, &other);
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), user.get());
    EXPECT_EQ(again->GetPassword(), "pass word");
    EXPECT_EQ(again->GetSupervisorPassword(), "supervisor");
    EXPECT_EQ(again->GetPrivatePassword(), "private");
    EXPECT_EQ(again->GetLifeLine(), "life line text");

    // Another user's key does not read it.
    auto stranger = kp::Create<TCreator>();
    // The cipher text is copied onto a new object whose generated Id differs, so its key differs
    // too.
    stranger->SetInternalPassword(user->GetInternalPassword());
    std::string read;
    // Either outcome passes: a wrong plaintext, or a kv::Error from the cipher that leaves read
    // empty.
    try {
        read = stranger->GetPassword();
    } catch (const kv::Error&) {
        read.clear();  // the cipher may refuse the text instead
    }
    EXPECT_NE(read, "pass word");
}

// The shared decoder is set to an unrelated pass phrase and its derivation count is recorded.
// Reading two empty fields must leave both the count and the phrase unchanged, so an empty stored
// text returns "" without re-keying the decoder.
TEST_F(UserKeyTest, AnEmptyStoredTextReadsEmptyWithoutTheCipher) {
    auto user = kp::Create<TCreator>();
    kv::TRijndaelDecoder& decoder = kv::Decoder();
    decoder.Initialize("something else");
    const auto derivations = decoder.KeyDerivations();
    EXPECT_EQ(user->GetPassword(), "");
    EXPECT_EQ(user->GetLifeLine(), "");
    EXPECT_EQ(decoder.KeyDerivations(), derivations);
    EXPECT_EQ(decoder.PassPhrase(), "something else");
}

TEST_F(UserKeyTest, TheKeyFollowsAChangedId) {
    auto user = kp::Create<TCreator>();
    const std::string firstKey = user->GetDecoderKey();
    // A new Id must give a new key. A second object with the same Id and the copied cipher text
    // then reads the plaintext back.
    user->SetId("0123456789ABCDEF0123456789ABCDEF");
    EXPECT_NE(user->GetDecoderKey(), firstKey);
    user->SetPassword("after the change");
    auto copy = kp::Create<TCreator>();
    copy->SetId("0123456789ABCDEF0123456789ABCDEF");
    copy->SetInternalPassword(user->GetInternalPassword());
    EXPECT_EQ(copy->GetPassword(), "after the change") << "readable by every object of the stored Id";
}

TEST_F(UserKeyTest, TheKeyPassPhraseIsASettingWithTheOriginalDefault) {
    EXPECT_STREQ(kv::kDefaultUserKeyPassPhrase, "LOW_ON_STONES");
    auto user = kp::Create<TCreator>();
    user->SetId("0");
    const std::string original = user->GetDecoderKey();
    EXPECT_EQ(original, "FDWvEdOEFXS/z1LA0k6UWT==");
    // The pass phrase is process-wide. It is restored right after the changed key is read, so that
    // later tests do not run keyed with "another site".
    kv::SetUserKeyPassPhrase("another site");
    const std::string changed = user->GetDecoderKey();
    kv::SetUserKeyPassPhrase(kv::kDefaultUserKeyPassPhrase);
    EXPECT_NE(changed, original);
    EXPECT_EQ(user->GetDecoderKey(), original);
}

TEST_F(UserKeyTest, ASecondUsersPasswordIsKeyedByItsOwnId) {
    // C1-c of the reference vectors: "secret" under the pass phrase "FDWvEdOEFXS/z1LA0k6UWT==".
    auto second = kp::Create<kv::TSecondUser>();
    // Reusing as the Id the key that TCreator derives for Id "0" ties this case to the reference
    // vector named above.
    second->SetId("FDWvEdOEFXS/z1LA0k6UWT==");
    second->SetPassword("secret");
    EXPECT_EQ(second->GetInternalPassword(), "XabcE5bX1ao1Mdnz2VQL8D==");
    EXPECT_EQ(second->GetPassword(), "secret");
    second->SetEntityID("ENTITY-1");
    second->SetName("Front desk");
    second->Store();
    // The SecondUser row holds the cipher text, never the plain password, beside the two plain
    // values.
    EXPECT_EQ(db->Select("SELECT InternalPassword, EntityID, Name FROM SecondUser WHERE Id = ?", {second->Id()})[0],
              (std::vector<std::string>{"XabcE5bX1ao1Mdnz2VQL8D==", "ENTITY-1", "Front desk"}));
    // A new second user with nothing stored reads an empty password.
    auto empty = kp::Create<kv::TSecondUser>();
    EXPECT_EQ(empty->GetPassword(), "");
}

// ---- display name and values of the entity -------------------------------------------------

class PeopleTest : public ModelTest {
protected:
    // Each test gets a fresh memory connector, so objects created on it need no database and
    // nothing carries over between tests.
    kp::MemoryConnector memory;
};

TEST_F(PeopleTest, DisplayNames) {
    struct Case {
        const char *first, *mi, *last, *expected;
    };
    // Worked cases: first "Ann", MI "Marie", last "Lee" gives "Ann M. Lee", because a non-empty MI
    // shrinks to its first letter plus a dot. An empty MI drops out, while empty names keep their
    // separating space (" Lee", " "). An MI of "." joins a capitalised first name and a last name
    // with no trailing space. In the other "." cases it becomes ".." between spaces.
    const Case cases[] = {
        {"Morvane", ".", "Net", "Morvane.Net"},   {"Morvane", "", "Net", "Morvane Net"},
        {"Ann", "Marie", "Lee", "Ann M. Lee"},    {"Ann", "", "Lee", "Ann Lee"},
        {"", "", "Lee", " Lee"},                  {"morvane", ".", "Net", "morvane .. Net"},
        {"Morvane", ".", "Net ", "Morvane .. Net "}, {"", "", "", " "},
    };
    for (const Case& c : cases) {
        auto user = kp::Create<kv::TPhysician>(&memory);
        user->SetFirstName(c.first);
        user->SetMI(c.mi);
        user->SetLastName(c.last);
        EXPECT_EQ(user->GetUserName(), c.expected) << c.first << "|" << c.mi << "|" << c.last;
        // GetUserName, GetName and the correspondent view's Name must all agree in every case.
        EXPECT_EQ(user->GetName(), c.expected);
        EXPECT_EQ(user->GetAsCorrespondent()->Name(), c.expected);
    }
    // UserNameOf accepts a null user and gives "".
    EXPECT_EQ(TCreator::UserNameOf(nullptr), "");
}

TEST_F(PeopleTest, ValuesTakenFromTheEntity) {
    auto user = kp::Create<TCreator>(&memory);
    EXPECT_EQ(user->GetContainerName(), "");
    EXPECT_EQ(user->GetExPublicKey(), "");
    EXPECT_EQ(user->HostCount(), 0);
    // With no entity, any Hosts index is out of range and throws PersistenceError, while the
    // string getters answer empty.
    EXPECT_THROW(user->Hosts(0), kp::PersistenceError);

    auto home = kp::Create<kv::TEntity>(&memory);
    home->SetContainerName("KEYS-OF-HOME");
    // The value is built with an explicit length of 3, so the embedded zero byte stays inside and
    // the key must pass through as binary.
    home->SetExPublicKey(std::string("\x01\x00\xFF", 3));
    auto first = kp::Create<kv::THost>(&memory);
    auto second = kp::Create<kv::THost>(&memory);
    home->AddHosts(first.get());
    home->AddHosts(second.get());
    user->SetEntity(home.get());
    EXPECT_EQ(user->GetContainerName(), "KEYS-OF-HOME");
    EXPECT_EQ(user->GetExPublicKey(), std::string("\x01\x00\xFF", 3));
    EXPECT_EQ(user->HostCount(), 2);
    // Index 1 is the second host added, so AddHosts keeps insertion order. Index 2 equals the
    // count and throws.
    EXPECT_EQ(user->Hosts(1), second.get());
    EXPECT_THROW(user->Hosts(2), kp::PersistenceError);

    // TCorrespondentEntity derives from TBaseEntity and not from THomeEntity, where ContainerName
    // is declared. The user's getter therefore fails its cast, while ExPublicKey and Hosts from
    // TBaseEntity still read through.
    auto outside = kp::Create<kv::TCorrespondentEntity>(&memory);
    outside->SetExPublicKey("public");
    outside->AddHosts(first.get());
    user->SetEntity(outside.get());
    EXPECT_THROW(user->GetContainerName(), kp::InvalidTypeCast) << "a correspondent is not a home entity";
    // The correspondent entity itself answers "" for a container name instead of throwing.
    EXPECT_EQ(outside->GetContainerName(), "");
    EXPECT_EQ(user->GetExPublicKey(), "public");
    EXPECT_EQ(user->HostCount(), 1);
}

TEST_F(PeopleTest, TheCorrespondentViewOfAUser) {
    auto entity = kp::Create<kv::THomeEntity>(&memory);
    entity->SetContainerName("C");
    entity->SetExPublicKey("K");
    auto host = kp::Create<kv::THost>(&memory);
    entity->AddHosts(host.get());
    auto user = kp::Create<TRespondent>(&memory);
    user->SetFirstName("Ann");
    user->SetMI("Marie");
    user->SetLastName("Lee");
    user->SetEntity(entity.get());

    // Holds traced: the view takes one hold on the user (holds + 1), and a successful
    // QueryInterface takes another (holds + 2). The unknown name adds none. Release and the
    // handle's scope exit bring the count back to holds.
    const int holds = user->HoldCount();
    {
        kp::Handle<kv::ICorrespondent> correspondent = user->GetAsCorrespondent();
        EXPECT_EQ(user->HoldCount(), holds + 1) << "the view holds the object";
        EXPECT_EQ(correspondent->Id(), user->Id());
        EXPECT_EQ(correspondent->Name(), "Ann M. Lee");
        EXPECT_EQ(correspondent->FirstName(), "Ann");
        EXPECT_EQ(correspondent->MI(), "Marie");
        EXPECT_EQ(correspondent->LastName(), "Lee");
        EXPECT_EQ(correspondent->ContainerName(), "C");
        EXPECT_EQ(correspondent->ExPublicKey(), "K");
        EXPECT_EQ(correspondent->HostCount(), 1);
        EXPECT_EQ(correspondent->Hosts(0), host.get());
        EXPECT_FALSE(correspondent->IsPersistent());
        // Storing through the view stores the user itself, which is now persistent.
        correspondent->Store(kp::ConflictAction::Fail);
        EXPECT_TRUE(user->IsPersistent());
        // An unknown interface name yields nullptr and takes no hold, which the later holds + 2
        // confirms.
        EXPECT_EQ(correspondent->QueryInterface("IUnknownThing"), nullptr);
        auto* again = static_cast<kv::ICorrespondent*>(correspondent->QueryInterface("ICorrespondent"));
        ASSERT_EQ(again, correspondent.get());
        EXPECT_EQ(user->HoldCount(), holds + 2);
        again->Release();
    }
    EXPECT_EQ(user->HoldCount(), holds);
}

// ---- after-create --------------------------------------------------------------------------

TEST_F(PeopleTest, NewUsersAndPatientsGetALibraryOthersDoNot) {
    struct Case {
        const kp::ClassMetadata& cls;
        bool library;
    };
    // TCreator and TRespondent get a library on creation, but their subclasses TPhysician and
    // TForeignRespondent do not. The rule is per class and not inherited.
    const Case cases[] = {{TCreator::StaticMetadata(), true},
                          {TRespondent::StaticMetadata(), true},
                          {kv::TPhysician::StaticMetadata(), false},
                          {kv::TForeignRespondent::StaticMetadata(), false}};
    for (const Case& c : cases) {
        auto made = kp::Handle<TCreator>::Adopt(static_cast<TCreator*>(kp::CreateObject(c.cls, &memory)));
        // RetrieveObject with its last argument true, on an Id never stored, also yields an
        // object, and it must get the same after-create treatment as a created one.
        auto missing = kp::Handle<TCreator>::Adopt(static_cast<TCreator*>(kp::RetrieveObject(c.cls, "NEW", &memory, true)));
        for (TCreator* user : {made.get(), missing.get()}) {
            kv::TImageLibrary* library = user->GetIdentificationPictures();
            EXPECT_EQ(library != nullptr, c.library) << c.cls.name();
            if (!library) continue;
            EXPECT_FALSE(library->GetIsMain());
            EXPECT_FALSE(library->IsPersistent());
            // The library is created on the owner's connector, not stored and not marked main.
            EXPECT_EQ(&library->GetConnector(), &memory);
        }
    }
}

TEST_F(PeopleTest, ANewPatientIsAmericanAndDated) {
    const double before = kv::LocalNow();
    auto patient = kp::Create<TRespondent>(&memory);
    EXPECT_EQ(patient->GetEthnicity(), "American");
    EXPECT_EQ(patient->GetFatherEthnicity(), "American");
    EXPECT_EQ(patient->GetMotherEthnicity(), "American");
    // DateCreated is set during Create, between the two LocalNow readings.
    EXPECT_GE(patient->GetDateCreated(), before);
    EXPECT_LE(patient->GetDateCreated(), kv::LocalNow());
    auto user = kp::Create<TCreator>(&memory);
    // A plain user gets no ethnicity default.
    EXPECT_EQ(user->GetEthnicity(), "");
}

TEST_F(PeopleTest, APatientOnAnotherConnectorTakesItsLibraryAndSideRecordWithoutStatements) {
    auto patient = kp::Create<TRespondent>(&memory);
    patient->GetIdentificationPictures()->Store();
    patient->Store();
    auto info = kp::Create<kv::TRespondentInfo>(&memory);
    info->SetId(patient->Id());
    info->Store();
    // Dropping the test's handle leaves only the stored record, which Dispose must find by the
    // patient's Id.
    info.Reset();
    kv::TImageLibrary* library = patient->GetIdentificationPictures();
    EXPECT_NO_THROW(patient->Dispose());
    EXPECT_FALSE(library->IsPersistent());
    // After Dispose the library is no longer persistent and no side record with the patient's Id
    // is left.
    EXPECT_FALSE(kp::Retrieve<kv::TRespondentInfo>(patient->Id(), &memory));
}

// ---- patients on the database --------------------------------------------------------------

class PatientTest : public ModelDatabaseTest {
protected:
    // The registry value is cleared before the base TearDown runs.
    void TearDown() override {
        SetImagingLastEntity("");
        ModelDatabaseTest::TearDown();
    }
    // Gives 1 when the library row is stored and 0 when it is not.
    int LibraryRows(const std::string& id) {
        return static_cast<int>(db->Select("SELECT Id FROM ImageLibrary WHERE Id = ?", {id}).size());
    }
};

TEST_F(PatientTest, ExternalKinAndTheStoreOfTheLibrary) {
    auto home = kp::Create<kv::TEntity>();
    home->Store();
    auto other = kp::Create<kv::TEntity>();
    other->Store();
    SetImagingLastEntity(home->Id());
    struct Case {
        const char* what;
        kv::TBaseEntity* entity;
        bool deepClone;
        bool externalKin;
        bool libraryStored;
    };
    // A patient is external kin unless its entity is the one the registry names. Only the non-kin
    // patient stores its library, and not while DeepCloneMode is on.
    const Case cases[] = {
        {"no entity", nullptr, false, true, false},
        {"another entity", other.get(), false, true, false},
        {"the imaging sibling's last entity", home.get(), false, false, true},
        {"the same while deep-cloning", home.get(), true, false, false},
    };
    for (const Case& c : cases) {
        auto patient = kp::Create<TRespondent>();
        patient->SetEntity(c.entity);
        EXPECT_EQ(patient->IsExternalKin(), c.externalKin) << c.what;
        // DeepCloneMode is a global switch. It is turned off again right after Store, before any
        // check, so later cases run without it.
        kv::ModelSwitches().DeepCloneMode = c.deepClone;
        patient->Store();
        kv::ModelSwitches().DeepCloneMode = false;
        const std::string libraryId = patient->GetIdentificationPictures()->Id();
        EXPECT_EQ(LibraryRows(libraryId), c.libraryStored ? 1 : 0) << c.what;
        EXPECT_EQ(patient->GetIdentificationPictures()->IsPersistent(), c.libraryStored) << c.what;
        const auto stored = db->Select("SELECT IdentificationPicturesId FROM Creator WHERE Id = ?", {patient->Id()});
        ASSERT_EQ(stored.size(), 1u) << c.what;
        // The Creator row references the library Id even when the library row itself was never
        // written.
        EXPECT_EQ(stored[0][0], libraryId) << c.what << ": the reference is stored in any case";
    }
}

// A plain user keeps its own picture library: storing the user stores the library first, so the
// stored reference names a row that exists, and disposing the user (also one retrieved by a
// fresh connection) disposes the library.
TEST_F(PatientTest, AUserStoresItsLibraryAndTakesItAlong) {
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "disposed through a fresh connection" : "disposed where it was made");
        auto user = kp::Create<TCreator>();
        user->Store();
        const std::string library = user->GetIdentificationPictures()->Id();
        EXPECT_TRUE(user->GetIdentificationPictures()->IsPersistent());
        EXPECT_EQ(LibraryRows(library), 1);
        EXPECT_EQ(db->Select("SELECT IdentificationPicturesId FROM Creator WHERE Id = ?", {user->Id()}),
                  (std::vector<std::vector<std::string>>{{library}}));
        if (fresh) {
            // A separate connector retrieves a new object, so Dispose must reach the library
            // through the stored reference rather than an in-memory one.
            kp::RelationalConnector other(connector().GetDatabase());
            auto again = kp::Retrieve<TCreator>(user->Id(), &other);
            ASSERT_TRUE(again);
            again->Dispose();
        } else {
            user->Dispose();
        }
        EXPECT_EQ(LibraryRows(library), 0);
        // Both the library row and the Creator row must be gone in either path.
        EXPECT_EQ(db->Select("SELECT Id FROM Creator WHERE Id = ?", {user->Id()}).size(), 0u);
    }
}

TEST_F(PatientTest, AccountNumberComesFromTheSideRecord) {
    auto patient = kp::Create<TRespondent>();
    // Reads "" before any TRespondentInfo with the patient's Id exists.
    EXPECT_EQ(patient->GetAccountNumber(), "");
    auto info = kp::Create<kv::TRespondentInfo>();
    info->SetId(patient->Id());
    info->SetAccountNumber("ACC-77");
    info->SetChartNumber("CH-1");
    info->Store();
    info.Reset();
    // The value is not fixed at the first read: once the side record is stored, it shows even
    // though the test dropped its handle.
    EXPECT_EQ(patient->GetAccountNumber(), "ACC-77");
}

TEST_F(PatientTest, DisposingAPatientRemovesItsLibrarySideRecordAndInsuranceLinks) {
    SetImagingLastEntity("HOME");
    auto patient = kp::Create<TRespondent>();
    // AssignStored sets the reference by class and Id without an entity row. HOME equals the
    // registry value, so the patient is not external kin and stores its library.
    patient->ReferenceOf(TRespondent::Attribute_Entity).AssignStored("TEntity", "HOME");
    patient->Store();
    auto other = kp::Create<TRespondent>();
    other->ReferenceOf(TRespondent::Attribute_Entity).AssignStored("TEntity", "HOME");
    other->Store();
    const std::string library = patient->GetIdentificationPictures()->Id();
    ASSERT_EQ(LibraryRows(library), 1);
    for (TRespondent* owner : {patient.get(), other.get()}) {
        auto info = kp::Create<kv::TRespondentInfo>();
        info->SetId(owner->Id());
        info->Store();
    }
    auto insurance = kp::Create<kv::TInsurance>();
    insurance->Store();
    auto second = kp::Create<kv::TInsurance>();
    second->Store();
    // Three links: two for patient and one for other. After the dispose only other's link must
    // remain.
    for (auto [owner, policy] : {std::pair{patient.get(), insurance.get()}, std::pair{patient.get(), second.get()},
                                 std::pair{other.get(), insurance.get()}}) {
        auto link = kp::Create<kv::TInsuranceRespondentLink>();
        link->SetRespondent(owner);
        link->SetInsurance(policy);
        link->Store();
    }

    patient->Dispose();
    EXPECT_EQ(LibraryRows(library), 0);
    EXPECT_EQ(db->Select("SELECT Id FROM RespondentInfo"), (std::vector<std::vector<std::string>>{{other->Id()}}));
    EXPECT_EQ(db->Select("SELECT RespondentId FROM InsuranceRespondentLink"),
              (std::vector<std::vector<std::string>>{{other->Id()}}));
    // One Creator row is left, the other patient's; the disposed patient's row is gone.
    EXPECT_EQ(db->Count("Creator"), 1);
    EXPECT_EQ(db->Count("Insurance"), 2) << "the insurances themselves stay";
    EXPECT_EQ(LibraryRows(other->GetIdentificationPictures()->Id()), 1);
}

TEST_F(PatientTest, AFailingLinkStatementStopsTheDispose) {
    auto patient = kp::Create<TRespondent>();
    patient->Store();
    // With the link table dropped, the first link delete of the dispose fails.
    db->Execute("DROP TABLE InsuranceRespondentLink");
    try {
        patient->Dispose();
        FAIL() << "the dispose went on";
    } catch (const kv::EScriptError& error) {
        const std::string message = error.what();
        // rfind(prefix, 0) == 0 checks that the message starts with the prefix.
        EXPECT_EQ(message.rfind("TBaseMVObject.ExecuteIBScript script exection error:\r\n", 0), 0u) << message;
        EXPECT_NE(message.find("\r\nFirst script line:\r\ndelete from InsuranceRespondentLink where 1=1 and respondentid"),
                  std::string::npos)
            << message;
    }
    // Nothing is removed when the statement fails: the patient stays persistent and its Creator
    // row stays.
    EXPECT_TRUE(patient->IsPersistent());
    EXPECT_EQ(db->Count("Creator"), 1);
}

TEST_F(PatientTest, SmallRecordsStoreAndLoadTheirValues) {
    auto patient = kp::Create<TRespondent>();
    patient->Store();
    auto redirected = kp::Create<TRespondent>();
    redirected->Store();
    auto redirection = kp::Create<kv::TRedirectedRespondent>();
    redirection->SetRespondent(patient.get());
    redirection->SetRedirectedRespondent(redirected.get());
    redirection->SetIsManual(true);
    redirection->Store();
    // TSecondUserGroup stores into the BaseGroup table, whose Class column names the subclass.
    auto group = kp::Create<kv::TSecondUserGroup>();
    group->SetName("Night shift");
    group->SetParentId("PARENT-GROUP");
    group->Store();
    auto extension = kp::Create<kv::TCreator2>();
    // TCreator2 takes the patient's Id as its own, so it is retrieved later by that same Id.
    extension->SetId(patient->Id());
    extension->SetCellCarrier("Carrier");
    extension->Store();
    auto dictionary = kp::Create<kv::TRespondentResolverDic>();
    dictionary->SetValType(3);
    dictionary->SetValue1("Bob");
    dictionary->SetValue2("Robert");
    dictionary->Store();

    // A fresh connector forces every value below to come from the database, not from cached
    // objects.
    kp::RelationalConnector other(db->Database());
    auto loaded = kp::Retrieve<kv::TRedirectedRespondent>(redirection->Id(), &other);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->GetIsManual());
    EXPECT_EQ(loaded->GetRespondent()->Id(), patient->Id());
    EXPECT_EQ(loaded->GetRedirectedRespondent()->Id(), redirected->Id());
    auto loadedGroup = kp::Retrieve<kv::TSecondUserGroup>(group->Id(), &other);
    EXPECT_EQ(loadedGroup->GetParentID(), "PARENT-GROUP");
    EXPECT_EQ(loadedGroup->GetName(), "Night shift");
    EXPECT_EQ(kp::Retrieve<kv::TCreator2>(patient->Id(), &other)->GetCellCarrier(), "Carrier");
    EXPECT_EQ(kp::Retrieve<kv::TRespondentResolverDic>(dictionary->Id(), &other)->GetValue2(), "Robert");
    EXPECT_EQ(db->Select("SELECT Class FROM BaseGroup WHERE Id = ?", {group->Id()}),
              (std::vector<std::vector<std::string>>{{"TSecondUserGroup"}}));
}

TEST_F(PatientTest, EveryAttributeOfTheSmallRecordsReadsBack) {
    auto patient = kp::Create<TRespondent>();
    patient->Store();
    auto redirected = kp::Create<TRespondent>();
    redirected->Store();
    // TRedirectedRespondent's two references are given the stored patients to point at. The other
    // classes get no preset values.
    ExpectOwnAttributesReadBack(*db, connector(),
                                {
                                    {&kv::TRedirectedRespondent::StaticMetadata(),
                                     {{"Respondent", patient.get()}, {"RedirectedRespondent", redirected.get()}}},
                                    {&kv::TSecondUserGroup::StaticMetadata()},
                                    {&kv::TCreator2::StaticMetadata()},
                                    {&kv::TRespondentResolverDic::StaticMetadata()},
                                });
}

}  // namespace
}  // namespace kvtest
