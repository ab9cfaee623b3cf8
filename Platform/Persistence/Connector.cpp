#include "Platform/Persistence/Connector.h"

#include <mutex>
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
}

void Connector::CommitTransaction() {
    if (level_ == 0) throw PersistenceError("Commit without a transaction");
    if (level_ == 1)
        CommitStorageTransaction();
    else
        ReleaseSavepoint(level_);
    --level_;
    std::vector<JournalEntry> entries = std::move(journal_.back());
    journal_.pop_back();
    // The enclosing level takes over what it does not remember yet (its own entry is older).
    for (JournalEntry& entry : entries) {
        if (journal_.empty() || entry.previousDepth == level_) {
            entry.object->journalDepth_ = journal_.empty() ? 0 : level_;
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
        object.persistent_ = it->persistent;
        object.updateCount_ = it->updateCount;
        object.storedId_ = it->storedId;
        object.changed_ = true;  // what it holds is no longer what storage holds
        object.journalDepth_ = it->previousDepth;
        if (object.persistent_ && !object.cached_ && !FindCachedExactly(object.Metadata(), object.Id()))
            AddToCache(object);
        else if (!object.persistent_ && object.cached_)
            RemoveFromCache(object);
    }
    for (JournalEntry& entry : entries) entry.object->Release();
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
    return cache_.size();
}

void Connector::AddToCache(Object& object) {
    if (object.cached_) RemoveFromCache(object);
    cache_.emplace(object.Id(), &object);
    object.cached_ = true;
}

void Connector::RemoveFromCache(Object& object) {
    // Cached under its current Id: SetId takes an object out before changing it.
    auto [first, last] = cache_.equal_range(object.Id());
    for (auto it = first; it != last; ++it) {
        if (it->second == &object) {
            cache_.erase(it);
            break;
        }
    }
    object.cached_ = false;
}

RelationalConnector::RelationalConnector(kv::fb::Database& database)
    : Connector(nullptr), database_(database), transaction_(database) {
    SetBroker(std::make_unique<RelationalBroker>(*this));
}

RelationalConnector::~RelationalConnector() {
    // Prepared statements belong to the attachment; free them before the transaction ends.
    statements_.clear();
    if (transaction_.InTransaction()) {
        try {
            transaction_.Rollback();
        } catch (const kv::Error&) {
            // The database may already be gone; nothing is left to undo then.
        }
    }
}

kv::fb::Transaction& RelationalConnector::ReadTransaction() {
    if (!transaction_.InTransaction()) transaction_.Start();
    return transaction_;
}

kv::fb::Statement& RelationalConnector::CachedStatement(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        auto statement = std::make_unique<kv::fb::Statement>(database_, ReadTransaction());
        statement->Prepare(sql);
        it = statements_.emplace(sql, std::move(statement)).first;
    }
    ReadTransaction();
    return *it->second;
}

void RelationalConnector::BeginStorageTransaction() {
    // Reads may have started the transaction already; the outermost level adopts it.
    if (!transaction_.InTransaction()) transaction_.Start();
}

void RelationalConnector::CommitStorageTransaction() {
    // Model code may have committed directly; then nothing is left to end.
    if (transaction_.InTransaction()) transaction_.Commit();
}

void RelationalConnector::RollbackStorageTransaction() {
    if (transaction_.InTransaction()) transaction_.Rollback();
}

// Savepoint statements are prepared once and kept, as every store inside a transaction uses them.
void RelationalConnector::BeginSavepoint(int level) { CachedStatement("SAVEPOINT " + SavepointName(level)).Execute(); }

// Model code may commit the database transaction directly (and start it again); that ends every
// savepoint of the levels open at the time. Releasing or rolling back such a level then has
// nothing left to do: what it wrote before the commit is committed for good.
void RelationalConnector::ReleaseSavepoint(int level) {
    if (!transaction_.InTransaction()) return;
    try {
        CachedStatement("RELEASE SAVEPOINT " + SavepointName(level) + " ONLY").Execute();
    } catch (const kv::fb::FirebirdError& error) {
        if (!error.IsSavepointMissing()) throw;
    }
}

void RelationalConnector::RollbackSavepoint(int level) {
    if (!transaction_.InTransaction()) return;
    try {
        CachedStatement("ROLLBACK TO SAVEPOINT " + SavepointName(level)).Execute();
        CachedStatement("RELEASE SAVEPOINT " + SavepointName(level) + " ONLY").Execute();
    } catch (const kv::fb::FirebirdError& error) {
        if (!error.IsSavepointMissing()) throw;
    }
}

}  // namespace kv::persistence
