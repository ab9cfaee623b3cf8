#include "Core/Model/Settings/ServerOptions.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "Core/Utils/Cipher.h"
#include "Core/Utils/Descriptors.h"
#include "Core/Utils/SystemProbes.h"
#include "Platform/Registry/Registry.h"

namespace kv {

namespace {

namespace fs = std::filesystem;

constexpr char kSuiteKey[] = "\\SOFTWARE\\Tarvolen\\Kestrovia";
constexpr char kCounterPassPhraseValue[] = "ServerCounterPassPhrase";
constexpr char kDefaultCounterPassPhrase[] = "LOW_ON_STONES";

// The calling thread's copy of the record (held once), or none.
thread_local TServerOptions* cachedServerOptions = nullptr;

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// The path up to and including its last separator; empty when it has none.
std::string FolderOfFile(const std::string& path) {
    const std::size_t last = path.rfind('/');
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

void StoreIgnoringErrors(TServerOptions& options) {
    try {
        options.Store();
    } catch (const std::exception&) {
        // The repaired values stay in memory; the next call stores them again.
    }
}

TServerOptions* LoadServerOptions(kp::Connector* given) {
    kp::Connector& connector = ConnectorOrDefault(given);
    // Everything pending is committed first, as the record has always been read; the host's
    // levels are open again afterwards, and a call outside a transaction leaves none.
    CommitAllAndRestart(connector, connector.TransactionLevel());
    kp::RelationalConnector& relational = RelationalOf(connector);

    int rows = 0;
    std::string id;
    {
        fb::Statement statement(relational.GetDatabase(), relational.ReadTransaction());
        statement.Prepare("select ID from ServerOptions");
        statement.Execute();
        while (statement.Fetch()) {
            if (rows++ == 0) id = statement.GetString("ID");
        }
    }
    if (rows == 0) throw Error("There are no link record for Server Options.");
    if (rows > 1) throw Error("There are too many link records for Server Options.");
    kp::Handle<TServerOptions> options = kp::Retrieve<TServerOptions>(id, &connector, false);
    // The row's class names no TServerOptions: for this model the record is missing.
    if (!options) throw Error("There are no link record for Server Options.");
    return options.Detach();
}

void RepairBackupPath(TServerOptions& options, TQuillon& imaging) {
    if (IsFolder(options.GetBackupPath())) return;
    TDravelle& builder = Dravelle();
    if (builder.GetIsCurrent())
        options.SetBackupPath(FolderOfFile(builder.GetDBFullFileName()) + "Backup");
    else if (imaging.GetIsCurrent())
        options.SetBackupPath(FolderOfFile(imaging.GetDBFullFileName()) + "Backup");
    StoreIgnoringErrors(options);
}

void RepairExternalFilePath(TServerOptions& options, TQuillon& imaging) {
    const std::string path = options.GetExternalFilePath();
    // Where the imaging program kept these files before they moved to the shared working folder.
    const std::string oldLocation = GetParentDir(FolderOfFile(imaging.GetDBFullFileName())) + "BitVexel";
    const bool reset = path.empty() || path == oldLocation || (!IsFolder(path) && imaging.GetIsCurrent());
    if (!reset) return;
    const std::string miscFiles = GetWorkDir() + "MiscFiles";
    options.SetExternalFilePath(miscFiles);
    if (!IsFolder(miscFiles)) {
        std::error_code ec;
        if (!fs::create_directory(miscFiles, ec) && !IsFolder(miscFiles))
            throw EInOutError("Unable to create directory \"" + miscFiles + "\": " +
                              (ec ? ec.message() : std::string("not a folder")));
    }
    StoreIgnoringErrors(options);
}

}  // namespace

void TServerOptions::SetBackupTime(const kp::DateTime& value) {
    ChangeValue(_BackupTime, value, Attribute_BackupTime);
    if (onBackupTimeChanged_) onBackupTimeChanged_(*this);
}

std::string TServerOptions::GetZorvReceivedCount() const {
    if (_ZorvReceivedCount.empty()) return "0";
    TRijndaelDecoder& decoder = Decoder();
    decoder.Initialize(ServerCounterPassPhrase());
    return decoder.DecryptStr(_ZorvReceivedCount, TRijndaelKeySize::ks256);
}

void TServerOptions::SetZorvReceivedCount(const std::string& value) {
    TRijndaelDecoder& decoder = Decoder();
    decoder.Initialize(ServerCounterPassPhrase());
    ChangeValue(_ZorvReceivedCount, decoder.EncryptStr(value, TRijndaelKeySize::ks256), Attribute_ZorvReceivedCount);
}

void TServerOptions2::AfterCreate() {
    Inherited::AfterCreate();
    SetResolverAutoMerge(true);
    SetResolverAutoMergePoints(21);
    SetResolverDataStatAuto(true);
    SetResolverDataStatPoints(21);
    SetResolverChartChangeAuto(true);
    SetResolverChartChangePoints(21);
    SetResolverHL7Auto(true);
    SetResolverHL7Points(21);
}

std::string ServerCounterPassPhrase() {
    registry::TRegistry reg(registry::Root::LocalMachine);
    if (reg.OpenKeyReadOnly(kSuiteKey) && reg.ValueExists(kCounterPassPhraseValue)) {
        try {
            std::string phrase = reg.ReadString(kCounterPassPhraseValue);
            if (!phrase.empty()) return phrase;
        } catch (const Error&) {
            // A value of another kind counts as absent.
        }
    }
    return kDefaultCounterPassPhrase;
}

TServerOptions& ServerOptions(kp::Connector* connector) {
    // A copy whose connector is gone is read again (through the given or the default connector).
    if (cachedServerOptions && (cachedServerOptions->OutlivedConnector() ||
                                (connector && connector != &cachedServerOptions->GetConnector())))
        FreeServerOptions();
    TQuillon imaging;
    if (!cachedServerOptions) cachedServerOptions = LoadServerOptions(connector);
    RepairBackupPath(*cachedServerOptions, imaging);
    RepairExternalFilePath(*cachedServerOptions, imaging);
    return *cachedServerOptions;
}

void FreeServerOptions() {
    if (TServerOptions* options = std::exchange(cachedServerOptions, nullptr)) options->Release();
}

}  // namespace kv
