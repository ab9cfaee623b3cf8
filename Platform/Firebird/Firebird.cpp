/*
 * Wraps the Firebird client's object interface in the suite's Database, Transaction, Statement and
 * ScriptRunner types, and turns every client failure into a FirebirdError that carries the status
 * codes, SQL code and operating-system error. A Database owns one attachment, a Transaction
 * starts, commits or rolls back on it, and a Statement needs both: it prepares SQL with ":name"
 * parameters rewritten to "?", builds an input message shaped by the values the caller set,
 * executes it, and decodes the output row column by column. Before the first attach,
 * PrepareEngineEnvironment points the embedded engine's lock and temporary files at a private
 * per-user folder. ScriptRunner splits a script on its terminator, honouring SET TERM, and runs
 * each statement on the caller's transaction, committing retaining after COMMIT and after DDL.
 */
#include "Platform/Firebird/Firebird.h"
#include "Platform/Firebird/Signals.h"

#include <firebird/Interface.h>
#include <ibase.h>
#include <iberror.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <variant>

namespace kv::fb {

using Firebird::FbException;
using Firebird::IStatus;
using Firebird::ThrowStatusWrapper;

namespace {

// SQL dialect passed both in the attachment parameters and to every prepare and execute call, so
// all of them agree.
constexpr unsigned kDialect = 1;
// Character set of the connection and of a newly created database; text parameters and columns
// travel in it as raw bytes.
constexpr const char* kCharset = "WIN1252";
// The engine's number for WIN1252, set on text parameters sent into non-text columns so the engine
// knows how to read their bytes.
constexpr unsigned kWin1252CharsetId = 53;
// A blob segment is at most 65535 bytes (the length travels as an unsigned short).
constexpr std::size_t kBlobSegment = 65535;
// Longest text a non-blob parameter may carry, since its VARCHAR length is written into an
// unsigned short in the message.
constexpr std::size_t kMaxTextParameter = 65535;
// Days from Firebird's day zero (1858-11-17) to the suite's (1899-12-30).
constexpr std::int32_t kDayZeroOffset = 15018;
// Firebird times count ten-thousandths of a second, so one day is 86400 seconds times 10000 units,
// which is 864,000,000.
constexpr double kTimeUnitsPerDay = 86400.0 * 10000.0;

// The client's master interface, fetched once; a function-local static makes the first call
// thread-safe and every later call reuses it.
Firebird::IMaster* Master() {
    static Firebird::IMaster* master = Firebird::fb_get_master_interface();
    return master;
}

// Walks a Firebird status vector of (kind, value) entries up to isc_arg_end, collecting every
// isc_arg_gds error code in order and storing an operating-system error number in osError when one
// is found. A null vector gives no codes.
std::vector<std::intptr_t> ErrorCodes(const std::intptr_t* vector, int& osError) {
    std::vector<std::intptr_t> codes;
    // Each branch advances p past exactly the values its kind carries, so the next read lands on
    // the next kind.
    for (const std::intptr_t* p = vector; p && *p != isc_arg_end;) {
        const std::intptr_t kind = *p++;
        if (kind == isc_arg_gds) {
            codes.push_back(*p++);
        } else if (kind == isc_arg_unix) {
            osError = static_cast<int>(*p++);
        } else if (kind == isc_arg_interpreted) {
            // A server sends its operating system's error as text, not as a number; the
            // missing-file texts of Linux and Windows servers are mapped back.
            const std::string_view text = reinterpret_cast<const char*>(*p++);
            // Only the first operating-system error is kept: a later interpreted text does not
            // overwrite an earlier number.
            if (osError == 0 && (text == std::strerror(ENOENT) || text == "The system cannot find the file specified." ||
                                 text == "The system cannot find the path specified."))
                osError = ENOENT;
        } else if (kind == isc_arg_cstring) {
            // A counted string carries two values, so both are skipped to reach the next kind.
            p += 2;  // length and pointer
        } else {
            ++p;  // every other argument kind carries one value
        }
    }
    return codes;
}

// Builds the message, SQL code, error codes and OS error from a failed status and throws them as
// one FirebirdError; it never returns, which lets Status::Run end in its catch block without a
// return.
[[noreturn]] void RaiseStatus(IStatus* status) {
    char text[2048];
    // The formatted text is cut to the 2048-byte buffer, so a very long status message is
    // truncated.
    Master()->getUtilInterface()->formatStatus(text, sizeof text, status);
    const std::intptr_t* errors = status->getErrors();
    // The legacy SQL code is derived from the same error vector and kept beside the detailed
    // codes.
    const int sqlCode = static_cast<int>(isc_sqlcode(errors));
    int osError = 0;
    std::vector<std::intptr_t> codes = ErrorCodes(errors, osError);
    throw FirebirdError(text, std::move(codes), sqlCode, osError);
}

// Runs a sequence of client calls with a throwing status and turns Firebird's exception (which is
// not a std::exception) into ours.
class Status {
public:
    // Each Status owns a fresh status object from the master interface and wraps it in a wrapper
    // that throws on error.
    Status() : status_(Master()->getStatus()), wrapper_(status_) {}
    // The status object is disposed with the Status, so the wrapper must not be used after this
    // object goes out of scope.
    ~Status() { status_->dispose(); }
    // Lets destructors pass "&status" straight to a client call and catch FbException themselves,
    // where Run would throw FirebirdError out of a destructor.
    ThrowStatusWrapper* operator&() { return &wrapper_; }

    // Runs f with the throwing wrapper and returns whatever f returns; Firebird's FbException is
    // caught and re-raised as a FirebirdError. Exceptions of other types pass through untouched.
    template <typename F>
    auto Run(F&& f) -> decltype(f(std::declval<ThrowStatusWrapper*>())) {
        try {
            // The lambda's return type decides Run's, so a value such as an attachment or a flag
            // flows straight out to the caller.
            return f(&wrapper_);
        } catch (const FbException& e) {
            // RaiseStatus is [[noreturn]], so control never leaves the catch block here.
            RaiseStatus(e.getStatus());
        }
    }

private:
    IStatus* status_;
    ThrowStatusWrapper wrapper_;
};

// Byte-wise lower case through std::tolower; bytes go through unsigned char so values above 127
// are not passed as negative ints.
std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Case-insensitive equality of two byte strings of equal length, e.g. "Commit" and "COMMIT"
// compare equal.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Strips leading and trailing whitespace without copying, e.g. "  42 \n" gives "42"; an all-blank
// string gives an empty view.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A named parameter must start with a letter or underscore, so ":1" or "::" is left as it is in
// the SQL.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// After the first character a name may also hold digits and '$'.
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Length of the quoted text or comment starting at sql[i], or 0 when none starts there. An
// unterminated one runs to the end.
std::size_t SkipQuoteOrComment(std::string_view sql, std::size_t i) {
    const char c = sql[i];
    // Quoted identifiers and string literals are skipped alike so that neither a ':' nor a
    // terminator inside them is treated as syntax.
    if (c == '\'' || c == '"') {
        std::size_t j = i + 1;
        while (j < sql.size()) {
            if (sql[j] == c) {
                // Two quote characters in a row are one escaped quote, so the scan steps over both
                // and the text goes on.
                if (j + 1 < sql.size() && sql[j + 1] == c) {
                    j += 2;  // doubled quote inside the text
                    continue;
                }
                return j + 1 - i;
            }
            ++j;
        }
        // With no closing quote the rest of the SQL counts as quoted, so nothing after it is
        // parsed as parameters or terminators.
        return sql.size() - i;
    }
    // A "--" comment: the length includes the newline when there is one, else it ends at the end
    // of the SQL.
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
        const std::size_t end = sql.find('\n', i);
        return (end == std::string_view::npos ? sql.size() : end + 1) - i;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
        const std::size_t end = sql.find("*/", i + 2);
        return (end == std::string_view::npos ? sql.size() : end + 2) - i;
    }
    // Zero tells callers a plain character starts here and they must advance by one themselves.
    return 0;
}

}  // namespace

