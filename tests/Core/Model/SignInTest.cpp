/*
 * Tests kv::SignIn and kv::PatientsOf against users and patients stored through the fixture's
 * connector and read through other connectors. A successful sign-in returns a new object for the
 * stored user, bound to the connection it was given. Every refusal throws SignInError with a
 * message that names the login but never the password. Every refusal also generates the same
 * number of keys whether the login exists or not. Logins are case-sensitive and must belong to
 * exactly one user with a password, and patients never sign in.
 */
#include "Core/Model/People/SignIn.h"

#include <gtest/gtest.h>

#include "Core/Utils/Cipher.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

using kv::SignInError;
using kv::TCreator;
using kv::TRespondent;

// Two users and their patients, stored; sign-in and look-ups run in a fresh connection, as a host
// program that starts after the records were written.
class SignInTest : public ModelDatabaseTest {
protected:
    // Three patients for the doctor, one for the nurse and one with no provider, so PatientsOf can
    // be checked for both filtering and order.
    void SetUp() override {
        ModelDatabaseTest::SetUp();
        doctor = AddUser("Helen", "Marsh", "hmarsh", "demo-doctor");
        nurse = AddUser("Owen", "Price", "oprice", "demo-nurse");
        AddPatient("Carmen", "Diaz", doctor.get());
        AddPatient("Alice", "Turner", doctor.get());
        AddPatient("Bruno", "Keller", doctor.get());
        AddPatient("David", "Osei", nurse.get());
        AddPatient("Nobody", "Unassigned", nullptr);
        // Opened after every record is stored; the sign-in tests use this connection.
        fresh = std::make_unique<kp::RelationalConnector>(db->Database());
    }
    // The fresh connector and the user handles are released before the base teardown runs.
    void TearDown() override {
        fresh.reset();
        doctor.Reset();
        nurse.Reset();
        ModelDatabaseTest::TearDown();
    }

    kp::Handle<TCreator> AddUser(const std::string& first, const std::string& last, const std::string& login,
                                 const std::string& password) {
        auto user = kp::Create<TCreator>(&connector());
        user->SetFirstName(first);
        user->SetLastName(last);
        user->SetNickName(login);
        user->SetPassword(password);
        user->Store();
        return user;
    }
    kp::Handle<TRespondent> AddPatient(const std::string& first, const std::string& last, TCreator* provider) {
        auto patient = kp::Create<TRespondent>(&connector());
        patient->SetFirstName(first);
        patient->SetLastName(last);
        patient->SetProviderInPractice(provider);
        patient->Store();
        return patient;
    }
    // Each attempt in a connection of its own, which sees every user stored so far.
    std::string RefusalOf(const std::string& login, const std::string& password) {
        kp::RelationalConnector attempt(db->Database());
        try {
            // Success returns "signed in", so success and each refusal compare as plain strings.
            kv::SignIn(attempt, login, password);
        } catch (const SignInError& e) {
            return e.what();
        }
        return "signed in";
    }

    kp::Handle<TCreator> doctor, nurse;
    std::unique_ptr<kp::RelationalConnector> fresh;
};

// The user comes back as a new object with the doctor's id, bound to the fresh connector. Its user
// name is the first name followed by the last name.
TEST_F(SignInTest, TheRightPasswordSignsTheUserInThroughAFreshConnection) {
    auto user = kv::SignIn(*fresh, "hmarsh", "demo-doctor");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->Id(), doctor->Id());
    EXPECT_NE(user.get(), doctor.get());
    EXPECT_EQ(&user->GetConnector(), fresh.get());
    EXPECT_EQ(user->GetUserName(), "Helen Marsh");
    EXPECT_EQ(kv::SignIn(*fresh, "oprice", "demo-nurse")->Id(), nurse->Id());
}

// Each message must match exactly and must not contain "demo-", the prefix of every stored
// password, so no password leaks into it. An empty login gets a message of its own that names no
// login.
TEST_F(SignInTest, RefusalsAreClearAndNameNoPassword) {
    const std::string refused = "Sign-in refused for the login \"hmarsh\": unknown login or wrong password";
    struct Case {
        std::string login, password, message;
    } cases[] = {
        {"hmarsh", "demo-nurse", refused},   // another user's password
        {"hmarsh", "demo-docto", refused},   // a prefix of the right one
        {"hmarsh", "demo-doctor ", refused}, // one character more
        {"hmarsh", "", refused},
        {"HMARSH", "demo-doctor", "Sign-in refused for the login \"HMARSH\": unknown login or wrong password"},
        {"nobody", "demo-doctor", "Sign-in refused for the login \"nobody\": unknown login or wrong password"},
        {"", "demo-doctor", "Sign-in refused: no login given"},
    };
    for (const Case& c : cases) {
        const std::string message = RefusalOf(c.login, c.password);
        EXPECT_EQ(message, c.message) << c.login << " / " << c.password;
        EXPECT_EQ(message.find("demo-"), std::string::npos);
    }
}

