/*
 * Disposal hooks for entities and picture libraries: an entity's address-book rows and a
 * correspondent's document links are removed by direct statement, and a library disposes its own
 * pictures.
 */
#include "Core/Model/People/Entities.h"

namespace kv {

// The view is a member of the entity and its AddRef goes to the entity, so the handle's hold keeps
// the entity alive.
kp::Handle<ICorrespondent> TBaseEntity::GetAsCorrespondent() { return kp::Handle<ICorrespondent>(&correspondent_); }

void TBaseEntity::AfterDispose() {
    Inherited::AfterDispose();
    kp::Connector& connector = GetConnector();
    // Other connector kinds skip the delete statement.
    if (!connector.IsRelational()) return;
    RunDirectScript(connector, "delete from correspondentinfo where entityid = :EntityId",
                    {fb::ScriptParam::Text("EntityId", Id())});
}

void TCorrespondentEntity::DeleteAllDocCorrLink(const std::string& entityId, kp::Connector* connector) {
    RunDirectScript(ConnectorOrDefault(connector),
                    "delete from documentcorrespondentlink where correspondententityid = :EntityId",
                    {fb::ScriptParam::Text("EntityId", entityId)});
}

void TCorrespondentEntity::DeleteAllDocLink() { DeleteAllDocCorrLink(Id(), &GetConnector()); }

void TCorrespondentEntity::BeforeDispose() {
    Inherited::BeforeDispose();
    // The links go after the inherited step but before the entity itself is gone.
    if (!keepDocumentLinks_) DeleteAllDocLink();
}

kp::Handle<TImageLibrary> TImageLibrary::CreateUserLibrary(kp::Connector* connector) {
    auto library = kp::Create<TImageLibrary>(connector);
    library->ChangeValue(library->_IsMain, false, Attribute_IsMain);
    return library;
}

void TImageLibrary::BeforeDispose() {
    Inherited::BeforeDispose();
    // The pictures stay in the list; each is disposed once.
    const int count = PicturesCount();
    // The count is read once, before the loop; pictures that refuse CanDispose are skipped, and
    // conflicts are ignored.
    for (int i = 0; i < count; ++i) {
        TIdentImage* picture = GetPictures(i);
        if (picture && picture->CanDispose()) picture->Dispose(kp::ConflictAction::Ignore);
    }
}

}  // namespace kv
