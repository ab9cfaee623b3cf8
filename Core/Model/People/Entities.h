#pragma once
// Entities: the organisations that exchange documents through the suite (the home entity a user
// belongs to, or an outside correspondent), their address-book entries, the side records of
// patients, a person's identification-picture library and the local name of an entity.
//
// Disposing an entity removes its address-book entries by statement after the dispose, and a
// correspondent entity its document links before it (unless KeepDocumentLinks); both commit
// every open level of the connector and leave it inside a new transaction. The entity's Id travels
// as a bound parameter.
#include <string>

#include "Core/Model/People/People.h"

namespace kv {

class TCorrespondentGroup;
class TIdentImage;

class TBaseEntity : public TBaseMVObject {
    KV_PERSISTENT(TBaseEntity, TBaseMVObject)
    KV_STRING(EMail)
    KV_BLOB(ExPublicKey)
    KV_STRING(FirstName)
    KV_REFERENCES(Hosts, THost)
    KV_BOOLEAN(IsKin)
    KV_BOOLEAN(IsRosa)
    KV_STRING(LastName)
    KV_STRING(MI)
    KV_MEMO(Name)
    KV_STRING(WorkPhone)

public:
    TBaseEntity() : correspondent_(*this) {}

    int HostCount() const { return HostsCount(); }
    THost* Hosts(int index) const { return GetHosts(index); }
    // The key container of the entity: none for a plain or correspondent entity.
    virtual std::string GetContainerName() const { return {}; }

    // The object's correspondent view, with one hold for the caller.
    kp::Handle<ICorrespondent> GetAsCorrespondent();
    std::string CorrespondentName() const { return GetName(); }

protected:
    void AfterDispose() override;

private:
    TCorrespondentView<TBaseEntity> correspondent_;
};

// An entity that holds its own private key and key container.
class THomeEntity : public TBaseEntity {
    KV_PERSISTENT(THomeEntity, TBaseEntity)
    KV_STRING(ContainerName)
    KV_BLOB(ExPrivateKey)
    KV_STRING(Id2)
};

class TEntity : public THomeEntity {
    KV_PERSISTENT(TEntity, THomeEntity)
    KV_STRING(CompanyEntryDescription)
    KV_STRING(CompanyTaxID)
    KV_STRING(MorvaneAccountNumber)
    KV_STRING(MorvaneEntryDescription)
    KV_STRING(StateBankAccountNumber)
    KV_STRING(StateBankName)
    KV_STRING(StateBankRoutingNumber)
};

// An outside entity known as a correspondent.
class TCorrespondentEntity : public TBaseEntity {
    KV_PERSISTENT(TCorrespondentEntity, TBaseEntity)
    KV_STRING(Address)
    KV_BOOLEAN(CanExport)
    KV_STRING(City)
    KV_REFERENCE(Group, TCorrespondentGroup)
    KV_BOOLEAN(IsInvisible)
    KV_BOOLEAN(IsRespondent)
    KV_STRING(State)
    KV_STRING(Version)
    KV_STRING(Zip)

public:
    // In memory only.
    bool GetSend() const { return send_; }
    void SetSend(bool value) { send_ = value; }
    // When set, disposing the entity keeps its document links.
    bool GetKeepDocumentLinks() const { return keepDocumentLinks_; }
    void SetKeepDocumentLinks(bool value) { keepDocumentLinks_ = value; }

    // Removes every document link of entity entityId on the relational connector (the default
    // connector when none is given; InvalidTypeCast for another kind), then commits every level
    // (TRuleTransaction). A failing statement raises the database error and commits
    // nothing.
    static void DeleteAllDocCorrLink(const std::string& entityId, kp::Connector* connector = nullptr);
    // The same for this entity on its own connector.
    void DeleteAllDocLink();

protected:
    void BeforeDispose() override;

private:
    bool send_ = false;
    bool keepDocumentLinks_ = false;
};

// An address-book entry of an entity.
class TCorrespondentInfo : public TBaseMVObject {
    KV_PERSISTENT(TCorrespondentInfo, TBaseMVObject)
    KV_BOOLEAN(AutoSend)
    KV_STRING(CellPhone)
    KV_MEMO(Custom1)
    KV_MEMO(Custom2)
    KV_MEMO(Custom3)
    KV_STRING(DisplayName)
    KV_STRING(Email1)
    KV_STRING(Email2)
    KV_REFERENCE(Entity, TBaseEntity, KV_INDEXED)
    KV_STRING(FaxPhone)
    KV_STRING(FirstName)
    KV_STRING(HomeAddress)
    KV_STRING(HomeCity)
    KV_STRING(HomeCounty)
    KV_STRING(HomePhone)
    KV_STRING(HomeState)
    KV_STRING(HomeZip)
    KV_STRING(IM)
    KV_STRING(LastName)
    KV_STRING(MIName)
    KV_MEMO(Notes)
    KV_INTEGER(Pos)
    KV_STRING(SearchID)
    KV_STRING(WorkAddress)
    KV_STRING(WorkCity)
    KV_STRING(WorkCounty)
    KV_STRING(WorkDepartment)
    KV_STRING(WorkOrganization)
    KV_STRING(WorkPhone)
    KV_STRING(WorkState)
    KV_STRING(WorkTitle)
    KV_STRING(WorkZip)
};

// The side record of a patient: its Id is the patient's Id.
class TRespondentInfo : public TBaseMVObject {
    KV_PERSISTENT(TRespondentInfo, TBaseMVObject)
    KV_STRING(AccountNumber, KV_INDEXED)
    KV_STRING(ChartNumber)
    KV_BOOLEAN(ExportedToHL7)
};

class TRedirectedRespondent : public TBaseMVObject {
    KV_PERSISTENT(TRedirectedRespondent, TBaseMVObject)
    KV_BOOLEAN(IsManual)
    KV_REFERENCE(RedirectedRespondent, TRespondent)
    KV_REFERENCE(Respondent, TRespondent)
};

// A person's identification pictures; disposing the library disposes its pictures.
class TImageLibrary : public TBaseMVObject {
    KV_PERSISTENT(TImageLibrary, TBaseMVObject)
    KV_ATTRIBUTE_OWN_SETTER(Boolean, IsMain)
    KV_REFERENCES(Pictures, TIdentImage)

public:
    // A new library for a user or patient, on connector (the default connector when none is
    // given), that is not the main library.
    static kp::Handle<TImageLibrary> CreateUserLibrary(kp::Connector* connector = nullptr);

    int PictureCount() const { return PicturesCount(); }

protected:
    void BeforeDispose() override;
};

class TIdentImage : public TBaseMVObject {
    KV_PERSISTENT(TIdentImage, TBaseMVObject)
    KV_ATTRIBUTE_OWN_SETTER(Graphic, Picture)
    KV_BOOLEAN(Used)
    KV_ATTRIBUTE_OWN_SETTER(Boolean, UserSelected)
};

class TEntityLocalName : public TBaseMVObject {
    KV_PERSISTENT(TEntityLocalName, TBaseMVObject)
    KV_MEMO(Name)
};

}  // namespace kv
