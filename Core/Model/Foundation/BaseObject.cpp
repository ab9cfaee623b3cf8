/*
 * Provides the shared behaviour of model objects and the helpers around it. Per-thread switches
 * hold the current and imaging creators, the clone registry, and the clone and stamping modes that
 * Assign and its reference helpers consult while copying. A rule transaction opens a nested level
 * on a connector. Its Commit commits only down to the level it found while a TRuleGroup on the
 * same thread holds commits for that connector; otherwise it commits everything and reopens the
 * caller's levels. Store checks required attributes, each change stamps LastUpdated, and disposal
 * removes the object's group links.
 */
#include "Core/Model/Foundation/BaseObject.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <typeinfo>
#include <vector>

#include "Core/Model/Foundation/Groups.h"
#include "Core/Utils/RunLog.h"
#include "Core/Utils/SystemProbes.h"

namespace kv {

namespace {

constexpr const char* kInvalidTypeCast = "Invalid class typecast";

// Suspends change notification for a scope, whatever happens inside it.
class ChangesSuspended {
public:
    explicit ChangesSuspended(kp::Object& object) : object_(object) { object_.DisableChanges(); }
    ~ChangesSuspended() { object_.EnableChanges(); }
    ChangesSuspended(const ChangesSuspended&) = delete;
    ChangesSuspended& operator=(const ChangesSuspended&) = delete;

private:
    kp::Object& object_;
};

bool IsModelObject(const kp::Object& object) {
    return object.Metadata().inheritsFrom(TBaseMVObject::StaticMetadata());
}

const TBaseMVObject& AsModelObject(const kp::Object& object) {
    if (!IsModelObject(object)) throw kp::InvalidTypeCast(kInvalidTypeCast);
    return static_cast<const TBaseMVObject&>(object);
}

void CheckCreatorClass(const TBaseMVObject* creator) {
    if (creator && !creator->Metadata().inheritsFrom("TCreator")) throw kp::InvalidTypeCast(kInvalidTypeCast);
}

// Copies an object that is not a model object (a part of the framework's own kind): values,
// the same referenced objects, and copies of its parts.
void CopyPlainObject(kp::Object& target, const kp::Object& source);

// Replaces target's parts by copies of source's parts, made on target's connector.
void CopyParts(kp::Object& target, const kp::AttributeMetadata& targetAttribute, const kp::Object& source,
               const kp::AttributeMetadata& sourceAttribute) {
    // Target's parts are cleared first, so the result is a copy and not a merge; the loop stops at
    // the first null item and copies no parts after it.
    target.ListClear(targetAttribute);
    const int count = source.ListCount(sourceAttribute);
    for (int i = 0; i < count; ++i) {
        kp::Object* part = source.ListItem(sourceAttribute, i);
        if (!part) break;
        // Each copy is created with the part's own class on target's connector, then filled by
        // Assign for model objects or attribute by attribute otherwise.
        auto copy = kp::Handle<kp::Object>::Adopt(kp::CreateObject(part->Metadata(), &target.GetConnector()));
        if (IsModelObject(*copy))
            static_cast<TBaseMVObject&>(*copy).Assign(*part);
        else
            CopyPlainObject(*copy, *part);
        target.ListAdd(targetAttribute, copy.get());
    }
}

void CopyPlainObject(kp::Object& target, const kp::Object& source) {
    for (const kp::AttributeMetadata* attribute : source.Metadata().allAttributes()) {
        // Attributes are matched by name, and any that target lacks are skipped; References get
        // the same items rather than copies, while Parts are copied.
        const kp::AttributeMetadata* own = target.FindAttribute(attribute->name);
        if (!own) continue;
        switch (attribute->kind) {
        case kp::AttributeKind::Reference:
            target.SetReferencedObject(*own, source.ReferencedObject(*attribute));
            break;
        case kp::AttributeKind::References: {
            target.ListClear(*own);
            const int count = source.ListCount(*attribute);
            for (int i = 0; i < count; ++i) {
                kp::Object* item = source.ListItem(*attribute, i);
                if (!item) break;
                target.ListAdd(*own, item);
            }
            break;
        }
        case kp::AttributeKind::Parts: CopyParts(target, *own, source, *attribute); break;
        default: target.SetAttributeValue(*own, source.GetAttributeValue(*attribute)); break;
        }
    }
}

}  // namespace

// ---- per-thread state ----------------------------------------------------------------------

TModelSwitches& ModelSwitches() {
    // Each thread gets its own switches, so clone modes and creators set on one thread never reach
    // another.
    thread_local TModelSwitches switches;
    return switches;
}

void SetCurrentCreator(TBaseMVObject* creator) {
    CheckCreatorClass(creator);
    ModelSwitches().CurrentCreator = creator;
}

void SetImagingCreator(TBaseMVObject* creator) {
    CheckCreatorClass(creator);
    ModelSwitches().ImagingCreator = creator;
}

// Putting the class in the key keeps equal ids of different classes apart: id "42" of TNotes gives
// "42  ***  TNotes".
std::string TCloneRegistry::KeyOf(const std::string& id, const std::string& className) {
    return id + "  ***  " + className;
}

kp::Object* TCloneRegistry::Find(const std::string& key) const {
    auto found = clones_.find(key);
    return found == clones_.end() ? nullptr : found->second.get();
}

void TCloneRegistry::Add(const std::string& key, kp::Object* clone) {
    clones_.emplace(key, kp::Handle<kp::Object>(clone));
}

// ---- helpers -------------------------------------------------------------------------------

kp::DateTime LocalNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // Seconds come from localtime_r, and the nanoseconds are passed as a fraction of a second:
    // 250000000 ns becomes 0.25.
    return EncodeDateTime(local, now.tv_nsec / 1e9);
}

