#pragma once
// The base of every model class: the last-update stamp, the required-attribute check, the
// suite's copy and clone rules, the extra ways of disposing, the removal of the current users'
// group links on disposal, the existence test and direct SQL scripts; plus the model's
// per-thread switches.
//
// Direct SQL follows one transaction convention: a statement runs in the connector's
// transaction, started when none is active; where a rule commits, it commits every nesting
// level (TRuleTransaction) and leaves the connector at the level it found: a host's open levels
// are opened again, and a rule called outside a transaction leaves none open.
#include <map>
#include <string>
#include <string_view>

#include "Platform/Errors/Errors.h"
#include "Platform/Persistence/Persistence.h"

namespace kv {

namespace kp = ::kv::persistence;

class TBaseMVObject;

// A rule the user broke (a missing required value): shown as a warning, not as a failure.
class EModelWarning : public Error {
public:
    using Error::Error;
};

// A broken precondition of a model operation (the message names it).
class EAssertionFailed : public Error {
public:
    using Error::Error;
};

// A direct SQL script that failed; the message carries the script error's class, its message
// and the script's first line.
class EScriptError : public Error {
public:
    using Error::Error;
};

// Clones made while deep-cloning an object graph, by "<Id>  ***  <ClassName>" of their source.
// The first clone registered under a key stays; the registry holds each clone until it goes.
class TCloneRegistry {
public:
    static std::string KeyOf(const std::string& id, const std::string& className);
    static std::string KeyOf(const kp::Object& object) { return KeyOf(object.Id(), object.ClassName()); }

    kp::Object* Find(const std::string& key) const;
    void Add(const std::string& key, kp::Object* clone);
    std::size_t Count() const { return clones_.size(); }

private:
    std::map<std::string, kp::Handle<kp::Object>> clones_;
};

// The model's switches and slots of one thread; every thread starts with all of them off, and
// the model's start-up resets those of the thread that runs it.
struct TModelSwitches {
    bool SuppressLastUpdatedStamp = false;  // attribute changes do not stamp LastUpdated
    bool AllowAncestorAssign = false;       // Assign also takes a source of an ancestor class
    bool DeepCloneMode = false;             // set by a deep clone, cleared by a first-level clone
    TCloneRegistry* CloneRegistry = nullptr;  // installed (and owned) by a host that deep-clones
    bool SelectiveStoreMode = false;        // reset by every model object's after-create
    bool ScriptExpiryFromDosage = false;    // prescriptions expire by their dosage, not their quantity
    // The users working in the running program and in the imaging sibling: TCreator objects
    // (or descendants), set by the host, never held or freed by the model.
    TBaseMVObject* CurrentCreator = nullptr;
    TBaseMVObject* ImagingCreator = nullptr;
};
TModelSwitches& ModelSwitches();
// Sets a creator slot after checking that the object is a TCreator (InvalidTypeCast otherwise).
void SetCurrentCreator(TBaseMVObject* creator);
void SetImagingCreator(TBaseMVObject* creator);

// The current local time as the suite's date-time.
kp::DateTime LocalNow();

// "FirstName" -> "First Name", "DOB" -> "DOB", "date_of_birth" -> "date of birth".
std::string SplitWords(std::string_view name);

// Raises the framework's invalid-type-cast error.
[[noreturn]] void ThrowInvalidTypeCast();
// object as model class T (null stays null); the framework's InvalidTypeCast for another class.
template <class T>
T* CheckedCast(kp::Object* object) {
    if (object && !object->Metadata().inheritsFrom(T::StaticMetadata())) ThrowInvalidTypeCast();
    return static_cast<T*>(object);
}

// Helpers of direct SQL.
// The connector as the relational one; the framework's InvalidTypeCast when it is another kind.
kp::RelationalConnector& RelationalOf(kp::Connector& connector);
// The given connector, or the default one; PersistenceError when there is neither.
kp::Connector& ConnectorOrDefault(kp::Connector* connector);
// The transaction of a model rule that writes with SQL directly and commits. The rule's work runs
// in a level of its own. Commit commits every level (the host's pending work with it; objects
// follow what the database then holds) and opens again as many levels as the rule found, so a
// rule leaves the level as it found it: outside a transaction it commits its own work and leaves
// none open. A rule that ends without Commit (it failed) rolls back its own level only.
// Inside a TRuleGroup the commit waits for the group's.
class TRuleTransaction {
public:
    explicit TRuleTransaction(kp::Connector& connector);
    ~TRuleTransaction();
    TRuleTransaction(const TRuleTransaction&) = delete;
    TRuleTransaction& operator=(const TRuleTransaction&) = delete;
    void Commit();

private:
    kp::Connector& connector_;
    int levelFound_;
    bool ended_ = false;
};
// Several rules that stand or fall together (a permanent dispose: correspondent links, tombstone,
// disposal): their commits wait for the group's, and a failure anywhere rolls back all of them.
// Groups nest; only the outermost one commits.
class TRuleGroup {
public:
    explicit TRuleGroup(kp::Connector& connector);
    ~TRuleGroup();
    TRuleGroup(const TRuleGroup&) = delete;
    TRuleGroup& operator=(const TRuleGroup&) = delete;
    void Commit();

private:
    TRuleTransaction transaction_;
    kp::Connector& connector_;
    bool held_ = true;
};
// Commits every open transaction level, then opens again the levels that were open when the rule
// began (levelFound; 0: none).
void CommitAllAndRestart(kp::Connector& connector, int levelFound);
// Runs an SQL script straight on the relational connector's database and transaction as a rule
// of its own (TRuleTransaction). Unlike ExecuteIBScript the database error reaches the caller as
// it is, kind and text, and nothing is committed then.
void RunDirectScript(kp::Connector& connector, const std::string& script, const fb::ScriptParams& params = {});
// The one way to put a value into SQL text: a double-quoted literal (the dialect's string
// literal) with every '"' doubled, always quoted, whatever the value holds. Only for statements
// that must stay script text; everywhere else values travel as bound parameters (the
// ExecuteIBScript and ExecuteCustomQuery overloads taking fb::ScriptParams).
std::string QuotedLiteral(std::string_view text);
// The text up to its first line break.
std::string FirstLine(std::string_view text);
// The unqualified class name of an exception ("FirebirdError").
std::string ErrorClassName(const std::exception& error);
// "<prefix> script exection error:\r\n<class>\r\n<message>\r\nFirst script line:\r\n<line>"
std::string ScriptErrorMessage(std::string_view prefix, const std::exception& error, std::string_view script);

class TBaseMVObject : public kp::Object {
    KV_PERSISTENT(TBaseMVObject, kp::Object, KV_NO_STORAGE)
    KV_ATTRIBUTE_OWN_SETTER(DateTime, LastUpdated)

public:
    // 1. The writer of LastUpdated.
    virtual void SetLastUpdated(const kp::DateTime& value);
    std::string ObjClassName() const { return ClassName(); }
    std::string ObjID() const { return Id(); }
    const kp::ClassMetadata& MVClassType() const { return Metadata(); }

