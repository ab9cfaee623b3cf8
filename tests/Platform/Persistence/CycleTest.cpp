// Objects that hold each other (references, reference lists, parts that refer to their owner)
// leave the cache and are freed once nothing outside holds any of them, so the next retrieve
// reads the row again; while one of them is held from outside, all it reaches stays usable.
#include <functional>
#include <set>

#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::Create;
using kp::Handle;
using kp::Retrieve;

int destroyed = 0;  // destructor calls of the classes below

class TNode : public TRoot {
    KV_PERSISTENT(TNode, TRoot)
    KV_STRING(Name, KV_SIZE(40))
    KV_REFERENCE(Next, TNode)
    KV_REFERENCES(Links, TNode)

public:
    ~TNode() override { ++destroyed; }
};

class TSheet;

class TFolder : public TRoot {
    KV_PERSISTENT(TFolder, TRoot)
    KV_STRING(Name, KV_SIZE(40))
    KV_PARTS(Sheets, TSheet)

public:
    ~TFolder() override { ++destroyed; }
};

// A part that refers to its owner, as the model's questions refer to their questionnaire.
class TSheet : public TRoot {
    KV_PERSISTENT(TSheet, TRoot)
    KV_STRING(Name, KV_SIZE(40))
    KV_REFERENCE(Folder, TFolder)

public:
    ~TSheet() override { ++destroyed; }
};

class Cycles : public BothConnectors {
protected:
    void SetUp() override {
        kp::registerClass<TNode>();
        kp::registerClass<TFolder>();
        kp::registerClass<TSheet>();
        BothConnectors::SetUp();
        destroyed = 0;
    }
};

Handle<TNode> Node(kp::Connector& connector, const char* name) {
    auto node = Create<TNode>(&connector);
    node->SetName(name);
    return node;
}

// A cycle as the host builds it, the object a walk starts from first.
struct Shape {
    const char* name;
    std::function<std::vector<Handle<Object>>(kp::Connector&)> build;
};

const Shape kShapes[] = {
    {"two nodes referring to each other",
     [](kp::Connector& connector) {
         auto a = Node(connector, "a"), b = Node(connector, "b");
         a->SetNext(b.get());
         b->SetNext(a.get());
         return std::vector<Handle<Object>>{a, b};
     }},
    {"three nodes through a reference, a reference list and a reference",
     [](kp::Connector& connector) {
         auto a = Node(connector, "a"), b = Node(connector, "b"), c = Node(connector, "c");
         a->SetNext(b.get());
         b->AddLinks(c.get());
         c->SetNext(a.get());
         return std::vector<Handle<Object>>{a, b, c};
     }},
    {"a folder whose sheets refer to it",
     [](kp::Connector& connector) {
         auto folder = Create<TFolder>(&connector);
         folder->SetName("a");
         std::vector<Handle<Object>> all{folder};
         for (const char* name : {"first", "second"}) {
             auto sheet = Create<TSheet>(&connector);
             sheet->SetName(name);
             sheet->SetFolder(folder.get());
             folder->AddSheets(sheet.get());
             all.push_back(sheet);
         }
         return all;
     }},
};

// Loads every object the given one reaches, through the generic accessors.
void LoadAll(Object* object, std::set<Object*>& seen) {
    if (!object || !seen.insert(object).second) return;
    for (const kp::AttributeMetadata* attribute : object->Metadata().allAttributes()) {
        if (attribute->kind == kp::AttributeKind::Reference)
            LoadAll(object->ReferencedObject(*attribute), seen);
        else if (kp::isListKind(attribute->kind))
            for (int i = 0; i < object->ListCount(*attribute); ++i) LoadAll(object->ListItem(*attribute, i), seen);
    }
}

std::string NameOf(const Object& object) {
    return std::get<std::string>(object.GetAttributeValue(*object.FindAttribute("Name")));
}

