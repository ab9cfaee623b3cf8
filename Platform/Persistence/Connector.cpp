#include "Platform/Persistence/Connector.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>
#include <thread>

#include "Platform/Persistence/Broker.h"

namespace kv::persistence {

namespace {

// The default connector and the thread that set it: objects, hold counts and caches are not
// shared between threads, so the default serves only that thread.
struct DefaultConnector {
    std::mutex mutex;
    Connector* connector = nullptr;
    std::thread::id owner;
};

DefaultConnector& TheDefault() {
    static DefaultConnector slot;
    return slot;
}

[[noreturn]] void RaiseForeignDefault() {
    throw PersistenceError(
        "The default connector belongs to the thread that set it; objects belong to one thread, so "
        "give this thread a connector of its own");
}

std::string SavepointName(int level) { return "KV_LEVEL_" + std::to_string(level); }
}  // namespace

Connector::Connector(std::unique_ptr<Broker> broker) : broker_(std::move(broker)) {}

Connector::~Connector() {
    {
        DefaultConnector& slot = TheDefault();
        std::lock_guard lock(slot.mutex);
        if (slot.connector == this) slot.connector = nullptr;
    }
    // Objects the host still holds outlive their connector: they must never reach back into it.
    // They keep their loaded values; any use that needs the connector raises instead.
    for (Object* object = objects_; object;) {
        Object* next = object->nextOfConnector_;
        object->connector_ = nullptr;
        object->previousOfConnector_ = object->nextOfConnector_ = nullptr;
        object->cached_ = false;
        object->outlivedConnector_ = true;
        object = next;
    }
    objects_ = nullptr;
    cache_.clear();
    for (auto& entries : journal_) {
        for (JournalEntry& entry : entries) {
            entry.object->journalDepth_ = 0;
            entry.object->Release();
        }
    }
    for (auto& records : edits_) ForgetEdits(records);
}

void Connector::SetBroker(std::unique_ptr<Broker> broker) { broker_ = std::move(broker); }

Connector* Connector::Default() {
    DefaultConnector& slot = TheDefault();
    std::lock_guard lock(slot.mutex);
    if (slot.connector && slot.owner != std::this_thread::get_id()) RaiseForeignDefault();
    return slot.connector;
}

void Connector::SetDefault(Connector* connector) {
    DefaultConnector& slot = TheDefault();
    std::lock_guard lock(slot.mutex);
    if (slot.connector && slot.owner != std::this_thread::get_id()) RaiseForeignDefault();
    slot.connector = connector;
    slot.owner = std::this_thread::get_id();
}

bool Connector::IsDefault() const {
    DefaultConnector& slot = TheDefault();
    std::lock_guard lock(slot.mutex);
    return slot.connector == this;
}

void Connector::Attach(Object& object) {
    object.connector_ = this;
    object.previousOfConnector_ = nullptr;
    object.nextOfConnector_ = objects_;
    if (objects_) objects_->previousOfConnector_ = &object;
    objects_ = &object;
}

void Connector::Detach(Object& object) {
    if (object.previousOfConnector_)
        object.previousOfConnector_->nextOfConnector_ = object.nextOfConnector_;
    else
        objects_ = object.nextOfConnector_;
    if (object.nextOfConnector_) object.nextOfConnector_->previousOfConnector_ = object.previousOfConnector_;
    object.previousOfConnector_ = object.nextOfConnector_ = nullptr;
    object.connector_ = nullptr;
}

void Connector::StartTransaction() {
    if (level_ == 0)
        BeginStorageTransaction();
    else
        BeginSavepoint(level_ + 1);
    ++level_;
    journal_.emplace_back();
    edits_.emplace_back();
}

void Connector::CommitTransaction() {
    if (level_ == 0) throw PersistenceError("Commit without a transaction");
    try {
        if (level_ == 1)
            CommitStorageTransaction();
        else
            ReleaseSavepoint(level_);
    } catch (...) {
        // A refused commit (disk full, connection lost, a commit trigger) ends its level as a
        // rollback does, so objects match storage again and the next store starts afresh.
        try {
            RollbackTransaction();
        } catch (const std::exception&) {
        }
        throw;
    }
    --level_;
    std::vector<JournalEntry> entries = std::move(journal_.back());
    journal_.pop_back();
    std::vector<EditRecord> records = std::move(edits_.back());
    edits_.pop_back();
    if (edits_.empty()) {
        ForgetEdits(records);
    } else {
        // The enclosing level takes these edits over: rolling it back takes them back in turn.
        std::move(records.begin(), records.end(), std::back_inserter(edits_.back()));
    }
    // The enclosing level takes over what it does not remember yet (its own entry is older).
    for (JournalEntry& entry : entries) {
        if (journal_.empty() || entry.previousDepth == level_) {
            entry.object->journalDepth_ = journal_.empty() ? 0 : level_;
            if (journal_.empty()) entry.object->uncommitted_.clear();  // committed for good
            entry.object->Release();
        } else {
            entry.object->journalDepth_ = level_;
            journal_.back().push_back(std::move(entry));
        }
    }
}

void Connector::RollbackTransaction() {
    if (level_ == 0) throw PersistenceError("Rollback without a transaction");
    // The level ends even when the storage refuses the rollback, so the counter stays true.
    int ending = level_--;
    std::vector<JournalEntry> entries = std::move(journal_.back());
    journal_.pop_back();
    std::vector<EditRecord> records = std::move(edits_.back());
    edits_.pop_back();
    UndoEdits(records);
    RestoreJournal(entries);
    if (ending == 1)
        RollbackStorageTransaction();
    else
        RollbackSavepoint(ending);
}

void Connector::Journal(Object& object) {
    if (journal_.empty() || object.journalDepth_ == level_) return;
    object.AddRef();
    journal_.back().push_back({&object, object.persistent_, object.updateCount_, object.storedId_, object.journalDepth_});
    object.journalDepth_ = level_;
}

void Connector::RestoreJournal(std::vector<JournalEntry>& entries) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        Object& object = *it->object;
        // Cached under the Ids of its state now: it takes its place again below.
        if (object.cached_ && (!it->persistent || it->storedId != object.storedId_)) RemoveFromCache(object);
        object.persistent_ = it->persistent;
        object.updateCount_ = it->updateCount;
        object.storedId_ = it->storedId;
        // What its stores wrote is no longer what storage holds: the next store writes it again
        // (also what an enclosing level wrote, which costs a column written twice at worst).
        for (const AttributeMetadata* attribute : object.uncommitted_) object.MarkChanged(*attribute);
        if (it->previousDepth == 0) object.uncommitted_.clear();
        object.journalDepth_ = it->previousDepth;
    }
    // An object stored again takes its row's place in the cache back once the objects that are new
    // again have left it (a new object stored over a row took the place of the one cached for it).
    for (JournalEntry& entry : entries) {
        Object& object = *entry.object;
        if (object.persistent_ && !object.cached_ && !FindCachedExactly(object.Metadata(), object.storedId_))
            AddToCache(object);
    }
    for (JournalEntry& entry : entries) entry.object->Release();
}

