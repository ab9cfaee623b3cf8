#pragma once
// Minimal classes for the tests that show the base object's rules, and a helper that registers a
// test's own class only while the model has none of that name.
#include "Core/Model/Foundation/BaseObject.h"

namespace kvtest {

using kv::TBaseMVObject;

class TItem : public TBaseMVObject {
    KV_PERSISTENT(TItem, TBaseMVObject)
    KV_STRING(Caption)
    KV_REFERENCES(Links, TItem)
    KV_REFERENCE(Favourite, TItem)
};

class TSample : public TBaseMVObject {
    KV_PERSISTENT(TSample, TBaseMVObject)
    KV_STRING(FirstName)
    KV_INTEGER(Age)
    KV_BOOLEAN(IsNotRead)
    KV_INTEGER(FullSize)
    KV_MEMO(Comment)
    KV_BLOB(Data)
    KV_CURRENCY(Fee)
    KV_REFERENCE(Friend, TItem)
    KV_REFERENCES(Items, TItem)
    KV_PARTS(Notes, TItem)
};

class TSampleChild : public TSample {
    KV_PERSISTENT(TSampleChild, TSample)
    KV_STRING(Extra)
};

// Unrelated to TSample, with an attribute of the same name.
class TStranger : public TBaseMVObject {
    KV_PERSISTENT(TStranger, TBaseMVObject)
    KV_STRING(FirstName)
};

class TRequiredSample : public TBaseMVObject {
    KV_PERSISTENT(TRequiredSample, TBaseMVObject)
    KV_STRING(FirstName, KV_REQUIRED)
    KV_REFERENCE(HomeItem, TItem, KV_REQUIRED)
    KV_INTEGER(Rank, KV_REQUIRED)
};

class TRequiredChild : public TRequiredSample {
    KV_PERSISTENT(TRequiredChild, TRequiredSample)
    KV_STRING(date_of_birth, KV_REQUIRED)
};

template <class T>
void RegisterUnlessKnown() {
    if (!kv::persistence::ClassRegistry::instance().find(T::StaticMetadata().name()))
        kv::persistence::registerClass<T>();
}

inline void RegisterStandIns() {
    kv::persistence::registerClass<TItem>();
    kv::persistence::registerClass<TSample>();
    kv::persistence::registerClass<TSampleChild>();
    kv::persistence::registerClass<TStranger>();
    kv::persistence::registerClass<TRequiredSample>();
    kv::persistence::registerClass<TRequiredChild>();
}

}  // namespace kvtest