std::string SplitWords(std::string_view name) {
    std::string words;
    words.reserve(name.size() + name.size() / 2);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            const char previous = i > 0 ? name[i - 1] : '\0';
            // An upper-case letter starts a new word unless it opens the name or follows another
            // capital or an underscore, and each underscore becomes a space: "ObjectID" gives
            // "Object ID" and "Last_Name" gives "Last Name".
            const bool joined = i == 0 || (previous >= 'A' && previous <= 'Z') || previous == '_';
            if (!joined) words += ' ';
            words += c;
        } else if (c == '_') {
            words += ' ';
        } else {
            words += c;
        }
    }
    return words;
}

void ThrowInvalidTypeCast() { throw kp::InvalidTypeCast(kInvalidTypeCast); }

kp::RelationalConnector& RelationalOf(kp::Connector& connector) {
    if (!connector.IsRelational()) throw kp::InvalidTypeCast(kInvalidTypeCast);
    return static_cast<kp::RelationalConnector&>(connector);
}

kp::Connector& ConnectorOrDefault(kp::Connector* connector) {
    if (connector) return *connector;
    if (kp::Connector* fallback = kp::Connector::Default()) return *fallback;
    throw kp::PersistenceError("No connector given and no default connector set");
}

namespace {
// The connectors whose rules' commits wait for an open TRuleGroup (one entry per group).
thread_local std::vector<const kp::Connector*> heldCommits;

bool CommitsHeld(const kp::Connector& connector) {
    return std::find(heldCommits.begin(), heldCommits.end(), &connector) != heldCommits.end();
}
}  // namespace

// Commits every open level, the caller's included, then reopens levels up to the one found. With 2
// found and the connector now at level 3, it commits three times and then starts two levels.
void CommitAllAndRestart(kp::Connector& connector, int levelFound) {
    while (connector.InTransaction()) connector.CommitTransaction();
    while (connector.TransactionLevel() < levelFound) connector.StartTransaction();
}

// Records the level before opening its own, so both rollback and a held commit stop exactly at the
// caller's level.
TRuleTransaction::TRuleTransaction(kp::Connector& connector)
    : connector_(connector), levelFound_(connector.TransactionLevel()) {
    connector_.StartTransaction();
}

TRuleTransaction::~TRuleTransaction() {
    // After Commit the destructor does nothing; otherwise every level above the one found is
    // rolled back.
    if (ended_) return;
    try {
        while (connector_.TransactionLevel() > levelFound_) connector_.RollbackTransaction();
    } catch (const std::exception&) {
        // The rule's own failure is what the caller must see; the level has ended either way.
    }
}

void TRuleTransaction::Commit() {
    ended_ = true;
    // While a TRuleGroup on this thread holds commits for this connector, only the levels this
    // rule opened are committed and the group's transaction decides the rest; otherwise all work
    // so far is committed.
    if (CommitsHeld(connector_)) {
        while (connector_.TransactionLevel() > levelFound_) connector_.CommitTransaction();
        return;
    }
    CommitAllAndRestart(connector_, levelFound_);
}

TRuleGroup::TRuleGroup(kp::Connector& connector) : transaction_(connector), connector_(connector) {
    // The group's own rule transaction opens first; nested groups on one connector each add their
    // own entry.
    heldCommits.push_back(&connector_);
}

TRuleGroup::~TRuleGroup() {
    // An uncommitted group only drops its entry here; the member rule transaction's destructor
    // runs after this body and rolls the group's work back.
    if (held_) heldCommits.erase(std::find(heldCommits.begin(), heldCommits.end(), &connector_));
}

