#include "Platform/Persistence/Object.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "Platform/Persistence/Broker.h"
#include "Platform/Persistence/Connector.h"

namespace kv::persistence {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void FillRandom(unsigned char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = getrandom(bytes + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw PersistenceError(std::string("Cannot generate an object identifier: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(got);
    }
}

Connector& ConnectorOrDefault(Connector* connector) {
    if (connector) return *connector;
    if (Connector* fallback = Connector::Default()) return *fallback;
    throw PersistenceError("No connector given and no default connector set");
}

}  // namespace

std::string NewGuidId() {
    // GUID memory order: Data1 (4 bytes), Data2 (2), Data3 (2) little-endian, then Data4 (8).
    unsigned char bytes[16];
    FillRandom(bytes, sizeof bytes);
    bytes[7] = static_cast<unsigned char>((bytes[7] & 0x0F) | 0x40);  // Data3 high nibble: version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 10xx
    std::string id(32, '0');
    for (int i = 0; i < 16; ++i) {
        id[2 * i] = kHexDigits[bytes[i] >> 4];
        id[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    return id;
}

ReferenceSlot::~ReferenceSlot() {
    if (object_) object_->ReleaseFromObject();
}

const std::string& ReferenceSlot::Id() const { return object_ ? object_->Id() : id_; }

void ReferenceSlot::Assign(Object* object) {
    if (object) object->HoldFromObject();
    if (object_) object_->ReleaseFromObject();
    object_ = object;
    if (object) {
        className_ = object->ClassName();
        id_.clear();
    } else {
        className_.clear();
        id_.clear();
    }
}

void ReferenceSlot::AssignStored(std::string className, std::string id) {
    if (object_) object_->ReleaseFromObject();
    object_ = nullptr;
    className_ = std::move(className);
    id_ = std::move(id);
    writtenId_ = id_;
}

ObjectList::~ObjectList() {
    for (Item& item : items_)
        if (item.object) item.object->ReleaseFromObject();
    for (Object* part : removedParts_)
        if (part) part->ReleaseFromObject();
}

void ObjectList::SetStoredItems(std::vector<Item> items) {
    for (Item& item : items_)
        if (item.object) item.object->ReleaseFromObject();
    items_ = std::move(items);
    loaded_ = true;
}

void ObjectList::MarkUnloaded() {
    SetStoredItems({});
    loaded_ = false;
}

Object::~Object() {
    if (candidate_) UnlinkCandidate();
    if (!connector_) return;
    if (cached_) connector_->RemoveFromCache(*this);
    connector_->Detach(*this);
}

namespace {
// Objects of a thread that lost a hold while only other objects held them (objects belong to
// one thread). Plain pointers, so objects released while the thread ends find them intact.
thread_local Object* cycleCandidates = nullptr;
thread_local bool collectingCycles = false;

enum CycleMark : std::uint8_t { kUnmarked, kTrial, kLive };
}  // namespace

void Object::Release() {
    DropHold();
    CollectCycles();
}

void Object::ReleaseFromObject() {
    --objectHolds_;
    DropHold();
}

void Object::DropHold() {
    if (--holdCount_ == 0) {
        LetPartsGo();
        delete this;
        return;
    }
    // Held by other objects only: it may be left in a cycle that nothing outside reaches.
    if (!HeldFromOutside() && !candidate_) {
        candidate_ = true;
        candidatePrevious_ = nullptr;
        candidateNext_ = cycleCandidates;
        if (cycleCandidates) cycleCandidates->candidatePrevious_ = this;
        cycleCandidates = this;
    }
}

void Object::LetPartsGo() {
    // A part the host still holds outlives its owner: it is nobody's part any more (retrieving the
    // owner again adopts it anew).
    ForEachHeld([this](Object* held) {
        if (held->formerOwner_ == this) held->formerOwner_ = nullptr;
        if (held->owner_ != this) return;
        held->owner_ = nullptr;
        held->ownerAttribute_ = nullptr;
    });
}

void Object::UnlinkCandidate() {
    if (candidatePrevious_)
        candidatePrevious_->candidateNext_ = candidateNext_;
    else
        cycleCandidates = candidateNext_;
    if (candidateNext_) candidateNext_->candidatePrevious_ = candidatePrevious_;
    candidatePrevious_ = candidateNext_ = nullptr;
    candidate_ = false;
}

template <class Visit>
void Object::ForEachHeld(Visit&& visit) const {
    for (const AttributeMetadata* attribute : Metadata().objectAttributes()) {
        if (attribute->kind == AttributeKind::Reference) {
            Object*& held = static_cast<ReferenceSlot*>(Member(*attribute))->object_;
            if (held) visit(held);
            continue;
        }
        auto& list = *static_cast<ObjectList*>(Member(*attribute));
        for (ObjectList::Item& item : list.items_)
            if (item.object) visit(item.object);
        for (Object*& part : list.removedParts_)
            if (part) visit(part);
    }
}

void Object::CollectCycles() {
    // A collection already running takes over the candidates that come up while it frees objects.
    if (collectingCycles) return;
    struct Running {
        Running() { collectingCycles = true; }
        ~Running() { collectingCycles = false; }
    } running;
    std::vector<Object*> walk, trial;
    while (cycleCandidates) {
        while (Object* candidate = cycleCandidates) {
            candidate->UnlinkCandidate();
            walk.push_back(candidate);
        }
        // Everything an object held from outside reaches lives, so the walk stops there.
        while (!walk.empty()) {
            Object* object = walk.back();
            walk.pop_back();
            if (object->cycleMark_ != kUnmarked || object->HeldFromOutside()) continue;
            object->cycleMark_ = kTrial;
            object->trialCount_ = object->holdCount_;
            trial.push_back(object);
            object->ForEachHeld([&](Object* held) { walk.push_back(held); });
        }
        // Without the holds the walked objects keep on each other, an object with holds left is
        // held from elsewhere: it lives, with all it reaches.
        for (Object* object : trial)
            object->ForEachHeld([](Object* held) {
                if (held->cycleMark_ == kTrial) --held->trialCount_;
            });
        for (Object* object : trial) {
            if (object->cycleMark_ != kTrial || object->trialCount_ == 0) continue;
            object->cycleMark_ = kLive;
            walk.push_back(object);
            while (!walk.empty()) {
                Object* live = walk.back();
                walk.pop_back();
                live->ForEachHeld([&](Object* held) {
                    if (held->cycleMark_ != kTrial) return;
                    held->cycleMark_ = kLive;
                    walk.push_back(held);
                });
            }
        }
        std::vector<Object*> garbage;
        for (Object* object : trial) {
            if (object->cycleMark_ == kTrial)
                garbage.push_back(object);
            else
                object->cycleMark_ = kUnmarked;
        }
        trial.clear();
        // The freed objects let go of each other first, so their destructors release live
        // objects only.
        for (Object* object : garbage) object->LetPartsGo();
        for (Object* object : garbage)
            object->ForEachHeld([](Object*& held) {
                if (held->cycleMark_ == kTrial) held = nullptr;
            });
        for (Object* object : garbage) delete object;
    }
}

void Object::SetId(std::string id) {
    if (id == id_) return;
    // A stored object is cached under its Id, which needs its connector.
    Connector* cache = persistent_ ? &GetConnector() : nullptr;
    if (cached_) connector_->RemoveFromCache(*this);
    id_ = std::move(id);
    if (cache) cache->AddToCache(*this);
}

Connector& Object::GetConnector() const {
    if (!connector_) {
        if (outlivedConnector_)
            throw PersistenceError(ClassName() + " \"" + Id() +
                                   "\" outlived its connector; retrieve it again through an open connector");
        throw PersistenceError("Object " + ClassName() + " has no connector");
    }
    return *connector_;
}

bool Object::CanDispose() const { return persistent_ && !owner_; }

namespace {
void AddOnce(std::vector<const AttributeMetadata*>& attributes, const AttributeMetadata& attribute) {
    if (std::find(attributes.begin(), attributes.end(), &attribute) == attributes.end())
        attributes.push_back(&attribute);
}
}  // namespace

bool Object::IsAttributeChanged(const AttributeMetadata& attribute) const {
    return std::find(changes_.begin(), changes_.end(), &attribute) != changes_.end();
}

void Object::MarkChanged(const AttributeMetadata& attribute) { AddOnce(changes_, attribute); }

void Object::NotifyChanged(const AttributeMetadata& attribute) {
    MarkChanged(attribute);
    if (changesDisabled_ == 0) AttributeChanged(attribute);
}

AttributeValue Object::GetAttributeValue(const AttributeMetadata& attribute) const {
    void* member = Member(attribute);
    switch (attribute.kind) {
    case AttributeKind::String:
    case AttributeKind::Memo:
    case AttributeKind::Blob:
    case AttributeKind::Graphic: return *static_cast<std::string*>(member);
    case AttributeKind::Integer: return *static_cast<std::int32_t*>(member);
    case AttributeKind::Boolean: return *static_cast<bool*>(member);
    case AttributeKind::DateTime:
    case AttributeKind::Float: return *static_cast<double*>(member);
    case AttributeKind::Currency: return *static_cast<std::int64_t*>(member);
    case AttributeKind::Reference: {
        const auto& slot = *static_cast<ReferenceSlot*>(member);
        if (!slot.IsAssigned()) return std::monostate{};
        return slot.Id();
    }
    case AttributeKind::References:
    case AttributeKind::Parts: return std::monostate{};
    }
    return std::monostate{};
}

namespace {
template <class T>
T ValueAs(const AttributeValue& value, const AttributeMetadata& attribute) {
    if (std::holds_alternative<std::monostate>(value)) return T{};
    if (const T* typed = std::get_if<T>(&value)) return *typed;
    if constexpr (std::is_arithmetic_v<T>) {
        if (auto i = std::get_if<std::int32_t>(&value)) return static_cast<T>(*i);
        if (auto l = std::get_if<std::int64_t>(&value)) return static_cast<T>(*l);
        if (auto d = std::get_if<double>(&value)) return static_cast<T>(*d);
        if (auto b = std::get_if<bool>(&value)) return static_cast<T>(*b);
    }
    throw PersistenceError("Value of the wrong type for attribute " + attribute.name);
}
}  // namespace

void Object::SetAttributeValue(const AttributeMetadata& attribute, const AttributeValue& value) {
    void* member = Member(attribute);
    switch (attribute.kind) {
    case AttributeKind::String:
    case AttributeKind::Memo:
    case AttributeKind::Blob:
    case AttributeKind::Graphic:
        ChangeValue(*static_cast<std::string*>(member), ValueAs<std::string>(value, attribute), attribute);
        return;
    case AttributeKind::Integer:
        ChangeValue(*static_cast<std::int32_t*>(member), ValueAs<std::int32_t>(value, attribute), attribute);
        return;
    case AttributeKind::Boolean:
        ChangeValue(*static_cast<bool*>(member), ValueAs<bool>(value, attribute), attribute);
        return;
    case AttributeKind::DateTime:
    case AttributeKind::Float:
        ChangeValue(*static_cast<double*>(member), ValueAs<double>(value, attribute), attribute);
        return;
    case AttributeKind::Currency:
        ChangeValue(*static_cast<std::int64_t*>(member), ValueAs<std::int64_t>(value, attribute), attribute);
        return;
    case AttributeKind::Reference:
    case AttributeKind::References:
    case AttributeKind::Parts: break;
    }
    throw PersistenceError("Attribute " + attribute.name + " holds objects, not a value");
}

ReferenceSlot& Object::ReferenceOf(const AttributeMetadata& attribute) {
    if (attribute.kind != AttributeKind::Reference)
        throw PersistenceError("Attribute " + attribute.name + " is not a reference");
    return *static_cast<ReferenceSlot*>(Member(attribute));
}

Object* Object::ReferencedObject(const AttributeMetadata& attribute) const {
    auto& slot = const_cast<Object*>(this)->ReferenceOf(attribute);
    if (slot.object_ || slot.id_.empty()) return slot.object_;
    const ClassMetadata& cls = ClassRegistry::instance().get(slot.className_);
    // The slot keeps the hold that retrieve hands out.
    slot.object_ = RetrieveObject(cls, slot.id_, &GetConnector(), false);
    if (slot.object_) {
        slot.object_->KeepAsObjectHold();
        slot.id_.clear();
    }
    return slot.object_;
}

void Object::SetReferencedObject(const AttributeMetadata& attribute, Object* object) {
    auto& slot = ReferenceOf(attribute);
    if (slot.object_ == object && (object || slot.id_.empty())) return;
    if (RecordsEdits()) {
        EditRecord record{EditKind::Reference, this, &attribute, IsAttributeChanged(attribute)};
        record.item = {slot.className_, slot.id_, slot.object_};
        record.assigned = {object ? object->ClassName() : std::string(), {}, object};
        connector_->RecordEdit(std::move(record));
    }
    slot.Assign(object);
    NotifyChanged(attribute);
}

namespace {
const ClassMetadata& RequireObjectClass(const AttributeMetadata& attribute) {
    if (const ClassMetadata* cls = attribute.objectClass()) return *cls;
    throw PersistenceError("Class " + attribute.objectClassName + " of attribute " + attribute.name +
                           " is not registered");
}

void* CastTo(const AttributeMetadata& attribute, Object* object) {
    if (!object) return nullptr;
    const ClassMetadata& target = RequireObjectClass(attribute);
    if (!object->Metadata().inheritsFrom(target)) throw InvalidTypeCast("Invalid class typecast");
    return target.downcast(object);
}
}  // namespace

void* Object::ReferenceAs(const AttributeMetadata& attribute) const {
    return CastTo(attribute, ReferencedObject(attribute));
}

void* Object::ListItemAs(const AttributeMetadata& attribute, int index) const {
    return CastTo(attribute, ListItem(attribute, index));
}

Object* Object::UpcastFor(const AttributeMetadata& attribute, void* object) {
    if (!object) return nullptr;
    return RequireObjectClass(attribute).upcast(object);
}

ObjectList& Object::LoadedList(const AttributeMetadata& attribute) const {
    if (!isListKind(attribute.kind))
        throw PersistenceError("Attribute " + attribute.name + " is not a list");
    auto& list = *static_cast<ObjectList*>(Member(attribute));
    if (!list.loaded_) {
        std::string linkTable;
        for (const LinkTable& link : Metadata().linkTables())
            if (link.attribute == &attribute) linkTable = link.name;
        list.SetStoredItems(GetConnector().GetBroker().ReadLinks(linkTable, ClassName(), storedId_));
        if (attribute.kind == AttributeKind::Parts)
            for (auto& item : list.items_) const_cast<Object*>(this)->AdoptPart(LoadItem(item), attribute);
    }
    return list;
}

Object* Object::LoadItem(ObjectList::Item& item) const {
    if (!item.object && !item.id.empty()) {
        const ClassMetadata& cls = ClassRegistry::instance().get(item.className);
        item.object = RetrieveObject(cls, item.id, &GetConnector(), false);
        if (item.object) item.object->KeepAsObjectHold();
    }
    return item.object;
}

void Object::AdoptPart(Object* part, const AttributeMetadata& attribute) {
    if (!part) return;
    if (part->owner_ && part->owner_ != this)
        throw PersistenceError("Object " + part->ClassName() + " \"" + part->Id() + "\" is already a part of another object");
    // Moved from another owner: that owner's next store must not remove it.
    if (part->formerOwner_ && part->formerOwner_ != this) part->formerOwner_->DropRemovedPart(part);
    part->owner_ = this;
    part->ownerAttribute_ = &attribute;
}

void Object::CheckListItem(const AttributeMetadata& attribute, Object* item) const {
    if (!item) throw PersistenceError("Cannot add an empty item to " + attribute.name);
    if (!item->Metadata().inheritsFrom(RequireObjectClass(attribute)))
        throw InvalidTypeCast("Invalid class typecast");
    if (attribute.kind != AttributeKind::Parts) return;
    if (item->owner_ && item->owner_ != this)
        throw PersistenceError("Object " + item->ClassName() + " \"" + item->Id() + "\" is already a part of another object");
    // A part is stored and disposed with its owner, in the owner's transaction.
    if (item->connector_ != connector_ || item->outlivedConnector_ != outlivedConnector_)
        throw PersistenceError("Object " + item->ClassName() + " \"" + item->Id() +
                               "\" belongs to another connector than " + ClassName() + " \"" + Id() +
                               "\" and cannot be its part");
}

int Object::ListCount(const AttributeMetadata& attribute) const {
    return static_cast<int>(LoadedList(attribute).items_.size());
}

Object* Object::ListItem(const AttributeMetadata& attribute, int index) const {
    auto& list = LoadedList(attribute);
    if (index < 0 || index >= static_cast<int>(list.items_.size()))
        throw PersistenceError("List index out of bounds (" + std::to_string(index) + ")");
    return LoadItem(list.items_[static_cast<std::size_t>(index)]);
}

int Object::ListAdd(const AttributeMetadata& attribute, Object* item) {
    int index = ListCount(attribute);
    ListInsert(attribute, index, item);
    return index;
}

bool Object::RecordsEdits() const { return connector_ && connector_->RecordsEdits(); }

void Object::RecordValueEdit(const AttributeMetadata& attribute, AttributeValue before) {
    EditRecord record{EditKind::Value, this, &attribute, IsAttributeChanged(attribute)};
    record.before = std::move(before);
    record.after = GetAttributeValue(attribute);
    connector_->RecordEdit(std::move(record));
}

void Object::RecordListEdit(EditKind kind, const AttributeMetadata& attribute, const ObjectList::Item& item,
                            int index, bool removedPart, bool changedBefore) {
    EditRecord record{kind, this, &attribute, changedBefore};
    record.item = item;
    record.index = index;
    record.editsAfter = static_cast<ObjectList*>(Member(attribute))->edits_;
    record.removedPart = removedPart;
    connector_->RecordEdit(std::move(record));
}

void Object::SetChangeMark(const AttributeMetadata& attribute, bool changed) {
    if (changed)
        MarkChanged(attribute);
    else
        std::erase(changes_, &attribute);
}

void Object::DropRemovedPart(Object* part) {
    for (const LinkTable& link : Metadata().linkTables()) {
        if (link.attribute->kind != AttributeKind::Parts) continue;
        auto& removed = static_cast<ObjectList*>(Member(*link.attribute))->removedParts_;
        auto found = std::find(removed.begin(), removed.end(), part);
        if (found == removed.end()) continue;
        removed.erase(found);
        part->formerOwner_ = nullptr;
        part->ReleaseFromObject();
        return;
    }
}

void Object::UndoEdit(EditRecord& record) {
    const AttributeMetadata& attribute = *record.attribute;
    switch (record.kind) {
    case EditKind::Value:
        // A value the host set since stays.
        if (GetAttributeValue(attribute) != record.after) return;
        DisableChanges();
        SetAttributeValue(attribute, record.before);
        EnableChanges();
        SetChangeMark(attribute, record.changedBefore);
        return;
    case EditKind::Reference: {
        auto& slot = ReferenceOf(attribute);
        if (slot.object_ != record.assigned.object || (!slot.object_ && !slot.id_.empty())) return;
        if (record.item.object) record.item.object->HoldFromObject();
        if (slot.object_) slot.object_->ReleaseFromObject();
        slot.object_ = record.item.object;
        slot.className_ = record.item.className;
        slot.id_ = record.item.id;
        SetChangeMark(attribute, record.changedBefore);
        return;
    }
    case EditKind::PartsLetGo: {
        auto& list = *static_cast<ObjectList*>(Member(attribute));
        // Their rows are back: the next store removes them again, unless the host has placed
        // them since.
        for (Object* part : record.parts) {
            if (part->owner_ || (part->formerOwner_ && part->formerOwner_ != this) ||
                std::find(list.removedParts_.begin(), list.removedParts_.end(), part) != list.removedParts_.end())
                continue;
            part->HoldFromObject();
            part->formerOwner_ = this;
            list.removedParts_.push_back(part);
        }
        return;
    }
    case EditKind::Renamed: {
        // Rolled back, the rows name the old Id again. What names the object by its new Id holds
        // the object itself from now on, so it still finds it and writes the Id its rows carry.
        Object* renamed = record.assigned.object;
        auto names = [&](const std::string& className, const std::string& id) {
            return id == record.assigned.id && className == record.assigned.className;
        };
        if (attribute.kind == AttributeKind::Reference) {
            auto& slot = ReferenceOf(attribute);
            if (slot.object_ || !names(slot.className_, slot.id_)) return;
            renamed->HoldFromObject();
            slot.object_ = renamed;
            slot.id_.clear();
            return;
        }
        for (ObjectList::Item& item : static_cast<ObjectList*>(Member(attribute))->items_) {
            if (item.object || !names(item.className, item.id)) continue;
            renamed->HoldFromObject();
            item.object = renamed;
        }
        return;
    }
    case EditKind::Insert:
    case EditKind::Delete: break;
    }
    auto& list = *static_cast<ObjectList*>(Member(attribute));
    const bool parts = attribute.kind == AttributeKind::Parts;
    // Only when no edit of the host's came after it does the list end as it was before.
    const bool hostEdited = list.edits_ != record.editsAfter;
    --list.edits_;
    Object* item = record.item.object;
    auto position = std::find_if(list.items_.begin(), list.items_.end(), [&](const ObjectList::Item& entry) {
        return item ? entry.object == item : entry.id == record.item.id && entry.className == record.item.className;
    });
    auto removed = std::find(list.removedParts_.begin(), list.removedParts_.end(), item);
    if (record.kind == EditKind::Insert) {
        if (position != list.items_.end()) {
            list.items_.erase(position);
            if (item && parts && item->owner_ == this) {
                item->owner_ = nullptr;
                item->ownerAttribute_ = nullptr;
            }
            if (item && record.removedPart && removed == list.removedParts_.end()) {
                item->formerOwner_ = this;
                list.removedParts_.push_back(item);
            } else if (item) {
                item->ReleaseFromObject();
            }
        }
    } else {
        if (record.removedPart && removed != list.removedParts_.end()) {
            list.removedParts_.erase(removed);
            item->formerOwner_ = nullptr;
            item->ReleaseFromObject();
        }
        // Put back where it was, unless the host has placed it again (here or with another owner).
        const bool placed = position != list.items_.end() || (item && parts && item->owner_);
        if (!placed) {
            const auto at = std::min<std::size_t>(static_cast<std::size_t>(record.index), list.items_.size());
            if (item) item->HoldFromObject();
            list.items_.insert(list.items_.begin() + static_cast<std::ptrdiff_t>(at), record.item);
            if (item && parts) AdoptPart(item, attribute);
        }
    }
    SetChangeMark(attribute, record.changedBefore || hostEdited);
}

void Object::ListInsert(const AttributeMetadata& attribute, int index, Object* item) {
    auto& list = LoadedList(attribute);
    CheckListItem(attribute, item);
    if (index < 0 || index > static_cast<int>(list.items_.size()))
        throw PersistenceError("List index out of bounds (" + std::to_string(index) + ")");
    const bool changedBefore = IsAttributeChanged(attribute);
    item->HoldFromObject();
    list.items_.insert(list.items_.begin() + index, ObjectList::Item{item->ClassName(), item->Id(), item});
    bool takenBack = false;
    if (attribute.kind == AttributeKind::Parts) {
        auto removed = std::find(list.removedParts_.begin(), list.removedParts_.end(), item);
        if (removed != list.removedParts_.end()) {
            (*removed)->ReleaseFromObject();
            list.removedParts_.erase(removed);
            item->formerOwner_ = nullptr;
            takenBack = true;
        }
        AdoptPart(item, attribute);
    }
    ++list.edits_;
    if (RecordsEdits())
        RecordListEdit(EditKind::Insert, attribute, list.items_[static_cast<std::size_t>(index)], index, takenBack,
                       changedBefore);
    NotifyChanged(attribute);
}

void Object::ListDelete(const AttributeMetadata& attribute, int index) {
    auto& list = LoadedList(attribute);
    if (index < 0 || index >= static_cast<int>(list.items_.size()))
        throw PersistenceError("List index out of bounds (" + std::to_string(index) + ")");
    const bool changedBefore = IsAttributeChanged(attribute);
    ObjectList::Item item = std::move(list.items_[static_cast<std::size_t>(index)]);
    list.items_.erase(list.items_.begin() + index);
    bool removedPart = false;
    if (attribute.kind == AttributeKind::Parts) {
        // A part leaves storage with the owner's next store (unless another owner takes it first).
        Object* part = LoadItem(item);
        if (part) {
            part->owner_ = nullptr;
            part->ownerAttribute_ = nullptr;
            if (part->persistent_) {
                part->HoldFromObject();
                part->formerOwner_ = this;
                list.removedParts_.push_back(part);
                removedPart = true;
            }
        }
    }
    ++list.edits_;
    if (RecordsEdits()) RecordListEdit(EditKind::Delete, attribute, item, index, removedPart, changedBefore);
    if (item.object) item.object->ReleaseFromObject();
    NotifyChanged(attribute);
}

void Object::ListClear(const AttributeMetadata& attribute) {
    for (int i = ListCount(attribute); i > 0; --i) ListDelete(attribute, i - 1);
}

int Object::ListIndexOf(const AttributeMetadata& attribute, const Object* item) const {
    auto& list = LoadedList(attribute);
    for (std::size_t i = 0; i < list.items_.size(); ++i) {
        const auto& entry = list.items_[i];
        if (entry.object == item) return static_cast<int>(i);
        if (item && !entry.object && entry.id == item->Id() && entry.className == item->ClassName())
            return static_cast<int>(i);
    }
    return -1;
}

void Object::FollowNewIdInMemory(const std::string& oldId) {
    const std::string& className = ClassName();
    for (Object* object = connector_->objects_; object; object = object->nextOfConnector_) {
        for (const AttributeMetadata* attribute : object->Metadata().objectAttributes()) {
            bool named = false;
            if (attribute->kind == AttributeKind::Reference) {
                auto& slot = *static_cast<ReferenceSlot*>(object->Member(*attribute));
                if (slot.className_ != className) continue;
                if (!slot.object_ && slot.id_ == oldId) {
                    slot.id_ = id_;
                    named = true;
                }
                if (slot.writtenId_ == oldId) {
                    slot.writtenId_ = id_;
                    named = true;
                }
            } else {
                for (ObjectList::Item& item : static_cast<ObjectList*>(object->Member(*attribute))->items_) {
                    if (item.id != oldId || item.className != className) continue;
                    item.id = id_;
                    named = true;
                }
            }
            // Rolled back, the rows name the old Id again, and so do these.
            if (!named) continue;
            EditRecord record{EditKind::Renamed, object, attribute};
            record.assigned = {className, id_, this};
            connector_->RecordEdit(std::move(record));
        }
    }
}

namespace {
// Runs work in one transaction level of the connector, undoing it when work fails. Model rules
// inside work may commit every level and start a single new one (the removal of group links
// on dispose does); the levels the caller had open are then started again, so the caller's own
// closing commit or rollback still finds its level.
template <class Work>
void InTransactionLevel(Connector& connector, Work&& work) {
    connector.StartTransaction();
    const int level = connector.TransactionLevel();
    auto restoreLevels = [&] {
        while (connector.TransactionLevel() < level) connector.StartTransaction();
    };
    try {
        work();
        restoreLevels();
    } catch (...) {
        // The caller must see why the work failed, not a later failure of undoing it (the level
        // ends either way).
        try {
            restoreLevels();
            connector.RollbackTransaction();
        } catch (const std::exception&) {
        }
        throw;
    }
    connector.CommitTransaction();
}

// A row that another program's open transaction holds (a link row, a part's row, a row a rule
// deletes) is the same conflict as a row changed and committed since it was read; the storage
// reports it at once (its transactions do not wait for locks).
template <class Message, class Work>
void LockConflictIsConflict(Message&& message, Work&& work) {
    try {
        work();
    } catch (const kv::fb::FirebirdError& error) {
        if (!error.IsUpdateConflict()) throw;
        throw ConflictError(message());
    }
}
}  // namespace

void Object::Store(ConflictAction conflict) {
    LockConflictIsConflict([&] { return Broker::ConflictMessage("Store", *this); },
                           [&] { InTransactionLevel(GetConnector(), [&] { StoreWithin(conflict); }); });
}

void Object::SettleLists() {
    for (const AttributeMetadata* attribute : Metadata().objectAttributes()) {
        if (attribute->kind != AttributeKind::Reference) continue;
        const auto& slot = *static_cast<ReferenceSlot*>(Member(*attribute));
        if (slot.object_ && slot.object_->Id() != slot.writtenId_) MarkChanged(*attribute);
    }
    const bool moved = persistent_ && storedId_ != id_;
    for (const LinkTable& link : Metadata().linkTables()) {
        const AttributeMetadata& attribute = *link.attribute;
        auto& list = *static_cast<ObjectList*>(Member(attribute));
        // The link rows of a stored object that takes another Id move with it, read or not.
        if (moved) {
            LoadedList(attribute);
            MarkChanged(attribute);
        }
        if (!list.loaded_) continue;  // never read, so unchanged
        // A part whose row went missing has nothing left to store or link.
        if (attribute.kind == AttributeKind::Parts &&
            std::erase_if(list.items_, [&](ObjectList::Item& item) { return LoadItem(item) == nullptr; }) > 0)
            MarkChanged(attribute);
        for (auto& item : list.items_) {
            if (item.object && item.id != item.object->Id()) {
                item.id = item.object->Id();
                MarkChanged(attribute);
            }
        }
    }
}

void Object::StoreWithin(ConflictAction conflict) {
    // A part may belong to a connector that is gone: it raises before anything is written.
    Connector& connector = GetConnector();
    connector.Journal(*this);
    BeforeStore();
    connector.Journal(*this);  // again, as for a dispose: a rule may have committed meanwhile
    // Text too long for its column is refused before anything is written; a rule that cuts a
    // text to its size has cut it by now.
    for (const StorageTable& table : Metadata().tables())
        for (const AttributeMetadata* attribute : table.attributes)
            if (attribute->kind == AttributeKind::String)
                CheckTextFits(Metadata(), *attribute, *static_cast<const std::string*>(Member(*attribute)));
    if (id_.empty()) id_ = GenerateId();
    const bool fresh = !persistent_;
    const std::string oldStoredId = storedId_;
    const bool moved = !fresh && oldStoredId != id_;
    // Cached under both Ids until the rows move; stored, it takes its place under the new one.
    if (moved && cached_) connector.RemoveFromCache(*this);
    SettleLists();
    Broker& broker = connector.GetBroker();
    // A stored object writes only what changed, so what other statements wrote to its other
    // columns stays; every write still passes its first row's UpdateCount check (the conflict
    // rule), also when only link rows change.
    bool rowsWritten = false;
    // What this store writes; a change that arrives meanwhile (a part's event changing its owner)
    // stays marked for the next store.
    std::vector<const AttributeMetadata*> written;
    auto writeRows = [&] {
        if (rowsWritten) return;
        broker.WriteRows(*this, conflict);
        rowsWritten = true;
        for (const AttributeMetadata* attribute : changes_)
            if (!isListKind(attribute->kind)) AddOnce(written, *attribute);
    };
    if (fresh || IsChanged()) writeRows();
    for (const LinkTable& link : Metadata().linkTables()) {
        const AttributeMetadata& attribute = *link.attribute;
        auto& list = *static_cast<ObjectList*>(Member(attribute));
        if (!list.loaded_) continue;  // never read, so unchanged
        if (attribute.kind == AttributeKind::Parts) {
            // Parts' events may change the list meanwhile: the walks go over copies, held.
            std::vector<Handle<Object>> removed(list.removedParts_.begin(), list.removedParts_.end());
            for (const Handle<Object>& part : removed)
                if (part->persistent_) part->DisposeWithin(conflict);
            // Each part writes what changed of it in turn (a new part: everything), also the
            // parts that events add meanwhile.
            std::unordered_set<Object*> stored;
            for (bool more = true; more;) {
                more = false;
                for (std::size_t i = 0; i < list.items_.size(); ++i) {
                    Object* part = list.items_[i].object;
                    if (!part || !stored.insert(part).second) continue;
                    Handle<Object> hold(part);
                    part->StoreWithin(conflict);
                    more = true;
                }
            }
            for (auto& item : list.items_) {
                if (item.object && item.id != item.object->Id()) {
                    item.id = item.object->Id();
                    MarkChanged(attribute);
                }
            }
        }
        // A new object writes every list, as every column (a stored row it meets with Ignore
        // loses its old link rows).
        if (!fresh && !IsAttributeChanged(attribute)) continue;
        writeRows();
        if (moved) broker.DeleteLinks(link.name, ClassName(), oldStoredId);
        broker.WriteLinks(link.name, *this, list.items_);
        AddOnce(written, attribute);
    }
    // Every stored row that names the object by its old Id names the new one, read or not.
    if (moved) {
        broker.RenameReferences(*this, oldStoredId);
        FollowNewIdInMemory(oldStoredId);
    }
    for (const LinkTable& link : Metadata().linkTables()) {
        auto& list = *static_cast<ObjectList*>(Member(*link.attribute));
        if (list.removedParts_.empty()) continue;
        // A rollback brings the removed parts' rows back: the next store removes them again.
        EditRecord letGo{EditKind::PartsLetGo, this, link.attribute};
        letGo.parts = list.removedParts_;
        connector.RecordEdit(std::move(letGo));
        for (Object* removed : list.removedParts_) {
            removed->formerOwner_ = nullptr;
            removed->ReleaseFromObject();
        }
        list.removedParts_.clear();
    }
    persistent_ = true;
    storedId_ = id_;
    for (const AttributeMetadata* attribute : Metadata().objectAttributes()) {
        if (attribute->kind != AttributeKind::Reference) continue;
        auto& slot = *static_cast<ReferenceSlot*>(Member(*attribute));
        slot.writtenId_ = slot.Id();
    }
    // Written, but only committed with the outermost level: a rollback marks them again.
    for (const AttributeMetadata* attribute : written) {
        AddOnce(uncommitted_, *attribute);
        std::erase(changes_, attribute);
    }
    if (!cached_) {
        // A new object stored over a row (Ignore) is that row's object from now on: the one cached
        // for it keeps its old version, so its next store or dispose meets a conflict.
        if (Object* previous = connector.FindCachedExactly(Metadata(), id_)) {
            connector.Journal(*previous);
            connector.RemoveFromCache(*previous);
        }
        connector.AddToCache(*this);
    }
    AfterStore();
}

void Object::Dispose(ConflictAction conflict) {
    Connector& connector = GetConnector();
    struct Running {
        explicit Running(int& count) : count_(count) { ++count_; }
        ~Running() { --count_; }
        int& count_;
    } running(connector.disposing_);
    LockConflictIsConflict([&] { return Broker::ConflictMessage("Dispose", *this); },
                           [&] { InTransactionLevel(connector, [&] { DisposeWithin(conflict); }); });
}

void Object::DisposeWithin(ConflictAction conflict) {
    Connector& connector = GetConnector();
    connector.Journal(*this);
    BeforeDispose();
    // A rule may have committed every level meanwhile, and with it the journal's entry for this
    // object: the state before the rows go is remembered again for the level now open.
    connector.Journal(*this);
    Broker& broker = connector.GetBroker();
    if (persistent_) {
        // The link rows go first; rules that walk a list afterwards see what the object held.
        for (const LinkTable& link : Metadata().linkTables()) LoadedList(*link.attribute);
        for (const LinkTable& link : Metadata().linkTables()) {
            if (link.attribute->kind == AttributeKind::Parts) {
                auto& list = LoadedList(*link.attribute);
                // Parts' events may change the list meanwhile: the walk goes over a copy, held.
                std::vector<Handle<Object>> parts(list.removedParts_.begin(), list.removedParts_.end());
                for (auto& item : list.items_) parts.emplace_back(LoadItem(item));
                for (const Handle<Object>& part : parts)
                    if (part && part->persistent_) part->DisposeWithin(conflict);
            }
            broker.DeleteLinks(link.name, ClassName(), storedId_);
        }
        broker.DeleteRows(*this, conflict);
    }
    if (cached_) connector.RemoveFromCache(*this);
    persistent_ = false;
    updateCount_ = 0;
    AfterDispose();
}

Object* CreateObject(const ClassMetadata& cls, Connector* connector) {
    Connector& target = ConnectorOrDefault(connector);
    Object* object = cls.construct();
    target.Attach(*object);
    try {
        object->id_ = object->GenerateId();
        object->AfterCreate();
    } catch (...) {
        object->Release();
        throw;
    }
    return object;
}

Object* RetrieveObject(const ClassMetadata& cls, const std::string& id, Connector* connector, bool createIfMissing) {
    Connector& source = ConnectorOrDefault(connector);
    if (!id.empty()) {
        if (Object* cached = source.FindCached(cls, id)) {
            cached->AddRef();
            return cached;
        }
        if (Object* loaded = source.GetBroker().Load(cls, id)) {
            source.AddToCache(*loaded);
            try {
                loaded->AfterRetrieve();
            } catch (...) {
                loaded->Release();
                throw;
            }
            return loaded;
        }
    }
    if (!createIfMissing) return nullptr;
    Object* object = cls.construct();
    source.Attach(*object);
    object->id_ = id.empty() ? object->GenerateId() : id;
    try {
        object->AfterCreate();
    } catch (...) {
        object->Release();
        throw;
    }
    return object;
}

}  // namespace kv::persistence