TEST_P(Cycles, ACycleLeavesTheCacheWithItsLastHandleAndIsReadAgain) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        destroyed = 0;
        std::string id;
        const kp::ClassMetadata* cls = nullptr;
        int size = 0;
        {
            std::vector<Handle<Object>> objects = shape.build(connector());
            for (auto& object : objects) object->Store();
            id = objects.front()->Id();
            cls = &objects.front()->Metadata();
            size = static_cast<int>(objects.size());
            EXPECT_EQ(connector().CachedCount(), objects.size());
        }
        EXPECT_EQ(connector().CachedCount(), 0u) << "as created and stored";
        EXPECT_EQ(destroyed, size);

        // Read back with every reference and list loaded: the cycle is in memory again.
        destroyed = 0;
        {
            Handle<Object> first = Handle<Object>::Adopt(kp::RetrieveObject(*cls, id, &connector(), false));
            ASSERT_TRUE(first);
            std::set<Object*> seen;
            LoadAll(first.get(), seen);
            EXPECT_EQ(seen.size(), static_cast<std::size_t>(size));
            EXPECT_EQ(connector().CachedCount(), seen.size());
        }
        EXPECT_EQ(connector().CachedCount(), 0u) << "as retrieved and loaded";
        EXPECT_EQ(destroyed, size);

        // Another program renames the first object; the next retrieve reads its row.
        backdoor->SetText(cls->mainTable(), id, "Name", "renamed");
        Handle<Object> again = Handle<Object>::Adopt(kp::RetrieveObject(*cls, id, &connector(), false));
        ASSERT_TRUE(again);
        EXPECT_EQ(NameOf(*again), "renamed");
    }
}

TEST_P(Cycles, AnObjectHeldFromOutsideKeepsWhatItReaches) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        std::string firstId;
        const kp::ClassMetadata* cls = nullptr;
        {
            std::vector<Handle<Object>> objects = shape.build(connector());
            for (auto& object : objects) object->Store();
            firstId = objects.front()->Id();
            cls = &objects.front()->Metadata();
        }
        destroyed = 0;
        std::set<Object*> seen;
        Handle<Object> last;
        {
            Handle<Object> first = Handle<Object>::Adopt(kp::RetrieveObject(*cls, firstId, &connector(), false));
            LoadAll(first.get(), seen);
            for (Object* object : seen)
                if (object != first.get()) last = Handle<Object>(object);
            // The first object changes in memory and is not stored; the host lets go of it.
            first->SetAttributeValue(*first->FindAttribute("Name"), std::string("unsaved"));
        }
        // Releases elsewhere and look-ups run the collection; nothing here may go.
        Handle<TNode> unrelated = Node(connector(), "unrelated");
        unrelated.Reset();
        EXPECT_EQ(connector().CachedCount(), seen.size());
        EXPECT_EQ(destroyed, 1) << "only the unrelated node";

        // Every object reached from the held one is the one loaded before, still usable.
        std::set<Object*> reached;
        LoadAll(last.get(), reached);
        EXPECT_EQ(reached, seen);
        Handle<Object> first = Handle<Object>::Adopt(kp::RetrieveObject(*cls, firstId, &connector(), false));
        EXPECT_TRUE(seen.count(first.get()));
        EXPECT_EQ(NameOf(*first), "unsaved");
        EXPECT_TRUE(first->IsChanged());
        first.Reset();

        last.Reset();
        EXPECT_EQ(connector().CachedCount(), 0u);
        EXPECT_EQ(destroyed, 1 + static_cast<int>(seen.size()));
    }
}

// A cycle cut loose by a setter, not by a release, is gone before the next look-up.
TEST_P(Cycles, ACycleCutLooseBySettingAReferenceIsGoneBeforeTheNextLookUp) {
    auto holder = Node(connector(), "holder");
    std::string aId;
    {
        auto a = Node(connector(), "a"), b = Node(connector(), "b");
        a->SetNext(b.get());
        b->SetNext(a.get());
        holder->SetNext(a.get());
        for (Object* object : {holder.get(), a.get(), b.get()}) object->Store();
        aId = a->Id();
    }
    EXPECT_EQ(destroyed, 0) << "the holder reaches both";
    holder->SetNext(nullptr);
    backdoor->SetText("Node", aId, "Name", "renamed");

    auto a = Retrieve<TNode>(aId, &connector());
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(a->GetName(), "renamed");
    a.Reset();
    EXPECT_EQ(destroyed, 3) << "the node read again refers to b by its row only";

    holder->SetNext(Retrieve<TNode>(aId, &connector()).get());
    TNode* b = holder->GetNext()->GetNext();
    EXPECT_EQ(b->GetNext(), holder->GetNext()) << "a and b in memory hold each other";
    holder->SetNext(nullptr);
    EXPECT_EQ(destroyed, 3);
    backdoor->SetText("Node", aId, "Name", "renamed again");
    kp::Query query("select * from TNode where Name = :N", &connector());
    query.SetParam("N", std::string("renamed again"));
    auto found = query.OpenAs<TNode>();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->GetName(), "renamed again") << "an object query reads the row again too";
    EXPECT_EQ(destroyed, 5);
}

INSTANTIATE_TEST_SUITE_P(Connectors, Cycles, ::testing::Values(StoreKind::Firebird, StoreKind::Memory), StoreName);

}  // namespace
}  // namespace kvtest
