#pragma once
// Connectors: where objects are stored. Each connector has nested transactions (a counter; only
// the outermost commit ends the storage transaction, inner levels are savepoints), an object
// cache (an identifier in memory is retrieved as the same object) and a broker that moves
// objects to and from its storage. Two kinds exist: the relational connector on a Firebird
// database and the in-memory connector (MemoryConnector.h).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Object.h"

namespace kv::persistence {

class Broker;

struct JournalEntry {
    Object* object;
    bool persistent;
    std::int32_t updateCount;
    std::string storedId;
    int previousDepth;  // the level of the object's next older entry (0: none)
};

// One edit of an object that rolling its level back takes back: each edit a dispose's rules make to
// a value, reference or list of any object (the dispose is undone), and the removed parts a store
// let go of (their rows come back). Edits the host makes afterwards stay (see Persistence.h).
struct EditRecord {
    EditRecord(EditKind editKind, Object* edited, const AttributeMetadata* editedAttribute, bool wasChanged = false)
        : kind(editKind), object(edited), attribute(editedAttribute), changedBefore(wasChanged) {}
    EditKind kind;
    Object* object;  // held
    const AttributeMetadata* attribute;
    bool changedBefore;  // whether the next store was to write the attribute before the edit
    AttributeValue before, after;  // Value
    // Reference: the slot before the edit; Insert, Delete: the item (their objects held).
    ObjectList::Item item;
    // Reference: the slot after the edit; Renamed: the object that took another Id (held).
    ObjectList::Item assigned;
    int index = 0;              // Insert, Delete: the item's place
    unsigned editsAfter = 0;    // Insert, Delete: the list's edit count after this edit
    bool removedPart = false;   // Insert: taken from the removed parts; Delete: put among them
    std::vector<Object*> parts;  // PartsLetGo (held)
};

enum class ConnectorKind { Relational, Memory };

class Connector {
public:
    virtual ~Connector();
    Connector(const Connector&) = delete;
    Connector& operator=(const Connector&) = delete;

    virtual ConnectorKind Kind() const = 0;
    bool IsRelational() const { return Kind() == ConnectorKind::Relational; }
    // The connector's class name, as log lines name it.
    virtual std::string ConnectorClassName() const = 0;

    // The process-wide default connector (used when an operation names none); may be null. It
    // belongs to the thread that set it, as its objects do: from any other thread Default raises
    // PersistenceError, and so does SetDefault while another thread's default is set.
    static Connector* Default();
    static void SetDefault(Connector* connector);
    // Whether this connector is the default one (from any thread; raises nothing).
    bool IsDefault() const;

    // Objects stored or disposed inside a transaction are held until its outermost level ends, so
    // a rollback can give each the state that matches storage again (persistent or not, row
    // version, cache entry).
    void StartTransaction();
    // Ends one level; the storage transaction is committed only when the outermost level ends.
    // When storage refuses the commit, the level is rolled back (and ends) before the error
    // reaches the caller.
    void CommitTransaction();
    // Undoes the work of the innermost level and ends it.
    void RollbackTransaction();
    bool InTransaction() const { return level_ > 0; }
    int TransactionLevel() const { return level_; }

    // The object with that identifier in memory whose class is cls or derives from it (the one of
    // exactly cls first). Objects of reference cycles that nothing outside holds any more are
    // freed first, so a look-up never meets one (the three calls here do that).
    Object* FindCached(const ClassMetadata& cls, const std::string& id) const;
    // The object of exactly that class (the one a row of that Id and Class belongs to).
    Object* FindCachedExactly(const ClassMetadata& concrete, const std::string& id) const;
    std::size_t CachedCount() const;

    Broker& GetBroker() { return *broker_; }

protected:
    explicit Connector(std::unique_ptr<Broker> broker);
    void SetBroker(std::unique_ptr<Broker> broker);

