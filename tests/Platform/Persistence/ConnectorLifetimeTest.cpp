// What a connector's objects may do when the connector is gone, and whose thread the default
// connector serves.
#include <functional>
#include <thread>

#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::Create;
using kp::Handle;
using kp::Retrieve;

// The message a use of an object whose connector is gone raises, as the host sees it.
std::string OutlivedMessage(const Object& object) {
    return object.ClassName() + " \"" + object.Id() +
           "\" outlived its connector; retrieve it again through an open connector";
}

// Ann, employed by Acme, with one phone and one friend, read back from storage by a connector of
// her own so that her reference and lists are not loaded yet.
struct StoredPerson {
    std::string personId, companyId;
};

StoredPerson StoreAnn(kp::Connector& connector) {
    auto company = Create<TCompany>(&connector);
    company->SetName("Acme");
    company->Store();
    auto friendOfAnn = Create<TPerson>(&connector);
    friendOfAnn->SetName("Bob");
    friendOfAnn->Store();
    auto phone = Create<TPhone>(&connector);
    phone->SetNumber("555");
    auto person = Create<TPerson>(&connector);
    person->SetName("Ann");
    person->SetAge(41);
    person->SetEmployer(company.get());
    person->AddPhones(phone.get());
    person->AddFriends(friendOfAnn.get());
    person->Store();
    return {person->Id(), company->Id()};
}

class OutlivedConnector : public BothConnectors {};

TEST_P(OutlivedConnector, UsesThatNeedTheConnectorRaiseAndReleasingIsSafe) {
    const StoredPerson stored = StoreAnn(connector());
    ASSERT_EQ(connector().CachedCount(), 0u) << "every object was released";
    Handle<TPerson> ann = Retrieve<TPerson>(stored.personId, &connector());
    ASSERT_TRUE(ann);
    Handle<TCompany> acme = Retrieve<TCompany>(stored.companyId, &connector());
    auto newcomer = Create<TPhone>(&connector());
    newcomer->SetNumber("556");
    backdoor.reset();  // the connector (and its storage) goes; the host still holds the objects

    // What was loaded stays readable.
    EXPECT_EQ(ann->GetName(), "Ann");
    EXPECT_EQ(ann->GetAge(), 41);
    EXPECT_EQ(acme->GetName(), "Acme");
    EXPECT_EQ(newcomer->GetNumber(), "556");
    EXPECT_TRUE(ann->HasConnector()) << "it was made for a connector, so callers reach the error";
    EXPECT_TRUE(ann->OutlivedConnector());

    struct Use {
        const char* name;
        Object* object;
        std::function<void()> run;
    };
    const Use uses[] = {
        {"Store", ann.get(), [&] { ann->Store(); }},
        {"Dispose", ann.get(), [&] { ann->Dispose(); }},
        {"GetConnector", ann.get(), [&] { ann->GetConnector(); }},
        {"loading a reference", ann.get(), [&] { ann->GetEmployer(); }},
        {"loading a reference list", ann.get(), [&] { ann->FriendsCount(); }},
        {"loading parts", ann.get(), [&] { ann->PhonesCount(); }},
        {"changing the Id of a stored object", ann.get(), [&] { ann->SetId("ELSEWHERE"); }},
        {"storing a new object", newcomer.get(), [&] { newcomer->Store(); }},
    };
    for (const Use& use : uses) {
        SCOPED_TRACE(use.name);
        try {
            use.run();
            ADD_FAILURE() << "no error";
        } catch (const kp::PersistenceError& error) {
            EXPECT_EQ(std::string(error.what()), OutlivedMessage(*use.object));
        }
    }
    EXPECT_EQ(ann->Id(), stored.personId) << "a refused change of Id changes nothing";

    // Releasing never reaches the connector (run under valgrind or a sanitizer to see a stray read).
    ann.Reset();
    acme.Reset();
    newcomer.Reset();
}