void Connector::StorageEndedBeside(bool committed) {
    std::vector<std::vector<JournalEntry>> levels;
    for (auto& entries : journal_) levels.push_back(std::exchange(entries, {}));
    std::vector<std::vector<EditRecord>> edits;
    for (auto& records : edits_) edits.push_back(std::exchange(records, {}));
    if (!committed) {
        for (std::size_t level = levels.size(); level-- > 0;) {
            UndoEdits(edits[level]);
            RestoreJournal(levels[level]);
        }
        return;
    }
    for (auto& records : edits) ForgetEdits(records);
    for (auto& entries : levels) {
        for (JournalEntry& entry : entries) {
            entry.object->journalDepth_ = 0;
            entry.object->uncommitted_.clear();
        }
    }
    for (auto& entries : levels)
        for (JournalEntry& entry : entries) entry.object->Release();
}

void Connector::RecordEdit(EditRecord record) {
    if (edits_.empty()) return;
    record.object->AddRef();
    for (Object* held : {record.item.object, record.assigned.object})
        if (held) held->AddRef();
    for (Object* part : record.parts) part->AddRef();
    edits_.back().push_back(std::move(record));
}

void Connector::UndoEdits(std::vector<EditRecord>& records) {
    // Taking an edit back is no edit to record, even while the failed dispose is still running.
    const bool undoing = std::exchange(undoing_, true);
    try {
        for (auto it = records.rbegin(); it != records.rend(); ++it) it->object->UndoEdit(*it);
    } catch (...) {
        undoing_ = undoing;
        ForgetEdits(records);
        throw;
    }
    undoing_ = undoing;
    ForgetEdits(records);
}