void TRuleGroup::Commit() {
    // The entry is removed before the inner commit, so CommitsHeld no longer sees this group; the
    // commit then reaches the caller's levels unless an outer group still holds them.
    heldCommits.erase(std::find(heldCommits.begin(), heldCommits.end(), &connector_));
    held_ = false;
    transaction_.Commit();
}

std::string QuotedLiteral(std::string_view text) {
    std::string literal = "\"";
    for (char c : text) {
        // Each double quote is doubled and the whole text is wrapped in double quotes: a"b becomes
        // "a""b".
        if (c == '"') literal += '"';
        literal += c;
    }
    return literal + "\"";
}

std::string FirstLine(std::string_view text) {
    return std::string(text.substr(0, text.find_first_of("\r\n")));
}

std::string ErrorClassName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    // Falls back to the mangled name when demangling fails, then strips any scope, so
    // kp::PersistenceError gives PersistenceError.
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    const std::size_t scope = name.rfind("::");
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

std::string ScriptErrorMessage(std::string_view prefix, const std::exception& error, std::string_view script) {
    return std::string(prefix) + " script exection error:\r\n" + ErrorClassName(error) + "\r\n" + error.what() +
           "\r\nFirst script line:\r\n" + FirstLine(script);
}

// ---- TBaseMVObject -------------------------------------------------------------------------

void TBaseMVObject::SetLastUpdated(const kp::DateTime& value) { ChangeValue(_LastUpdated, value, Attribute_LastUpdated); }

void TBaseMVObject::CopyNonStoredProps(const TBaseMVObject& source) { skipNextAutoCreate_ = source.skipNextAutoCreate_; }

bool TBaseMVObject::SelectiveStoreCondition(const std::string&) const { return true; }

void TBaseMVObject::AfterCreate() {
    Inherited::AfterCreate();
    // Every created object starts as a non-clone, with selective store mode switched off for the
    // thread; an id already present is kept, and only an empty one is generated.
    firstLevelClone_ = false;
    skipNextAutoCreate_ = false;
    isClone_ = false;
    ModelSwitches().SelectiveStoreMode = false;
    if (Id().empty()) SetId(GenerateId());
}

void TBaseMVObject::AttributeChanged(const kp::AttributeMetadata& attribute) {
    Inherited::AttributeChanged(attribute);
    if (ModelSwitches().SuppressLastUpdatedStamp) return;
    // Changes are suspended while stamping, so SetLastUpdated is not reported as another change;
    // changes to IsNotRead, FullSize and LastUpdated leave the stamp alone.
    ChangesSuspended suspended(*this);
    const std::string& name = attribute.name;
    if (name == "IsNotRead" || name == "FullSize" || name == "LastUpdated") return;
    // Pop-up notes travel between sites in different time zones, so they are stamped in UTC.
    SetLastUpdated(Metadata().inheritsFrom("TFlagnote") ? UTCNow() : LocalNow());
}

void TBaseMVObject::BeforeStore() {
    Inherited::BeforeStore();
    // Walks this class and every ancestor. A required string counts as missing when empty, a list
    // when it has no items, and any other kind when its value is unset; a missing FirstName throws
    // "First Name value is required."
    for (const kp::ClassMetadata* cls = &Metadata(); cls; cls = cls->parent()) {
        for (const auto& attribute : cls->attributes()) {
            if (!attribute->required) continue;
            bool missing;
            switch (attribute->kind) {
            case kp::AttributeKind::String:
                missing = std::get<std::string>(GetAttributeValue(*attribute)).empty();
                break;
            case kp::AttributeKind::References:
            case kp::AttributeKind::Parts: missing = ListCount(*attribute) == 0; break;
            default: missing = std::holds_alternative<std::monostate>(GetAttributeValue(*attribute)); break;
            }
            if (missing) throw EModelWarning(SplitWords(attribute->name) + " value is required.");
        }
    }
}

void TBaseMVObject::AfterDispose() {
    Inherited::AfterDispose();
    kp::Connector& connector = GetConnector();
    // Links are removed only on relational connectors, once for each creator set on this thread.
    if (!connector.IsRelational()) return;
    const TModelSwitches& switches = ModelSwitches();
    if (switches.ImagingCreator) TMVObjectGroupLink::DeleteAllLinks(Id(), switches.ImagingCreator->Id(), &connector);
    if (switches.CurrentCreator) TMVObjectGroupLink::DeleteAllLinks(Id(), switches.CurrentCreator->Id(), &connector);
}

