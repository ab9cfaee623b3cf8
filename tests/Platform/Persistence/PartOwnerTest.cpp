// A part the host keeps while its owner is freed: it is nobody's part any more, so reading the
// owner again adopts it anew. (Run once under the address sanitizer: no read of freed memory.)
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

INSTANTIATE_TEST_SUITE_P(Connectors, PartOwner, ::testing::Values(StoreKind::Firebird, StoreKind::Memory), StoreName);

}  // namespace
}  // namespace kvtest
