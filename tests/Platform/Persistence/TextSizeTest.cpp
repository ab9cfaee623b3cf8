// One rule for text too long for its sized string attribute, the same on both connector kinds: the
// store refuses it before any row is written, naming class, attribute, limit and length.
#include <functional>

#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::Create;
using kp::Retrieve;

// TextSize adds nothing to BothConnectors; the instantiation at the end runs each test once per
// store kind, so both connectors must give the same refusal and message.
class TextSize : public BothConnectors {};

TEST_P(TextSize, TooLongTextIsRefusedBeforeAnyRowIsWritten) {
    struct Case {
        const char* name;
        bool stored;  // changing a stored object rather than storing a new one
        std::function<void(TEmployee&)> spoil;
        const char* message;
    };
    // Each spoiled text is longer than its limit: 101 against 100 for Name, and "Senior Nurse
    // Practitioner" is 25 characters against 12 for Title.
    const Case cases[] = {
        {"first table, new object", false, [](TEmployee& e) { e.SetName(std::string(101, 'n')); },
         "TEmployee.Name holds at most 100 characters, not 101"},
        {"later table, new object", false, [](TEmployee& e) { e.SetTitle("Senior Nurse Practitioner"); },
         "TEmployee.Title holds at most 12 characters, not 25"},
        {"later table, stored object", true, [](TEmployee& e) { e.SetTitle(std::string(500, 't')); },
         "TEmployee.Title holds at most 12 characters, not 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh employee per case, with Name and Title well inside their limits, so the spoiled
        // attribute is the only fault.
        auto employee = Create<TEmployee>(&connector());
        employee->SetName("Erin");
        employee->SetTitle("Nurse");
        if (c.stored) employee->Store();
        // Counted after the optional first store, so the checks below see only rows the refused
        // store might have written.
        const int people = backdoor->RowCount("Person"), employees = backdoor->RowCount("Employee");
        c.spoil(*employee);
        try {
            // Only TextTooLong is caught; FAIL ends the whole test, so a store that succeeds skips
            // the remaining cases.
            employee->Store();
            FAIL() << "stored";
        } catch (const kp::TextTooLong& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(backdoor->RowCount("Person"), people);
        EXPECT_EQ(backdoor->RowCount("Employee"), employees);
        // Refusal changes no object state: a new object stays unstored, and a stored one stays
        // stored.
        EXPECT_EQ(employee->IsPersistent(), c.stored);
        EXPECT_FALSE(connector().InTransaction());
        // The stored row keeps its old title even though the object in memory now holds the
        // spoiled one.
        if (c.stored) EXPECT_EQ(backdoor->Text("Employee", employee->Id(), "Title"), "Nurse");
    }
}

// Exactly at the limits: 100 for Name, 12 for Title.
TEST_P(TextSize, TextOfExactlyItsSizeIsStoredWhole) {
    const std::string name(100, 'n'), title(12, 't');
    std::string id;
    {
        auto employee = Create<TEmployee>(&connector());
        employee->SetName(name);
        employee->SetTitle(title);
        employee->Store();
        id = employee->Id();
    }
    auto back = Retrieve<TEmployee>(id, &connector());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetName(), name);
    EXPECT_EQ(back->GetTitle(), title);
}

// StoreName turns each store kind into the instantiation's name.
INSTANTIATE_TEST_SUITE_P(Connectors, TextSize, ::testing::Values(StoreKind::Firebird, StoreKind::Memory), StoreName);

}  // namespace
}  // namespace kvtest
