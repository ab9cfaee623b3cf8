#pragma once
// Groups (the persistent base of every kind of folder), one user's placement of any model
// object in a group, and the tombstone a permanently disposed object leaves for synchronisation.
#include <string>

#include "Core/Model/Foundation/BaseObject.h"

namespace kv {

class TCreator;

class TBaseGroup : public TBaseMVObject {
    KV_PERSISTENT(TBaseGroup, TBaseMVObject)
    KV_REFERENCE(Creator, TCreator)
    KV_INTEGER(FontColor)
    KV_INTEGER(GroupType, KV_INDEXED)
    KV_BOOLEAN(IsDefaultGroup)
    KV_REFERENCE(MainGroup, TBaseGroup)
    KV_STRING(Name)
    KV_INTEGER(VisualPos)
};

class TMVObjectGroupLink : public TBaseMVObject {
    KV_PERSISTENT(TMVObjectGroupLink, TBaseMVObject)
    KV_REFERENCE(Creator, TCreator, KV_INDEXED)
    KV_REFERENCE(Group, TBaseGroup, KV_INDEXED)
    KV_REFERENCE(MVObject, TBaseMVObject, KV_INDEXED)

public:
    // Removes every placement of user creatorId whose placed object or whose group is objectId,
    // on the relational connector (the default connector when none is given), then commits
    // every level (TRuleTransaction). A failing statement commits nothing.
    static void DeleteAllLinks(const std::string& objectId, const std::string& creatorId,
                               kp::Connector* connector = nullptr);
};

class TDeletedObject : public TBaseMVObject {
    KV_PERSISTENT(TDeletedObject, TBaseMVObject, KV_STORAGE("TDeletedObject"))
    KV_STRING(ObjectClassName)

public:
    // A stored tombstone for obj on obj's connector: obj's identifier and class name.
    static kp::Handle<TDeletedObject> Create(const kp::Object& obj);
    // Leaves a tombstone for obj unless one exists already (the first deletion time is kept).
    // Always true.
    static bool Add(const kp::Object& obj);
};

}  // namespace kv
