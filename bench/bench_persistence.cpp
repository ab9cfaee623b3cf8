// The persistence layer beside raw prepared statements doing the same work on the same database:
// store of a plain record, retrieve by Id, and a 10,000-object load in one transaction; stores of a
// 30-attribute record that write every column, one, or none (no raw twin). The database
// is embedded, or on a private loopback server when run as
// "bash scripts/fbserver.sh build/bench/bench_persistence".
// Goal: the layer reaches at least half the raw rate. Retrieve by Id has a second baseline, the
// bare Firebird C API with nothing of ours (its own attachment, a statement prepared once, an
// XSQLDA per call), which shows what the statement wrapper itself costs. Also the model's start-up cost with a few
// hundred classes declared and registered (goal: under 5 ms).
#include <benchmark/benchmark.h>
#include <ibase.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchFolders.h"
#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Persistence.h"
#include "Platform/Persistence/Schema.h"
#include "tests/Platform/Firebird/TestConnection.h"
#include "tests/fixtures/TempFolder.h"

namespace {

// Taken before the generated classes below describe themselves (initialisation runs in order of
// definition within this file).
const auto staticInitStart = std::chrono::steady_clock::now();

}  // namespace

namespace kp = kv::persistence;

class TBenchRecord : public kp::Object {
    KV_PERSISTENT(TBenchRecord, kp::Object)
    KV_STRING(Name, KV_SIZE(60))
    KV_INTEGER(Count)
    KV_CURRENCY(Amount)
    KV_DATETIME(When)
    KV_BOOLEAN(Flag)
    KV_STRING(Note, KV_SIZE(200))
};

// The same record in a table of its own, holding exactly the rows the load benchmarks read.
class TLoadRecord : public kp::Object {
    KV_PERSISTENT(TLoadRecord, kp::Object)
    KV_STRING(Name, KV_SIZE(60))
    KV_INTEGER(Count)
    KV_CURRENCY(Amount)
    KV_DATETIME(When)
    KV_BOOLEAN(Flag)
    KV_STRING(Note, KV_SIZE(200))
};

