#pragma once
// The people of the model: authors (name and contact data), users (creators) with their
// enciphered credentials, patients (respondents), doctors, patients received from other
// entities, and the small records around them. Users and entities meet documents through the
// correspondent interface ICorrespondent.
//
// A user's passwords and life line are stored enciphered under the user's decoder key, which is
// derived from the user's Id alone: a copy that gets another Id must have its texts written again.
#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/Foundation/Groups.h"
#include "Core/Model/Foundation/Infrastructure.h"

namespace kv {

class TBaseEntity;
class TImageLibrary;
class TOptions;
class TPharmacy;
class TPhysician;

// The pass phrase under which a user's Id is enciphered to make the user's decoder key. Stored
// data of every site depends on the default; a host may set another for the whole process
// before it reads or writes users' enciphered texts.
inline constexpr const char* kDefaultUserKeyPassPhrase = "LOW_ON_STONES";
std::string UserKeyPassPhrase();
void SetUserKeyPassPhrase(const std::string& passPhrase);

// What documents are addressed to: a user or patient (TCreator and descendants) or an entity
// (TBaseEntity). The interface lives as long as the object behind it is held: AddRef and
// Release count holds on that object, so kp::Handle<ICorrespondent> keeps it alive.
class ICorrespondent {
public:
    // Another interface of the same object by name, with one hold added for the caller; null
    // (and no hold) when the object does not have it. Only "ICorrespondent" is known.
    virtual void* QueryInterface(std::string_view interfaceName) = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;

    virtual std::string Id() = 0;
    virtual bool IsPersistent() = 0;
    virtual void Store(kp::ConflictAction conflict) = 0;
    virtual std::string ContainerName() = 0;
    virtual std::string ExPublicKey() = 0;
    virtual int HostCount() = 0;
    virtual THost* Hosts(int index) = 0;
    virtual std::string Name() = 0;
    virtual std::string FirstName() = 0;
    virtual std::string LastName() = 0;
    virtual std::string MI() = 0;

protected:
    ~ICorrespondent() = default;
};

// The ICorrespondent view that an implementing class keeps as a member: the counted operations
// and the identity operations go to the object; the others to its Correspondent* functions.
template <class TOwner>
class TCorrespondentView final : public ICorrespondent {
public:
    explicit TCorrespondentView(TOwner& owner) : owner_(owner) {}
    TCorrespondentView(const TCorrespondentView&) = delete;
    TCorrespondentView& operator=(const TCorrespondentView&) = delete;

