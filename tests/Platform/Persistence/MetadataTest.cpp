// Class metadata as the declaration macros build it, the registry, and identifiers.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/Platform/Persistence/TestModel.h"

namespace kvtest {
namespace {

namespace kp = kv::persistence;

// The pure virtual Rule makes the class abstract, which is what construct is tested against below.
class TAbstract : public TRoot {
    KV_PERSISTENT(TAbstract, TRoot)
    virtual void Rule() = 0;
};

class Metadata : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestModel(); }

    // Collects the attribute names of one table in its stored order, so they can be compared with
    // a whole list at once.
    static std::vector<std::string> Names(const kp::StorageTable& table) {
        std::vector<std::string> names;
        for (const auto* attribute : table.attributes) names.push_back(attribute->name);
        return names;
    }
};

// Every attribute must come out in declaration order with its kind, and its owner must be the
// metadata of the class that declares it.
TEST_F(Metadata, AttributesKeepDeclarationOrderKindAndOptions) {
    const kp::ClassMetadata& all = TAllKinds::StaticMetadata();
    const std::vector<std::pair<std::string, kp::AttributeKind>> expected = {
        {"Text", kp::AttributeKind::String},     {"Count", kp::AttributeKind::Integer},
        {"Flag", kp::AttributeKind::Boolean},    {"When", kp::AttributeKind::DateTime},
        {"Notes", kp::AttributeKind::Memo},      {"Ratio", kp::AttributeKind::Float},
        {"Amount", kp::AttributeKind::Currency}, {"Data", kp::AttributeKind::Blob},
        {"Picture", kp::AttributeKind::Graphic}, {"Value", kp::AttributeKind::String},
    };
    ASSERT_EQ(all.attributes().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(all.attributes()[i]->name, expected[i].first);
        EXPECT_EQ(all.attributes()[i]->kind, expected[i].second);
        EXPECT_EQ(all.attributes()[i]->owner, &all);
    }
    EXPECT_EQ(all.findAttribute("Text")->stringSize(), 200);
    // Value gets an underscore added to its column name because it is a reserved word. Notes keeps
    // its own name.
    EXPECT_EQ(all.findAttribute("Value")->columnName, "Value_") << "reserved word";
    EXPECT_EQ(all.findAttribute("Notes")->columnName, "Notes");
    EXPECT_EQ(TShop::StaticMetadata().findAttribute("Code")->columnName, "CompanyCode") << "declared column";

    const kp::AttributeMetadata* name = TPerson::StaticMetadata().findAttribute("Name");
    EXPECT_TRUE(name->required);
    EXPECT_TRUE(name->indexed);
    EXPECT_EQ(name->size, 100);
    // Employer is declared on TPerson but found through TEmployee. Its class and id columns take
    // the attribute name with Class or Id appended.
    const kp::AttributeMetadata* employer = TEmployee::StaticMetadata().findAttribute("Employer");
    ASSERT_NE(employer, nullptr) << "inherited attributes are found";
    EXPECT_EQ(employer->objectClassName, "TCompany");
    EXPECT_EQ(employer->objectClass(), &TCompany::StaticMetadata());
    EXPECT_EQ(employer->classColumn(), "EmployerClass");
    EXPECT_EQ(employer->idColumn(), "EmployerId");
    EXPECT_EQ(TPerson::StaticMetadata().findAttribute("Phones")->kind, kp::AttributeKind::Parts);
    // Name lookup is exact, so the lower-case spelling finds nothing.
    EXPECT_EQ(TPerson::StaticMetadata().findAttribute("name"), nullptr) << "names are exact";
}