// A record of 30 attributes, for stores that write every column beside stores that write one or none.
class TWideRecord : public kp::Object {
    KV_PERSISTENT(TWideRecord, kp::Object)
#define WIDE_FIELDS(n)                  \
    KV_STRING(Text##n, KV_SIZE(60))     \
    KV_INTEGER(Number##n)               \
    KV_DATETIME(When##n)                \
    KV_CURRENCY(Amount##n)              \
    KV_BOOLEAN(Flag##n)
    WIDE_FIELDS(1) WIDE_FIELDS(2) WIDE_FIELDS(3) WIDE_FIELDS(4) WIDE_FIELDS(5) WIDE_FIELDS(6)
#undef WIDE_FIELDS
};

// A few hundred model-like classes: a base with a root attribute, then records of eight attributes.
class TGenBase : public kp::Object {
    KV_PERSISTENT(TGenBase, kp::Object, KV_NO_STORAGE)
    KV_DATETIME(LastUpdated)
};
#define GEN_CLASS(n)                          \
    class TGen##n : public TGenBase {         \
        KV_PERSISTENT(TGen##n, TGenBase)      \
        KV_STRING(Name, KV_SIZE(100))         \
        KV_INTEGER(Position)                  \
        KV_BOOLEAN(IsDefault)                 \
        KV_DATETIME(TheDate)                  \
        KV_MEMO(Notes)                        \
        KV_REFERENCE(Owner, TGenBase)         \
        KV_REFERENCES(Items, TGenBase)        \
        KV_CURRENCY(Amount)                   \
    };
#define GEN_10(p) GEN_CLASS(p##0) GEN_CLASS(p##1) GEN_CLASS(p##2) GEN_CLASS(p##3) GEN_CLASS(p##4) \
    GEN_CLASS(p##5) GEN_CLASS(p##6) GEN_CLASS(p##7) GEN_CLASS(p##8) GEN_CLASS(p##9)
GEN_10(10) GEN_10(11) GEN_10(12) GEN_10(13) GEN_10(14) GEN_10(15) GEN_10(16) GEN_10(17) GEN_10(18) GEN_10(19)
GEN_10(20) GEN_10(21) GEN_10(22) GEN_10(23) GEN_10(24) GEN_10(25) GEN_10(26) GEN_10(27) GEN_10(28) GEN_10(29)
GEN_10(30) GEN_10(31) GEN_10(32) GEN_10(33) GEN_10(34) GEN_10(35) GEN_10(36) GEN_10(37) GEN_10(38) GEN_10(39)

namespace {

#define REG_CLASS(n) kp::registerClass<TGen##n>();
#define REG_10(p) REG_CLASS(p##0) REG_CLASS(p##1) REG_CLASS(p##2) REG_CLASS(p##3) REG_CLASS(p##4) \
    REG_CLASS(p##5) REG_CLASS(p##6) REG_CLASS(p##7) REG_CLASS(p##8) REG_CLASS(p##9)

// The model's start-up: every class registered by name and its storage layout worked out.
void RegisterGeneratedModel() {
    kp::registerClass<TGenBase>();
    REG_10(10) REG_10(11) REG_10(12) REG_10(13) REG_10(14) REG_10(15) REG_10(16) REG_10(17) REG_10(18) REG_10(19)
    REG_10(20) REG_10(21) REG_10(22) REG_10(23) REG_10(24) REG_10(25) REG_10(26) REG_10(27) REG_10(28) REG_10(29)
    REG_10(30) REG_10(31) REG_10(32) REG_10(33) REG_10(34) REG_10(35) REG_10(36) REG_10(37) REG_10(38) REG_10(39)
    for (const kp::ClassMetadata* cls : kp::ClassRegistry::instance().all()) {
        benchmark::DoNotOptimize(cls->tables());
        benchmark::DoNotOptimize(cls->linkTables());
    }
}

double startupSeconds = 0;
std::size_t startupClasses = 0;

void BM_ModelStartup300Classes(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(startupSeconds);
    state.counters["classes"] = static_cast<double>(startupClasses);
}
BENCHMARK(BM_ModelStartup300Classes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// One embedded database for all benchmarks, in a temporary folder.
class Bench {
public:
    static Bench& Get() {
        static Bench bench;
        return bench;
    }
    kv::fb::Database& Database() { return *database_; }
    const kv::fb::ConnectionSettings& Settings() const { return settings_; }
    kp::RelationalConnector& Connector() { return *connector_; }
    // Raw statements share a transaction of their own.
    kv::fb::Transaction& RawTransaction() { return *raw_; }

    ~Bench() {
        connector_.reset();
        raw_.reset();
        database_.reset();
    }

private:
    Bench() {
        kvbench::PointEngineAt(folder_.Path());
        // Over the loopback server when run under scripts/fbserver.sh, else with the embedded engine.
        settings_ = kv::fb::testing::TestConnection(folder_.Path() / "bench.fdb");
        database_ = std::make_unique<kv::fb::Database>(settings_);
        database_->Create();
        kv::fb::Transaction transaction(*database_);
        transaction.Start();
        kp::SchemaBuilder({&TBenchRecord::StaticMetadata(), &TLoadRecord::StaticMetadata(),
                           &TWideRecord::StaticMetadata()},
                          {})
            .Build(*database_, transaction);
        if (transaction.InTransaction()) transaction.Commit();
        connector_ = std::make_unique<kp::RelationalConnector>(*database_);
        raw_ = std::make_unique<kv::fb::Transaction>(*database_);
    }

    kv::testing::TempFolder folder_{"kv-bench-"};
    kv::fb::ConnectionSettings settings_;
    std::unique_ptr<kv::fb::Database> database_;
    std::unique_ptr<kp::RelationalConnector> connector_;
    std::unique_ptr<kv::fb::Transaction> raw_;
};

const char kInsertSql[] =
    "INSERT INTO BenchRecord (Class, Id, UpdateCount, Name, Count_, Amount, When_, Flag, Note) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char kSelectColumns[] = "SELECT Class, Id, UpdateCount, Name, Count_, Amount, When_, Flag, Note FROM BenchRecord";

// What a raw reader keeps of one row.
struct RawRecord {
    std::string className, id, name, note;
    std::int64_t updateCount = 0, count = 0, amount = 0;
    double when = 0;
    bool flag = false;
};

RawRecord ReadRaw(const kv::fb::Statement& s) {
    RawRecord r;
    r.className = s.GetString(0);
    r.id = s.GetString(1);
    r.updateCount = s.GetInteger(2);
    r.name = s.GetString(3);
    r.count = s.GetInteger(4);
    r.amount = std::llround(s.GetDouble(5) * 10000.0);
    r.when = s.GetDateTime(6);
    r.flag = s.GetInteger(7) != 0;
    r.note = s.GetString(8);
    return r;
}

template <class Record>
void FillLayer(Record& record, std::int64_t i) {
    record.SetName("Record " + std::to_string(i));
    record.SetCount(static_cast<std::int32_t>(i));
    record.SetAmount(i * 10000 + 25);
    record.SetWhen(45000.0 + static_cast<double>(i % 1000) / 1000.0);
    record.SetFlag(i % 2 == 0);
    record.SetNote("A note of moderate length for record " + std::to_string(i));
}

void BindRaw(kv::fb::Statement& s, const std::string& id, std::int64_t i) {
    s.SetString(0, "TBenchRecord");
    s.SetString(1, id);
    s.SetInteger(2, 1);
    s.SetString(3, "Record " + std::to_string(i));
    s.SetInteger(4, i);
    s.SetDouble(5, static_cast<double>(i * 10000 + 25) / 10000.0);
    s.SetDateTime(6, 45000.0 + static_cast<double>(i % 1000) / 1000.0);
    s.SetInteger(7, i % 2 == 0 ? 1 : 0);
    s.SetString(8, "A note of moderate length for record " + std::to_string(i));
}

std::int64_t counter = 0;

// Each store is its own transaction, as a host storing one record does.
void BM_Store_Layer(benchmark::State& state) {
    auto& connector = Bench::Get().Connector();
    for (auto _ : state) {
        auto record = kp::Create<TBenchRecord>(&connector);
        FillLayer(*record, ++counter);
        record->Store();
    }
}
BENCHMARK(BM_Store_Layer)->Unit(benchmark::kMicrosecond);

void BM_Store_Raw(benchmark::State& state) {
    auto& bench = Bench::Get();
    auto& transaction = bench.RawTransaction();
    transaction.Start();
    kv::fb::Statement insert(bench.Database(), transaction);
    insert.Prepare(kInsertSql);
    transaction.Commit();
    for (auto _ : state) {
        transaction.Start();
        BindRaw(insert, kp::NewGuidId(), ++counter);
        insert.Execute();
        transaction.Commit();
    }
}
BENCHMARK(BM_Store_Raw)->Unit(benchmark::kMicrosecond);

// Many stores inside one open transaction (each store is then a nested level).
void BM_StoreInTransaction_Layer(benchmark::State& state) {
    auto& connector = Bench::Get().Connector();
    connector.StartTransaction();
    for (auto _ : state) {
        auto record = kp::Create<TBenchRecord>(&connector);
        FillLayer(*record, ++counter);
        record->Store();
    }
    connector.CommitTransaction();
}
BENCHMARK(BM_StoreInTransaction_Layer)->Unit(benchmark::kMicrosecond);

void BM_StoreInTransaction_Raw(benchmark::State& state) {
    auto& bench = Bench::Get();
    auto& transaction = bench.RawTransaction();
    transaction.Start();
    kv::fb::Statement insert(bench.Database(), transaction);
    insert.Prepare(kInsertSql);
    for (auto _ : state) {
        BindRaw(insert, kp::NewGuidId(), ++counter);
        insert.Execute();
    }
    transaction.Commit();
}
BENCHMARK(BM_StoreInTransaction_Raw)->Unit(benchmark::kMicrosecond);

// Identifiers of stored records of class T, made once.
template <class T>
const std::vector<std::string>& StoredIds(std::size_t count) {
    static std::vector<std::string> ids;
    if (ids.size() >= count) return ids;
    auto& connector = Bench::Get().Connector();
    connector.StartTransaction();
    while (ids.size() < count) {
        auto record = kp::Create<T>(&connector);
        FillLayer(*record, ++counter);
        record->Store();
        ids.push_back(record->Id());
    }
    connector.CommitTransaction();
    return ids;
}

// Retrieve by Id with the object released each time, so every retrieve reads the database.
void BM_Retrieve_Layer(benchmark::State& state) {
    const auto& ids = StoredIds<TBenchRecord>(1000);
    auto& connector = Bench::Get().Connector();
    connector.StartTransaction();
    std::size_t i = 0;
    for (auto _ : state) {
        auto record = kp::Retrieve<TBenchRecord>(ids[i++ % 1000], &connector);
        benchmark::DoNotOptimize(record->GetName());
    }
    connector.CommitTransaction();
}
BENCHMARK(BM_Retrieve_Layer)->Unit(benchmark::kMicrosecond);

void BM_Retrieve_Raw(benchmark::State& state) {
    const auto& ids = StoredIds<TBenchRecord>(1000);
    auto& bench = Bench::Get();
    auto& transaction = bench.RawTransaction();
    transaction.Start();
    kv::fb::Statement select(bench.Database(), transaction);
    select.Prepare(std::string(kSelectColumns) + " WHERE Id = ?");
    std::size_t i = 0;
    for (auto _ : state) {
        select.SetString(0, ids[i++ % 1000]);
        select.Execute();
        select.Fetch();
        RawRecord record = ReadRaw(select);
        select.CloseCursor();
        benchmark::DoNotOptimize(record.name);
    }
    transaction.Commit();
}
BENCHMARK(BM_Retrieve_Raw)->Unit(benchmark::kMicrosecond);

// The bare C API: an attachment, a transaction and a statement of its own, with the attachment
// and transaction parameters the wrapper uses (dialect 1, WIN1252, read committed, no wait).
class BareRetrieve {
public:
    explicit BareRetrieve(const kv::fb::ConnectionSettings& settings) {
        std::string dpb(1, static_cast<char>(isc_dpb_version1));
        auto add = [&](int tag, const std::string& value) {
            dpb += static_cast<char>(tag);
            dpb += static_cast<char>(value.size());
            dpb += value;
        };
        dpb += static_cast<char>(isc_dpb_sql_dialect);
        dpb += static_cast<char>(4);
        dpb += std::string("\x01\x00\x00\x00", 4);
        add(isc_dpb_lc_ctype, "WIN1252");
        if (kv::fb::IsServerConnection(settings.connection)) {
            if (!settings.user.empty()) add(isc_dpb_user_name, settings.user);
            if (!settings.password.empty()) add(isc_dpb_password, settings.password);
        } else {
            add(isc_dpb_user_name, "SYSDBA");
            add(isc_dpb_config, "Providers = Engine12");
        }
        isc_attach_database(status_, 0, settings.connection.c_str(), &database_, static_cast<short>(dpb.size()),
                            dpb.data());
        Check("attach");
        static char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                             isc_tpb_nowait};
        isc_start_transaction(status_, &transaction_, 1, &database_, static_cast<unsigned short>(sizeof tpb), tpb);
        Check("start transaction");
        isc_dsql_allocate_statement(status_, &database_, &statement_);
        Check("allocate statement");

        out_ = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(kColumns)));
        out_->version = SQLDA_VERSION1;
        out_->sqln = kColumns;
        const std::string sql = std::string(kSelectColumns) + " WHERE Id = ?";
        isc_dsql_prepare(status_, &transaction_, &statement_, 0, sql.c_str(), 1, out_);
        Check("prepare");
        if (out_->sqld != kColumns) throw std::runtime_error("bare API: the select has another column count");
        buffers_.reserve(kColumns);  // the columns point into these buffers
        for (int i = 0; i < out_->sqld; ++i) {
            XSQLVAR& column = out_->sqlvar[i];
            const int type = column.sqltype & ~1;
            buffers_.emplace_back(static_cast<std::size_t>(column.sqllen) + (type == SQL_VARYING ? 2 : 0), '\0');
            column.sqldata = buffers_.back().data();
            column.sqlind = &nulls_[i];
        }
        in_ = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(1)));
        in_->version = SQLDA_VERSION1;
        in_->sqln = 1;
        isc_dsql_describe_bind(status_, &statement_, 1, in_);
        Check("describe parameters");
        in_->sqlvar[0].sqltype = SQL_TEXT;
    }
    ~BareRetrieve() {
        if (statement_) isc_dsql_free_statement(status_, &statement_, DSQL_drop);
        if (transaction_) isc_commit_transaction(status_, &transaction_);
        if (database_) isc_detach_database(status_, &database_);
        std::free(in_);
        std::free(out_);
    }

    // Reads the record of that Id into record; false when there is none.
    bool Read(const std::string& id, RawRecord& record) {
        in_->sqlvar[0].sqldata = const_cast<char*>(id.data());
        in_->sqlvar[0].sqllen = static_cast<short>(id.size());
        isc_dsql_execute(status_, &transaction_, &statement_, 1, in_);
        Check("execute");
        const ISC_STATUS fetched = isc_dsql_fetch(status_, &statement_, 1, out_);
        if (fetched != 0 && fetched != 100) Check("fetch");
        if (fetched == 0) {
            record.className = Text(0);
            record.id = Text(1);
            record.updateCount = Integer(2);
            record.name = Text(3);
            record.count = Integer(4);
            record.amount = std::llround(Double(5) * 10000.0);
            record.when = Days(6);
            record.flag = Integer(7) != 0;
            record.note = Text(8);
        }
        isc_dsql_free_statement(status_, &statement_, DSQL_close);
        Check("close");
        return fetched == 0;
    }

private:
    static constexpr int kColumns = 9;

    void Check(const char* what) {
        if (status_[0] != 1 || status_[1] == 0) return;
        char text[512];
        const ISC_STATUS* vector = status_;
        std::string message = std::string("bare API ") + what + ":";
        while (fb_interpret(text, sizeof text, &vector) > 0) message += std::string(" ") + text;
        throw std::runtime_error(message);
    }
    bool Null(int i) const { return (out_->sqlvar[i].sqltype & 1) && nulls_[i] < 0; }
    std::string Text(int i) const {
        if (Null(i)) return {};
        const XSQLVAR& column = out_->sqlvar[i];
        if ((column.sqltype & ~1) == SQL_VARYING) {
            short length;
            std::memcpy(&length, column.sqldata, sizeof length);
            return std::string(column.sqldata + 2, static_cast<std::size_t>(length));
        }
        return std::string(column.sqldata, static_cast<std::size_t>(column.sqllen));
    }
    std::int64_t Integer(int i) const {
        if (Null(i)) return 0;
        const XSQLVAR& column = out_->sqlvar[i];
        switch (column.sqltype & ~1) {
            case SQL_SHORT: { short v; std::memcpy(&v, column.sqldata, sizeof v); return v; }
            case SQL_LONG: { ISC_LONG v; std::memcpy(&v, column.sqldata, sizeof v); return v; }
            default: { ISC_INT64 v; std::memcpy(&v, column.sqldata, sizeof v); return v; }
        }
    }
    double Double(int i) const {
        if (Null(i)) return 0;
        double v;
        std::memcpy(&v, out_->sqlvar[i].sqldata, sizeof v);
        return v;
    }
    // Days since 1899-12-30, as the layer keeps a time stamp.
    double Days(int i) const {
        if (Null(i)) return 0;
        ISC_TIMESTAMP stamp;
        std::memcpy(&stamp, out_->sqlvar[i].sqldata, sizeof stamp);
        return static_cast<double>(stamp.timestamp_date - 15018) + stamp.timestamp_time / (86400.0 * 10000.0);
    }

    ISC_STATUS_ARRAY status_{};
    isc_db_handle database_ = 0;
    isc_tr_handle transaction_ = 0;
    isc_stmt_handle statement_ = 0;
    XSQLDA* out_ = nullptr;
    XSQLDA* in_ = nullptr;
    std::vector<std::string> buffers_;
    short nulls_[kColumns] = {};
};

void BM_Retrieve_BareApi(benchmark::State& state) {
    const auto& ids = StoredIds<TBenchRecord>(1000);
    try {
        BareRetrieve bare(Bench::Get().Settings());
        RawRecord record;
        std::size_t i = 0;
        for (auto _ : state) {
            if (!bare.Read(ids[i++ % 1000], record)) state.SkipWithError("record not found");
            benchmark::DoNotOptimize(record.name);
        }
        if (record.className != "TBenchRecord" || record.note.rfind("A note of moderate length", 0) != 0)
            state.SkipWithError("the bare read does not match the stored record");
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
BENCHMARK(BM_Retrieve_BareApi)->Unit(benchmark::kMicrosecond);

// Loading 10,000 records in one transaction: an object query beside a raw select.
constexpr std::size_t kLoadCount = 10000;

void BM_Load10k_Layer(benchmark::State& state) {
    StoredIds<TLoadRecord>(kLoadCount);
    auto& connector = Bench::Get().Connector();
    for (auto _ : state) {
        connector.StartTransaction();
        kp::Query query("select * from TLoadRecord where Count > 0", &connector);
        auto records = query.OpenAs<TLoadRecord>();
        if (records.size() != kLoadCount) state.SkipWithError("wrong number of records");
        connector.CommitTransaction();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLoadCount));
}
BENCHMARK(BM_Load10k_Layer)->Unit(benchmark::kMillisecond);

void BM_Load10k_Raw(benchmark::State& state) {
    StoredIds<TLoadRecord>(kLoadCount);
    auto& bench = Bench::Get();
    auto& transaction = bench.RawTransaction();
    for (auto _ : state) {
        transaction.Start();
        kv::fb::Statement select(bench.Database(), transaction);
        select.Prepare("SELECT Class, Id, UpdateCount, Name, Count_, Amount, When_, Flag, Note FROM LoadRecord "
                       "WHERE Count_ > ?");
        select.SetInteger(0, 0);
        select.Execute();
        std::vector<RawRecord> records;
        while (select.Fetch()) records.push_back(ReadRaw(select));
        if (records.size() != kLoadCount) state.SkipWithError("wrong number of records");
        transaction.Commit();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLoadCount));
}
BENCHMARK(BM_Load10k_Raw)->Unit(benchmark::kMillisecond);

// Stores of a 30-attribute record: a new record (every column inserted), a stored one with all 30
// attributes changed (every column updated, as every store wrote before stores wrote only what
// changed), with one attribute changed, and unchanged. Each store in its own transaction (where
// the commit dominates), or all in one open transaction (each store a nested level).
void SetWide(TWideRecord& record, std::int64_t i, int fields) {
    const std::string text = "Text " + std::to_string(i);
    const auto number = static_cast<std::int32_t>(i);
    const double when = 45000.0 + static_cast<double>(i % 1000) / 1000.0;
#define WIDE_SET(n)                                 \
    if (fields-- > 0) record.SetText##n(text);      \
    if (fields-- > 0) record.SetNumber##n(number);  \
    if (fields-- > 0) record.SetWhen##n(when);      \
    if (fields-- > 0) record.SetAmount##n(i * 100); \
    if (fields-- > 0) record.SetFlag##n(!record.GetFlag##n());
    WIDE_SET(1) WIDE_SET(2) WIDE_SET(3) WIDE_SET(4) WIDE_SET(5) WIDE_SET(6)
#undef WIDE_SET
}

// Arg: 1 when all stores share one open transaction.
void BM_StoreWide_New(benchmark::State& state) {
    auto& connector = Bench::Get().Connector();
    const bool shared = state.range(0) != 0;
    if (shared) connector.StartTransaction();
    for (auto _ : state) {
        auto record = kp::Create<TWideRecord>(&connector);
        SetWide(*record, ++counter, 30);
        record->Store();
    }
    if (shared) connector.CommitTransaction();
}
BENCHMARK(BM_StoreWide_New)->ArgName("shared")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Args: how many of the 30 attributes change before each store; 1 when the stores share one
// open transaction.
void BM_StoreWide_Changed(benchmark::State& state) {
    auto& connector = Bench::Get().Connector();
    auto record = kp::Create<TWideRecord>(&connector);
    SetWide(*record, ++counter, 30);
    record->Store();
    const int fields = static_cast<int>(state.range(0));
    const bool shared = state.range(1) != 0;
    if (shared) connector.StartTransaction();
    for (auto _ : state) {
        SetWide(*record, ++counter, fields);
        record->Store();
    }
    if (shared) connector.CommitTransaction();
    if (record->UpdateCount() != (fields > 0 ? state.iterations() + 1 : 1))
        state.SkipWithError("a store wrote when nothing changed, or did not write a change");
}
BENCHMARK(BM_StoreWide_Changed)
    ->ArgNames({"changed", "shared"})
    ->ArgsProduct({{30, 1, 0}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The engine's own price of the same updates: one raw UPDATE statement of a stored row with the
// same version check and the same columns changed, prepared once, all in one open transaction.
// The layer's ratio of one changed column to thirty is held against this one: Firebird writes a
// whole new record version either way, so the engine sets the floor.
void BM_StoreWide_Raw(benchmark::State& state) {
    auto& bench = Bench::Get();
    auto& connector = bench.Connector();
    auto record = kp::Create<TWideRecord>(&connector);
    SetWide(*record, ++counter, 30);
    record->Store();
    const int fields = static_cast<int>(state.range(0));
    static const char* const kKinds[] = {"Text", "Number", "When", "Amount", "Flag"};
    std::string sql = "UPDATE WideRecord SET UpdateCount = ?";
    for (int f = 0; f < fields; ++f) sql += std::string(", ") + kKinds[f % 5] + std::to_string(f / 5 + 1) + " = ?";
    sql += " WHERE Id = ? AND Class = ? AND UpdateCount = ?";
    auto& transaction = bench.RawTransaction();
    transaction.Start();
    kv::fb::Statement update(bench.Database(), transaction);
    update.Prepare(sql);
    std::int64_t version = record->UpdateCount();
    for (auto _ : state) {
        const std::int64_t i = ++counter;
        int index = 0;
        update.SetInteger(index++, version + 1);
        for (int f = 0; f < fields; ++f) {
            switch (f % 5) {
            case 0: update.SetString(index++, "Text " + std::to_string(i)); break;
            case 1: update.SetInteger(index++, i); break;
            case 2: update.SetDateTime(index++, 45000.0 + static_cast<double>(i % 1000) / 1000.0); break;
            case 3: update.SetDouble(index++, static_cast<double>(i)); break;
            case 4: update.SetInteger(index++, i % 2); break;
            }
        }
        update.SetString(index++, record->Id());
        update.SetString(index++, "TWideRecord");
        update.SetInteger(index, version);
        update.Execute();
        if (update.RowsAffected() != 1) state.SkipWithError("the raw update found no row");
        ++version;
    }
    transaction.Commit();
}
BENCHMARK(BM_StoreWide_Raw)->ArgName("changed")->Arg(30)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    RegisterGeneratedModel();
    kp::registerClass<TBenchRecord>();
    kp::registerClass<TLoadRecord>();
    kp::registerClass<TWideRecord>();
    startupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - staticInitStart).count();
    startupClasses = kp::ClassRegistry::instance().all().size();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
