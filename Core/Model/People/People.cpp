/*
 * Implements the enciphering of users' credentials and the lifecycle hooks of the people classes.
 * A process-wide pass phrase is read and set under a mutex and combined with a user's Id to derive
 * the user's key. TCreator caches that key, and each credential getter or setter deciphers or
 * enciphers its Internal* attribute with it. Creation gives plain users and patients an image
 * library, storing stores that library first, and disposal disposes it.
 */
#include "Core/Model/People/People.h"

#include <mutex>

#include "Core/Model/People/Entities.h"
#include "Core/Model/People/Insurance.h"
#include "Core/Utils/Cipher.h"
#include "Core/Utils/Descriptors.h"

namespace kv {

namespace {

// Every key derivation and cipher call below uses this size, so stored texts depend on it.
constexpr TRijndaelKeySize kUserKeySize = TRijndaelKeySize::ks256;

// The function-local static is built on first use, so the mutex exists before any caller reaches
// it.
std::mutex& PassPhraseMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& PassPhraseSetting() {
    static std::string passPhrase = kDefaultUserKeyPassPhrase;
    return passPhrase;
}

// Deciphers a stored text with the current thread's cipher; an empty text stays empty without
// touching the cipher.
std::string DecipherWith(const std::string& key, const std::string& stored) {
    if (stored.empty()) return {};
    // The thread's cipher may still hold another caller's key, so it is initialised with this one
    // on every call.
    TRijndaelDecoder& decoder = Decoder();
    decoder.Initialize(key);
    return decoder.DecryptStr(stored, kUserKeySize);
}

// Unlike DecipherWith, an empty value is enciphered too.
std::string EncipherWith(const std::string& key, const std::string& value) {
    TRijndaelDecoder& decoder = Decoder();
    decoder.Initialize(key);
    return decoder.EncryptStr(value, kUserKeySize);
}

std::string UserKeyOf(const std::string& id, const std::string& passPhrase) {
    // A cipher of its own, so deriving a key leaves the thread's shared cipher untouched.
    TRijndaelDecoder cipher;
    cipher.Initialize(passPhrase);
    return cipher.EncryptStr(id, kUserKeySize);
}

}  // namespace

std::string UserKeyPassPhrase() {
    // Returns a copy taken under the lock, so a concurrent set cannot change it mid-read.
    std::lock_guard lock(PassPhraseMutex());
    return PassPhraseSetting();
}

void SetUserKeyPassPhrase(const std::string& passPhrase) {
    std::lock_guard lock(PassPhraseMutex());
    PassPhraseSetting() = passPhrase;
}

// ---- TCreator ------------------------------------------------------------------------------

std::string TCreator::GetDecoderKey() const {
    // Reading the pass phrase once makes the comparison and the derivation below use the same
    // value.
    const std::string passPhrase = UserKeyPassPhrase();
    // The key is kept for the Id (and pass phrase) it was made from: a user whose Id changed
    // must not go on enciphering under a key that nobody can derive from the stored Id.
    if (decoderKey_.empty() || decoderKeyId_ != Id() || decoderKeyPassPhrase_ != passPhrase) {
        decoderKey_ = UserKeyOf(Id(), passPhrase);
        decoderKeyId_ = Id();
        decoderKeyPassPhrase_ = passPhrase;
    }
    return decoderKey_;
}

// An empty stored password gives an empty text; any other is deciphered with the cached key.
std::string TCreator::GetPassword() const { return DecipherWith(GetDecoderKey(), _InternalPassword); }
void TCreator::SetPassword(const std::string& value) { SetInternalPassword(EncipherWith(GetDecoderKey(), value)); }

// Unlike the member accessors, these keep no cache: the key is derived on every call from the
// current pass phrase.
std::string TCreator::DecipherPasswordOf(const std::string& id, const std::string& stored) {
    return DecipherWith(UserKeyOf(id, UserKeyPassPhrase()), stored);
}
std::string TCreator::EncipherPasswordOf(const std::string& id, const std::string& password) {
    return EncipherWith(UserKeyOf(id, UserKeyPassPhrase()), password);
}

std::string TCreator::GetSupervisorPassword() const {
    return DecipherWith(GetDecoderKey(), _InternalSupervisorPassword);
}
void TCreator::SetSupervisorPassword(const std::string& value) {
    SetInternalSupervisorPassword(EncipherWith(GetDecoderKey(), value));
}

std::string TCreator::GetPrivatePassword() const { return DecipherWith(GetDecoderKey(), _InternalPrivatePassword); }
void TCreator::SetPrivatePassword(const std::string& value) {
    SetInternalPrivatePassword(EncipherWith(GetDecoderKey(), value));
}

std::string TCreator::GetLifeLine() const { return DecipherWith(GetDecoderKey(), _InternalLifeLine); }
void TCreator::SetLifeLine(const std::string& value) { SetInternalLifeLine(EncipherWith(GetDecoderKey(), value)); }

// "John", "Quincy", "Smith" gives "John Q. Smith", and no middle name gives "John Smith"; only the
// first character of the middle name is used.
std::string TCreator::UserNameOf(const TCreator* creator) {
    if (!creator) return {};
    const std::string first = creator->GetFirstName();
    const std::string mi = creator->GetMI();
    const std::string last = creator->GetLastName();
    if (first == "Morvane" && mi == "." && last == "Net") return "Morvane.Net";
    std::string name = first + " ";
    if (!mi.empty()) {
        name += mi.front();
        name += ". ";
    }
    return name + last;
}

std::string TCreator::GetContainerName() const {
    TBaseEntity* entity = GetEntity();
    if (!entity) return {};
    return CheckedCast<THomeEntity>(entity)->GetContainerName();
}

std::string TCreator::GetExPublicKey() const {
    TBaseEntity* entity = GetEntity();
    return entity ? entity->GetExPublicKey() : std::string();
}

int TCreator::HostCount() const {
    TBaseEntity* entity = GetEntity();
    return entity ? entity->HostCount() : 0;
}

THost* TCreator::Hosts(int index) const {
    TBaseEntity* entity = GetEntity();
    // Without an entity every index is out of bounds, so the error is raised with the index in its
    // message.
    if (!entity) throw kp::PersistenceError("List index out of bounds (" + std::to_string(index) + ")");
    return entity->Hosts(index);
}

kp::Handle<ICorrespondent> TCreator::GetAsCorrespondent() {
    return kp::Handle<ICorrespondent>(&correspondent_);
}

void TCreator::AfterCreate() {
    Inherited::AfterCreate();
    // Only plain users and patients get a library of their own; doctors and received patients
    // do not.
    const std::string& cls = ClassName();
    if (cls == "TCreator" || cls == "TRespondent")
        SetIdentificationPictures(TImageLibrary::CreateUserLibrary(&GetConnector()).get());
}

void TCreator::BeforeStore() {
    Inherited::BeforeStore();
    if (!KeepsOwnLibrary()) return;
    TImageLibrary* library = GetIdentificationPictures();
    // The library is stored only when it is not yet persistent and the model is not in deep-clone
    // mode.
    if (library && !library->IsPersistent() && !ModelSwitches().DeepCloneMode) library->Store(kp::ConflictAction::Fail);
}

void TCreator::BeforeDispose() {
    Inherited::BeforeDispose();
    // This runs for every class, whether or not it created the library, whenever a library is
    // referenced; conflicts are ignored.
    if (TImageLibrary* library = GetIdentificationPictures()) library->Dispose(kp::ConflictAction::Ignore);
}

// ---- TRespondent ---------------------------------------------------------------------------

bool TRespondent::IsExternalKin() const {
    const kp::ReferenceSlot& entity = const_cast<TRespondent*>(this)->ReferenceOf(Attribute_Entity);
    if (!entity.IsAssigned()) return true;
    // Any entity other than Quillon()'s last entity counts as external.
    return entity.Id() != Quillon().GetLastEntity();
}

std::string TRespondent::GetAccountNumber() const {
    auto info = kp::Retrieve<TRespondentInfo>(Id(), &GetConnector());
    return info ? info->GetAccountNumber() : std::string();
}

void TRespondent::AfterCreate() {
    Inherited::AfterCreate();
    // New patients start with fixed ethnicity defaults and a creation time taken from LocalNow.
    SetEthnicity("American");
    SetFatherEthnicity("American");
    SetMotherEthnicity("American");
    SetDateCreated(LocalNow());
}

void TRespondent::BeforeDispose() {
    Inherited::BeforeDispose();
    // The side record goes first; insurance links follow only on the relational connector.
    if (auto info = kp::Retrieve<TRespondentInfo>(Id(), &GetConnector())) info->Dispose(kp::ConflictAction::Ignore);
    if (GetConnector().IsRelational()) TInsuranceRespondentLink::DeleteLink(Id(), {}, &GetConnector());
}

// ---- TSecondUser ---------------------------------------------------------------------------

std::string TSecondUser::GetPassword() const { return DecipherWith(Id(), _InternalPassword); }
// The Id itself is the key in both directions, so a password stored under one Id cannot be read
// back under another.
void TSecondUser::SetPassword(const std::string& value) { SetInternalPassword(EncipherWith(Id(), value)); }

}  // namespace kv
