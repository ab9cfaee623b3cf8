// Storing and reading back a 10 MB enciphered PDF document through the model, beside the floor
// it stands on: enciphering and deciphering the same bytes plus writing and reading the cipher
// text as a raw blob on the same embedded database. Goal: the document within 2x of that floor
// (the "ratio" counter of the document benchmark).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/BenchFolders.h"
#include "Core/Model/Documents/DocumentKinds.h"
#include "Core/Model/Model.h"
#include "Core/Utils/Cipher.h"
#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Persistence.h"
#include "Platform/Persistence/Schema.h"
#include "tests/fixtures/TempFolder.h"

namespace kp = kv::persistence;

namespace {

constexpr std::size_t kContentBytes = 10 * 1024 * 1024;

std::string Content() {
    std::string bytes(kContentBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

// One embedded model database for the whole run, its run log and registry in a temporary folder.
class Bench {
public:
    static Bench& Get() {
        static Bench bench;
        return bench;
    }
    kv::fb::Database& Database() { return *database_; }
    kp::RelationalConnector& Connector() { return *connector_; }
    kv::TCreator& Author() { return *author_; }
    kv::TRespondent& Patient() { return *patient_; }
    const std::string& Bytes() const { return bytes_; }

    ~Bench() {
        patient_.Reset();
        author_.Reset();
        kp::Connector::SetDefault(nullptr);
        connector_.reset();
        database_.reset();
        kv::FinalizeModelModule();
    }

private:
    Bench() : bytes_(Content()) {
        kvbench::PointModelAt(folder_.Path());
        kv::InitializeModelModule();
        database_ = std::make_unique<kv::fb::Database>(kv::fb::ConnectionSettings{(folder_.Path() / "bench.fdb").string(), "", ""});
        database_->Create();
        {
            kv::fb::Transaction transaction(*database_);
            transaction.Start();
            kp::SchemaBuilder().Build(*database_, transaction);
            database_->ExecuteImmediate(transaction, "CREATE TABLE RawBlob (Id VARCHAR(32) NOT NULL PRIMARY KEY, Data BLOB SUB_TYPE 0)");
            if (transaction.InTransaction()) transaction.Commit();
        }
        connector_ = std::make_unique<kp::RelationalConnector>(*database_);
        kp::Connector::SetDefault(connector_.get());
        author_ = kp::Create<kv::TCreator>();
        author_->Store();
        patient_ = kp::Create<kv::TRespondent>();
        patient_->Store();
    }

    kv::testing::TempFolder folder_{"kv-bench-docs-"};
    std::string bytes_;
    std::unique_ptr<kv::fb::Database> database_;
    std::unique_ptr<kp::RelationalConnector> connector_;
    kp::Handle<kv::TCreator> author_;
    kp::Handle<kv::TRespondent> patient_;
};

double floorSeconds = 0;

// Encipher, write the cipher text as a blob, read it back, decipher.
void BM_CipherPlusRawBlob10MB(benchmark::State& state) {
    Bench& bench = Bench::Get();
    kv::TRijndaelDecoder& decoder = kv::Decoder();
    // Row names go on across repetitions of this benchmark: the table outlives each of them.
    static int rowsWritten = 0;
    int n = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        decoder.Initialize(bench.Patient().GetDecoderKey());
        const std::string stored = decoder.EncryptString(bench.Bytes());
        const std::string id = "R" + std::to_string(rowsWritten++);
        ++n;
        {
            kv::fb::Transaction transaction(bench.Database());
            transaction.Start();
            kv::fb::Statement insert(bench.Database(), transaction);
            insert.Prepare("INSERT INTO RawBlob (Id, Data) VALUES (?, ?)");
            insert.SetString(0, id);
            insert.SetBlob(1, stored);
            insert.Execute();
            transaction.Commit();
        }
        std::string read;
        {
            kv::fb::Transaction transaction(bench.Database());
            transaction.Start();
            kv::fb::Statement select(bench.Database(), transaction);
            select.Prepare("SELECT Data FROM RawBlob WHERE Id = ?");
            select.SetString(0, id);
            select.Execute();
            if (select.Fetch()) read = select.GetBlob(0);
            transaction.Commit();
        }
        const std::string plain = decoder.DecryptString(read);
        benchmark::DoNotOptimize(plain.data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (plain.size() != bench.Bytes().size()) state.SkipWithError("raw round trip lost bytes");
    }
    floorSeconds = total / std::max(1, n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentBytes));
}
BENCHMARK(BM_CipherPlusRawBlob10MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same through the model: a PDF document stored, then retrieved on a fresh connector and read.
void BM_DocumentStoreAndRead10MB(benchmark::State& state) {
    Bench& bench = Bench::Get();
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string id;
        {
            auto doc = kv::TBaseDocument::Create<kv::TPDFDocument>(&bench.Author());
            doc->SetRespondent(&bench.Patient());
            doc->SetPDF(bench.Bytes());
            doc->Store();
            id = doc->Id();
        }
        kp::RelationalConnector reader(bench.Database());
        auto loaded = kp::Retrieve<kv::TPDFDocument>(id, &reader);
        const std::string plain = loaded ? loaded->GetPDF() : std::string();
        benchmark::DoNotOptimize(plain.data());
        loaded.Reset();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
        if (plain != bench.Bytes()) state.SkipWithError("document round trip lost bytes");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentBytes));
    if (floorSeconds > 0) state.counters["ratio"] = total / n / floorSeconds;
}
BENCHMARK(BM_DocumentStoreAndRead10MB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
