// Signing in on a new practice database with two users: the right password, a wrong password,
// and a login nobody has. Goal: the three take the same time within the noise, so how long a
// refusal takes does not tell whether the login exists.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchFolders.h"
#include "bench/BenchPractice.h"
#include "Core/Model/Model.h"
#include "Core/Model/People/SignIn.h"
#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Persistence.h"
#include "tests/fixtures/TempFolder.h"

namespace kp = kv::persistence;

namespace {

class Practice {
public:
    static Practice& Get() {
        static Practice practice;
        return practice;
    }
    kp::Connector& Connector() { return *connector_; }

private:
    Practice() {
        kvbench::PointModelAt(folder_.Path());
        kv::InitializeModelModule();
        database_ = std::make_unique<kv::fb::Database>(kv::fb::ConnectionSettings{(folder_.Path() / "signin.fdb").string(), "", ""});
        kvbench::CreateModelDatabase(*database_);
        connector_ = std::make_unique<kp::RelationalConnector>(*database_);
        for (const auto& [login, password] : {std::pair{"hmarsh", "demo-doctor"}, std::pair{"oprice", "demo-nurse"}}) {
            auto user = kp::Create<kv::TCreator>(connector_.get());
            user->SetNickName(login);
            user->SetPassword(password);
            user->Store();
        }
    }

    kv::testing::TempFolder folder_{"kv-bench-signin-"};
    std::unique_ptr<kv::fb::Database> database_;
    std::unique_ptr<kp::RelationalConnector> connector_;
};

struct Attempt {
    const char* label;
    const char* login;
    const char* password;
};
constexpr Attempt kAttempts[] = {
    {"right password", "hmarsh", "demo-doctor"},
    {"wrong password", "hmarsh", "demo-nurse"},
    {"unknown login", "nobody", "demo-doctor"},
};

void BM_SignIn(benchmark::State& state) {
    const Attempt& attempt = kAttempts[state.range(0)];
    kp::Connector& connector = Practice::Get().Connector();
    state.SetLabel(attempt.label);
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(kv::SignIn(connector, attempt.login, attempt.password));
        } catch (const kv::SignInError&) {
        }
    }
}
BENCHMARK(BM_SignIn)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