std::string WithoutComments(std::string_view sql) {
    std::string out;
    for (std::size_t i = 0; i < sql.size();) {
        const std::size_t skip = SkipQuoteOrComment(sql, i);
        if (skip == 0) {
            out += sql[i++];
        } else {
            if (sql[i] == '\'' || sql[i] == '"')
                out.append(sql.substr(i, skip));
            else
                out += ' ';
            i += skip;
        }
    }
    return out;
}

namespace {

// Splits text on whitespace into words, dropping empty ones; e.g. " SET  TERM ^ " gives "SET",
// "TERM" and "^".
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        if (j > i) words.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return words;
}

// Formats a double with up to 15 significant digits, e.g. 0.1 gives "0.1" and 1e20 gives "1e+20".
std::string FormatDouble(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// Ten to the power n as an integer; n of zero or less gives 1.
std::int64_t Pow10(int n) {
    std::int64_t r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

// Renders a scaled integer as decimal text: -1234 with scale -2 gives "-12.34", 5 with scale -3
// gives "0.005", and 5 with scale 2 gives "500".
std::string FormatScaled(std::int64_t value, int scale) {
    if (scale >= 0) return std::to_string(value * Pow10(scale));
    const std::int64_t divisor = Pow10(-scale);
    const bool negative = value < 0;
    // The magnitude is taken in unsigned arithmetic so the most negative int64 does not overflow
    // when negated.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : value;
    std::string fraction = std::to_string(magnitude % divisor);
    // Pads the fraction with leading zeros to exactly -scale digits, e.g. remainder 5 with scale
    // -3 becomes "005".
    fraction.insert(0, static_cast<std::size_t>(-scale) - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(magnitude / divisor) + "." + fraction;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Errors

FirebirdError::FirebirdError(const std::string& message, std::vector<std::intptr_t> codes, int sqlCode, int osError)
    : kv::Error(message), codes_(std::move(codes)), sqlCode_(sqlCode), osError_(osError) {}

// True when the error vector held this engine code anywhere, not only as the first entry.
bool FirebirdError::HasCode(std::intptr_t code) const {
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

// The predicates below test the engine codes collected from the status vector, so callers can
// react to a kind of failure without parsing the message.
bool FirebirdError::IsLoginRefused() const { return HasCode(isc_login); }

bool FirebirdError::IsDatabaseInUse() const {
    // The embedded engine of another process holds the file ("Database already opened with
    // engine instance, incompatible with current").
    return HasCode(isc_already_opened);
}

// A missing file needs both an I/O error code and ENOENT, which ErrorCodes takes either from a
// numeric OS error or from a server's Linux or Windows "file not found" text.
bool FirebirdError::IsFileMissing() const {
    return HasCode(isc_io_error) && osError_ == ENOENT;
}

bool FirebirdError::IsServerUnreachable() const { return HasCode(isc_network_error); }

// Lock conflicts, update conflicts and deadlocks are all reported as one kind, which with the
// nowait transactions started here arrive at once instead of blocking.
bool FirebirdError::IsUpdateConflict() const {
    return HasCode(isc_lock_conflict) || HasCode(isc_update_conflict) || HasCode(isc_deadlock);
}

bool FirebirdError::IsSavepointMissing() const { return HasCode(isc_invalid_savepoint); }

// Either engine code for a unique or primary key violation counts as a duplicate key.
bool FirebirdError::IsDuplicateKey() const { return HasCode(isc_unique_key_violation) || HasCode(isc_no_dup); }

// ---------------------------------------------------------------------------------------------
// Connection strings and the engine's folders

bool IsServerConnection(std::string_view connection) {
    // Decides whether a connection string names a server: "host:/data/db.fdb" does, while
    // "/data/db.fdb" (no colon), "C:\db.fdb" (one drive letter), ":x" (colon first) and "./a:b"
    // (host starting with '.' or '/') do not.
    const std::size_t colon = connection.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view host = connection.substr(0, colon);
    // A colon after a path-like prefix belongs to a local path, not to a host name.
    if (host.front() == '/' || host.front() == '.') return false;
    // A single letter before the colon is a Windows drive, so the string stays a local path.
    if (host.size() == 1 && std::isalpha(static_cast<unsigned char>(host.front()))) return false;  // "C:..."
    return true;
}

namespace {

// The engine keeps its lock table and sort files there: a folder anybody else could have made
// first, or could enter, would hand them over or stop every open.
void MakeOwnFolder(const std::string& folder) {
    // Creates the folder private to the user; an existing one is accepted here and checked below,
    // whoever made it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw FirebirdError("Cannot create the database engine folder " + folder + ": " + std::strerror(errno));
    // lstat does not follow a symbolic link, so a link standing in for the folder fails the
    // S_ISDIR check instead of being trusted.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0)
        throw FirebirdError("The database engine folder " + folder +
                            " is not a private folder of this user (a folder, not a link, owned by this user with "
                            "mode 0700); remove it, or set FIREBIRD_LOCK and FIREBIRD_TMP to such a folder");
}

// Sets an engine environment variable to the private folder unless it already holds a non-empty
// value, which is left as the user set it.
void UseOwnFolderFor(const char* variable, const std::string& folder) {
    const char* current = std::getenv(variable);
    // A folder the user chose through the variable is not created or checked here.
    if (current && *current) return;
    MakeOwnFolder(folder);
    ::setenv(variable, folder.c_str(), 0);
}

// "$XDG_RUNTIME_DIR/kestrovia-firebird-<uid>". Without a runtime folder (cron, ssh, su) the same
// name in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), never a predictable name in a
// folder other users share, which one of them could take first.
std::string EngineFolder() {
    // Picks XDG_RUNTIME_DIR, then XDG_CACHE_HOME, then HOME plus "/.cache", and falls back to the
    // password entry's home folder when HOME is unset or empty.
    std::string base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        base = runtime;
    } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        // The password database is consulted only when HOME gives nothing.
        const passwd* account = home && *home ? nullptr : ::getpwuid(::geteuid());
        if (!(home && *home) && !(account && account->pw_dir && *account->pw_dir))
            throw FirebirdError("No folder for the database engine's files: set XDG_RUNTIME_DIR, XDG_CACHE_HOME or "
                                "HOME, or FIREBIRD_LOCK and FIREBIRD_TMP");
        base = std::string(home && *home ? home : account->pw_dir) + "/.cache";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::error_code ignored;  // a folder that cannot be made is reported by MakeOwnFolder
    // Makes the base folder when missing; its failure is left to surface when MakeOwnFolder tries
    // to create the engine folder inside it.
    std::filesystem::create_directories(base, ignored);
    // The effective user id in the name keeps each user's engine folder apart in a shared base.
    return base + "/kestrovia-firebird-" + std::to_string(::geteuid());
}

}  // namespace

namespace {
// A non-zero answer to the confirmation call cancels the shutdown the library meant to start.
int RefuseShutdownOnSignal(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }
}  // namespace

// Registers RefuseShutdownOnSignal as the client's shutdown confirmation callback, so a signal
// that would make the library shut down is refused and handling of ending signals stays with the
// program; a non-zero result of the registration raises FirebirdError.
void LeaveEndingSignalsToTheProgram() {
    ISC_STATUS_ARRAY status{};
    // The old-style status array is needed by this C entry point; it is not inspected beyond the
    // return value.
    if (fb_shutdown_callback(status, RefuseShutdownOnSignal, fb_shut_confirmation, nullptr) != 0)
        throw FirebirdError("The database client did not take its shutdown callback");
}

// Points FIREBIRD_LOCK and FIREBIRD_TMP at the private engine folder once per process, before any
// attach or create; Database::Attach calls it each time.
void PrepareEngineEnvironment() {
    static std::once_flag once;
    // If the lambda throws, std::call_once does not count the call as done, so a later attach
    // tries again.
    std::call_once(once, [] {
        const std::string folder = EngineFolder();
        UseOwnFolderFor("FIREBIRD_LOCK", folder);
        UseOwnFolderFor("FIREBIRD_TMP", folder);
    });
}

// ---------------------------------------------------------------------------------------------
// Date-times

FbTimestamp ToFbTimestamp(double dateTime) {
    // The integral part counts days (towards zero), the fraction's magnitude is the time of day,
    // also for dates before 1899-12-30.
    const double days = std::trunc(dateTime);
    // The time of day is the fraction's magnitude in ten-thousandths of a second, rounded; e.g.
    // -1.25 gives days -1, units 0.25 × 864,000,000 = 216,000,000, and date -1 + 15018 = 15017.
    auto units = static_cast<std::int64_t>(std::llround(std::fabs(dateTime - days) * kTimeUnitsPerDay));
    std::int32_t date = static_cast<std::int32_t>(days) + kDayZeroOffset;
    // A fraction that rounds to a full day, such as 0.99999999999, becomes midnight of the next
    // day so the time stays below 864,000,000.
    if (units >= static_cast<std::int64_t>(kTimeUnitsPerDay)) {  // rounded up to midnight
        units = 0;
        date += 1;
    }
    return {date, static_cast<std::uint32_t>(units)};
}

// Inverse of ToFbTimestamp: the fraction is added for days on or after day zero and subtracted
// before it, so date 15017 with 216,000,000 units gives -1 - 0.25 = -1.25.
double FromFbTimestamp(FbTimestamp timestamp) {
    const double days = static_cast<double>(timestamp.date - kDayZeroOffset);
    const double fraction = timestamp.time / kTimeUnitsPerDay;
    // Negative day counts carry the time of day as a negative fraction, matching how ToFbTimestamp
    // splits them.
    return days >= 0 ? days + fraction : days - fraction;
}

// ---------------------------------------------------------------------------------------------
// Database

struct Transaction::Handles {
    // The client's transaction object, null while no transaction is active.
    Firebird::ITransaction* transaction = nullptr;
};

struct Database::Handles {
    Firebird::IAttachment* attachment = nullptr;
};

// The attachment starts null; nothing touches the server until Create or Open.
Database::Database(ConnectionSettings settings)
    : settings_(std::move(settings)), handles_(std::make_unique<Handles>()) {}

// Detaches an open database; if detach throws, the attachment object is only released so the
// destructor never raises.
Database::~Database() {
    // Nothing to do for a database that was never opened or was already closed.
    if (handles_->attachment) {
        Status status;
        try {
            // The status is passed through its operator&, so a failure arrives here as FbException
            // instead of going through RaiseStatus.
            handles_->attachment->detach(&status);
        } catch (const FbException&) {
            // After a failed detach the interface is released to free the client-side object.
            handles_->attachment->release();
        }
        handles_->attachment = nullptr;
    }
}

// Every member that needs the attachment goes through here, so using a closed database raises a
// FirebirdError naming its connection string.
Database::Handles& Database::handles() {
    if (!handles_->attachment) throw FirebirdError("The database " + settings_.connection + " is not open");
    return *handles_;
}

// Open means an attachment handle is held, whether or not the server is still reachable.
bool Database::IsOpen() const { return handles_->attachment != nullptr; }

bool Database::IsEmbedded() const { return !IsServerConnection(settings_.connection); }

void Database::Create() { Attach(true); }
void Database::Open() { Attach(false); }

// Shared by Create and Open: refuses a second attach, prepares the engine folders, builds the
// attachment parameters and creates or attaches through the dispatcher; on failure the attachment
// stays null.
void Database::Attach(bool create) {
    if (handles_->attachment) throw FirebirdError("The database " + settings_.connection + " is already open");
    // Runs before the client is asked to attach, so the embedded engine finds FIREBIRD_LOCK and
    // FIREBIRD_TMP already set.
    PrepareEngineEnvironment();
    Status status;
    // The attachment returned by the lambda is stored only when every call inside succeeded.
    handles_->attachment = status.Run([&](ThrowStatusWrapper* st) {
        Firebird::IUtil* util = Master()->getUtilInterface();
        Firebird::IXpbBuilder* dpb = util->getXpbBuilder(st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        // Small RAII holders dispose the parameter builder and release the provider even when a
        // call in between throws.
        struct Disposer {
            Firebird::IXpbBuilder* b;
            ~Disposer() { b->dispose(); }
        } disposer{dpb};
        // Dialect and connection charset are sent for both create and attach.
        dpb->insertInt(st, isc_dpb_sql_dialect, kDialect);
        dpb->insertString(st, isc_dpb_lc_ctype, kCharset);
        if (IsEmbedded()) {
            // The embedded engine checks SQL rights by user name but no password; a plain path must
            // never be handed to a server.
            dpb->insertString(st, isc_dpb_user_name, "SYSDBA");
            dpb->insertString(st, isc_dpb_config, "Providers = Engine12");
        } else {
            if (!settings_.user.empty()) dpb->insertString(st, isc_dpb_user_name, settings_.user.c_str());
            if (!settings_.password.empty()) dpb->insertString(st, isc_dpb_password, settings_.password.c_str());
        }
        // Only a new database gets its default character set and an 8192-byte page size.
        if (create) {
            dpb->insertString(st, isc_dpb_set_db_charset, kCharset);
            dpb->insertInt(st, isc_dpb_page_size, 8192);
        }
        // The dispatcher picks a provider for the connection string; the embedded case limits it
        // through the config entry set above.
        Firebird::IProvider* provider = Master()->getDispatcher();
        struct Releaser {
            Firebird::IProvider* p;
            ~Releaser() { p->release(); }
        } releaser{provider};
        const unsigned length = dpb->getBufferLength(st);
        const unsigned char* buffer = dpb->getBuffer(st);
        // createDatabase leaves the new database attached, so Create and Open both end holding an
        // attachment.
        return create ? provider->createDatabase(st, settings_.connection.c_str(), length, buffer)
                      : provider->attachDatabase(st, settings_.connection.c_str(), length, buffer);
    });
}

// Closing a database that is not open does nothing; if detach fails the handle is kept and the
// database still counts as open.
void Database::Close() {
    if (!handles_->attachment) return;
    Status status;
    status.Run([&](ThrowStatusWrapper* st) { handles_->attachment->detach(st); });
    // Cleared only after a successful detach, because Run throws before this line otherwise.
    handles_->attachment = nullptr;
}

// Asks the server for the database's SQL dialect; a reply that does not start with the dialect
// item gives 0.
int Database::SqlDialect() {
    Status status;
    return status.Run([&](ThrowStatusWrapper* st) {
        const unsigned char items[] = {isc_info_db_sql_dialect, isc_info_end};
        unsigned char buffer[32] = {};
        // handles() throws a FirebirdError inside Run when the database is closed, and that error
        // passes through Run unchanged.
        handles().attachment->getInfo(st, sizeof items, items, sizeof buffer, buffer);
        if (buffer[0] != isc_info_db_sql_dialect) return 0;
        // The reply is item byte, two-byte little-endian length, then the value.
        const int length = buffer[1] | (buffer[2] << 8);
        int value = 0;
        // Assembles the value little-endian, e.g. length 1 with byte 3 gives 3, and bytes 01 00
        // give 1.
        for (int i = length - 1; i >= 0; --i) value = (value << 8) | buffer[3 + i];
        return value;
    });
}

// Runs SQL without preparing it separately and without parameters or results, on the given
// transaction.
void Database::ExecuteImmediate(Transaction& transaction, std::string_view sql) {
    // The view is copied because the client needs NUL-terminated text.
    const std::string text(sql);
    Status status;
    status.Run([&](ThrowStatusWrapper* st) {
        handles().attachment->execute(st, transaction.handles().transaction, 0, text.c_str(), kDialect,
                                      nullptr, nullptr, nullptr, nullptr);
    });
}

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Database& database) : database_(database), handles_(std::make_unique<Handles>()) {}

// An active transaction left at destruction is rolled back; a failing rollback only releases the
// handle so no exception escapes.
Transaction::~Transaction() {
    if (handles_->transaction) {
        Status status;
        try {
            // The handle is not cleared here; the object is being destroyed anyway.
            handles_->transaction->rollback(&status);
        } catch (const FbException&) {
            handles_->transaction->release();
        }
    }
}

// Every operation needing the handle goes through here, so using an inactive transaction raises a
// FirebirdError.
Transaction::Handles& Transaction::handles() {
    if (!handles_->transaction) throw FirebirdError("The transaction is not active");
    return *handles_;
}

bool Transaction::InTransaction() const { return handles_->transaction != nullptr; }

// Starts a read-write read-committed transaction; starting while one is active throws instead of
// leaking the old handle.
void Transaction::Start() {
    if (handles_->transaction) throw FirebirdError("The transaction is already active");
    // Read committed so every statement sees what others committed; no wait, so two connections
    // of one thread report a conflict instead of blocking each other forever.
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_nowait};
    Status status;
    handles_->transaction = status.Run([&](ThrowStatusWrapper* st) {
        return database_.handles().attachment->startTransaction(st, sizeof tpb, tpb);
    });
    Tell(Event::Started);
}

// Starts a read-only snapshot transaction: every statement sees the database as it was when the
// transaction started, and nowait makes conflicts report at once.
void Transaction::StartSnapshot() {
    if (handles_->transaction) throw FirebirdError("The transaction is already active");
    // isc_tpb_concurrency is the snapshot isolation level; isc_tpb_read makes writes fail.
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
    Status status;
    handles_->transaction = status.Run([&](ThrowStatusWrapper* st) {
        return database_.handles().attachment->startTransaction(st, sizeof tpb, tpb);
    });
    Tell(Event::Started);
}

// The handle is cleared and Committed is told only after the server accepted the commit; a failed
// commit leaves the transaction active.
void Transaction::Commit() {
    Status status;
    status.Run([&](ThrowStatusWrapper* st) { handles().transaction->commit(st); });
    // The client's commit also releases the transaction object, so the handle is only forgotten
    // here.
    handles_->transaction = nullptr;
    Tell(Event::Committed);
}

// Commits but keeps the same handle active, so statements and the Transaction stay usable;
// listeners hear Committed followed by Started.
void Transaction::CommitRetaining() {
    Status status;
    status.Run([&](ThrowStatusWrapper* st) { handles().transaction->commitRetaining(st); });
    Tell(Event::Committed);
    Tell(Event::Started);
}

// As with Commit, the handle is kept when the rollback fails, so the destructor can try again.
void Transaction::Rollback() {
    Status status;
    status.Run([&](ThrowStatusWrapper* st) { handles().transaction->rollback(st); });
    handles_->transaction = nullptr;
    Tell(Event::RolledBack);
}

// ---------------------------------------------------------------------------------------------
// Statement

namespace {

// Wraps text parameter bytes so the variant can tell text from other kinds; SetBlob stores the
// same type.
struct TextValue {
    std::string bytes;
};
// Wraps a date-time so it is not confused with a plain double in the variant.
struct DateTimeValue {
    double value;
};
using ParamValue = std::variant<std::monostate, TextValue, std::int64_t, double, DateTimeValue>;

// Rewrites ":Name" parameters (outside quotes and comments) to "?" and lists their names in order.
std::string TranslateNamedParams(std::string_view sql, std::vector<std::string>& names) {
    // Example: "where a = :Id and b = ? and c = ':x'" becomes "where a = ? and b = ? and c = ':x'"
    // with names "id" and "".
    std::string out;
    out.reserve(sql.size());
    for (std::size_t i = 0; i < sql.size();) {
        const std::size_t skip = SkipQuoteOrComment(sql, i);
        if (skip > 0) {
            out.append(sql.substr(i, skip));
            i += skip;
        } else if (sql[i] == '?') {
            names.emplace_back();
            out += sql[i++];
        } else if (sql[i] == ':' && i + 1 < sql.size() && IsIdentStart(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < sql.size() && IsIdentChar(sql[j])) ++j;
            // Names are stored lower case so ParamIndex matches regardless of case.
            names.push_back(Lower(sql.substr(i + 1, j - i - 1)));
            out += '?';
            i = j;
        } else {
            out += sql[i++];
        }
    }
    return out;
}

}  // namespace

namespace {

// One column of the current row, read through the output message's metadata.
struct Cell {
    // Cell fields: engine type code, decimal scale, byte length, pointer into the row buffer at
    // the value, and whether its null indicator is set.
    unsigned type;
    int scale;
    unsigned length;
    const unsigned char* data;
    bool null;
};

// Where a value sits in a message, read once from its metadata.
struct Slot {
    unsigned type;
    int scale;
    unsigned length;
    unsigned offset;
    unsigned nullOffset;
};

// Reads type, scale, length, value offset and null-indicator offset of every field once, so later
// row access needs no metadata calls.
std::vector<Slot> SlotsOf(ThrowStatusWrapper* st, Firebird::IMessageMetadata* metadata) {
    std::vector<Slot> slots(metadata->getCount(st));
    for (unsigned i = 0; i < slots.size(); ++i)
        slots[i] = {metadata->getType(st, i), metadata->getScale(st, i), metadata->getLength(st, i),
                    metadata->getOffset(st, i), metadata->getNullOffset(st, i)};
    return slots;
}

// How a parameter's value travels: its type and length in the message.
struct ParamShape {
    // Type and length of one parameter as sent; the vector of shapes is compared to decide whether
    // the cached message still fits.
    unsigned type;
    unsigned length;
    bool operator==(const ParamShape&) const = default;
};

}  // namespace

// Owns the prepared statement, its input and output metadata, the open cursor and the message
// cache; Reset releases all client objects and clears every vector so the Impl can be prepared
// again.
struct Statement::Impl {
    Firebird::IStatement* statement = nullptr;
    Firebird::IMessageMetadata* input = nullptr;
    Firebird::IMessageMetadata* output = nullptr;
    Firebird::IResultSet* cursor = nullptr;
    unsigned type = 0;
    // One name per input parameter, same order as the "?" marks.
    std::vector<std::string> paramNames;  // lower case, "" for "?"
    std::vector<ParamValue> params;
    std::vector<Slot> inputSlots;  // the parameters as declared
    std::vector<std::string> columnNames;
    std::vector<Slot> columns;
    std::vector<unsigned char> row;
    // True while row holds a row the caller may read: after a successful Fetch, or after executing
    // a statement that returns its output row at once.
    bool hasRow = false;
    // The message of the last execution, kept while the values keep their shapes (the usual case:
    // a statement run again and again with values of the same kinds).
    Firebird::IMessageMetadata* message = nullptr;
    std::vector<ParamShape> messageShapes;
    std::vector<Slot> messageSlots;
    std::vector<ParamShape> shapes;  // scratch
    std::vector<unsigned char> messageBuffer;

    ~Impl() { Reset(); }

    // Checks that a row is current and the index is valid, then points into the row buffer at the
    // value and reads its null indicator.
    Cell At(int index) const {
        if (!hasRow) throw FirebirdError("No current row");
        if (index < 0 || index >= static_cast<int>(columns.size()))
            throw FirebirdError("Column index " + std::to_string(index) + " out of range");
        const Slot& slot = columns[static_cast<std::size_t>(index)];
        // The engine writes each null indicator as a short at nullOffset; non-zero means null.
        const auto* isNull = reinterpret_cast<const short*>(row.data() + slot.nullOffset);
        return Cell{slot.type, slot.scale, slot.length, row.data() + slot.offset, *isNull != 0};
    }

    // Releases the cached input message so the next Execute builds a new one.
    void ForgetMessage() {
        if (message) message->release();
        message = nullptr;
        messageShapes.clear();
        messageSlots.clear();
    }

    // Closing is a no-op without a cursor; either way afterwards there is no current row.
    void CloseCursor() {
        if (!cursor) return;
        Status status;
        try {
            cursor->close(&status);
        } catch (const FbException&) {
            cursor->release();  // the transaction already ended; nothing left to close
        }
        cursor = nullptr;
        hasRow = false;
    }

    // The cursor is closed before the statement is freed, and the cached message before the input
    // metadata it was built from is released.
    void Reset() {
        CloseCursor();
        ForgetMessage();
        if (input) input->release();
        if (output) output->release();
        if (statement) {
            Status status;
            try {
                statement->free(&status);
            } catch (const FbException&) {
                statement->release();
            }
        }
        input = output = nullptr;
        statement = nullptr;
        paramNames.clear();
        params.clear();
        inputSlots.clear();
        columnNames.clear();
        columns.clear();
        row.clear();
        hasRow = false;
    }
};

// Database and Transaction are held by reference and must outlive the Statement; nothing is
// prepared yet.
Statement::Statement(Database& database, Transaction& transaction)
    : database_(database), transaction_(transaction), impl_(std::make_unique<Impl>()) {}

Statement::~Statement() = default;

// Drops any earlier statement, then prepares SQL on the current transaction and reads its type,
// input and output metadata, column aliases and slots; parameters all start null.
void Statement::Prepare(std::string_view sql) {
    impl_->Reset();
    std::vector<std::string> names;
    // Without paramCheck_ the SQL goes to the server unchanged and every parameter is unnamed, so
    // only index setters work.
    const std::string text = paramCheck_ ? TranslateNamedParams(sql, names) : std::string(sql);
    Status status;
    status.Run([&](ThrowStatusWrapper* st) {
        impl_->statement = database_.handles().attachment->prepare(
            st, transaction_.handles().transaction, 0, text.c_str(), kDialect,
            Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        impl_->type = impl_->statement->getType(st);
        impl_->input = impl_->statement->getInputMetadata(st);
        impl_->output = impl_->statement->getOutputMetadata(st);
        const unsigned count = impl_->output->getCount(st);
        // Column names are the aliases, i.e. what the select list shows, which ColumnIndex matches
        // case-insensitively.
        for (unsigned i = 0; i < count; ++i) impl_->columnNames.emplace_back(impl_->output->getAlias(st, i));
        impl_->columns = SlotsOf(st, impl_->output);
        impl_->inputSlots = SlotsOf(st, impl_->input);
        // The row buffer is sized once to the output message; Fetch and Execute write into it.
        impl_->row.assign(impl_->output->getMessageLength(st), 0);
        impl_->params.assign(impl_->input->getCount(st), std::monostate{});
    });
    // The list of names is padded or cut to the engine's parameter count, so every index has an
    // entry even when no names were found.
    names.resize(impl_->params.size());
    impl_->paramNames = std::move(names);
}

bool Statement::IsPrepared() const { return impl_->statement != nullptr; }

// Both plain and FOR UPDATE selects open a cursor in Execute; every other statement is executed
// once.
bool Statement::IsSelect() const {
    return impl_->type == isc_info_sql_stmt_select || impl_->type == isc_info_sql_stmt_select_for_upd;
}

int Statement::ParamCount() const { return static_cast<int>(impl_->params.size()); }

// Finds the first parameter with this name, accepting a leading ':' and any case; an empty name
// never matches, so a "?" cannot be found by name.
int Statement::ParamIndex(std::string_view name) const {
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    const std::string key = Lower(name);
    for (std::size_t i = 0; i < impl_->paramNames.size(); ++i)
        if (!key.empty() && impl_->paramNames[i] == key) return static_cast<int>(i);
    return -1;
}

// Like ParamIndex but throws a FirebirdError naming the parameter when it is absent; all
// name-based setters go through it.
int Statement::RequireParam(std::string_view name) const {
    const int index = ParamIndex(name);
    if (index < 0) throw FirebirdError("Parameter " + std::string(name) + " not found");
    return index;
}

namespace {

// Stores a value at an index, checking the range; values stay in the vector until ClearParams or
// the next Prepare, so they are reused by repeated Execute calls.
void SetParam(std::vector<ParamValue>& params, const std::vector<std::string>& names, int index, ParamValue value) {
    if (index < 0 || index >= static_cast<int>(params.size()))
        throw FirebirdError("Parameter index " + std::to_string(index) + " out of range");
    // Every occurrence of a named parameter takes the value.
    if (!names[index].empty()) {
        // E.g. "where a = :x or b = :x" gives two slots named "x", and setting either index sets
        // both.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == names[index]) params[i] = value;
    } else {
        // An unnamed "?" is set alone.
        params[index] = std::move(value);
    }
}

}  // namespace

// The index setters only record values; conversion and message layout wait until Execute.
void Statement::SetNull(int index) { SetParam(impl_->params, impl_->paramNames, index, std::monostate{}); }
void Statement::SetString(int index, std::string_view bytes) {
    SetParam(impl_->params, impl_->paramNames, index, TextValue{std::string(bytes)});
}
void Statement::SetInteger(int index, std::int64_t value) { SetParam(impl_->params, impl_->paramNames, index, value); }
void Statement::SetDouble(int index, double value) { SetParam(impl_->params, impl_->paramNames, index, value); }
void Statement::SetDateTime(int index, double dateTime) {
    SetParam(impl_->params, impl_->paramNames, index, DateTimeValue{dateTime});
}
// A blob is set like text; Execute writes it as a blob when the parameter is declared as a blob.
void Statement::SetBlob(int index, std::string_view bytes) { SetString(index, bytes); }
void Statement::SetNull(std::string_view name) { SetNull(RequireParam(name)); }
void Statement::SetString(std::string_view name, std::string_view bytes) { SetString(RequireParam(name), bytes); }
void Statement::SetInteger(std::string_view name, std::int64_t value) { SetInteger(RequireParam(name), value); }
void Statement::SetDouble(std::string_view name, double value) { SetDouble(RequireParam(name), value); }
void Statement::SetDateTime(std::string_view name, double dateTime) { SetDateTime(RequireParam(name), dateTime); }
void Statement::SetBlob(std::string_view name, std::string_view bytes) { SetBlob(RequireParam(name), bytes); }

// Resets every parameter to null; the cached message is kept and rebuilt by Execute only if the
// shapes change.
void Statement::ClearParams() { std::fill(impl_->params.begin(), impl_->params.end(), std::monostate{}); }

namespace {

// Creates a blob on the given transaction, writes bytes in segments of at most 65535 bytes, closes
// it and returns its id; e.g. 150,000 bytes go as 65535, 65535 and 18930. An empty text writes no
// segment and yields an empty blob.
ISC_QUAD WriteBlob(ThrowStatusWrapper* st, Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                   std::string_view bytes) {
    ISC_QUAD id{};
    Firebird::IBlob* blob = attachment->createBlob(st, transaction, &id, 0, nullptr);
    try {
        // The loop runs until all bytes are written, the last segment being the remainder.
        for (std::size_t at = 0; at < bytes.size(); at += kBlobSegment) {
            const std::size_t length = std::min(kBlobSegment, bytes.size() - at);
            blob->putSegment(st, static_cast<unsigned>(length), bytes.data() + at);
        }
        blob->close(st);
    } catch (...) {
        // A separate status is used because st is the one carrying the failure being rethrown.
        Status cancelStatus;
        try {
            blob->cancel(&cancelStatus);
        } catch (const FbException&) {
            blob->release();
        }
        throw;
    }
    return id;
}

// Opens a blob by id on the transaction and appends segments until the client reports no more
// data; a partial segment result is appended like a full one.
std::string ReadBlob(ThrowStatusWrapper* st, Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                     ISC_QUAD id) {
    std::string bytes;
    Firebird::IBlob* blob = attachment->openBlob(st, transaction, &id, 0, nullptr);
    std::vector<char> buffer(kBlobSegment);
    try {
        for (;;) {
            unsigned length = 0;
            const int result = blob->getSegment(st, static_cast<unsigned>(buffer.size()), buffer.data(), &length);
            // Only RESULT_NO_DATA ends the loop; other non-error results still carry bytes.
            if (result == IStatus::RESULT_NO_DATA) break;
            bytes.append(buffer.data(), length);
        }
        blob->close(st);
    } catch (...) {
        blob->release();
        throw;
    }
    return bytes;
}

}  // namespace

// Binds the current parameter values and runs the statement: a select opens a cursor read by
// Fetch, anything else executes at once, with any output row ready to read.
void Statement::Execute() {
    if (!impl_->statement) throw FirebirdError("The statement is not prepared");
    // A cursor of an earlier run is closed first, so each Execute starts a fresh result.
    impl_->CloseCursor();
    Firebird::IAttachment* attachment = database_.handles().attachment;
    Firebird::ITransaction* transaction = transaction_.handles().transaction;
    Status status;
    status.Run([&](ThrowStatusWrapper* st) {
        // The message describes each value as the caller gave it; the engine converts it to the
        // parameter's own type, so any value may go to any compatible parameter. A text goes as a
        // VARCHAR of the parameter's declared length (or its own, when longer, so the engine
        // reports the truncation), so values of the same kinds keep one message.
        Impl& impl = *impl_;
        const auto& params = impl.params;
        // shapes is a member reused as scratch so repeated executions do not reallocate.
        impl.shapes.resize(params.size());
        for (unsigned i = 0; i < params.size(); ++i) {
            const Slot& declared = impl.inputSlots[i];
            ParamShape& shape = impl.shapes[i];
            shape = {declared.type, declared.length};
            if (const auto* text = std::get_if<TextValue>(&params[i])) {
                if (declared.type != SQL_BLOB) {
                    // A VARCHAR's length travels as an unsigned short: a longer text would be cut
                    // to its length modulo 65,536 without a word.
                    if (text->bytes.size() > kMaxTextParameter)
                        throw FirebirdError("A text of " + std::to_string(text->bytes.size()) +
                                            " bytes is longer than a text parameter can hold (" +
                                            std::to_string(kMaxTextParameter) + " bytes)");
                    // Worked shapes: VARCHAR(10) with "abc" goes as VARYING 10; with 12 bytes as
                    // VARYING 12; an INTEGER with "42" as VARYING 2.
                    const bool textual = declared.type == SQL_TEXT || declared.type == SQL_VARYING;
                    // Non-text parameters get room 1, so their VARYING length follows the text's
                    // own length.
                    const std::size_t room = textual ? std::max<std::size_t>(declared.length, 1) : 1;
                    // The declared length is the floor, so texts up to it share one shape and the
                    // cached message is reused.
                    shape = {SQL_VARYING, static_cast<unsigned>(std::max(text->bytes.size(), room))};
                }
            } else if (std::holds_alternative<std::int64_t>(params[i])) {
                // Integers, doubles and date-times go in their own fixed-size types, and the
                // engine converts them to the parameter's type.
                shape = {SQL_INT64, sizeof(std::int64_t)};
            } else if (std::holds_alternative<double>(params[i])) {
                shape = {SQL_DOUBLE, sizeof(double)};
            } else if (std::holds_alternative<DateTimeValue>(params[i])) {
                shape = {SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP)};
            }
        }
        // The message is rebuilt only when there is none yet or some parameter's shape differs
        // from the cached one.
        if (!impl.message || impl.shapes != impl.messageShapes) {
            impl.ForgetMessage();
            Firebird::IMetadataBuilder* builder = impl.input->getBuilder(st);
            struct Releaser {
                Firebird::IMetadataBuilder* b;
                ~Releaser() { b->release(); }
            } releaser{builder};
            for (unsigned i = 0; i < params.size(); ++i) {
                const Slot& declared = impl.inputSlots[i];
                const ParamShape& shape = impl.shapes[i];
                // A null, and a text into a blob, keep the parameter's own type.
                const bool ownType = std::holds_alternative<std::monostate>(params[i]) ||
                                     (declared.type == SQL_BLOB && std::holds_alternative<TextValue>(params[i]));
                // Builder fields not set keep the input metadata's declared type, length and
                // scale.
                if (ownType) continue;
                builder->setType(st, i, shape.type);
                builder->setLength(st, i, shape.length);
                // Text aimed at a non-text parameter is given the WIN1252 charset; text into a
                // text parameter keeps that parameter's own charset.
                if (shape.type == SQL_VARYING) {
                    // A declared CHAR or VARCHAR needs no charset change.
                    if (declared.type != SQL_TEXT && declared.type != SQL_VARYING)
                        builder->setCharSet(st, i, kWin1252CharsetId);
                } else if (shape.type != SQL_TIMESTAMP) {
                    // Integers and doubles are sent unscaled; the engine applies the column's
                    // scale when converting. Timestamps have no scale.
                    builder->setScale(st, i, 0);
                }
            }
            // The built metadata becomes the cached message and is released by ForgetMessage.
            impl.message = builder->getMetadata(st);
            impl.messageShapes = impl.shapes;
            // Offsets come from the built message, since its layout differs from the declared
            // input metadata.
            impl.messageSlots = SlotsOf(st, impl.message);
            impl.messageBuffer.assign(impl.message->getMessageLength(st), 0);
        }
        Firebird::IMessageMetadata* meta = impl.message;
        std::vector<unsigned char>& message = impl.messageBuffer;
        for (unsigned i = 0; i < params.size(); ++i) {
            const Slot& slot = impl.messageSlots[i];
            // Each field is written at the offset from the built message; a null value sets the
            // indicator to -1 and leaves the field bytes as they were.
            unsigned char* field = message.data() + slot.offset;
            auto* isNull = reinterpret_cast<short*>(message.data() + slot.nullOffset);
            *isNull = std::holds_alternative<std::monostate>(params[i]) ? -1 : 0;
            if (const auto* text = std::get_if<TextValue>(&params[i])) {
                // A text sent to a blob parameter is written as a blob first, on the same
                // transaction, and only its id goes in the message.
                if (slot.type == SQL_BLOB) {
                    const ISC_QUAD id = WriteBlob(st, attachment, transaction, text->bytes);
                    std::memcpy(field, &id, sizeof id);
                } else {
                    // The length fits an unsigned short because longer texts were rejected above.
                    const auto length = static_cast<unsigned short>(text->bytes.size());
                    std::memcpy(field, &length, sizeof length);
                    std::memcpy(field + sizeof length, text->bytes.data(), text->bytes.size());
                }
            } else if (const auto* integer = std::get_if<std::int64_t>(&params[i])) {
                std::memcpy(field, integer, sizeof *integer);
            } else if (const auto* real = std::get_if<double>(&params[i])) {
                std::memcpy(field, real, sizeof *real);
            } else if (const auto* dateTime = std::get_if<DateTimeValue>(&params[i])) {
                const FbTimestamp ts = ToFbTimestamp(dateTime->value);
                ISC_TIMESTAMP value{ts.date, ts.time};
                std::memcpy(field, &value, sizeof value);
            }
        }
        // Statements without parameters pass no input message at all.
        const bool hasInput = !params.empty();
        // IsSelect reads the type stored by Prepare.
        if (IsSelect()) {
            impl_->cursor = impl_->statement->openCursor(st, transaction, hasInput ? meta : nullptr,
                                                         hasInput ? message.data() : nullptr, impl_->output, 0);
        } else {
            // A non-select has output only when it has columns, such as EXECUTE PROCEDURE or
            // RETURNING.
            const bool hasOutput = !impl_->columnNames.empty();
            impl_->statement->execute(st, transaction, hasInput ? meta : nullptr, hasInput ? message.data() : nullptr,
                                      hasOutput ? impl_->output : nullptr, hasOutput ? impl_->row.data() : nullptr);
            // EXECUTE PROCEDURE and INSERT ... RETURNING give their one row at once.
            impl_->hasRow = hasOutput;
        }
    });
}

// Moves to the next row, returning false when there is none or no cursor; at the end the cursor is
// closed, so later calls return false.
bool Statement::Fetch() {
    if (!impl_->cursor) return false;
    Status status;
    const bool found = status.Run([&](ThrowStatusWrapper* st) {
        return impl_->cursor->fetchNext(st, impl_->row.data()) == IStatus::RESULT_OK;
    });
    impl_->hasRow = found;
    // Closing at the end frees the cursor before the transaction could end beneath it.
    if (!found) impl_->CloseCursor();
    return found;
}

// Asks the engine for the records changed by the last execution; an unprepared statement reports
// 0.
std::uint64_t Statement::RowsAffected() {
    if (!impl_->statement) return 0;
    Status status;
    return status.Run([&](ThrowStatusWrapper* st) { return impl_->statement->getAffectedRecords(st); });
}

void Statement::CloseCursor() { impl_->CloseCursor(); }

int Statement::ColumnCount() const { return static_cast<int>(impl_->columnNames.size()); }

std::string Statement::ColumnName(int index) const {
    if (index < 0 || index >= ColumnCount()) throw FirebirdError("Column index " + std::to_string(index) + " out of range");
    return impl_->columnNames[index];
}

// Case-insensitive search of the aliases, first match wins; -1 when none matches.
int Statement::ColumnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < impl_->columnNames.size(); ++i)
        if (EqualsNoCase(impl_->columnNames[i], name)) return static_cast<int>(i);
    return -1;
}

int Statement::RequireColumn(std::string_view name) const {
    const int index = ColumnIndex(name);
    if (index < 0) throw FirebirdError("Column " + std::string(name) + " not found");
    return index;
}

bool Statement::IsNull(int index) const { return impl_->At(index).null; }

// Returns a column as text: numbers formatted, scaled integers with their decimals, booleans as
// "1" or "0", blobs read in full, date-times as their day count; null gives an empty string.
std::string Statement::GetString(int index) const {
    const Cell cell = impl_->At(index);
    if (cell.null) return {};
    auto read = [&](auto value) {
        std::memcpy(&value, cell.data, sizeof value);
        return value;
    };
    switch (cell.type) {
        // A CHAR column is returned at its full declared length, padding included.
        case SQL_TEXT: return std::string(reinterpret_cast<const char*>(cell.data), cell.length);
        case SQL_VARYING: {
            const auto length = read(static_cast<unsigned short>(0));
            // A VARCHAR starts with its two-byte length; the bytes follow it.
            return std::string(reinterpret_cast<const char*>(cell.data) + 2, length);
        }
        case SQL_SHORT: return FormatScaled(read(std::int16_t{}), cell.scale);
        case SQL_LONG: return FormatScaled(read(std::int32_t{}), cell.scale);
        case SQL_INT64: return FormatScaled(read(std::int64_t{}), cell.scale);
        case SQL_FLOAT: return FormatDouble(read(float{}));
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return FormatDouble(read(double{}));
        // Booleans read as one byte, non-zero meaning true.
        case SQL_BOOLEAN: return read(std::uint8_t{}) ? "1" : "0";
        case SQL_BLOB: return GetBlob(index);
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME: return FormatDouble(GetDateTime(index));
        default: throw FirebirdError("Column " + ColumnName(index) + " has an unsupported type");
    }
}

// Returns a column as a double, null as 0: scaled integers are divided by ten to the scale,
// date-times give their day count, and text or blobs are parsed with strtod.
double Statement::GetDouble(int index) const {
    const Cell cell = impl_->At(index);
    if (cell.null) return 0;
    auto read = [&](auto value) {
        std::memcpy(&value, cell.data, sizeof value);
        return value;
    };
    // E.g. SQL_LONG 12345 with scale -2 gives 123.45; a positive scale multiplies.
    auto scaled = [&](std::int64_t v) { return cell.scale < 0 ? v / static_cast<double>(Pow10(-cell.scale)) : v * static_cast<double>(Pow10(cell.scale)); };
    switch (cell.type) {
        case SQL_SHORT: return scaled(read(std::int16_t{}));
        case SQL_LONG: return scaled(read(std::int32_t{}));
        case SQL_INT64: return scaled(read(std::int64_t{}));
        case SQL_FLOAT: return read(float{});
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return read(double{});
        case SQL_BOOLEAN: return read(std::uint8_t{}) ? 1 : 0;
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME: return GetDateTime(index);
        // The whole trimmed text must be a number; " 3.5 " gives 3.5, while "" or "3x" throws
        // naming the column and value.
        default: {
            const std::string text(Trim(GetString(index)));
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0')
                throw FirebirdError("Column " + ColumnName(index) + " value \"" + text + "\" is not a number");
            return value;
        }
    }
}

// Returns a column as an integer, null as 0. Unscaled integers and booleans read directly,
// whole-number text parses exactly, everything else goes through GetDouble and is rounded.
std::int64_t Statement::GetInteger(int index) const {
    const Cell cell = impl_->At(index);
    if (cell.null) return 0;
    auto read = [&](auto value) {
        std::memcpy(&value, cell.data, sizeof value);
        return value;
    };
    // Scaled integers skip the direct read so their decimals are honoured, e.g. 1235 with scale -2
    // is 12.35 and rounds to 12.
    if (cell.scale == 0) {
        switch (cell.type) {
            case SQL_SHORT: return read(std::int16_t{});
            case SQL_LONG: return read(std::int32_t{});
            case SQL_INT64: return read(std::int64_t{});
            case SQL_BOOLEAN: return read(std::uint8_t{}) ? 1 : 0;
            default: break;
        }
    }
    // Text is parsed exactly first so large integers do not lose precision through a double.
    if (cell.type == SQL_TEXT || cell.type == SQL_VARYING) {
        const std::string text(Trim(GetString(index)));
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // "42.6" does not parse entirely, so it falls through to GetDouble and rounds to 43.
        if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
    }
    // llround rounds halves away from zero, so -2.5 gives -3.
    return std::llround(GetDouble(index));
}

// Returns a date, time or timestamp column as days since the suite's day zero, null as 0; other
// types are read as a double.
double Statement::GetDateTime(int index) const {
    const Cell cell = impl_->At(index);
    if (cell.null) return 0;
    switch (cell.type) {
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP value;
            std::memcpy(&value, cell.data, sizeof value);
            return FromFbTimestamp({value.timestamp_date, value.timestamp_time});
        }
        case SQL_TYPE_DATE: {
            ISC_DATE value;
            std::memcpy(&value, cell.data, sizeof value);
            return FromFbTimestamp({value, 0});
        }
        case SQL_TYPE_TIME: {
            ISC_TIME value;
            std::memcpy(&value, cell.data, sizeof value);
            // A time alone has no date, so it becomes a fraction of a day, e.g. 432,000,000 units
            // give 0.5.
            return value / kTimeUnitsPerDay;
        }
        default: return GetDouble(index);
    }
}

