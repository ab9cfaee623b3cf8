#pragma once
// The persistent object: identity, attribute storage, hold count, lifecycle events, and the
// declaration macros that describe a class in one line per attribute (see Persistence.h for a
// usage guide).
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Persistence/Metadata.h"

namespace kv::persistence {

class Connector;
struct EditRecord;
// The kinds of edit a rollback can take back (see EditRecord in Connector.h).
enum class EditKind { Value, Reference, Insert, Delete, PartsLetGo, Renamed };

enum class ConflictAction { Fail, Ignore };

// A store or dispose that found the object's row changed by someone else or gone.
class ConflictError : public PersistenceError {
public:
    using PersistenceError::PersistenceError;
};

// 32 upper-case hex digits of a fresh random (version 4) GUID, its 16 bytes in memory order.
std::string NewGuidId();

// An owning pointer to a persistent object: holds it once, releases it when it goes.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    // Takes over one hold that the caller already owns (what create and retrieve hand out).
    static Handle Adopt(T* object) {
        Handle handle;
        handle.object_ = object;
        return handle;
    }
    // Holds the object once more.
    explicit Handle(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    Handle(const Handle& other) : Handle(other.object_) {}
    Handle(Handle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Handle(Handle<U>&& other) noexcept : object_(other.Detach()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Handle(const Handle<U>& other) : Handle(other.get()) {}
    Handle& operator=(Handle other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Handle() { Reset(); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void Reset() {
        if (T* object = std::exchange(object_, nullptr)) object->Release();
    }
    // Gives the hold back to the caller.
    T* Detach() { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};

// Storage of a reference attribute: the referenced object's class and identifier, and the
// object itself (held) once it has been loaded or assigned.
class ReferenceSlot {
public:
    ReferenceSlot() = default;
    ReferenceSlot(const ReferenceSlot&) = delete;
    ReferenceSlot& operator=(const ReferenceSlot&) = delete;
    ~ReferenceSlot();

    bool IsAssigned() const { return object_ != nullptr || !id_.empty(); }
    const std::string& ClassName() const { return className_; }
    const std::string& Id() const;
    Object* Loaded() const { return object_; }

    // Points at object (held), or at nothing.
    void Assign(Object* object);
    // Points at a stored object not loaded yet (as read from storage).
    void AssignStored(std::string className, std::string id);

private:
    friend class Object;
    std::string className_;
    std::string id_;
    Object* object_ = nullptr;
    // The Id the stored row holds for this reference: when the referenced object takes another
    // Id, the next store writes the reference again (as a list's link rows follow it).
    std::string writtenId_;
};

// Storage of a reference list or parts attribute: the items in order. Items are loaded lazily;
// a list of a stored object reads its link rows on first use.
class ObjectList {
public:
    struct Item {
        std::string className;
        std::string id;
        Object* object = nullptr;  // held once loaded
    };
    ObjectList() = default;
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;
    ~ObjectList();

    bool IsLoaded() const { return loaded_; }
    void SetStoredItems(std::vector<Item> items);  // after reading link rows
    void MarkUnloaded();                           // forget the items; read again on next use

private:
    friend class Object;
    friend class Connector;
    friend class Broker;
    std::vector<Item> items_;
    std::vector<Object*> removedParts_;  // parts taken out since the last store (held)
    bool loaded_ = true;                 // a new object's lists are empty and complete
    unsigned edits_ = 0;                 // inserts and deletes so far (a rollback tells the host's apart)
};

// The value type of each attribute kind.
template <AttributeKind K> struct KindValue;
template <> struct KindValue<AttributeKind::String> { using type = std::string; };
template <> struct KindValue<AttributeKind::Integer> { using type = std::int32_t; };
template <> struct KindValue<AttributeKind::Boolean> { using type = bool; };
template <> struct KindValue<AttributeKind::DateTime> { using type = DateTime; };
template <> struct KindValue<AttributeKind::Memo> { using type = std::string; };
template <> struct KindValue<AttributeKind::Float> { using type = double; };
template <> struct KindValue<AttributeKind::Currency> { using type = Currency; };
template <> struct KindValue<AttributeKind::Blob> { using type = std::string; };
template <> struct KindValue<AttributeKind::Graphic> { using type = std::string; };
template <> struct KindValue<AttributeKind::Reference> { using type = ReferenceSlot; };
template <> struct KindValue<AttributeKind::References> { using type = ObjectList; };
template <> struct KindValue<AttributeKind::Parts> { using type = ObjectList; };

// An attribute's value read generically ("as a variant"): empty for a reference that points
// nowhere and for lists; a reference reads as the referenced identifier.
using AttributeValue = std::variant<std::monostate, std::string, std::int32_t, bool, double, std::int64_t>;

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // No metadata of its own: classes deriving directly from Object have no parent class.
    static const ClassMetadata* ParentMetadataOf() { return nullptr; }
    virtual const ClassMetadata& Metadata() const = 0;
    const std::string& ClassName() const { return Metadata().name(); }

    const std::string& Id() const { return id_; }
    void SetId(std::string id);
    // The connector the object belongs to; PersistenceError when it has none or when that
    // connector is gone (the object outlived it).
    Connector& GetConnector() const;
    // Whether the object was made for a connector (true also when that connector is gone, so that
    // callers reach GetConnector's error rather than another connector).
    bool HasConnector() const { return connector_ != nullptr || outlivedConnector_; }
    bool OutlivedConnector() const { return outlivedConnector_; }

    bool IsPersistent() const { return persistent_; }
    // Whether a store has anything to write: an attribute changed since the object was read or
    // last stored, or the Id of a stored object.
    bool IsChanged() const { return !changes_.empty() || (persistent_ && storedId_ != id_); }
    // Whether the next store writes this attribute (its columns, or its link rows for a list).
    bool IsAttributeChanged(const AttributeMetadata& attribute) const;
    // The row version this object was read or last written with.
    std::int32_t UpdateCount() const { return updateCount_; }
    // A part of another object (owned through a parts attribute).
    bool IsOwned() const { return owner_ != nullptr; }
    Object* Owner() const { return owner_; }
    // Whether Dispose may run now: the object is stored and not a part of another object (parts
    // go with their owner).
    virtual bool CanDispose() const;

    // Writes what changed (see IsChanged) of the object, its parts and its link rows in one
    // transaction level of its connector; a new object writes every column.
    void Store(ConflictAction conflict = ConflictAction::Fail);
    // Removes the object, its parts and its link rows. Afterwards the object is not persistent.
    void Dispose(ConflictAction conflict = ConflictAction::Fail);

    // Change notification: while suspended, value changes still mark the object changed but
    // AttributeChanged is not called. Calls nest.
    void DisableChanges() { ++changesDisabled_; }
    void EnableChanges() {
        if (changesDisabled_ > 0) --changesDisabled_;
    }
    bool ChangesDisabled() const { return changesDisabled_ > 0; }

    // Hold count: whoever creates or retrieves an object releases it once. References and lists
    // of other objects hold what they point at too; objects that hold each other are freed
    // together once no hold from outside reaches them (see Persistence.h).
    void AddRef() { ++holdCount_; }
    void Release();
    int HoldCount() const { return holdCount_; }

    const AttributeMetadata* FindAttribute(std::string_view name) const { return Metadata().findAttribute(name); }
    // Generic access for code that walks metadata (copying, required checks).
    AttributeValue GetAttributeValue(const AttributeMetadata& attribute) const;
    void SetAttributeValue(const AttributeMetadata& attribute, const AttributeValue& value);
    ReferenceSlot& ReferenceOf(const AttributeMetadata& attribute);
    // The referenced object (loaded on first use) with no type check; null when unassigned.
    Object* ReferencedObject(const AttributeMetadata& attribute) const;
    void SetReferencedObject(const AttributeMetadata& attribute, Object* object);
    int ListCount(const AttributeMetadata& attribute) const;
    Object* ListItem(const AttributeMetadata& attribute, int index) const;
    int ListAdd(const AttributeMetadata& attribute, Object* item);
    void ListInsert(const AttributeMetadata& attribute, int index, Object* item);
    void ListDelete(const AttributeMetadata& attribute, int index);
    void ListClear(const AttributeMetadata& attribute);
    int ListIndexOf(const AttributeMetadata& attribute, const Object* item) const;

    // Typed helpers used by the declaration macros.
    template <class V>
    void ChangeValue(V& member, const V& value, const AttributeMetadata& attribute) {
        if (member == value) return;
        if (RecordsEdits()) {
            AttributeValue before = member;
            member = value;
            RecordValueEdit(attribute, std::move(before));
        } else {
            member = value;
        }
        NotifyChanged(attribute);
    }
    // The referenced object as the attribute's declared class; InvalidTypeCast when it is not.
    void* ReferenceAs(const AttributeMetadata& attribute) const;
    void* ListItemAs(const AttributeMetadata& attribute, int index) const;
    static Object* UpcastFor(const AttributeMetadata& attribute, void* object);

    // Marks the attribute changed (the next store writes it) and raises AttributeChanged unless
    // notification is suspended.
    void NotifyChanged(const AttributeMetadata& attribute);

protected:
    Object() = default;
    virtual ~Object();

    // Lifecycle events; overrides call the inherited one first.
    virtual void AfterCreate() {}
    virtual void BeforeStore() {}
    virtual void AfterStore() {}
    virtual void BeforeDispose() {}
    virtual void AfterDispose() {}
    virtual void AfterRetrieve() {}
    virtual void AttributeChanged(const AttributeMetadata& /*attribute*/) {}
    // The identifier a new object receives.
    virtual std::string GenerateId() const { return NewGuidId(); }

private:
    friend class Connector;
    friend class Broker;
    friend class ReferenceSlot;
    friend class ObjectList;
    friend Object* CreateObject(const ClassMetadata&, Connector*);
    friend Object* RetrieveObject(const ClassMetadata&, const std::string&, Connector*, bool);

    void StoreWithin(ConflictAction conflict);
    void DisposeWithin(ConflictAction conflict);

    void* Member(const AttributeMetadata& attribute) const {
        return attribute.member(const_cast<Object&>(*this));
    }
    ObjectList& LoadedList(const AttributeMetadata& attribute) const;
    Object* LoadItem(ObjectList::Item& item) const;
    void AdoptPart(Object* part, const AttributeMetadata& attribute);
    void CheckListItem(const AttributeMetadata& attribute, Object* item) const;
    void MarkChanged(const AttributeMetadata& attribute);
    // Whether the connector records this object's edits for a rollback (a dispose runs).
    bool RecordsEdits() const;
    void RecordValueEdit(const AttributeMetadata& attribute, AttributeValue before);
    void RecordListEdit(EditKind kind, const AttributeMetadata& attribute, const ObjectList::Item& item, int index,
                        bool removedPart, bool changedBefore);
    // Takes one recorded edit back (a dispose failed or was rolled back), unless the host has
    // changed the value or list since.
    void UndoEdit(EditRecord& record);
    // Sets the change mark of an attribute as it was (or marks it).
    void SetChangeMark(const AttributeMetadata& attribute, bool changed);
    // A part this object removed and another owner has taken: it is no longer this one's to remove.
    void DropRemovedPart(Object* part);
    // After a stored object took another Id (oldId): the references and list items of objects in
    // memory that name it by its old Id name the new one, as the rows do now.
    void FollowNewIdInMemory(const std::string& oldId);
    // Brings the loaded lists in step with their items before a store and marks those whose link
    // rows must be written again, and the references whose object took another Id.
    void SettleLists();

    // Holds kept by references and lists of other objects (counted in holdCount_ as well).
    void HoldFromObject() {
        ++holdCount_;
        ++objectHolds_;
    }
    void ReleaseFromObject();
    // The hold that retrieve handed out now belongs to a reference or list of another object.
    void KeepAsObjectHold() { ++objectHolds_; }
    bool HeldFromOutside() const { return holdCount_ > objectHolds_; }
    void DropHold();
    // Calls visit with every object this one holds through its references and lists.
    template <class Visit>
    void ForEachHeld(Visit&& visit) const;
    // Frees the objects that only objects without an outside hold still hold (reference cycles):
    // trial deletion over what the objects that lost a hold reach. Runs after Release and before
    // cache look-ups.
    static void CollectCycles();
    void UnlinkCandidate();
    // Before the object is freed: its parts no longer point at it.
    void LetPartsGo();

    std::string id_;
    std::string storedId_;  // the Id the rows carry (differs from id_ after SetId on a stored object)
    Connector* connector_ = nullptr;
    // The connector's list of its live objects, so that a connector going first can tell each.
    Object* previousOfConnector_ = nullptr;
    Object* nextOfConnector_ = nullptr;
    Object* owner_ = nullptr;
    const AttributeMetadata* ownerAttribute_ = nullptr;
    // The owner whose removed parts hold this part (its row goes with that owner's next store).
    Object* formerOwner_ = nullptr;
    int holdCount_ = 1;
    int objectHolds_ = 0;
    // Cycle collection: objects that lost a hold while only other objects held them wait in a
    // list of their thread until the next collection; trialCount_ and cycleMark_ are its scratch.
    Object* candidatePrevious_ = nullptr;
    Object* candidateNext_ = nullptr;
    bool candidate_ = false;
    std::uint8_t cycleMark_ = 0;
    int trialCount_ = 0;
    int changesDisabled_ = 0;
    int journalDepth_ = 0;  // the innermost transaction level that remembers this object's state
    std::int32_t updateCount_ = 0;
    bool persistent_ = false;
    bool cached_ = false;
    bool outlivedConnector_ = false;
    // Attributes changed since the object was read or last stored: what the next store writes.
    std::vector<const AttributeMetadata*> changes_;
    // Attributes stores have written inside the transaction still open: a rollback marks them
    // changed again, as storage no longer holds them.
    std::vector<const AttributeMetadata*> uncommitted_;
};

// Untyped forms of Create and Retrieve below (a null connector means the default connector).
Object* CreateObject(const ClassMetadata& cls, Connector* connector);
Object* RetrieveObject(const ClassMetadata& cls, const std::string& id, Connector* connector, bool createIfMissing);

// Creates a new object of class T on a connector (the default connector when none is given):
// gives it a fresh identifier and runs AfterCreate. The caller owns the returned hold.
template <class T>
Handle<T> Create(Connector* connector = nullptr) {
    return Handle<T>::Adopt(static_cast<T*>(CreateObject(T::StaticMetadata(), connector)));
}

// The object of class cls (or a class derived from it) with that identifier: the one in memory
// when the connector's cache has it, else loaded from storage (AfterRetrieve runs). When none
// exists, null, or with createIfMissing a new object with that identifier (AfterCreate runs).
template <class T>
Handle<T> Retrieve(const std::string& id, Connector* connector = nullptr, bool createIfMissing = false) {
    return Handle<T>::Adopt(static_cast<T*>(RetrieveObject(T::StaticMetadata(), id, connector, createIfMissing)));
}

// Declaration options (used inside the macros below).
namespace option {
struct Required {};
struct Indexed {};
struct Historic {};
struct Size { int value; };
struct Column { const char* name; };
struct Storage { const char* name; };
struct ParentStorage {};
struct NoStorage {};
}  // namespace option

inline void ApplyOption(AttributeMetadata& a, option::Required) { a.required = true; }
inline void ApplyOption(AttributeMetadata& a, option::Indexed) { a.indexed = true; }
inline void ApplyOption(AttributeMetadata& a, option::Historic) { a.historic = true; }
inline void ApplyOption(AttributeMetadata& a, option::Size size) { a.size = size.value; }
inline void ApplyOption(AttributeMetadata& a, option::Column column) { a.columnName = column.name; }
inline void ApplyOption(ClassMetadata& c, option::Storage storage) { c.setStorage(StorageMode::OwnTable, storage.name); }
inline void ApplyOption(ClassMetadata& c, option::ParentStorage) { c.setStorage(StorageMode::ParentTable); }
inline void ApplyOption(ClassMetadata& c, option::NoStorage) { c.setStorage(StorageMode::None); }

template <class... Options>
const AttributeMetadata& DeclareAttribute(ClassMetadata& cls, const char* name, AttributeKind kind,
                                          const char* objectClass, void* (*member)(Object&),
                                          Options... options) {
    AttributeMetadata& attribute = cls.addAttribute(name, kind, objectClass, member);
    (ApplyOption(attribute, options), ...);
    return attribute;
}

namespace detail {
template <class T>
Object* Make() {
    return new T();
}
// Abstract classes (and ones without a public default constructor) get no factory.
template <class T>
ClassMetadata::Factory FactoryOf() {
    if constexpr (std::is_abstract_v<T> || !std::is_default_constructible_v<T>)
        return nullptr;
    else
        return &Make<T>;
}
}  // namespace detail

template <class... Options>
bool ConfigureClass(ClassMetadata& cls, Options... options) {
    (ApplyOption(cls, options), ...);
    return true;
}

}  // namespace kv::persistence

#define KV_REQUIRED ::kv::persistence::option::Required{}
#define KV_INDEXED ::kv::persistence::option::Indexed{}
#define KV_HISTORIC ::kv::persistence::option::Historic{}
#define KV_SIZE(n) ::kv::persistence::option::Size{n}
#define KV_COLUMN(name) ::kv::persistence::option::Column{name}
#define KV_STORAGE(name) ::kv::persistence::option::Storage{name}
#define KV_PARENT_STORAGE ::kv::persistence::option::ParentStorage{}
#define KV_NO_STORAGE ::kv::persistence::option::NoStorage{}

// First line of a persistent class body: KV_PERSISTENT(TClass, TParent [, storage option]).
// Leaves the class body in public access.
#define KV_PERSISTENT(TClass, TParent, ...)                                                          \
public:                                                                                             \
    using Inherited = TParent;                                                                      \
    using KvSelf = TClass;                                                                          \
    static ::kv::persistence::ClassMetadata& MutableClassMetadata() {                               \
        static ::kv::persistence::ClassMetadata metadata{#TClass, TParent::ParentMetadataOf(),      \
                                                         ::kv::persistence::detail::FactoryOf<TClass>(), \
                                                         &TClass::KvDowncast,                        \
                                                         &TClass::KvUpcast};                        \
        [[maybe_unused]] static const bool configured =                                             \
            ::kv::persistence::ConfigureClass(metadata __VA_OPT__(, ) __VA_ARGS__);                  \
        return metadata;                                                                            \
    }                                                                                               \
    static const ::kv::persistence::ClassMetadata& StaticMetadata() { return MutableClassMetadata(); } \
    static const ::kv::persistence::ClassMetadata* ParentMetadataOf() { return &MutableClassMetadata(); } \
    const ::kv::persistence::ClassMetadata& Metadata() const override { return StaticMetadata(); }  \
                                                                                                    \
private:                                                                                            \
    static void* KvDowncast(::kv::persistence::Object* object) { return static_cast<TClass*>(object); } \
    static ::kv::persistence::Object* KvUpcast(void* object) { return static_cast<TClass*>(object); } \
                                                                                                    \
public:

// Storage member, metadata entry and (optionally) accessors of a value attribute.
#define KV_DETAIL_MEMBER(Kind, Name, ObjectClass, ...)                                              \
protected:                                                                                          \
    typename ::kv::persistence::KindValue<::kv::persistence::AttributeKind::Kind>::type _##Name{};  \
                                                                                                    \
private:                                                                                            \
    static void* KvMember_##Name(::kv::persistence::Object& object) {                               \
        return &static_cast<KvSelf&>(object)._##Name;                                                \
    }                                                                                               \
                                                                                                    \
public:                                                                                             \
    static inline const ::kv::persistence::AttributeMetadata& Attribute_##Name =                    \
        ::kv::persistence::DeclareAttribute(MutableClassMetadata(), #Name,                           \
                                            ::kv::persistence::AttributeKind::Kind, ObjectClass,     \
                                            &KvMember_##Name __VA_OPT__(, ) __VA_ARGS__);

#define KV_DETAIL_GET(Kind, Name)                                                                   \
    virtual typename ::kv::persistence::KindValue<::kv::persistence::AttributeKind::Kind>::type Get##Name() const { \
        return _##Name;                                                                             \
    }
#define KV_DETAIL_SET(Kind, Name)                                                                   \
    virtual void Set##Name(                                                                         \
        const typename ::kv::persistence::KindValue<::kv::persistence::AttributeKind::Kind>::type& value) { \
        ChangeValue(_##Name, value, Attribute_##Name);                                              \
    }

// A value attribute with virtual GetX/SetX.
#define KV_ATTRIBUTE(Kind, Name, ...)                                                               \
    KV_DETAIL_MEMBER(Kind, Name, "", __VA_ARGS__)                                                   \
    KV_DETAIL_GET(Kind, Name)                                                                       \
    KV_DETAIL_SET(Kind, Name)
// The same, but the class writes its own SetX (a setter with rules); GetX is generated.
#define KV_ATTRIBUTE_OWN_SETTER(Kind, Name, ...)                                                    \
    KV_DETAIL_MEMBER(Kind, Name, "", __VA_ARGS__)                                                   \
    KV_DETAIL_GET(Kind, Name)
// Storage and metadata only: the class writes GetX and SetX.
#define KV_ATTRIBUTE_OWN_ACCESSORS(Kind, Name, ...) KV_DETAIL_MEMBER(Kind, Name, "", __VA_ARGS__)

#define KV_STRING(Name, ...) KV_ATTRIBUTE(String, Name, __VA_ARGS__)
#define KV_INTEGER(Name, ...) KV_ATTRIBUTE(Integer, Name, __VA_ARGS__)
#define KV_BOOLEAN(Name, ...) KV_ATTRIBUTE(Boolean, Name, __VA_ARGS__)
#define KV_DATETIME(Name, ...) KV_ATTRIBUTE(DateTime, Name, __VA_ARGS__)
#define KV_MEMO(Name, ...) KV_ATTRIBUTE(Memo, Name, __VA_ARGS__)
#define KV_FLOAT(Name, ...) KV_ATTRIBUTE(Float, Name, __VA_ARGS__)
#define KV_CURRENCY(Name, ...) KV_ATTRIBUTE(Currency, Name, __VA_ARGS__)
#define KV_BLOB(Name, ...) KV_ATTRIBUTE(Blob, Name, __VA_ARGS__)
#define KV_GRAPHIC(Name, ...) KV_ATTRIBUTE(Graphic, Name, __VA_ARGS__)

#define KV_DETAIL_REFERENCE_GET(Name, TClass)                                                       \
    virtual TClass* Get##Name() const { return static_cast<TClass*>(ReferenceAs(Attribute_##Name)); }
#define KV_DETAIL_REFERENCE_SET(Name, TClass)                                                       \
    virtual void Set##Name(TClass* value) {                                                         \
        SetReferencedObject(Attribute_##Name, UpcastFor(Attribute_##Name, value));                  \
    }

// A reference to one object of TClass (which may be declared later; only its name is needed
// here). Reading an object of another class raises InvalidTypeCast.
#define KV_REFERENCE(Name, TClass, ...)                                                             \
    KV_DETAIL_MEMBER(Reference, Name, #TClass, __VA_ARGS__)                                         \
    KV_DETAIL_REFERENCE_GET(Name, TClass)                                                           \
    KV_DETAIL_REFERENCE_SET(Name, TClass)
#define KV_REFERENCE_OWN_SETTER(Name, TClass, ...)                                                  \
    KV_DETAIL_MEMBER(Reference, Name, #TClass, __VA_ARGS__)                                         \
    KV_DETAIL_REFERENCE_GET(Name, TClass)

#define KV_DETAIL_LIST(Kind, Name, TClass, ...)                                                     \
    KV_DETAIL_MEMBER(Kind, Name, #TClass, __VA_ARGS__)                                              \
    int Name##Count() const { return ListCount(Attribute_##Name); }                                 \
    TClass* Get##Name(int index) const { return static_cast<TClass*>(ListItemAs(Attribute_##Name, index)); } \
    int Add##Name(TClass* item) { return ListAdd(Attribute_##Name, UpcastFor(Attribute_##Name, item)); } \
    void Insert##Name(int index, TClass* item) {                                                   \
        ListInsert(Attribute_##Name, index, UpcastFor(Attribute_##Name, item));                     \
    }                                                                                               \
    void Delete##Name(int index) { ListDelete(Attribute_##Name, index); }                           \
    void Clear##Name() { ListClear(Attribute_##Name); }                                             \
    int IndexOf##Name(TClass* item) const {                                                         \
        return ListIndexOf(Attribute_##Name, UpcastFor(Attribute_##Name, item));                    \
    }

// An ordered list of references to objects of TClass.
#define KV_REFERENCES(Name, TClass, ...) KV_DETAIL_LIST(References, Name, TClass, __VA_ARGS__)
// An ordered list of owned objects of TClass: stored with the owner, disposed with it.
#define KV_PARTS(Name, TClass, ...) KV_DETAIL_LIST(Parts, Name, TClass, __VA_ARGS__)