void Connector::ForgetEdits(std::vector<EditRecord>& records) {
    std::vector<EditRecord> ending = std::move(records);
    records.clear();
    for (EditRecord& record : ending) {
        for (Object* held : {record.item.object, record.assigned.object})
            if (held) held->Release();
        for (Object* part : record.parts) part->Release();
        record.object->Release();
    }
}

Object* Connector::FindCached(const ClassMetadata& cls, const std::string& id) const {
    Object::CollectCycles();
    // Objects of related classes may share an Id (the key is Id and Class): the exact class first.
    Object* derived = nullptr;
    auto [first, last] = cache_.equal_range(id);
    for (auto it = first; it != last; ++it) {
        if (&it->second->Metadata() == &cls) return it->second;
        if (!derived && it->second->Metadata().inheritsFrom(cls)) derived = it->second;
    }
    return derived;
}

Object* Connector::FindCachedExactly(const ClassMetadata& concrete, const std::string& id) const {
    Object::CollectCycles();
    auto [first, last] = cache_.equal_range(id);
    for (auto it = first; it != last; ++it)
        if (&it->second->Metadata() == &concrete) return it->second;
    return nullptr;
}

std::size_t Connector::CachedCount() const {
    Object::CollectCycles();
    // A stored object given another Id is cached under both.
    return static_cast<std::size_t>(
        std::count_if(cache_.begin(), cache_.end(), [](const auto& entry) { return entry.first == entry.second->Id(); }));
}

void Connector::AddToCache(Object& object) {
    if (object.cached_) RemoveFromCache(object);
    cache_.emplace(object.Id(), &object);
    // Until its next store moves its rows, a stored object given another Id (SetId) is also the
    // object of the rows under its old one, so reading them (a list's link row) finds it.
    if (object.persistent_ && object.storedId_ != object.id_) cache_.emplace(object.storedId_, &object);
    object.cached_ = true;
}

void Connector::RemoveFromCache(Object& object) {
    // Cached under its current Ids: whatever changes them takes the object out first.
    for (const std::string* key : {&object.id_, &object.storedId_}) {
        auto [first, last] = cache_.equal_range(*key);
        for (auto it = first; it != last; ++it) {
            if (it->second == &object) {
                cache_.erase(it);
                break;
            }
        }
    }
    object.cached_ = false;
}

RelationalConnector::RelationalConnector(kv::fb::Database& database)
    : Connector(nullptr), database_(database), transaction_(database) {
    SetBroker(std::make_unique<RelationalBroker>(*this));
    transaction_.SetListener([this](kv::fb::Transaction::Event event) { Follow(event); });
}

RelationalConnector::~RelationalConnector() {
    transaction_.SetListener(nullptr);
    // Prepared statements belong to the attachment; free them before the transaction ends.
    statements_.clear();
    variableStatements_.clear();
    if (transaction_.InTransaction()) {
        try {
            transaction_.Rollback();
        } catch (const kv::Error&) {
            // The database may already be gone; nothing is left to undo then.
        }
    }
}

kv::fb::Transaction& RelationalConnector::GetTransaction() {
    SetPendingSavepoints();
    return transaction_;
}

kv::fb::Transaction& RelationalConnector::ReadTransaction() {
    if (!transaction_.InTransaction()) transaction_.Start();
    SetPendingSavepoints();
    return transaction_;
}

namespace {
using StatementMap = std::unordered_map<std::string, std::unique_ptr<kv::fb::Statement>>;

kv::fb::Statement& PreparedIn(StatementMap& statements, const std::string& sql, kv::fb::Database& database,
                              kv::fb::Transaction& transaction, std::uint64_t& prepared) {
    auto it = statements.find(sql);
    if (it == statements.end()) {
        auto statement = std::make_unique<kv::fb::Statement>(database, transaction);
        statement->Prepare(sql);
        ++prepared;
        it = statements.emplace(sql, std::move(statement)).first;
    }
    return *it->second;
}

// Enough for the forms a program's stores use over and over; beyond, the pool starts afresh.
constexpr std::size_t kVariableStatements = 128;
}  // namespace