// Reads a blob's bytes through the current transaction; a non-blob column falls back to GetString,
// and GetString calls back here only for blobs, so the two do not loop.
std::string Statement::GetBlob(int index) const {
    const Cell cell = impl_->At(index);
    if (cell.null) return {};
    // Null is checked first, so a null blob never opens anything.
    if (cell.type != SQL_BLOB) return GetString(index);
    ISC_QUAD id;
    std::memcpy(&id, cell.data, sizeof id);
    Status status;
    return status.Run([&](ThrowStatusWrapper* st) {
        return ReadBlob(st, database_.handles().attachment, transaction_.handles().transaction, id);
    });
}

bool Statement::IsNull(std::string_view column) const { return IsNull(RequireColumn(column)); }
std::string Statement::GetString(std::string_view column) const { return GetString(RequireColumn(column)); }
std::int64_t Statement::GetInteger(std::string_view column) const { return GetInteger(RequireColumn(column)); }
double Statement::GetDouble(std::string_view column) const { return GetDouble(RequireColumn(column)); }
double Statement::GetDateTime(std::string_view column) const { return GetDateTime(RequireColumn(column)); }
std::string Statement::GetBlob(std::string_view column) const { return GetBlob(RequireColumn(column)); }

// ---------------------------------------------------------------------------------------------
// Script runner

