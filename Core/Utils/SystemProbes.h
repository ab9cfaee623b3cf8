#pragma once
// Operating-system probes and the small text, number and file helpers every program of the
// suite links. Probes report failure by an empty text, 0 or false; none of them keeps state.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/System/System.h"

namespace kv {

// ---- operating system ----------------------------------------------------------------------

// Version code 0..10 (0 not recognised, 1 Windows 95 ... 10 Windows 7); a code of 7 or more
// means Windows XP or later.
std::uint8_t DetectWinVersion();
// The code for one version record; nullopt (record cannot be read) gives 0.
std::uint8_t WinVersionCode(const std::optional<sys::OsVersionRecord>& record);
// Service-pack text of the version record, at most 128 characters, cut at the first NUL.
std::string GetServicePackVersion();
// Total physical memory in MB, rounded to the nearest whole number with ties to even.
std::int64_t GetRAMSize();
std::int64_t MegabytesRoundedToEven(std::uint64_t bytes);
// True when one ICMP echo to the host gets a reply; errors of the ICMP layer itself propagate.
bool PingHost(const std::string& host);

// ---- time ----------------------------------------------------------------------------------

// The suite's date-time (days since 1899-12-30, fraction = time of day) of a calendar time,
// taken as it is (no time-zone conversion); fractionOfSecond adds below the whole seconds.
double EncodeDateTime(const std::tm& time, double fractionOfSecond = 0.0);
// Current system time in UTC as the suite's date-time (days since 1899-12-30).
double UTCNow();
// Processes pending events until at least ms milliseconds have passed (by the 32-bit tick
// count, wrap-safe); Delay(0) makes exactly one pass. Other handlers may run meanwhile.
void Delay(int ms);
// What Delay runs on each pass to process pending events: the core's start-up installs the
// application's event loop; without one (a console host) Delay only waits. nullptr removes it.
using EventPump = void (*)();
void SetEventPump(EventPump pump);

// ---- folders and files ---------------------------------------------------------------------

// The suite's shared working folder: the machine hive's "Common Documents" shell folder
// followed by "/Kestrovia/", or just "/Kestrovia/" when the value is missing.
std::string GetWorkDir();
// The parent of an existing folder, with a trailing '/'; empty for a missing folder, for the
// root, or when the parent does not exist.
std::string GetParentDir(const std::string& dir);
// Last-write time as local date-time at two-second resolution; 0 when the file cannot be
// opened for reading or its time cannot be read.
double GetFileDate(const std::string& path);
// True when the file exists and another opener holds it without sharing (exclusive lock), or
// it cannot be opened for reading and writing at all; false for a missing file or a folder.
bool ApplicationUse(const std::string& path);

// ---- text and numbers ----------------------------------------------------------------------

// The decimal digits of the text read as one integer; 0 when none or beyond 32 bits.
std::int32_t KeepNumbersOnly(const std::string& text);
// Trims blanks and control characters, then every leading and trailing character found in
// chars (letter case ignored); see the .cpp for the exact rules on empty results.
std::string TrimEX(const std::string& text, const std::string& chars);
// "Last, First" or "Last, First M" (middle initial, no full stop).
std::string PreparedName(const std::string& firstName, const std::string& lastName, const std::string& middleName);
// The value rounded to digits (0 or more) decimal places, ties to even; raises kv::Error for a
// negative digit count.
long double RoundFloat(long double value, int digits);

// ---- control libraries ---------------------------------------------------------------------

// Loads the library and calls its exported DllRegisterServer; true only when it exists and
// returns exactly 0.
bool RegisterOCX(const std::string& libraryPath);
// True when "Foxit.FoxitReaderSDKCtrl.1" resolves through the machine hive to a class whose
// library creates an instance (see ControlCanBeCreated).
bool FoxitReaderIsInstalled();
// ProgID -> "SOFTWARE\Classes\<ProgID>\CLSID" -> "SOFTWARE\Classes\CLSID\{...}\InprocServer32"
// default value (library path); the library's DllGetClassObject must hand out a class factory
// that creates an instance. Any failure gives false; the instance is released at once.
bool ControlCanBeCreated(const std::string& progId);

// The binary interface a control library follows here: COM's layout on the platform's C
// calling convention. Kept minimal: only what creating and releasing an instance needs.
namespace ocx {
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
using HResult = std::int32_t;
struct IUnknownVtbl {
    HResult (*QueryInterface)(void* self, const Guid* iid, void** object);
    std::uint32_t (*AddRef)(void* self);
    std::uint32_t (*Release)(void* self);
};
struct IClassFactoryVtbl {
    IUnknownVtbl unknown;
    HResult (*CreateInstance)(void* self, void* outer, const Guid* iid, void** object);
    HResult (*LockServer)(void* self, std::int32_t lock);
};
// A COM object starts with a pointer to its table of functions.
struct Object {
    const void* vtbl;
};
using DllRegisterServerFn = HResult (*)();
using DllGetClassObjectFn = HResult (*)(const Guid* clsid, const Guid* iid, void** object);
inline constexpr Guid kIID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" -> Guid; nullopt when malformed.
std::optional<Guid> ParseGuid(const std::string& text);
}  // namespace ocx

// ---- freeing -------------------------------------------------------------------------------

// Frees the object and clears the reference, swallowing anything the destructor raises; a
// cleared reference is left alone.
template <class T>
void Freel(T*& object) noexcept {
    if (!object) return;
    T* doomed = object;
    object = nullptr;
    try {
        delete doomed;
    } catch (...) {
    }
}

template <class T, class Deleter>
void Freel(std::unique_ptr<T, Deleter>& object) noexcept {
    if (!object) return;
    T* doomed = object.release();
    try {
        object.get_deleter()(doomed);
    } catch (...) {
    }
}

}  // namespace kv