void TBaseMVObject::FullSilentDispose() {
    // Does nothing when the object cannot be disposed, and ignores conflicts when it can.
    if (CanDispose()) Dispose(kp::ConflictAction::Ignore);
}

void TBaseMVObject::PermanentDispose() {
    // A tombstone of a live object would tell the other sites to delete it.
    TRuleGroup group(GetConnector());
    // The TRuleGroup holds the commits of Add and Dispose, so if Dispose throws, the group is
    // destroyed uncommitted and rolls the tombstone back with it.
    TDeletedObject::Add(*this);
    Dispose(kp::ConflictAction::Fail);
    group.Commit();
}

void TBaseMVObject::Assign(const kp::Object& source) {
    TModelSwitches& switches = ModelSwitches();
    // This object is registered under its own id and class before any copying, so references met
    // later that point back to it resolve to it; this happens even when the class check below
    // returns early.
    if (switches.CloneRegistry) switches.CloneRegistry->Add(TCloneRegistry::KeyOf(*this), this);
    const kp::ClassMetadata& sourceClass = source.Metadata();
    // Source must be of this class or a descendant; with AllowAncestorAssign, this class may
    // instead descend from source. Any other pair copies nothing.
    if (!sourceClass.inheritsFrom(Metadata()) && !(switches.AllowAncestorAssign && Metadata().inheritsFrom(sourceClass)))
        return;
    for (const kp::AttributeMetadata* attribute : sourceClass.allAttributes()) {
        const kp::AttributeMetadata* own = FindAttribute(attribute->name);
        if (!own) continue;
        switch (attribute->kind) {
        case kp::AttributeKind::Reference: AssignReference(source, *attribute, *own); break;
        case kp::AttributeKind::References: AssignReferences(source, *attribute, *own); break;
        case kp::AttributeKind::Parts: AssignParts(source, *attribute, *own); break;
        default: SetAttributeValue(*own, source.GetAttributeValue(*attribute)); break;
        }
    }
}

void TBaseMVObject::AssignReference(const kp::Object& source, const kp::AttributeMetadata& sourceAttribute,
                                    const kp::AttributeMetadata& targetAttribute) {
    const kp::ReferenceSlot& slot = const_cast<kp::Object&>(source).ReferenceOf(sourceAttribute);
    if (!slot.IsAssigned()) {
        SetReferencedObject(targetAttribute, nullptr);
        return;
    }
    const TModelSwitches& switches = ModelSwitches();
    // In deep mode with a registry, a registered clone replaces the source's object; an
    // unregistered one falls through to the source's own object.
    if (switches.DeepCloneMode && switches.CloneRegistry) {
        if (kp::Object* clone = switches.CloneRegistry->Find(TCloneRegistry::KeyOf(slot.Id(), slot.ClassName()))) {
            SetReferencedObject(targetAttribute, clone);
            return;
        }
    } else if (!firstLevelClone_) {
        // Outside that case, only a first-level clone keeps references; any other assignment
        // leaves them null.
        SetReferencedObject(targetAttribute, nullptr);
        return;
    }
    // The same object as Source's; one that cannot be loaded keeps its stored class and id.
    if (kp::Object* referenced = source.ReferencedObject(sourceAttribute)) {
        SetReferencedObject(targetAttribute, referenced);
    } else {
        // The change is reported by hand, since the stored class and id are set on the slot
        // directly.
        ReferenceOf(targetAttribute).AssignStored(slot.ClassName(), slot.Id());
        NotifyChanged(targetAttribute);
    }
}

void TBaseMVObject::AssignReferences(const kp::Object& source, const kp::AttributeMetadata& sourceAttribute,
                                     const kp::AttributeMetadata& targetAttribute) {
    const TModelSwitches& switches = ModelSwitches();
    const bool deep = switches.DeepCloneMode;
    // When neither deep nor first-level, the target list is left as it is.
    if (!deep && !firstLevelClone_) return;
    const int count = source.ListCount(sourceAttribute);
    for (int i = 0; i < count; ++i) {
        kp::Object* item = source.ListItem(sourceAttribute, i);
        if (!item) break;
        // Deep mode reuses a registered clone or deep-clones the item on this object's connector,
        // while first-level mode adds a first-level clone of each item. The loop stops at the
        // first null item, and a non-model item makes AsModelObject throw.
        if (deep) {
            kp::Object* registered =
                switches.CloneRegistry ? switches.CloneRegistry->Find(TCloneRegistry::KeyOf(*item)) : nullptr;
            if (registered) {
                ListAdd(targetAttribute, registered);
            } else {
                auto clone = DeepClone(AsModelObject(*item), &GetConnector());
                ListAdd(targetAttribute, clone.get());
            }
        } else {
            auto clone = CloneFirstLevel(AsModelObject(*item));
            ListAdd(targetAttribute, clone.get());
        }
    }
}