ScriptRunner::ScriptRunner(Database& database, Transaction& transaction)
    : database_(database), transaction_(transaction) {}

// Splits a script at its terminator outside quotes and comments, dropping blank pieces and
// applying "SET TERM x" by changing the terminator without emitting it. E.g. "SET TERM ^ ;" ends
// at ";" and makes "^" the terminator, and later "SET TERM ; ^" ends at "^" and restores ";".
std::vector<std::string> ScriptRunner::Split(std::string_view script) {
    std::vector<std::string> statements;
    // The terminator starts as ";" for every call.
    std::string terminator = ";";
    std::size_t start = 0;
    auto finish = [&](std::size_t end) {
        const std::string_view text = Trim(script.substr(start, end - start));
        const std::vector<std::string> words = Words(WithoutComments(text));
        if (words.empty()) return;  // only blanks and comments
        // Exactly three words are required, so "SET TERM" without a new terminator is kept as a
        // statement.
        if (words.size() == 3 && EqualsNoCase(words[0], "SET") && EqualsNoCase(words[1], "TERM")) {
            terminator = words[2];
            return;
        }
        statements.emplace_back(text);
    };
    for (std::size_t i = 0; i < script.size();) {
        // Quoted text and comments are skipped whole, so a terminator inside them does not split
        // the script.
        const std::size_t skip = SkipQuoteOrComment(script, i);
        if (skip > 0) {
            i += skip;
        } else if (script.compare(i, terminator.size(), terminator) == 0) {
            const std::size_t length = terminator.size();  // finish() may change the terminator
            finish(i);
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    // Text after the last terminator is still a statement, so a script need not end with one.
    finish(script.size());
    return statements;
}

void ScriptRunner::Run(std::string_view script) { Run(script, {}); }

namespace {

// Matches "COMMIT" or "COMMIT WORK" in any case, ignoring comments; anything longer, such as
// "COMMIT RETAIN", is run as SQL.
bool IsCommit(const std::string& sql) {
    const std::vector<std::string> words = Words(WithoutComments(sql));
    return !words.empty() && EqualsNoCase(words[0], "COMMIT") &&
           (words.size() == 1 || (words.size() == 2 && EqualsNoCase(words[1], "WORK")));
}

// Definitions (procedure and trigger bodies with their ":variables", blocks) never take
// parameters of the script.
bool IsDefinition(const std::string& sql) {
    // Only the first word decides, after comments are removed.
    const std::vector<std::string> words = Words(WithoutComments(sql));
    if (words.empty()) return false;
    for (const char* word : {"CREATE", "ALTER", "RECREATE", "DROP", "DECLARE", "EXECUTE"})
        if (EqualsNoCase(words[0], word)) return true;
    return false;
}

// Finds a script parameter by its lower-case name, comparing case-insensitively; the first match
// wins.
const ScriptParam* FindParam(const ScriptParams& params, const std::string& lowerName) {
    for (const ScriptParam& param : params)
        if (Lower(param.name) == lowerName) return &param;
    return nullptr;
}

// Calls the Statement setter that matches the parameter's declared kind.
void BindParam(Statement& statement, int index, const ScriptParam& param) {
    switch (param.type) {
    case ScriptParam::Type::Null: statement.SetNull(index); break;
    case ScriptParam::Type::Text: statement.SetString(index, param.text); break;
    case ScriptParam::Type::Integer: statement.SetInteger(index, param.integer); break;
    case ScriptParam::Type::Float: statement.SetDouble(index, param.number); break;
    case ScriptParam::Type::DateTime: statement.SetDateTime(index, param.number); break;
    }
}

}  // namespace

// Splits and checks the whole script first, then runs each statement on the caller's transaction
// in order; a failing statement stops the run, leaving earlier work in the transaction.
void ScriptRunner::Run(std::string_view script, const ScriptParams& params) {
    const std::vector<std::string> statements = Split(script);
    // Which statements take parameters, worked out before anything runs.
    std::vector<std::vector<std::string>> names(statements.size());
    // Without parameters, every statement runs through the direct prepare-and-execute path below.
    if (!params.empty()) {
        std::vector<bool> used(params.size(), false);
        for (std::size_t s = 0; s < statements.size(); ++s) {
            // Definitions keep their ":variables" for their own bodies, so no parameter is bound
            // to them.
            if (IsDefinition(statements[s])) continue;
            TranslateNamedParams(statements[s], names[s]);
            bool bound = false;
            for (std::size_t p = 0; p < params.size(); ++p) {
                // Only the parameters named in this statement are marked used.
                if (std::find(names[s].begin(), names[s].end(), Lower(params[p].name)) == names[s].end()) continue;
                used[p] = true;
                bound = true;
            }
            // A statement naming none of the given parameters runs unchanged, its ":names" left to
            // the engine.
            if (!bound) {
                names[s].clear();
                continue;
            }
            // Once any name matches, every parameter in the statement must have a value and none
            // may be an unnamed "?".
            for (const std::string& name : names[s]) {
                if (name.empty()) throw FirebirdError("A script statement with named parameters also uses \"?\"");
                if (!FindParam(params, name)) throw FirebirdError("Parameter :" + name + " of the script has no value");
            }
        }
        for (std::size_t p = 0; p < params.size(); ++p)
            if (!used[p]) throw FirebirdError("Parameter :" + params[p].name + " is not used by the script");
    }
    // Fetched once up front, so a closed database throws before any statement runs.
    Firebird::IAttachment* attachment = database_.handles().attachment;
    for (std::size_t s = 0; s < statements.size(); ++s) {
        const std::string& sql = statements[s];
        // A COMMIT in the script commits retaining, so the transaction stays active for the
        // statements after it.
        if (IsCommit(sql)) {
            transaction_.CommitRetaining();
            continue;
        }
        // A statement with bound parameters goes through a Statement so named parameters are
        // rewritten and set by index.
        if (!names[s].empty()) {
            Statement statement(database_, transaction_);
            statement.Prepare(sql);
            for (std::size_t i = 0; i < names[s].size(); ++i)
                BindParam(statement, static_cast<int>(i), *FindParam(params, names[s][i]));
            statement.Execute();
            continue;
        }
        // The remaining statements are prepared only for their type and executed without
        // parameters or results.
        Status status;
        const unsigned type = status.Run([&](ThrowStatusWrapper* st) {
            Firebird::ITransaction* transaction = transaction_.handles().transaction;
            Firebird::IStatement* statement = attachment->prepare(st, transaction, 0, sql.c_str(), kDialect,
                                                                   Firebird::IStatement::PREPARE_PREFETCH_TYPE);
            // If execute or free throws, the statement is released before the error goes on.
            try {
                const unsigned kind = statement->getType(st);
                statement->execute(st, transaction, nullptr, nullptr, nullptr, nullptr);
                // The type is read before execute and returned after free, so the DDL check below
                // can use it.
                statement->free(st);
                return kind;
            } catch (...) {
                statement->release();
                throw;
            }
        });
        // New tables and columns become usable by later statements only once committed.
        if (type == isc_info_sql_stmt_ddl) transaction_.CommitRetaining();
    }
}

}  // namespace kv::fb