TEST_P(OutlivedConnector, ObjectsStoredInAnOpenTransactionSurviveTheirConnector) {
    auto phone = Create<TPhone>(&connector());
    phone->SetNumber("557");
    auto person = Create<TPerson>(&connector());
    person->SetName("Cyd");
    person->AddPhones(phone.get());
    connector().StartTransaction();
    connector().StartTransaction();
    person->Store();  // the connector's levels hold both until they end
    backdoor.reset();

    EXPECT_EQ(person->PhonesCount(), 1) << "a loaded list stays readable";
    EXPECT_EQ(person->GetPhones(0), phone.get());
    EXPECT_THROW(phone->Store(), kp::PersistenceError);
    person.Reset();
    EXPECT_EQ(phone->GetNumber(), "557");
    phone.Reset();
}

INSTANTIATE_TEST_SUITE_P(Connectors, OutlivedConnector, ::testing::Values(StoreKind::Firebird, StoreKind::Memory),
                         StoreName);

// Runs work on a thread of its own and returns the text of the PersistenceError it raised (empty
// when none).
std::string ErrorOnAnotherThread(const std::function<void()>& work) {
    std::string error;
    std::thread([&] {
        try {
            work();
        } catch (const kp::PersistenceError& raised) {
            error = raised.what();
        }
    }).join();
    return error;
}

TEST(DefaultConnector, ServesOnlyTheThreadThatSetIt) {
    RegisterTestModel();
    FirebirdBackdoor backdoor;
    kp::Connector& connector = backdoor.GetConnector();
    kp::Connector::SetDefault(&connector);
    auto phone = Create<TPhone>();
    phone->SetNumber("558");
    phone->Store();
    const std::string phoneId = phone->Id();

    const std::string refused =
        "The default connector belongs to the thread that set it; objects belong to one thread, so give "
        "this thread a connector of its own";
    kp::MemoryConnector spare;
    struct Case {
        const char* name;
        std::function<void()> work;
    };
    const Case cases[] = {
        {"Default", [] { kp::Connector::Default(); }},
        {"Create without a connector", [] { Create<TPhone>(); }},
        {"Retrieve without a connector", [&] { Retrieve<TPhone>(phoneId); }},
        {"Query without a connector", [] { kp::Query("select * from TPhone").Open(); }},
        {"SetDefault over it", [&] { kp::Connector::SetDefault(&spare); }},
        {"SetDefault to none", [] { kp::Connector::SetDefault(nullptr); }},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOnAnotherThread(c.work), refused) << c.name;

    // A thread with a connector of its own works, and asking whether it is the default is no use
    // of the default.
    bool ownIsDefault = true;
    std::string ownNumber;
    EXPECT_EQ(ErrorOnAnotherThread([&] {
                  kp::MemoryConnector own;
                  ownIsDefault = own.IsDefault();
                  auto mine = Create<TPhone>(&own);
                  mine->SetNumber("559");
                  mine->Store();
                  ownNumber = Retrieve<TPhone>(mine->Id(), &own)->GetNumber();
              }),
              "");
    EXPECT_FALSE(ownIsDefault);
    EXPECT_EQ(ownNumber, "559");

    // The thread that set it keeps it.
    EXPECT_EQ(kp::Connector::Default(), &connector);
    EXPECT_EQ(Retrieve<TPhone>(phoneId).get(), phone.get());

    // Once it is cleared, another thread may set a default of its own (its connector clears it
    // when it goes).
    kp::Connector::SetDefault(nullptr);
    EXPECT_EQ(ErrorOnAnotherThread([] {
                  kp::MemoryConnector own;
                  kp::Connector::SetDefault(&own);
                  auto mine = Create<TPhone>();
                  if (&mine->GetConnector() != &own) throw kp::PersistenceError("not made for the thread's default");
              }),
              "");
    EXPECT_EQ(kp::Connector::Default(), nullptr);
}

}  // namespace
}  // namespace kvtest
