#include "Core/Utils/SystemProbes.h"

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <thread>

#include "Platform/Charset/Cp1252.h"
#include "Platform/Net/Net.h"
#include "Platform/Registry/Registry.h"

namespace kv {

namespace fs = std::filesystem;
using registry::Access;
using registry::Root;
using registry::TRegistry;

namespace {

// Days between the suite's date-time origin (1899-12-30) and the Unix epoch.
constexpr double kUnixEpochDays = 25569.0;

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimBlanks(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlankOrControl(text[begin])) ++begin;
    while (end > begin && IsBlankOrControl(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

// ---- operating system ----------------------------------------------------------------------

std::uint8_t WinVersionCode(const std::optional<sys::OsVersionRecord>& record) {
    if (!record) return 0;
    const auto major = record->major, minor = record->minor;
    switch (major) {
        case 3:
            return 4;
        case 4:
            if (minor == 0) return record->platformId == sys::kPlatformWin32NT ? 5 : 1;
            if (minor == 10) return 2;
            if (minor == 90) return 3;
            return 0;
        case 5:
            return minor <= 2 ? static_cast<std::uint8_t>(6 + minor) : 0;
        case 6:
            return minor <= 1 ? static_cast<std::uint8_t>(9 + minor) : 0;
        case 7:
            return 10;
        default:
            return 0;
    }
}

std::uint8_t DetectWinVersion() { return WinVersionCode(sys::ReadOsVersion()); }

std::string GetServicePackVersion() {
    auto record = sys::ReadOsVersion();
    if (!record) return {};
    std::string text = record->servicePack.substr(0, record->servicePack.find('\0'));
    if (text.size() > 128) text.resize(128);
    return text;
}

std::int64_t MegabytesRoundedToEven(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    std::uint64_t whole = bytes / kMiB, rest = bytes % kMiB;
    if (rest > kMiB / 2 || (rest == kMiB / 2 && whole % 2 == 1)) ++whole;
    return static_cast<std::int64_t>(whole);
}

std::int64_t GetRAMSize() { return MegabytesRoundedToEven(sys::PhysicalMemoryBytes()); }

bool PingHost(const std::string& host) { return net::Ping(host) > 0; }

// ---- time ----------------------------------------------------------------------------------

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

}  // namespace

double EncodeDateTime(const std::tm& t, double fractionOfSecond) {
    const double days = static_cast<double>(DaysFromCivil(t.tm_year + 1900LL, static_cast<unsigned>(t.tm_mon + 1),
                                                          static_cast<unsigned>(t.tm_mday))) +
                        kUnixEpochDays;
    const double seconds = t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec + fractionOfSecond;
    return days + seconds / 86400.0;
}

double UTCNow() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<double>(ms) / 86400000.0 + kUnixEpochDays;
}

namespace {
std::atomic<EventPump> eventPump{nullptr};
}

void SetEventPump(EventPump pump) { eventPump.store(pump); }

void Delay(int ms) {
    const std::uint32_t start = sys::TickCount();
    for (;;) {
        const std::uint32_t now = sys::TickCount();
        const EventPump pump = eventPump.load();
        if (pump) pump();
        // Unsigned subtraction keeps the elapsed count right across the 32-bit wrap.
        if (ms <= 0 || static_cast<std::uint32_t>(now - start) >= static_cast<std::uint32_t>(ms)) return;
        // With no events to process there is nothing to spin for.
        if (!pump) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- folders and files ---------------------------------------------------------------------

std::string GetWorkDir() {
    std::string commonDocuments;
    try {
        TRegistry reg(Root::LocalMachine, Access::Read);
        if (reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders"))
            commonDocuments = reg.ReadString("Common Documents");
    } catch (const kv::Error&) {
        commonDocuments.clear();  // an unreadable hive is a key that cannot be opened
    }
    // The suite's "\Kestrovia\" keeps its name with the platform's separator.
    return commonDocuments + "/Kestrovia/";
}

std::string GetParentDir(const std::string& dir) {
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return {};
    // Unlike a Windows path ("C:\..."), an absolute path here starts with the separator, so the
    // leading root is kept while the separators around the name are stripped.
    const std::string trimmed = TrimBlanks(dir);
    const bool absolute = !trimmed.empty() && trimmed.front() == '/';
    const std::string inner = TrimEX(dir, "/");
    if (inner.empty()) return {};
    std::string parent;
    const auto last = inner.rfind('/');
    if (last != std::string::npos)
        parent = inner.substr(0, last + 1);
    else if (!absolute)
        parent = inner.substr(0, 1);
    if (absolute) parent.insert(parent.begin(), '/');
    if (parent.empty() || parent.back() != '/') parent += '/';
    return fs::is_directory(parent, ec) ? parent : std::string();
}

double GetFileDate(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return 0;
    std::optional<std::time_t> written = sys::FileWriteTime(path);
    if (!written) return 0;
    std::tm local{};
    if (!localtime_r(&*written, &local)) return 0;
    // The file-system date format spans 1980..2107 and counts seconds in steps of two.
    const int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return 0;
    local.tm_sec -= local.tm_sec % 2;
    return EncodeDateTime(local);
}

bool ApplicationUse(const std::string& path) {
    // Only a file can be in use: a folder counts as no file at all.
    std::error_code ec;
    if (fs::is_directory(path, ec)) return false;
    sys::ExclusiveFile file(path);
    switch (file.GetStatus()) {
        case sys::ExclusiveFile::Status::Opened:
        case sys::ExclusiveFile::Status::NotFound:
            return false;
        case sys::ExclusiveFile::Status::InUse:
        case sys::ExclusiveFile::Status::Failed:
            return true;
    }
    return false;
}

// ---- text and numbers ----------------------------------------------------------------------

std::int32_t KeepNumbersOnly(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

// 1. An empty set returns the text unchanged.
// 2. Blanks and control characters are trimmed first; a text made only of them is returned
//    unchanged, blanks included.
// 3. Then every leading and trailing character of the set goes, comparing upper cases.
std::string TrimEX(const std::string& text, const std::string& chars) {
    if (chars.empty()) return text;
    const std::string trimmed = TrimBlanks(text);
    if (trimmed.empty()) return text;
    std::array<bool, 256> inSet{};
    for (char c : chars) inSet[charset::UpperCp1252(static_cast<unsigned char>(c))] = true;
    auto member = [&](char c) { return inSet[charset::UpperCp1252(static_cast<unsigned char>(c))]; };
    std::size_t begin = 0, end = trimmed.size();
    while (begin < end && member(trimmed[begin])) ++begin;
    while (end > begin && member(trimmed[end - 1])) --end;
    return trimmed.substr(begin, end - begin);
}

std::string PreparedName(const std::string& firstName, const std::string& lastName, const std::string& middleName) {
    if (middleName.empty()) return lastName + ", " + firstName;
    return lastName + ", " + firstName + " " + middleName.front();
}

long double RoundFloat(long double value, int digits) {
    if (digits < 0) throw kv::Error("RoundFloat: the number of digits must be 0 or more");
    // Beyond the largest power of ten the type holds the factor would be infinite: no value
    // has a fraction left to round at that scale.
    if (digits > std::numeric_limits<long double>::max_exponent10) return value;
    // 10^digits by multiplication: exact in the extended type up to 10^27, where a power
    // computed through exp and ln could fall just short of the whole number.
    long double factor = 1.0L;
    for (int i = 0; i < digits; ++i) factor *= 10.0L;
    const long double scaled = value * factor;
    // Beyond the 64-bit range the scaled value has no fraction left to round.
    constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
    if (!std::isfinite(scaled) || std::fabs(scaled) >= kLimit) return value;
    const long long rounded = std::llrint(scaled);  // the default rounding mode: ties to even
    return static_cast<long double>(rounded) / factor;
}

// ---- control libraries ---------------------------------------------------------------------

namespace ocx {

std::optional<Guid> ParseGuid(const std::string& text) {
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    for (std::size_t dash : {9u, 14u, 19u, 24u})
        if (text[dash] != '-') return std::nullopt;
    auto hex = [&](std::size_t pos, std::size_t count, auto& out) {
        const char* first = text.data() + pos;
        auto [end, error] = std::from_chars(first, first + count, out, 16);
        return error == std::errc() && end == first + count;
    };
    Guid guid{};
    if (!hex(1, 8, guid.data1) || !hex(10, 4, guid.data2) || !hex(15, 4, guid.data3)) return std::nullopt;
    static constexpr std::size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (std::size_t i = 0; i < 8; ++i)
        if (!hex(kBytePositions[i], 2, guid.data4[i])) return std::nullopt;
    return guid;
}

}  // namespace ocx

bool RegisterOCX(const std::string& libraryPath) {
    if (libraryPath.empty()) return false;
    sys::SharedLibrary library(libraryPath);
    auto registerServer = reinterpret_cast<ocx::DllRegisterServerFn>(library.Symbol("DllRegisterServer"));
    return registerServer && registerServer() == 0;
}

bool ControlCanBeCreated(const std::string& progId) {
    try {
        TRegistry reg(Root::LocalMachine, Access::Read);
        if (progId.empty() || !reg.OpenKeyReadOnly("\\SOFTWARE\\Classes\\" + progId + "\\CLSID")) return false;
        const std::string clsidText = reg.ReadString("");
        const std::optional<ocx::Guid> clsid = ocx::ParseGuid(clsidText);
        if (!clsid || !reg.OpenKeyReadOnly("\\SOFTWARE\\Classes\\CLSID\\" + clsidText + "\\InprocServer32"))
            return false;
        const std::string libraryPath = reg.ReadString("");
        // A name that is not absolute would load whatever file of that name the current folder
        // holds.
        if (!fs::path(libraryPath).is_absolute()) return false;

        sys::SharedLibrary library(libraryPath);
        auto getClassObject = reinterpret_cast<ocx::DllGetClassObjectFn>(library.Symbol("DllGetClassObject"));
        if (!getClassObject) return false;
        void* factory = nullptr;
        if (getClassObject(&*clsid, &ocx::kIID_IClassFactory, &factory) != 0 || !factory) return false;
        auto* factoryFunctions = static_cast<const ocx::IClassFactoryVtbl*>(static_cast<ocx::Object*>(factory)->vtbl);
        void* instance = nullptr;
        const ocx::HResult created = factoryFunctions->CreateInstance(factory, nullptr, &ocx::kIID_IUnknown, &instance);
        if (created == 0 && instance) {
            auto* functions = static_cast<const ocx::IUnknownVtbl*>(static_cast<ocx::Object*>(instance)->vtbl);
            functions->Release(instance);
        }
        factoryFunctions->unknown.Release(factory);
        return created == 0 && instance != nullptr;
    } catch (...) {
        return false;  // whatever stops the creation means the control is not usable
    }
}

bool FoxitReaderIsInstalled() { return ControlCanBeCreated("Foxit.FoxitReaderSDKCtrl.1"); }

}  // namespace kv