    void* QueryInterface(std::string_view interfaceName) override {
        if (interfaceName != "ICorrespondent") return nullptr;
        AddRef();
        return static_cast<ICorrespondent*>(this);
    }
    void AddRef() override { owner_.AddRef(); }
    void Release() override { owner_.Release(); }
    std::string Id() override { return owner_.Id(); }
    bool IsPersistent() override { return owner_.IsPersistent(); }
    void Store(kp::ConflictAction conflict) override { owner_.Store(conflict); }
    std::string ContainerName() override { return owner_.GetContainerName(); }
    std::string ExPublicKey() override { return owner_.GetExPublicKey(); }
    int HostCount() override { return owner_.HostCount(); }
    THost* Hosts(int index) override { return owner_.Hosts(index); }
    std::string Name() override { return owner_.CorrespondentName(); }
    std::string FirstName() override { return owner_.GetFirstName(); }
    std::string LastName() override { return owner_.GetLastName(); }
    std::string MI() override { return owner_.GetMI(); }

private:
    TOwner& owner_;
};

class TAuthor : public TBaseMVObject {
    KV_PERSISTENT(TAuthor, TBaseMVObject)
    KV_STRING(Address)
    KV_STRING(CellPhone)
    KV_STRING(City)
    KV_STRING(EMail)
    KV_STRING(Ext)
    KV_STRING(Fax)
    // Indexed: patients are found by the start of their names (PatientSearch.h).
    KV_STRING(FirstName, KV_INDEXED)
    KV_STRING(HomePhone)
    KV_STRING(LastName, KV_INDEXED)
    KV_STRING(MI)
    KV_STRING(NickName)
    KV_GRAPHIC(SignImage)
    KV_STRING(SignImageExt)
    KV_STRING(State)
    KV_STRING(WorkPhone)
    KV_STRING(Zip)
};

// A user of the suite.
class TCreator : public TAuthor {
    KV_PERSISTENT(TCreator, TAuthor)
    KV_STRING(BSID)
    KV_STRING(DEA)
    KV_STRING(DFIAccountNumber)
    // Indexed: patients are found by their date of birth (PatientSearch.h).
    KV_DATETIME(DOB, KV_INDEXED)
    KV_STRING(DriverLicense)
    KV_REFERENCE(Entity, TBaseEntity)
    KV_STRING(Ethnicity)
    KV_STRING(ExtID)
    KV_STRING(FatherEthnicity)
    KV_STRING(Gender)
    KV_STRING(GroupNum)
    KV_REFERENCE(IdentificationPictures, TImageLibrary)
    KV_STRING(InternalLifeLine)
    KV_STRING(InternalPassword)
    KV_STRING(InternalPrivatePassword)
    KV_STRING(InternalSupervisorPassword)
    KV_STRING(LicenseNum)
    KV_BLOB(LifeLineAcronym)
    KV_STRING(LifeLineHint)
    KV_STRING(MCAIDID)
    KV_STRING(MCAREID)
    KV_STRING(MotherEthnicity)
    KV_STRING(NPI)
    KV_REFERENCE(Options, TOptions)
    KV_GRAPHIC(Photo)
    KV_STRING(PhotoExt)
    KV_STRING(Pos)
    KV_STRING(PPH)
    KV_REFERENCE(SignKey, TSecurityKey)
    KV_STRING(Specialty)
    KV_STRING(SSN)
    KV_STRING(StateID)
    KV_STRING(TAXID)
    KV_STRING(Title)
    KV_STRING(TransitRoutingNumberOfBank)
    KV_STRING(UPIN)
    KV_STRING(WCID)

public:
    TCreator() : correspondent_(*this) {}

    // The user's key: the user's Id enciphered under a fixed pass phrase with a 256-bit key.
    // Computed once per Id and kept in memory, never stored.
    std::string GetDecoderKey() const;

    // Plain texts kept enciphered under the decoder key in the Internal* attributes.
    std::string GetPassword() const;
    void SetPassword(const std::string& value);
    // The same for the user whose Id is @p id, with the key derived afresh: equal work for any Id,
    // including one that belongs to nobody.
    static std::string DecipherPasswordOf(const std::string& id, const std::string& stored);
    static std::string EncipherPasswordOf(const std::string& id, const std::string& password);
    std::string GetSupervisorPassword() const;
    void SetSupervisorPassword(const std::string& value);
    std::string GetPrivatePassword() const;
    void SetPrivatePassword(const std::string& value);
    std::string GetLifeLine() const;
    void SetLifeLine(const std::string& value);

    // The display name: "Morvane.Net" for the built-in system user, else the first name, a
    // blank, the middle initial with ". " when there is one, and the last name.
    std::string GetUserName() const { return UserNameOf(this); }
    std::string GetName() const { return UserNameOf(this); }
    // The same for a reference that may be empty (empty text then).
    static std::string UserNameOf(const TCreator* creator);

    // Taken from the user's entity. ContainerName requires a home entity (InvalidTypeCast
    // otherwise); without an entity each is empty or 0. Hosts raises an index error outside
    // 0 .. HostCount() - 1.
    std::string GetContainerName() const;
    std::string GetExPublicKey() const;
    int HostCount() const;
    THost* Hosts(int index) const;

    // The object's correspondent view, with one hold for the caller.
    kp::Handle<ICorrespondent> GetAsCorrespondent();