TEST_F(Metadata, KindNames) {
    struct Case {
        kp::AttributeKind kind;
        const char* name;
        bool simple;  // one column in the class table
        bool object;  // names another persistent class
        bool list;    // kept in a link table
    };
    // A kind is either simple (one column) or an object kind. Of the object kinds, only References
    // and Parts are lists.
    const Case kinds[] = {
        {kp::AttributeKind::String, "string", true, false, false},
        {kp::AttributeKind::Integer, "integer", true, false, false},
        {kp::AttributeKind::Boolean, "boolean", true, false, false},
        {kp::AttributeKind::DateTime, "date-time", true, false, false},
        {kp::AttributeKind::Memo, "memo", true, false, false},
        {kp::AttributeKind::Float, "float", true, false, false},
        {kp::AttributeKind::Currency, "currency", true, false, false},
        {kp::AttributeKind::Blob, "blob", true, false, false},
        {kp::AttributeKind::Graphic, "graphic", true, false, false},
        {kp::AttributeKind::Reference, "reference", false, true, false},
        {kp::AttributeKind::References, "references", false, true, true},
        {kp::AttributeKind::Parts, "parts", false, true, true},
    };
    for (const Case& c : kinds) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(kp::kindName(c.kind), c.name);
        EXPECT_EQ(kp::isSimpleKind(c.kind), c.simple);
        EXPECT_EQ(kp::isObjectKind(c.kind), c.object);
        EXPECT_EQ(kp::isListKind(c.kind), c.list);
    }
}

TEST_F(Metadata, VerticalMappingPlacesEachLevelInItsTable) {
    // TRoot has no table of its own, so its LastUpdated attribute goes into the first stored table
    // below it.
    EXPECT_FALSE(TRoot::StaticMetadata().isStored());
    EXPECT_TRUE(TRoot::StaticMetadata().tables().empty());

    const auto& employee = TEmployee::StaticMetadata();
    EXPECT_EQ(employee.storageName(), "Employee");
    // Vertical mapping gives TEmployee two tables. Person holds the inherited attributes and the
    // one embedded from the root, Employee holds its own, and Person is the main table.
    ASSERT_EQ(employee.tables().size(), 2u);
    EXPECT_EQ(employee.tables()[0].name, "Person");
    // The root's attribute is embedded in the first stored table of the line.
    EXPECT_EQ(Names(employee.tables()[0]), (std::vector<std::string>{"LastUpdated", "Name", "Age", "Employer"}));
    EXPECT_EQ(employee.tables()[1].name, "Employee");
    EXPECT_EQ(Names(employee.tables()[1]), (std::vector<std::string>{"Salary", "Grade", "Title"}));
    EXPECT_EQ(employee.mainTable(), "Person");

    const auto& shop = TShop::StaticMetadata();
    // In ParentTable mode TShop has no table of its own. Its Street column sits in the Company
    // table beside the parent's columns.
    EXPECT_EQ(shop.storageMode(), kp::StorageMode::ParentTable);
    EXPECT_EQ(shop.storageName(), "Company");
    ASSERT_EQ(shop.tables().size(), 1u);
    EXPECT_EQ(Names(shop.tables()[0]), (std::vector<std::string>{"LastUpdated", "Name", "Code", "Street"}));
    EXPECT_EQ(TAllKinds::StaticMetadata().storageName(), "AllKindsRecord");

    // Link tables come from the list attributes inherited from TPerson. Each is named after the
    // declaring table and the attribute.
    const auto& links = employee.linkTables();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].name, "Person_Friends");
    EXPECT_EQ(links[1].name, "Person_Phones");
    EXPECT_EQ(links[1].attribute->name, "Phones");
}

TEST_F(Metadata, RegistryAnswersByNameAndDerivation) {
    auto& registry = kp::ClassRegistry::instance();
    EXPECT_EQ(registry.find("TEmployee"), &TEmployee::StaticMetadata());
    EXPECT_EQ(registry.find("TNobody"), nullptr);
    EXPECT_THROW(registry.get("TNobody"), kp::PersistenceError);
    EXPECT_TRUE(registry.isDerived("TEmployee", "TPerson"));
    EXPECT_TRUE(registry.isDerived("TEmployee", "TRoot"));
    // isDerived counts a class as derived from itself.
    EXPECT_TRUE(registry.isDerived("TPerson", "TPerson"));
    EXPECT_FALSE(registry.isDerived("TPerson", "TEmployee"));
    EXPECT_FALSE(registry.isDerived("TShop", "TPerson"));
    EXPECT_EQ(TEmployee::StaticMetadata().parent(), &TPerson::StaticMetadata());
    EXPECT_EQ(TEmployee::StaticMetadata().parentName(), "TPerson");
    EXPECT_EQ(TAllKinds::StaticMetadata().parent(), nullptr);

    std::size_t before = registry.all().size();
    // Registering a class again adds no second entry, so the size of all() stays as it was.
    kp::registerClass<TEmployee>();  // registering twice is harmless
    EXPECT_EQ(registry.all().size(), before);
    std::set<std::string> family;
    // descendantsOf includes the class it was asked about.
    for (const auto* cls : registry.descendantsOf(TCompany::StaticMetadata())) family.insert(cls->name());
    EXPECT_EQ(family, (std::set<std::string>{"TCompany", "TShop"}));
}

