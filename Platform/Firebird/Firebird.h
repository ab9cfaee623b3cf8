#pragma once
// The relational connector's access to a Firebird 3 database: database, transaction, one
// statement with bound parameters, and a script runner. Text is passed as the exact bytes of the
// database's WIN1252 character set; date-times are the suite's double (days since 1899-12-30).
//
// A connection string that is a plain file path opens the database with the embedded engine
// (never a server); "host[/port]:path" reaches a Firebird server with the user and password of
// the connection settings. Databases are SQL dialect 1 (double-quoted texts are string literals).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Errors/Errors.h"

namespace kv::fb {

// Everything the Firebird client reports becomes this exception. The message is Firebird's own
// formatted status text; the codes are the status vector's error codes (isc_... numbers of
// <iberror.h>), so callers can tell a locked file or a refused login from other failures.
class FirebirdError : public kv::Error {
public:
    FirebirdError(const std::string& message, std::vector<std::intptr_t> codes = {}, int sqlCode = 0,
                  int osError = 0);

    const std::vector<std::intptr_t>& Codes() const { return codes_; }
    bool HasCode(std::intptr_t code) const;
    int SqlCode() const { return sqlCode_; }
    // The operating system's error number behind an I/O error (errno), 0 when none.
    int OsError() const { return osError_; }

    // The kinds of failure a caller reacts to differently.
    bool IsLoginRefused() const;      // wrong user name or password
    bool IsDatabaseInUse() const;     // the file is held by another process's engine
    bool IsFileMissing() const;       // the database file or its folder does not exist
    bool IsUpdateConflict() const;    // lock conflict / update conflict with another transaction
    bool IsServerUnreachable() const; // no server answers at the host and port
    bool IsSavepointMissing() const;  // a savepoint that a commit of its transaction has ended
    bool IsDuplicateKey() const;      // a primary or unique key that a row holds already

private:
    std::vector<std::intptr_t> codes_;
    int sqlCode_;
    int osError_;
};

// Where and as whom to connect. Never logged: the password belongs to the site's settings.
struct ConnectionSettings {
    std::string connection;  // "/path/to/file.fdb" (embedded) or "host[/port]:path" (server)
    std::string user;        // server only; the embedded engine always attaches as SYSDBA
    std::string password;    // server only
};

// True when the connection string names a server ("host:path" or "host/port:path").
bool IsServerConnection(std::string_view connection);

// The embedded engine keeps lock and temporary files in FIREBIRD_LOCK and FIREBIRD_TMP. When unset,
// both go to "kestrovia-firebird-<uid>" under $XDG_RUNTIME_DIR (else the user's cache folder,
// $XDG_CACHE_HOME or ~/.cache), made 0700 and refused (FirebirdError) unless a real folder of this
// user closed to others. Runs before attach.
void PrepareEngineEnvironment();

class Transaction;

class Database {
public:
    explicit Database(ConnectionSettings settings);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Creates a new, empty dialect 1 WIN1252 database and leaves it attached.
    void Create();
    void Open();
    void Close();
    bool IsOpen() const;
    bool IsEmbedded() const;
    // The connection string, as given.
    const std::string& DatabaseName() const { return settings_.connection; }
    // The database's SQL dialect as the engine reports it (1 for every database we create).
    int SqlDialect();

    // Runs one statement without parameters or result (DDL, bulk DML) in the transaction.
    void ExecuteImmediate(Transaction& transaction, std::string_view sql);

private:
    friend class Transaction;
    friend class Statement;
    friend class ScriptRunner;
    struct Handles;
    Handles& handles();
    void Attach(bool create);

    ConnectionSettings settings_;
    std::unique_ptr<Handles> handles_;
};

class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();  // rolls back an active transaction
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Start();  // read committed, writable, no wait for locks
    // Read-only, and every statement sees the database as it was when the transaction started
    // (a consistent view for a long read, whatever others commit meanwhile).
    void StartSnapshot();
    void Commit();
    void CommitRetaining();
    void Rollback();
    bool InTransaction() const;
    Database& GetDatabase() { return database_; }

    // What happened to the transaction, whoever did it (a retaining commit is a commit followed
    // by a start). An owner that keeps state per transaction (the persistence connector) follows
    // through its listener also the statements that end the transaction beside it.
    enum class Event { Started, Committed, RolledBack };
    void SetListener(std::function<void(Event)> listener) { listener_ = std::move(listener); }

private:
    friend class Database;
    friend class Statement;
    friend class ScriptRunner;
    struct Handles;
    Handles& handles();
    void Tell(Event event) {
        if (listener_) listener_(event);
    }
    Database& database_;
    std::unique_ptr<Handles> handles_;
    std::function<void(Event)> listener_;
};

// One SQL statement. Parameters are "?" by position (0-based) or ":Name" (several ":Name" of the
// same name share one value). Any value may be bound to any parameter type the database can
// convert to: text to a blob parameter writes a blob (in 64 KB segments), and so on.
// A SELECT is executed by Execute() and its rows read with Fetch().
class Statement {
public:
    Statement(Database& database, Transaction& transaction);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // When true (the default), ":Name" outside quotes and comments is a parameter. Turn it off
    // for PSQL bodies, where ":variable" belongs to the procedure.
    void SetParamCheck(bool on) { paramCheck_ = on; }