    // Transient flags (never stored; cleared by after-create).
    bool IsClone() const { return isClone_; }
    bool FirstLevelClone() const { return firstLevelClone_; }
    bool SkipNextAutoCreate() const { return skipNextAutoCreate_; }
    void SetSkipNextAutoCreate(bool value) { skipNextAutoCreate_ = value; }

    // 2. The deep-clone constructor's steps, run on a freshly created object: deep-clone mode
    // on, Source's identifier (unless Source is owned), Assign(Source), IsClone.
    virtual void ConstructDeepClone(const TBaseMVObject* source);
    // 3.
    virtual void CopyNonStoredProps(const TBaseMVObject& source);
    // 4. Whether storing code should write this attribute; true here.
    virtual bool SelectiveStoreCondition(const std::string& attributeName) const;
    // 5. The first-level clone constructor's steps: FirstLevelClone, deep-clone mode off,
    // Assign(Source), Source's identifier (unless Source is owned), IsClone.
    virtual void ConstructCloneFirstLevel(const TBaseMVObject* source);
    // 6. Disposes ignoring conflicts when disposal is allowed now; else does nothing.
    virtual void FullSilentDispose();
    // 7. Leaves a tombstone (TDeletedObject), then disposes with conflicts failing; a failure
    // leaves neither (TRuleGroup).
    virtual void PermanentDispose();

    // The suite's copy rules (not the framework's): see the rules in the .cpp.
    virtual void Assign(const kp::Object& source);

    // A new object of Source's exact class, made by the clone constructors on connector
    // (Source's connector when none is given).
    static kp::Handle<TBaseMVObject> CloneFirstLevel(const TBaseMVObject& source, kp::Connector* connector = nullptr);
    static kp::Handle<TBaseMVObject> DeepClone(const TBaseMVObject& source, kp::Connector* connector = nullptr);

    // Runs an SQL script on the relational connector (the default connector when none is
    // given) and commits every level; a failure raises EScriptError and commits nothing.
    static void ExecuteIBScript(const std::string& script, kp::Connector* connector = nullptr);
    // The same with values bound to the ":Name" parameters of every statement that names them
    // (user text never becomes SQL): ExecuteIBScript("delete from T where Name = :Name",
    // {fb::ScriptParam::Text("Name", name)}).
    static void ExecuteIBScript(const std::string& script, const fb::ScriptParams& params,
                                kp::Connector* connector = nullptr);

protected:
    void AfterCreate() override;
    void BeforeStore() override;
    void AfterDispose() override;
    void AttributeChanged(const kp::AttributeMetadata& attribute) override;

private:
    void AssignReference(const kp::Object& source, const kp::AttributeMetadata& sourceAttribute,
                         const kp::AttributeMetadata& targetAttribute);
    void AssignReferences(const kp::Object& source, const kp::AttributeMetadata& sourceAttribute,
                          const kp::AttributeMetadata& targetAttribute);
    void AssignParts(const kp::Object& source, const kp::AttributeMetadata& sourceAttribute,
                     const kp::AttributeMetadata& targetAttribute);

    bool isClone_ = false;
    bool firstLevelClone_ = false;
    bool skipNextAutoCreate_ = false;
};

// Whether an object of class cls (or a descendant) with that identifier exists on connector
// (the default connector when none is given); writes its search to the run log.
bool ObjectExists(const kp::ClassMetadata& cls, const std::string& objId, kp::Connector* connector = nullptr);
template <class T>
bool ObjectExists(const std::string& objId, kp::Connector* connector = nullptr) {
    return ObjectExists(T::StaticMetadata(), objId, connector);
}

}  // namespace kv