TEST_F(Metadata, AbstractClassCannotBeConstructed) {
    EXPECT_FALSE(TRoot::StaticMetadata().isAbstract()) << "a class without storage may still be made";
    EXPECT_TRUE(TAbstract::StaticMetadata().isAbstract());
    EXPECT_THROW(TAbstract::StaticMetadata().construct(), kp::PersistenceError);
}

TEST_F(Metadata, GenericValueAccessFollowsTheKind) {
    kp::MemoryConnector connector;
    auto record = kp::Create<TAllKinds>(&connector);
    const auto& meta = TAllKinds::StaticMetadata();
    // Each value's variant alternative must match the kind: int32 for Integer, string for String,
    // and int64 for Currency. A double given for a String attribute throws.
    record->SetAttributeValue(*meta.findAttribute("Count"), std::int32_t{42});
    record->SetAttributeValue(*meta.findAttribute("Text"), std::string("abc"));
    record->SetAttributeValue(*meta.findAttribute("Amount"), std::int64_t{12345});
    EXPECT_EQ(record->GetCount(), 42);
    EXPECT_EQ(std::get<std::string>(record->GetAttributeValue(*meta.findAttribute("Text"))), "abc");
    EXPECT_EQ(std::get<std::int64_t>(record->GetAttributeValue(*meta.findAttribute("Amount"))), 12345);
    EXPECT_THROW(record->SetAttributeValue(*meta.findAttribute("Text"), 1.5), kp::PersistenceError);

    auto person = kp::Create<TPerson>(&connector);
    const auto& employer = *TPerson::StaticMetadata().findAttribute("Employer");
    // An unset reference reads as monostate. Once set, it reads as the referenced object's Id
    // string.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(person->GetAttributeValue(employer)));
    auto company = kp::Create<TCompany>(&connector);
    person->SetEmployer(company.get());
    EXPECT_EQ(std::get<std::string>(person->GetAttributeValue(employer)), company->Id());
}

TEST(Identifiers, AreThirtyTwoUpperCaseHexDigitsOfAVersionFourGuid) {
    const std::regex format("[0-9A-F]{32}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string id = kp::NewGuidId();
        ASSERT_TRUE(std::regex_match(id, format)) << id;
        // Memory order: Data3 is little-endian, so its version nibble is the 15th digit.
        EXPECT_EQ(id[14], '4') << id;
        // The 17th digit holds the variant bits, so it can only be 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(id[16]), std::string::npos) << id;
        seen.insert(id);
    }
    // All 1000 Ids must differ.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Handles, CountHoldsAndFreeTheObjectWithTheLast) {
    RegisterTestModel();
    kp::MemoryConnector connector;
    kp::Handle<TTracked> first = kp::Create<TTracked>(&connector);
    TTracked* raw = first.get();
    EXPECT_EQ(raw->HoldCount(), 1);
    {
        kp::Handle<TTracked> second = first;
        kp::Handle<kp::Object> base = second;
        // Each copy counts as one hold, including the copy made into a Handle of the base Object
        // type: 1 + 2 = 3.
        EXPECT_EQ(raw->HoldCount(), 3);
    }
    EXPECT_EQ(raw->HoldCount(), 1);
    // A move passes the hold along without counting a new one and leaves the source handle empty.
    kp::Handle<TTracked> moved = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(moved.get(), raw);
    EXPECT_EQ(raw->HoldCount(), 1);
}

}  // namespace
}  // namespace kvtest