    // The correspondent's name: the display name.
    std::string CorrespondentName() const { return GetUserName(); }

protected:
    void AfterCreate() override;
    // A new picture library of the person's own is stored first, so the stored reference never
    // names a library that is not there; disposing the person disposes it.
    void BeforeStore() override;
    void BeforeDispose() override;
    // Whether this database keeps the person's own library (every user's; a patient's only when
    // the patient belongs to the imaging sibling's entity).
    virtual bool KeepsOwnLibrary() const { return true; }

private:
    std::string Decipher(const std::string& stored) const;
    std::string Encipher(const std::string& value) const;

    mutable std::string decoderKey_;
    mutable std::string decoderKeyId_;  // the Id and pass phrase the key was derived from
    mutable std::string decoderKeyPassPhrase_;
    TCorrespondentView<TCreator> correspondent_;
};

// A patient.
class TRespondent : public TCreator {
    KV_PERSISTENT(TRespondent, TCreator)
    // Host programs reach these two lists by attribute name only.
    KV_REFERENCES(AdditionalDoctors, TPhysician)
    KV_STRING(AltCont_Address)
    KV_STRING(AltCont_CellPhone)
    KV_STRING(AltCont_City)
    KV_STRING(AltCont_Email)
    KV_STRING(AltCont_FirstName)
    KV_STRING(AltCont_HomePhone)
    KV_STRING(AltCont_LastName)
    KV_STRING(AltCont_MI)
    KV_STRING(AltCont_PhoneToUse)
    KV_STRING(AltCont_Relationship)
    KV_STRING(AltCont_State)
    KV_STRING(AltCont_WorkPhone)
    KV_STRING(AltCont_Zip)
    KV_STRING(CountryID)
    KV_DATETIME(DateCreated)
    KV_INTEGER(DeceasedAge)
    KV_INTEGER(DeceasedYear)
    KV_STRING(ExportAccNo)
    KV_STRING(ExportChartNo)
    KV_STRING(Guarantor_Address)
    KV_STRING(Guarantor_City)
    KV_STRING(Guarantor_CountryID)
    KV_DATETIME(Guarantor_DOB)
    KV_STRING(Guarantor_FirstName)
    KV_STRING(Guarantor_LastName)
    KV_STRING(Guarantor_MI)
    KV_STRING(Guarantor_Relationship)
    KV_STRING(Guarantor_State)
    KV_STRING(Guarantor_WorkPhone)
    KV_STRING(Guarantor_Zip)
    KV_MEMO(Health)
    KV_INTEGER(HealthStatus)
    KV_DATETIME(ImportDate)
    KV_STRING(Insurance_Emp_Address)
    KV_STRING(Insurance_Emp_City)
    KV_STRING(Insurance_Emp_FullName)
    KV_STRING(Insurance_Emp_State)
    KV_STRING(Insurance_Emp_WorkPhone)
    KV_STRING(Insurance_Emp_Zip)
    KV_STRING(Insurance_PHolder_Address)
    KV_STRING(Insurance_PHolder_City)
    KV_STRING(Insurance_PHolder_CountyID)
    KV_DATETIME(Insurance_PHolder_DOB)
    KV_STRING(Insurance_PHolder_FirstName)
    KV_STRING(Insurance_PHolder_Gender)
    KV_STRING(Insurance_PHolder_GroupNum)
    KV_STRING(Insurance_PHolder_LastName)
    KV_STRING(Insurance_PHolder_MI)
    KV_STRING(Insurance_PHolder_PolicyNum)
    KV_STRING(Insurance_PHolder_State)
    KV_STRING(Insurance_PHolder_Zip)
    KV_BOOLEAN(IsAnonymous)
    KV_BOOLEAN(IsInvisible)
    KV_BOOLEAN(IsManualRespondent)
    KV_BOOLEAN(IsReallyPresentHealth)
    KV_STRING(KinCont_Address)
    KV_STRING(KinCont_CellPhone)
    KV_STRING(KinCont_City)
    KV_STRING(KinCont_Email)
    KV_STRING(KinCont_FirstName)
    KV_STRING(KinCont_HomePhone)
    KV_STRING(KinCont_LastName)
    KV_STRING(KinCont_MI)
    KV_STRING(KinCont_PhoneToUse)
    KV_STRING(KinCont_Relationship)
    KV_STRING(KinCont_State)
    KV_STRING(KinCont_WorkPhone)
    KV_STRING(KinCont_Zip)
    KV_STRING(MaritalStatus)
    KV_STRING(Occupation)
    KV_REFERENCE(Pharmacy, TPharmacy)
    KV_REFERENCE(PrimaryDoctor, TPhysician)
    KV_STRING(PrimCont_Address)
    KV_STRING(PrimCont_CellPhone)
    KV_STRING(PrimCont_City)
    KV_STRING(PrimCont_Email)
    KV_STRING(PrimCont_FirstName)
    KV_STRING(PrimCont_HomePhone)
    KV_STRING(PrimCont_LastName)
    KV_STRING(PrimCont_MI)
    KV_STRING(PrimCont_PhoneToUse)
    KV_STRING(PrimCont_Relationship)
    KV_STRING(PrimCont_State)
    KV_STRING(PrimCont_WorkPhone)
    KV_STRING(PrimCont_Zip)
    KV_REFERENCE(ProviderInPractice, TCreator)
    KV_REFERENCES(Questionnaires, TBaseMVObject)
    KV_STRING(Race)
    KV_STRING(ReferralSourceID)
    KV_REFERENCE(ReferringDoctor, TPhysician)

public:
    // True without an entity, or when the entity is not the imaging sibling's last entity.
    bool IsExternalKin() const;
    // The account number of the patient's side record (TRespondentInfo of the same Id); empty
    // when there is none.
    std::string GetAccountNumber() const;

protected:
    void AfterCreate() override;
    void BeforeDispose() override;
    bool KeepsOwnLibrary() const override { return !IsExternalKin(); }
};

class TPhysician : public TCreator {
    KV_PERSISTENT(TPhysician, TCreator)
    KV_STRING(Company)
    KV_STRING(CorporateID)
    KV_DATETIME(DateCreated)
    KV_STRING(EnterpiseID)
    KV_STRING(LicenceNum)
    KV_STRING(LocationID)
    KV_STRING(PersonalID)
    KV_STRING(Typ)
};

// A patient record received from another entity.
class TForeignRespondent : public TRespondent {
    KV_PERSISTENT(TForeignRespondent, TRespondent)
    KV_BOOLEAN(IsHiddenInternalRespondent)
};

class TCreator2 : public TBaseMVObject {
    KV_PERSISTENT(TCreator2, TBaseMVObject)
    KV_STRING(Assistant)
    KV_STRING(CellCarrier)
    KV_STRING(Designator)
};

// A second user account of an entity; its password is enciphered with its own Id as the pass
// phrase.
class TSecondUser : public TBaseMVObject {
    KV_PERSISTENT(TSecondUser, TBaseMVObject)
    KV_STRING(EntityID)
    KV_STRING(InternalPassword)
    KV_STRING(Name)

public:
    std::string GetPassword() const;
    void SetPassword(const std::string& value);
};

class TSecondUserGroup : public TBaseGroup {
    KV_PERSISTENT(TSecondUserGroup, TBaseGroup)
    KV_ATTRIBUTE_OWN_ACCESSORS(String, ParentID)

public:
    std::string GetParentID() const { return _ParentID; }
    void SetParentId(const std::string& value) { ChangeValue(_ParentID, value, Attribute_ParentID); }
};

class TTranscriptionist : public TBaseMVObject {
    KV_PERSISTENT(TTranscriptionist, TBaseMVObject)
};

class TSpecialty : public TBaseMVObject {
    KV_PERSISTENT(TSpecialty, TBaseMVObject)
    KV_STRING(Name)
};

}  // namespace kv

// The entities and picture libraries the accessors above return, so a host can use what it gets.
#include "Core/Model/People/Entities.h"
