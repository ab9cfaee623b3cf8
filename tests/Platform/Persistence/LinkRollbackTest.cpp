// A rollback gives back the link rows the transaction found, whatever order the writes and
// deletes of one link table came in, and both connectors end with the same rows.
#include <functional>
#include <tuple>

#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::Create;
using kp::Handle;

using LinkKey = std::tuple<std::string, std::string, std::string, int>;  // parent, child class, child, no.

// Sorting makes the comparison blind to the order in which each connector returns its rows.
// std::tuple then compares field by field.
std::vector<LinkKey> Keys(Backdoor& backdoor) {
    std::vector<LinkKey> keys;
    for (const LinkRowView& row : backdoor.Links("Person_Friends"))
        keys.emplace_back(row.parentId, row.childClass, row.childId, row.sequenceNo);
    std::sort(keys.begin(), keys.end());
    return keys;
}

struct People {
    // A: friends B and C; B: friends A and C; C: friend A (fixed Ids, so both connectors compare).
    explicit People(kp::Connector& connector) {
        for (const char* id : {"A", "B", "C"}) {
            auto person = Create<TPerson>(&connector);
            person->SetId(id);
            person->SetName(id);
            all.push_back(person);
        }
        all[0]->AddFriends(all[1].get());
        all[0]->AddFriends(all[2].get());
        all[1]->AddFriends(all[0].get());
        all[1]->AddFriends(all[2].get());
        all[2]->AddFriends(all[0].get());
        for (auto& person : all) person->Store();
    }
    TPerson& operator[](int i) { return *all[static_cast<std::size_t>(i)]; }
    std::vector<Handle<TPerson>> all;
};

// Deleting the first friend and storing writes this person's part of the Person_Friends table
// anew, which differs from the unchanged state the rollback must restore.
void Rewrite(TPerson& person) {
    person.DeleteFriends(0);
    person.Store();
}

TEST(LinkRollback, MixedWritesAndDeletesOfOneLinkTableRollBackAlikeOnBothConnectors) {
    RegisterTestModel();
    struct Case {
        const char* name;
        std::function<void(kp::Connector&, People&)> work;
    };
    const Case cases[] = {
        {"write one, delete another", [](kp::Connector&, People& p) { Rewrite(p[0]); p[1].Dispose(); }},
        {"delete one, write another", [](kp::Connector&, People& p) { p[1].Dispose(); Rewrite(p[0]); }},
        {"write two, then delete the first", [](kp::Connector&, People& p) {
             Rewrite(p[0]);
             Rewrite(p[1]);
             p[0].Dispose();
         }},
        {"write, delete, write again", [](kp::Connector&, People& p) {
             Rewrite(p[2]);
             p[1].Dispose();
             Rewrite(p[0]);
             Rewrite(p[0]);
         }},
        {"an inner level writes, the outer deletes", [](kp::Connector& c, People& p) {
             c.StartTransaction();
             Rewrite(p[0]);
             c.CommitTransaction();
             p[2].Dispose();
             c.StartTransaction();
             Rewrite(p[1]);
             c.RollbackTransaction();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New backdoors for every case start both connectors from the same five rows.
        FirebirdBackdoor firebird;
        MemoryBackdoor memory;
        std::vector<std::vector<LinkKey>> before, after;
        // The same build, transaction and rollback run on each connector in turn. Entry 0 of
        // before and after belongs to Firebird and entry 1 to memory.
        for (Backdoor* backdoor : {static_cast<Backdoor*>(&firebird), static_cast<Backdoor*>(&memory)}) {
            kp::Connector& connector = backdoor->GetConnector();
            People people(connector);
            before.push_back(Keys(*backdoor));
            connector.StartTransaction();
            c.work(connector, people);
            connector.RollbackTransaction();
            after.push_back(Keys(*backdoor));
        }
        EXPECT_EQ(before[0].size(), 5u);
        EXPECT_EQ(after[0], before[0]) << "Firebird";
        EXPECT_EQ(after[1], before[1]) << "memory";
        EXPECT_EQ(after[1], after[0]) << "both connectors hold the same rows";
    }
}

}  // namespace
}  // namespace kvtest
