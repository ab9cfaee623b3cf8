// Parts and their owners. A part the host keeps while its owner is freed: it is nobody's part any
// more, so reading the owner again adopts it anew. (Run once under the address sanitizer: no read
// of freed memory.) A part moved to another owner, and a part of another connector.
#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::Create;
using kp::Handle;
using kp::Retrieve;

class PartOwner : public BothConnectors {};

TEST_P(PartOwner, AFreedOwnerLetsItsPartsGo) {
    for (const bool cycle : {false, true}) {
        SCOPED_TRACE(cycle ? "the owner is freed with a reference cycle" : "the owner's last hold goes");
        std::string personId;
        Handle<TPhone> phone;
        {
            auto person = Create<TPerson>(&connector());
            person->SetName("Ann");
            phone = Create<TPhone>(&connector());
            phone->SetNumber("1");
            person->AddPhones(phone.get());
            if (cycle) person->AddFriends(person.get());  // it holds itself: freed by the collector
            person->Store();
            personId = person->Id();
            ASSERT_EQ(phone->Owner(), person.get());
        }
        EXPECT_EQ(connector().CachedCount(), 1u) << "only the part is left";
        EXPECT_FALSE(phone->IsOwned());
        EXPECT_EQ(phone->Owner(), nullptr);

        auto again = Retrieve<TPerson>(personId, &connector());
        ASSERT_EQ(again->PhonesCount(), 1);
        EXPECT_EQ(again->GetPhones(0), phone.get()) << "the cached part, adopted anew";
        EXPECT_EQ(phone->Owner(), again.get());
        again->Dispose();
        EXPECT_EQ(backdoor->RowCount("Phone"), 0);
    }
}

// The host moves a part from one owner retrieved afresh to another: whichever owner is stored
// first, the part keeps its row and the new owner's link row names it.
TEST_P(PartOwner, APartMovedToAnotherOwnerSurvivesBothStoresInEitherOrder) {
    for (const bool newOwnerFirst : {true, false}) {
        SCOPED_TRACE(newOwnerFirst ? "the new owner is stored first" : "the former owner is stored first");
        std::string formerId, nextId, phoneId;
        {
            auto former = Create<TPerson>(&connector());
            former->SetName("Former");
            auto phone = Create<TPhone>(&connector());
            phone->SetNumber("555");
            former->AddPhones(phone.get());
            former->Store();
            auto next = Create<TPerson>(&connector());
            next->SetName("Next");
            next->Store();
            formerId = former->Id(), nextId = next->Id(), phoneId = phone->Id();
        }
        ASSERT_EQ(connector().CachedCount(), 0u);
        {
            auto former = Retrieve<TPerson>(formerId, &connector());
            auto next = Retrieve<TPerson>(nextId, &connector());
            Handle<TPhone> phone(former->GetPhones(0));
            former->DeletePhones(0);
            next->AddPhones(phone.get());
            if (newOwnerFirst) {
                next->Store();
                former->Store();
            } else {
                former->Store();
                next->Store();
            }
            EXPECT_TRUE(phone->IsPersistent());
            EXPECT_EQ(phone->Owner(), next.get());
        }
        EXPECT_TRUE(backdoor->HasRow("Phone", phoneId));
        ASSERT_EQ(connector().CachedCount(), 0u);
        auto next = Retrieve<TPerson>(nextId, &connector());
        ASSERT_EQ(next->PhonesCount(), 1);
        ASSERT_NE(next->GetPhones(0), nullptr) << "the link row names a stored part";
        EXPECT_EQ(next->GetPhones(0)->GetNumber(), "555");
        EXPECT_EQ(Retrieve<TPerson>(formerId, &connector())->PhonesCount(), 0);
        next->Dispose();
        EXPECT_FALSE(backdoor->HasRow("Phone", phoneId)) << "it goes with its new owner";
        Retrieve<TPerson>(formerId, &connector())->Dispose();
    }
}

// A part is stored with its owner, in its owner's transaction: one made for another connector is
// refused when it is added, and nothing reaches that connector.
TEST_P(PartOwner, APartOfAnotherConnectorIsRefusedWhenAdded) {
    std::string storedId;
    {
        auto stored = Create<TPerson>(&connector());
        stored->SetName("Stored");
        stored->Store();
        storedId = stored->Id();
    }
    kp::MemoryConnector elsewhere;
    auto foreign = Create<TPhone>(&elsewhere);
    foreign->SetNumber("555");
    auto fresh = Create<TPerson>(&connector());
    fresh->SetName("Fresh");
    auto retrieved = Retrieve<TPerson>(storedId, &connector());
    for (TPerson* owner : {fresh.get(), retrieved.get()}) {
        SCOPED_TRACE(owner->GetName());
        try {
            owner->AddPhones(foreign.get());
            ADD_FAILURE() << "a part of another connector was taken";
        } catch (const kp::PersistenceError& error) {
            EXPECT_NE(std::string(error.what()).find("belongs to another connector"), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(owner->PhonesCount(), 0);
        EXPECT_FALSE(foreign->IsOwned());
        owner->Store();
    }
    EXPECT_FALSE(foreign->IsPersistent());
    EXPECT_TRUE(elsewhere.Storage().tables["Phone"].empty());
    EXPECT_EQ(backdoor->RowCount("Phone"), 0);
}

INSTANTIATE_TEST_SUITE_P(Connectors, PartOwner, ::testing::Values(StoreKind::Firebird, StoreKind::Memory), StoreName);

}  // namespace
}  // namespace kvtest