    virtual void BeginStorageTransaction() = 0;
    virtual void CommitStorageTransaction() = 0;
    virtual void RollbackStorageTransaction() = 0;
    // Inner levels: `level` is the level being started or ended (2 for the first inner one).
    virtual void BeginSavepoint(int level) = 0;
    virtual void ReleaseSavepoint(int level) = 0;
    virtual void RollbackSavepoint(int level) = 0;
    // The storage transaction ended beside the levels (model code committed or rolled it back
    // itself, the levels stay open): every journalled object takes the state storage now holds,
    // committed for good, or as before its stores and disposes since the last commit.
    void StorageEndedBeside(bool committed);

private:
    friend class Object;
    friend class Broker;
    friend Object* RetrieveObject(const ClassMetadata&, const std::string&, Connector*, bool);
    friend Object* CreateObject(const ClassMetadata&, Connector*);
    // Every object made for this connector is attached until it is deleted; when the connector
    // goes first, its objects are told (they then raise on any use that needs a connector).
    void Attach(Object& object);
    void Detach(Object& object);
    void AddToCache(Object& object);
    void RemoveFromCache(Object& object);
    // Remembers an object's stored state before a store or dispose changes it, so a rollback of
    // the level gives the object back the state that matches storage again.
    void Journal(Object& object);
    void RestoreJournal(std::vector<JournalEntry>& entries);
    // Records an edit for the open level (its objects held), so that a dispose that fails or is
    // rolled back leaves every object as it was, apart from what the host changed since.
    void RecordEdit(EditRecord record);
    void UndoEdits(std::vector<EditRecord>& records);
    static void ForgetEdits(std::vector<EditRecord>& records);
    // Whether edits are recorded now: a dispose runs and takes no edit back.
    bool RecordsEdits() const { return disposing_ > 0 && !undoing_ && !edits_.empty(); }

    std::unique_ptr<Broker> broker_;
    std::unordered_multimap<std::string, Object*> cache_;
    Object* objects_ = nullptr;  // first of the attached objects
    std::vector<std::vector<JournalEntry>> journal_;  // one list per open level (objects held)
    std::vector<std::vector<EditRecord>> edits_;  // the same, for edits of values and lists
    int level_ = 0;
    int disposing_ = 0;  // disposes running
    bool undoing_ = false;  // a rollback is taking edits back
};

// The connector on a Firebird database. Model code that runs SQL directly uses its database
// and transaction, so direct statements share the transaction of the objects' work.
class RelationalConnector : public Connector {
public:
    // Works on an open database that the caller keeps alive.
    explicit RelationalConnector(kv::fb::Database& database);
    ~RelationalConnector() override;

    ConnectorKind Kind() const override { return ConnectorKind::Relational; }
    std::string ConnectorClassName() const override { return "TRelationalConnector"; }

    kv::fb::Database& GetDatabase() { return database_; }
    // The connector's transaction; started by StartTransaction, or on first read when idle.
    // Whatever runs on it belongs to the innermost open level (see the savepoints below).
    kv::fb::Transaction& GetTransaction();
    // The transaction to read in: the active one, started when idle (as the default transaction
    // of the original access components did).
    kv::fb::Transaction& ReadTransaction();
    // A statement prepared once per connector and kept (for the broker's repeated SQL).
    kv::fb::Statement& CachedStatement(const std::string& sql);
    // The same for SQL whose text depends on the data (the columns a store changed): only the
    // most recent forms are kept, so rare combinations are prepared again instead of piling up.
    // The statement stays valid until the next call.
    kv::fb::Statement& VariableStatement(const std::string& sql);

    // Statements the connector has prepared, and run (each statement handed out above counts as
    // run once, as its caller runs it; savepoints count too), since it was made: what a load or
    // store costs in round trips to storage.
    std::uint64_t StatementsPrepared() const { return prepared_; }
    std::uint64_t StatementsRun() const { return run_; }

protected:
    void BeginStorageTransaction() override;
    void CommitStorageTransaction() override;
    void RollbackStorageTransaction() override;
    void BeginSavepoint(int level) override;
    void ReleaseSavepoint(int level) override;
    void RollbackSavepoint(int level) override;

private:
    // Follows what happens to the transaction, also when model code ends it directly.
    void Follow(kv::fb::Transaction::Event event);
    // An inner level's savepoint is set when its work first reaches storage (a statement or the
    // transaction is handed out), so a level that writes nothing (a store with nothing changed)
    // costs no statement. Sets the savepoints of the open levels that have none yet.
    void SetPendingSavepoints();
    void RunSavepointStatement(const std::string& sql);

    kv::fb::Database& database_;
    kv::fb::Transaction transaction_;
    std::unordered_map<std::string, std::unique_ptr<kv::fb::Statement>> statements_;
    std::unordered_map<std::string, std::unique_ptr<kv::fb::Statement>> variableStatements_;
    bool endingItself_ = false;  // the connector's own commit or rollback (it keeps its journal itself)
    int savepoints_ = 0;  // the innermost level whose savepoint is set (1: the transaction; 0: none)
    std::uint64_t prepared_ = 0;
    std::uint64_t run_ = 0;
};

}  // namespace kv::persistence