kv::fb::Statement& RelationalConnector::CachedStatement(const std::string& sql) {
    kv::fb::Statement& statement = PreparedIn(statements_, sql, database_, ReadTransaction(), prepared_);
    ++run_;
    return statement;
}

kv::fb::Statement& RelationalConnector::VariableStatement(const std::string& sql) {
    if (variableStatements_.size() >= kVariableStatements && !variableStatements_.contains(sql))
        variableStatements_.clear();
    kv::fb::Statement& statement = PreparedIn(variableStatements_, sql, database_, ReadTransaction(), prepared_);
    ++run_;
    return statement;
}

void RelationalConnector::RunSavepointStatement(const std::string& sql) {
    PreparedIn(statements_, sql, database_, transaction_, prepared_).Execute();
    ++run_;
}

void RelationalConnector::SetPendingSavepoints() {
    if (savepoints_ >= TransactionLevel() || !transaction_.InTransaction()) return;
    for (int level = std::max(savepoints_, 1) + 1; level <= TransactionLevel(); ++level) {
        RunSavepointStatement("SAVEPOINT " + SavepointName(level));
        savepoints_ = level;
    }
}

void RelationalConnector::BeginStorageTransaction() {
    // Reads may have started the transaction already; the outermost level adopts it.
    if (!transaction_.InTransaction()) transaction_.Start();
}

namespace {
struct Flag {
    explicit Flag(bool& flag) : flag_(flag) { flag_ = true; }
    ~Flag() { flag_ = false; }
    bool& flag_;
};
}  // namespace

void RelationalConnector::CommitStorageTransaction() {
    // Model code may have committed directly; then nothing is left to end.
    Flag own(endingItself_);
    if (transaction_.InTransaction()) transaction_.Commit();
}

void RelationalConnector::RollbackStorageTransaction() {
    Flag own(endingItself_);
    if (transaction_.InTransaction()) transaction_.Rollback();
}

void RelationalConnector::Follow(kv::fb::Transaction::Event event) {
    switch (event) {
    case kv::fb::Transaction::Event::Started:
        // Started again while levels are open (after a direct commit or rollback): the inner
        // levels get their savepoints back before their work next reaches storage, so rolling one
        // back undoes what it writes from now on.
        savepoints_ = 1;
        return;
    case kv::fb::Transaction::Event::Committed:
        savepoints_ = 0;
        if (!endingItself_) StorageEndedBeside(true);
        return;
    case kv::fb::Transaction::Event::RolledBack:
        savepoints_ = 0;
        if (!endingItself_) StorageEndedBeside(false);
        return;
    }
}

// The savepoint is set when the level's work first reaches storage (SetPendingSavepoints).
void RelationalConnector::BeginSavepoint(int /*level*/) {}

// Model code may commit or roll back the database transaction directly (and start it again);
// that ends every savepoint of the levels open at the time (a new start sets them again). A level
// released or rolled back while the transaction is ended, or whose work never reached storage,
// has nothing left to do.
void RelationalConnector::ReleaseSavepoint(int level) {
    if (savepoints_ < level) return;
    if (transaction_.InTransaction()) {
        // Refused, the savepoint stays for the rollback that follows.
        try {
            RunSavepointStatement("RELEASE SAVEPOINT " + SavepointName(level) + " ONLY");
        } catch (const kv::fb::FirebirdError& error) {
            if (!error.IsSavepointMissing()) throw;
        }
    }
    savepoints_ = level - 1;
}

void RelationalConnector::RollbackSavepoint(int level) {
    if (savepoints_ < level) return;
    savepoints_ = level - 1;
    if (!transaction_.InTransaction()) return;
    try {
        RunSavepointStatement("ROLLBACK TO SAVEPOINT " + SavepointName(level));
        RunSavepointStatement("RELEASE SAVEPOINT " + SavepointName(level) + " ONLY");
    } catch (const kv::fb::FirebirdError& error) {
        if (!error.IsSavepointMissing()) throw;
    }
}

}  // namespace kv::persistence