// A user whose stored password was cleared cannot sign in with an empty password. A patient with a
// login and password is refused in the same words as an unknown login.
TEST_F(SignInTest, UsersWithoutAPasswordAndPatientsNeverSignIn) {
    auto open = AddUser("No", "Password", "nopass", "");
    open->SetInternalPassword("");
    open->Store();
    EXPECT_EQ(RefusalOf("nopass", ""), "Sign-in refused for the login \"nopass\": unknown login or wrong password");

    auto patient = kp::Create<TRespondent>(&connector());
    patient->SetNickName("apatient");
    patient->SetPassword("portal");
    patient->Store();
    EXPECT_EQ(RefusalOf("apatient", "portal"),
              "Sign-in refused for the login \"apatient\": unknown login or wrong password");
}

// How long a refusal takes must not tell which logins exist: every attempt, whatever the login,
// generates as many keys (the costly part of checking a password). Each attempt follows one under
// another user's key, so none reuses the key the attempt before left in the thread's cipher.
TEST_F(SignInTest, EveryAttemptDoesTheSamePasswordWorkWhetherTheLoginExistsOrNot) {
    auto open = AddUser("No", "Password", "nopass", "");
    open->SetInternalPassword("");
    open->Store();
    auto patient = kp::Create<TRespondent>(&connector());
    patient->SetNickName("apatient");
    patient->SetPassword("portal");
    patient->Store();

    // Each measurement first makes a failed attempt under the nurse's key. It then counts the keys
    // the process generates during the attempt under test alone.
    const auto keysGeneratedBy = [&](const std::string& login, const std::string& password) {
        RefusalOf("oprice", "wrong");
        const std::uint64_t before = kv::TRijndaelCipher::KeysGeneratedInProcess();
        RefusalOf(login, password);
        return kv::TRijndaelCipher::KeysGeneratedInProcess() - before;
    };
    keysGeneratedBy("nobody", "x");  // what is made once per process stays out of the counts
    // The baseline is a known login with a wrong password. Every other attempt, the correct
    // password included, must generate exactly as many keys.
    const std::uint64_t wrongPassword = keysGeneratedBy("hmarsh", "demo-nurse");
    EXPECT_GT(wrongPassword, 0u);
    const std::pair<std::string, std::string> attempts[] = {
        {"nobody", "demo-doctor"}, {"HMARSH", "demo-doctor"}, {"hmarsh", ""},     {"hmarsh", "demo-doctor"},
        {"nopass", ""},            {"apatient", "portal"},    {"x", std::string(40, 'p')},
    };
    for (const auto& [login, password] : attempts)
        EXPECT_EQ(keysGeneratedBy(login, password), wrongPassword) << login << " / " << password;
}

// With two users sharing hmarsh, even the doctor's correct password is refused, and the message
// gives the number of users.
TEST_F(SignInTest, ALoginSharedByTwoUsersIsRefusedEvenWithARightPassword) {
    AddUser("Helen", "Marsh-Copy", "hmarsh", "other");
    EXPECT_EQ(RefusalOf("hmarsh", "demo-doctor"),
              "Sign-in refused for the login \"hmarsh\": it belongs to 2 users; give each user a login of their own");
}

// In this data the patients come back ordered by last name and bound to the signed-in user's
// connector. The unassigned patient and the nurse's patient are left out, and a user with no
// patients gets an empty list.
TEST_F(SignInTest, PatientsOfAUserAreThoseTheUserProvidesForByName) {
    auto user = kv::SignIn(*fresh, "hmarsh", "demo-doctor");
    std::vector<std::string> names;
    for (const auto& patient : kv::PatientsOf(*user)) {
        EXPECT_EQ(&patient->GetConnector(), fresh.get());
        names.push_back(patient->GetLastName() + ", " + patient->GetFirstName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Diaz, Carmen", "Keller, Bruno", "Turner, Alice"}));

    auto other = kv::SignIn(*fresh, "oprice", "demo-nurse");
    const auto theirs = kv::PatientsOf(*other);
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0]->GetFirstName(), "David");

    auto newcomer = AddUser("New", "Comer", "ncomer", "pw");
    EXPECT_TRUE(kv::PatientsOf(*newcomer).empty());
}

}  // namespace
}  // namespace kvtest
