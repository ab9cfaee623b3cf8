/*
 * Removes one user's group placements of an object with a parameterised delete that commits as a
 * rule, and leaves tombstones for permanently disposed objects that share the object's identifier.
 */
#include "Core/Model/Foundation/Groups.h"

namespace kv {

void TMVObjectGroupLink::DeleteAllLinks(const std::string& objectId, const std::string& creatorId,
                                        kp::Connector* connector) {
    kp::Connector& target = ConnectorOrDefault(connector);
    kp::RelationalConnector& relational = RelationalOf(target);
    TRuleTransaction rule(target);
    {
        // The identifiers travel as parameters, never as SQL text.
        fb::Statement statement(relational.GetDatabase(), relational.GetTransaction());
        // Example: objectId "A" and creatorId "U" delete U's links that place A in a group and U's
        // links that place anything in group A; other users' links stay.
        statement.Prepare("delete from mvobjectgrouplink where (mvobjectid = ? or groupid = ?) and creatorid = ?");
        statement.SetString(0, objectId);
        statement.SetString(1, objectId);
        statement.SetString(2, creatorId);
        statement.Execute();
    }
    rule.Commit();
}

kp::Handle<TDeletedObject> TDeletedObject::Create(const kp::Object& obj) {
    auto tombstone = kp::Create<TDeletedObject>(&obj.GetConnector());
    tombstone->SetId(obj.Id());
    tombstone->SetObjectClassName(obj.ClassName());
    tombstone->Store(kp::ConflictAction::Fail);
    return tombstone;
}

bool TDeletedObject::Add(const kp::Object& obj) {
    // The tombstone shares obj's identifier, so this lookup finds an earlier one and a second Add
    // for the same object changes nothing.
    auto existing = kp::Retrieve<TDeletedObject>(obj.Id(), &obj.GetConnector());
    if (!existing) {
        auto tombstone = Create(obj);
        tombstone->SetLastUpdated(LocalNow());
        tombstone->Store(kp::ConflictAction::Fail);
    }
    return true;
}

}  // namespace kv