void TBaseMVObject::AssignParts(const kp::Object& source, const kp::AttributeMetadata& sourceAttribute,
                                const kp::AttributeMetadata& targetAttribute) {
    CopyParts(*this, targetAttribute, source, sourceAttribute);
}

void TBaseMVObject::ConstructCloneFirstLevel(const TBaseMVObject* source) {
    // The flag is set before Assign, so AssignReference keeps the source's references; an owned
    // source leaves this clone its own id.
    firstLevelClone_ = true;
    ModelSwitches().DeepCloneMode = false;
    if (source) {
        Assign(*source);
        if (!source->IsOwned()) SetId(source->Id());
    }
    isClone_ = true;
}

void TBaseMVObject::ConstructDeepClone(const TBaseMVObject* source) {
    ModelSwitches().DeepCloneMode = true;
    if (source) {
        // Here the id is copied before Assign, so Assign registers this clone under the source's
        // id and class, and references back to the source resolve to the clone.
        if (!source->IsOwned()) SetId(source->Id());
        Assign(*source);
    }
    isClone_ = true;
}

// Creates an object of the source's class on the given connector, or on the source's connector
// when null, and adopts the new reference.
kp::Handle<TBaseMVObject> TBaseMVObject::CloneFirstLevel(const TBaseMVObject& source, kp::Connector* connector) {
    auto clone = kp::Handle<TBaseMVObject>::Adopt(static_cast<TBaseMVObject*>(
        kp::CreateObject(source.MVClassType(), connector ? connector : &source.GetConnector())));
    clone->ConstructCloneFirstLevel(&source);
    return clone;
}

kp::Handle<TBaseMVObject> TBaseMVObject::DeepClone(const TBaseMVObject& source, kp::Connector* connector) {
    auto clone = kp::Handle<TBaseMVObject>::Adopt(static_cast<TBaseMVObject*>(
        kp::CreateObject(source.MVClassType(), connector ? connector : &source.GetConnector())));
    clone->ConstructDeepClone(&source);
    return clone;
}

void TBaseMVObject::ExecuteIBScript(const std::string& script, kp::Connector* connector) {
    ExecuteIBScript(script, fb::ScriptParams{}, connector);
}

void TBaseMVObject::ExecuteIBScript(const std::string& script, const fb::ScriptParams& params,
                                    kp::Connector* connector) {
    // Needs a relational connector. The script runs inside a rule transaction; on error the rule's
    // destructor rolls it back while the wrapped EScriptError is on its way to the caller.
    kp::Connector& target = ConnectorOrDefault(connector);
    kp::RelationalConnector& relational = RelationalOf(target);
    TRuleTransaction rule(target);
    try {
        fb::ScriptRunner(relational.GetDatabase(), relational.GetTransaction()).Run(script, params);
    } catch (const std::exception& error) {
        throw EScriptError(ScriptErrorMessage("TBaseMVObject.ExecuteIBScript", error, script));
    }
    rule.Commit();
}

void RunDirectScript(kp::Connector& connector, const std::string& script, const fb::ScriptParams& params) {
    kp::RelationalConnector& relational = RelationalOf(connector);
    TRuleTransaction rule(connector);
    fb::ScriptRunner(relational.GetDatabase(), relational.GetTransaction()).Run(script, params);
    rule.Commit();
}

bool ObjectExists(const kp::ClassMetadata& cls, const std::string& objId, kp::Connector* connector) {
    // An empty id throws; otherwise the connector is logged and the object retrieved, and the
    // handle releases it once existence is known.
    if (objId.empty()) throw EAssertionFailed("ObjectID must have value");
    TLogger& log = Logger();
    log.WriteToLog("Checking for object existence: ");
    log.WriteToLog("ObjID is: " + objId);
    if (!connector)
        log.WriteToLog("Connector is not specified");
    else if (connector->IsRelational())
        log.WriteToLog("Connector database is: " + RelationalOf(*connector).GetDatabase().DatabaseName());
    else
        log.WriteToLog("Connector is not Firebird connector it is " + connector->ConnectorClassName());
    auto found = kp::Handle<kp::Object>::Adopt(kp::RetrieveObject(cls, objId, connector, false));
    if (!found) return false;
    log.WriteToLog("Object exists, id is: " + found->Id() + " className is: " + found->ClassName());
    return true;
}

}  // namespace kv