    void Prepare(std::string_view sql);
    bool IsPrepared() const;
    bool IsSelect() const;

    int ParamCount() const;
    // Index of the first parameter with that name (":" optional, case-insensitive); -1 if none.
    int ParamIndex(std::string_view name) const;

    void SetNull(int index);
    void SetString(int index, std::string_view bytes);
    void SetInteger(int index, std::int64_t value);
    void SetDouble(int index, double value);
    void SetDateTime(int index, double dateTime);
    void SetBlob(int index, std::string_view bytes);
    // The same by name; a name that is not a parameter raises FirebirdError.
    void SetNull(std::string_view name);
    void SetString(std::string_view name, std::string_view bytes);
    void SetInteger(std::string_view name, std::int64_t value);
    void SetDouble(std::string_view name, double value);
    void SetDateTime(std::string_view name, double dateTime);
    void SetBlob(std::string_view name, std::string_view bytes);
    void ClearParams();  // every parameter back to null

    // Runs the statement; a SELECT opens its cursor (read with Fetch()).
    void Execute();
    // Moves to the next row; false after the last one (the cursor is then closed).
    bool Fetch();
    // Rows inserted, updated or deleted by the last Execute() of a DML statement.
    std::uint64_t RowsAffected();
    void CloseCursor();

    int ColumnCount() const;
    std::string ColumnName(int index) const;  // the alias as the engine reports it
    // Index of the column by name (case-insensitive); -1 if none.
    int ColumnIndex(std::string_view name) const;

    // Getters of the current row. Values convert between kinds where that makes sense (an
    // integer column read as text, a numeric text read as a number); a null reads as empty / 0.
    bool IsNull(int index) const;
    std::string GetString(int index) const;
    std::int64_t GetInteger(int index) const;
    double GetDouble(int index) const;
    double GetDateTime(int index) const;
    std::string GetBlob(int index) const;
    bool IsNull(std::string_view column) const;
    std::string GetString(std::string_view column) const;
    std::int64_t GetInteger(std::string_view column) const;
    double GetDouble(std::string_view column) const;
    double GetDateTime(std::string_view column) const;
    std::string GetBlob(std::string_view column) const;

private:
    struct Impl;
    int RequireParam(std::string_view name) const;
    int RequireColumn(std::string_view name) const;
    Database& database_;
    Transaction& transaction_;
    bool paramCheck_ = true;
    std::unique_ptr<Impl> impl_;
};

// A value for the named parameters of a script (":Name"), bound to every statement that names it.
struct ScriptParam {
    enum class Type { Null, Text, Integer, Float, DateTime };
    std::string name;  // without the colon; compared case-insensitively
    Type type = Type::Null;
    std::string text;
    std::int64_t integer = 0;
    double number = 0;

    static ScriptParam Null(std::string name) { return {std::move(name), Type::Null, {}, 0, 0}; }
    static ScriptParam Text(std::string name, std::string value) {
        return {std::move(name), Type::Text, std::move(value), 0, 0};
    }
    static ScriptParam Integer(std::string name, std::int64_t value) { return {std::move(name), Type::Integer, {}, value, 0}; }
    static ScriptParam Float(std::string name, double value) { return {std::move(name), Type::Float, {}, 0, value}; }
    static ScriptParam DateTime(std::string name, double value) { return {std::move(name), Type::DateTime, {}, 0, value}; }
};
using ScriptParams = std::vector<ScriptParam>;

// Runs a script of several statements in one transaction: statements end at the terminator (";"
// unless changed by "SET TERM <t> <old>"), never at one inside quotes or comments. After each DDL
// statement the transaction is committed retaining, so later statements see new tables.
class ScriptRunner {
public:
    ScriptRunner(Database& database, Transaction& transaction);

    void Run(std::string_view script);
    // The same with bound values: a statement that names one of params (":Name" outside quotes
    // and comments) is prepared with parameters, and every ":Name" in it must be one of params;
    // definitions (CREATE, ALTER, RECREATE, DROP, DECLARE, EXECUTE BLOCK: PSQL bodies with their
    // ":variables") and statements naming none of them run as text. A
    // parameter no statement names is refused before anything runs, as it points at a typo.
    void Run(std::string_view script, const ScriptParams& params);

    // The statements of a script in order, without terminators and "SET TERM" commands.
    static std::vector<std::string> Split(std::string_view script);

private:
    Database& database_;
    Transaction& transaction_;
};

// The SQL text with its comments replaced by blanks (quoted texts stay), for recognising what a
// statement is.
std::string WithoutComments(std::string_view sql);

// Date-time conversion between the suite's double and Firebird's timestamp parts (days since
// 1858-11-17 and ten-thousandths of a second since midnight).
struct FbTimestamp {
    std::int32_t date;
    std::uint32_t time;
};
FbTimestamp ToFbTimestamp(double dateTime);
double FromFbTimestamp(FbTimestamp timestamp);

}  // namespace kv::fb
