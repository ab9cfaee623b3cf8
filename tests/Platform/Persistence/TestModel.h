#pragma once
// A small model declared the way the suite's model is: a root without a table of its own, plain
// records, a derived class with a second table, a class sharing its parent's table, references,
// reference lists and parts.
#include <functional>
#include <string>
#include <vector>

#include "Platform/Persistence/Persistence.h"

namespace kvtest {

using kv::persistence::Object;

class TCompany;
class TPhone;
class TPerson;

// Like the model's root: its attribute lands in the first table of every descendant.
class TRoot : public Object {
    KV_PERSISTENT(TRoot, Object, KV_NO_STORAGE)
    KV_DATETIME(LastUpdated)
};

class TCompany : public TRoot {
    KV_PERSISTENT(TCompany, TRoot)
    KV_STRING(Name, KV_SIZE(80))
    KV_STRING(Code, KV_SIZE(10), KV_COLUMN("CompanyCode"))
};

// Stored in its parent's table "Company", adding a column.
class TShop : public TCompany {
    KV_PERSISTENT(TShop, TCompany, KV_PARENT_STORAGE)
    KV_STRING(Street, KV_SIZE(80))
};

class TPhone : public TRoot {
    KV_PERSISTENT(TPhone, TRoot)
    KV_STRING(Number, KV_SIZE(40))
};

class TPerson : public TRoot {
    KV_PERSISTENT(TPerson, TRoot)
    KV_STRING(Name, KV_SIZE(100), KV_REQUIRED, KV_INDEXED)
    KV_INTEGER(Age)
    KV_REFERENCE(Employer, TCompany)
    KV_REFERENCES(Friends, TPerson)
    KV_PARTS(Phones, TPhone)
};

// A second table ("Employee") below TPerson's.
class TEmployee : public TPerson {
    KV_PERSISTENT(TEmployee, TPerson)
    KV_CURRENCY(Salary)
    KV_INTEGER(Grade)
    KV_STRING(Title, KV_SIZE(12))
};

// One attribute of every value kind; "Value" is a reserved word and gets the column "Value_".
class TAllKinds : public Object {
    KV_PERSISTENT(TAllKinds, Object, KV_STORAGE("AllKindsRecord"))
    KV_STRING(Text, KV_SIZE(200))
    KV_INTEGER(Count)
    KV_BOOLEAN(Flag)
    KV_DATETIME(When)
    KV_MEMO(Notes)
    KV_FLOAT(Ratio)
    KV_CURRENCY(Amount)
    KV_BLOB(Data)
    KV_GRAPHIC(Picture)
    KV_STRING(Value, KV_SIZE(20))
};

// Records its lifecycle events; its setter of Code has a rule of its own.
class TTracked : public TRoot {
    KV_PERSISTENT(TTracked, TRoot)
    KV_ATTRIBUTE_OWN_SETTER(String, Code, KV_SIZE(10))
    KV_INTEGER(Level)

public:
    // Codes are kept in upper case.
    virtual void SetCode(const std::string& value) {
        std::string upper = value;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ChangeValue(_Code, upper, Attribute_Code);
    }
    std::vector<std::string> events;

protected:
    void AfterCreate() override {
        Inherited::AfterCreate();
        events.push_back("AfterCreate");
        _Level = 7;  // the after-create default of every new record
    }
    void BeforeStore() override { events.push_back("BeforeStore"); }
    void AfterStore() override { events.push_back("AfterStore"); }
    void BeforeDispose() override { events.push_back("BeforeDispose"); }
    void AfterDispose() override { events.push_back("AfterDispose"); }
    void AfterRetrieve() override { events.push_back("AfterRetrieve"); }
    void AttributeChanged(const kv::persistence::AttributeMetadata& attribute) override {
        events.push_back("AttributeChanged:" + attribute.name);
    }
};

// Exists at most once per store, like the model's version record.
class TSingleton : public TRoot {
    KV_PERSISTENT(TSingleton, TRoot)
    KV_STRING(Data, KV_SIZE(20))

protected:
    std::string GenerateId() const override { return "1"; }
};

// Runs what the test hands it while it is stored or disposed, as model rules that run SQL from a
// store do, or that edit other objects from a dispose.
class THooked : public TRoot {
    KV_PERSISTENT(THooked, TRoot)
    KV_STRING(Code, KV_SIZE(10))

public:
    std::function<void()> beforeStore;
    std::function<void()> beforeDispose;

protected:
    void BeforeStore() override {
        if (beforeStore) beforeStore();
    }
    void BeforeDispose() override {
        if (beforeDispose) beforeDispose();
    }
};

class TClub;

// Leaves its club's list when disposed, as a model rule of a dispose edits another object's list.
class TMember : public TRoot {
    KV_PERSISTENT(TMember, TRoot)
    KV_STRING(Name, KV_SIZE(40))
    KV_REFERENCE(Club, TClub)

protected:
    void BeforeDispose() override;
};

// Disposes its cards once its own rows are gone, walking a list it may never have read.
class TClub : public TRoot {
    KV_PERSISTENT(TClub, TRoot)
    KV_STRING(Name, KV_SIZE(40))
    KV_REFERENCES(Members, TMember)
    KV_REFERENCES(Cards, TPhone)
    KV_PARTS(Notes, THooked)  // parts whose events reach back into the club

public:
    int cardsSeenOnDispose = -1;

protected:
    void AfterDispose() override {
        Inherited::AfterDispose();
        cardsSeenOnDispose = CardsCount();
        for (int i = 0; i < CardsCount(); ++i)
            if (GetCards(i)->IsPersistent()) GetCards(i)->Dispose(kv::persistence::ConflictAction::Ignore);
        ClearCards();
    }
};

inline void TMember::BeforeDispose() {
    Inherited::BeforeDispose();
    if (TClub* club = GetClub()) {
        const int index = club->IndexOfMembers(this);
        if (index >= 0) club->DeleteMembers(index);
    }
}

inline void RegisterTestModel() {
    using kv::persistence::registerClass;
    registerClass<TRoot>();
    registerClass<TCompany>();
    registerClass<TShop>();
    registerClass<TPhone>();
    registerClass<TPerson>();
    registerClass<TEmployee>();
    registerClass<TAllKinds>();
    registerClass<TTracked>();
    registerClass<TSingleton>();
    registerClass<THooked>();
    registerClass<TMember>();
    registerClass<TClub>();
}

}  // namespace kvtest
