// One row, one object, and rows that name it: a stored object that takes another Id takes every
// reference to it along (read into memory or not), and a new object stored over a row with Ignore
// becomes that row's object.
#include "Platform/Persistence/ReferenceCheck.h"
#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::ConflictAction;
using kp::Create;
using kp::Handle;
using kp::Retrieve;

class RowIdentity : public BothConnectors {
protected:
    // Firebird: what `dbbuilder --check-data` finds; in memory the rows are looked up directly.
    void ExpectNothingDangles() {
        if (!relational()) return;
        auto& relational = static_cast<FirebirdBackdoor&>(*backdoor).Relational();
        const auto dangling = kp::ReferenceCheck().Run(relational.GetDatabase(), relational.ReadTransaction());
        for (const kp::DanglingReferences& found : dangling)
            ADD_FAILURE() << found.table << "." << found.pointer << ": " << found.count << " dangling";
    }
    std::vector<std::string> FriendIdsOf(const std::string& personId) {
        std::vector<std::string> ids;
        for (const LinkRowView& row : backdoor->Links("Person_Friends"))
            if (row.parentId == personId) ids.push_back(row.childId);
        return ids;
    }
};

// A person retrieved afresh (employer and friends not read yet), a second person never read at all:
// the employer and the friend take new Ids and are stored, then the person is changed and stored.
TEST_P(RowIdentity, ReferrersFollowAnIdChangeWhetherReadOrNot) {
    for (const bool rolledBack : {false, true}) {
        SCOPED_TRACE(rolledBack ? "the stores that move them are rolled back" : "the stores that move them commit");
        std::string personId, unreadId, companyId, friendId;
        {
            auto company = Create<TCompany>(&connector());
            company->SetName("Acme");
            company->Store();
            auto buddy = Create<TPerson>(&connector());
            buddy->SetName("Bob");
            buddy->Store();
            for (std::string* id : {&personId, &unreadId}) {
                auto person = Create<TPerson>(&connector());
                person->SetName("Ann");
                person->SetEmployer(company.get());
                person->AddFriends(buddy.get());
                person->Store();
                *id = person->Id();
            }
            companyId = company->Id(), friendId = buddy->Id();
        }
        ASSERT_EQ(connector().CachedCount(), 0u);
        {
            auto person = Retrieve<TPerson>(personId, &connector());
            auto company = Retrieve<TCompany>(companyId, &connector());
            auto buddy = Retrieve<TPerson>(friendId, &connector());
            if (rolledBack) connector().StartTransaction();
            company->SetId("COMPANY-MOVED");
            company->Store();
            buddy->SetId("FRIEND-MOVED");
            buddy->Store();
            if (rolledBack) connector().RollbackTransaction();
            person->SetAge(33);
            person->Store();
            const std::string employerId = rolledBack ? companyId : "COMPANY-MOVED";
            const std::string buddyId = rolledBack ? friendId : "FRIEND-MOVED";
            for (const std::string& id : {personId, unreadId}) {
                EXPECT_EQ(backdoor->Text("Person", id, "EmployerId"), employerId) << id;
                EXPECT_EQ(FriendIdsOf(id), std::vector<std::string>{buddyId}) << id;
            }
            ExpectNothingDangles();
            EXPECT_EQ(person->GetEmployer(), company.get());
            ASSERT_EQ(person->FriendsCount(), 1);
            EXPECT_EQ(person->GetFriends(0), buddy.get());
            if (rolledBack) {
                // Stored again, they move for good, and the references with them.
                company->Store();
                buddy->Store();
                for (const std::string& id : {personId, unreadId}) {
                    EXPECT_EQ(backdoor->Text("Person", id, "EmployerId"), "COMPANY-MOVED") << id;
                    EXPECT_EQ(FriendIdsOf(id), std::vector<std::string>{"FRIEND-MOVED"}) << id;
                }
                ExpectNothingDangles();
            }
        }
        ASSERT_EQ(connector().CachedCount(), 0u);
        for (const std::string& id : {personId, unreadId}) {
            auto back = Retrieve<TPerson>(id, &connector());
            ASSERT_NE(back->GetEmployer(), nullptr) << id;
            EXPECT_EQ(back->GetEmployer()->Id(), "COMPANY-MOVED");
            ASSERT_EQ(back->FriendsCount(), 1);
            ASSERT_NE(back->GetFriends(0), nullptr) << id;
            EXPECT_EQ(back->GetFriends(0)->Id(), "FRIEND-MOVED");
            back->Dispose();
        }
        Retrieve<TCompany>("COMPANY-MOVED", &connector())->Dispose();
        Retrieve<TPerson>("FRIEND-MOVED", &connector())->Dispose();
    }
}

// A referrer stored while what it names has taken a new Id but is not stored yet names the row
// that exists, and follows when the object is stored.
TEST_P(RowIdentity, AReferrerStoredBeforeTheObjectItNamesMovesNamesItsRow) {
    auto company = Create<TCompany>(&connector());
    company->Store();
    const std::string oldId = company->Id();
    auto person = Create<TPerson>(&connector());
    person->SetName("Ann");
    person->SetEmployer(company.get());
    person->Store();
    company->SetId("MOVED");
    person->SetAge(40);
    person->Store();
    EXPECT_EQ(backdoor->Text("Person", person->Id(), "EmployerId"), oldId);
    ExpectNothingDangles();
    company->Store();
    EXPECT_EQ(backdoor->Text("Person", person->Id(), "EmployerId"), "MOVED");
    ExpectNothingDangles();
}

// A new object stored with Ignore over a row whose object is cached: from then on the new object is
// the row's, with its values and version; the object cached before keeps its stale version, so its
// next store meets a conflict like any stale copy.
TEST_P(RowIdentity, ANewObjectStoredOverACachedRowIsThatRowsOneObject) {
    for (const bool rolledBack : {false, true}) {
        SCOPED_TRACE(rolledBack ? "the store is rolled back" : "the store commits");
        auto first = Create<TPhone>(&connector());
        first->SetNumber("first");
        first->Store();
        auto second = Create<TPhone>(&connector());
        second->SetId(first->Id());
        second->SetNumber("second");
        if (rolledBack) connector().StartTransaction();
        second->Store(ConflictAction::Ignore);
        if (rolledBack) {
            connector().RollbackTransaction();
            EXPECT_EQ(Retrieve<TPhone>(first->Id(), &connector()).get(), first.get()) << "the row's object again";
            EXPECT_FALSE(second->IsPersistent());
            continue;
        }
        auto retrieved = Retrieve<TPhone>(first->Id(), &connector());
        EXPECT_EQ(retrieved.get(), second.get());
        EXPECT_EQ(retrieved->GetNumber(), "second");
        EXPECT_EQ(std::to_string(retrieved->UpdateCount()), backdoor->Text("Phone", first->Id(), "UpdateCount"));
        first->SetNumber("stale");
        EXPECT_THROW(first->Store(), kp::ConflictError);
        EXPECT_EQ(Retrieve<TPhone>(first->Id(), &connector()).get(), second.get()) << "still the one object";
        second->Dispose();
    }
}

INSTANTIATE_TEST_SUITE_P(Connectors, RowIdentity, ::testing::Values(StoreKind::Firebird, StoreKind::Memory),
                         StoreName);

}  // namespace
}  // namespace kvtest
