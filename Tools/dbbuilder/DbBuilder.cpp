/*
 * Implements the database builder's command line. Run parses the arguments into Options, reads a
 * password from standard input if asked, and for a database file checks its folder before the
 * engine is involved. It then takes one of three paths: Check compares the schema in a transaction
 * it rolls back, CheckData scans stored references, and the build path opens or creates the
 * database, guards --demo, applies SchemaBuilder::Build and commits. Every database job runs
 * inside Reporting, which turns a thrown failure into one message on err and exit code 1. Results
 * go to out; errors and progress go to err.
 */
#include "Tools/dbbuilder/DbBuilder.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <istream>
#include <system_error>

#include "Platform/Persistence/ReferenceCheck.h"
#include "Platform/Persistence/Schema.h"

namespace kv::dbbuilder {

namespace {

// Printed unchanged for -h or --help; the exit codes it lists are the ones Check, CheckData and
// the build path return.
constexpr const char* kUsage =
    "Usage: dbbuilder [--user USER] [--password-stdin] [--demo | --check | --check-data] CONNECTION\n"
    "\n"
    "Creates the database of the model, or upgrades an existing one: adds the tables, columns,\n"
    "indexes and database functions the model needs that the database lacks. Existing rows are\n"
    "kept; nothing is dropped.\n"
    "\n"
    "CONNECTION is either\n"
    "  a database file path (for example /var/lib/kestrovia/main.fdb), opened with the embedded\n"
    "    engine: its folder must exist and no other program may have the database open; or\n"
    "  host[/port]:path (for example dbserver/3050:/data/main.fdb), a database on a Firebird server.\n"
    "\n"
    "Options:\n"
    "  --demo               create a demo database: the only kind demodata adds its sample logins\n"
    "                       with published passwords to; an existing database is upgraded only when\n"
    "                       it is a demo database already\n"
    "  --check              compare the database with the model and change nothing: list every\n"
    "                       table, column, index or function that is missing or different\n"
    "  --check-data         look for stored rows that point at an object that is not stored and\n"
    "                       change nothing: per table, the references and link rows whose object\n"
    "                       is missing, with their count and the first few (row Id -> missing Id);\n"
    "                       audit records, which outlive what they name, are not counted; the\n"
    "                       whole check reads one snapshot (concurrency) transaction, so what\n"
    "                       other programs commit meanwhile cannot make a row look dangling\n"
    "  --user USER          user name on a server (default: the environment variable ISC_USER)\n"
    "  --password-stdin     read the password on a server from the first line of standard input\n"
    "                       (default: the environment variable ISC_PASSWORD); a password is never\n"
    "                       given on the command line, where every user of this machine can read it\n"
    "  -h, --help           show this help\n"
    "\n"
    "Exit code: 0 when the database was created or upgraded or is up to date (with --check: when it\n"
    "agrees with the model; with --check-data: when nothing points at a missing object), 2 when\n"
    "--check found differences or --check-data found dangling references, 1 on any failure.\n";

// Parse fills this; in settings, Parse sets only the connection and user, and Run adds the
// password read from standard input.
struct Options {
    fb::ConnectionSettings settings;
    bool help = false;
    bool check = false;
    bool checkData = false;
    bool demo = false;
    bool passwordFromInput = false;
};

// Parses the arguments; returns an error text, empty when they are fine.
std::string Parse(const std::vector<std::string>& arguments, Options& options) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Accepts both "--user NAME" and "--user=NAME". In the separate form it advances the
        // loop's i, so the value is not taken as the connection. In the "=" form it cuts off the
        // name and the "=": "--user=reader" gives "reader", and "--user=" gives an empty user.
        auto value = [&](const std::string& name, std::string& target) -> std::string {
            if (argument == name) {
                if (i + 1 >= arguments.size()) return name + " needs a value";
                target = arguments[++i];
            } else {
                target = argument.substr(name.size() + 1);
            }
            return {};
        };
        std::string error;
        if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "--check") {
            options.check = true;
        } else if (argument == "--check-data") {
            options.checkData = true;
        } else if (argument == "--demo") {
            options.demo = true;
        } else if (argument == "--user" || argument.rfind("--user=", 0) == 0) {
            error = value("--user", options.settings.user);
        } else if (argument == "--password-stdin") {
            options.passwordFromInput = true;
        } else if (argument == "--password" || argument.rfind("--password=", 0) == 0) {
            error = "--password is not accepted: a command line is readable by every user of this machine; "
                    "use --password-stdin or ISC_PASSWORD";
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = "unknown option " + argument;
        } else if (options.settings.connection.empty()) {
            options.settings.connection = argument;
        } else {
            error = "more than one database given (" + options.settings.connection + ", " + argument + ")";
        }
        // Parsing stops at the first error, so later arguments are not examined.
        if (!error.empty()) return error;
    }
    // The conflict checks come after the loop, so the order of the options does not matter; --help
    // needs no database.
    if (!options.help && options.settings.connection.empty()) return "no database given";
    if (options.check && options.checkData) return "--check and --check-data are two runs; give one";
    if (options.demo && (options.check || options.checkData))
        return "--demo creates a database and --check or --check-data changes nothing; give one";
    return {};
}

// Checks a database file's folder before the engine is asked, for a clearer message. Returns an
// error text, empty when the file may be opened or created; sets exists.
std::string CheckDatabaseFile(const std::string& path, bool& exists) {
    namespace fs = std::filesystem;
    // The error_code overloads keep filesystem failures from throwing; a path whose status cannot
    // be read counts as not existing.
    std::error_code ec;
    const fs::path file(path);
    // A bare name such as "main.fdb" has no parent path, so the current folder is checked.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) return "the folder \"" + folder.string() + "\" does not exist";
    const fs::file_status status = fs::status(file, ec);
    exists = fs::exists(status);
    if (exists && fs::is_directory(status)) return "\"" + path + "\" is a folder, not a database file";
    return {};
}

}  // namespace

void MarkDemoDatabase(fb::Database& database, fb::Transaction& transaction) {
    // The mark goes inside single quotes exactly as it is; it contains no quote that would end the
    // literal. It runs in the caller's transaction, so it lasts only if that transaction commits.
    database.ExecuteImmediate(transaction, std::string("COMMENT ON DATABASE IS '") + kDemoDatabaseMark + "'");
}

// Reads the description of the database's single row. No row, or any text other than exactly the
// mark, gives false.
bool IsDemoDatabase(fb::Database& database, fb::Transaction& transaction) {
    fb::Statement statement(database, transaction);
    statement.Prepare("SELECT RDB$DESCRIPTION FROM RDB$DATABASE");
    statement.Execute();
    const bool marked = statement.Fetch() && statement.GetBlob(0) == kDemoDatabaseMark;
    statement.CloseCursor();
    return marked;
}

std::string DescribeFailure(const fb::FirebirdError& error, const std::string& connection) {
    // The tests run in this order and the first match decides the message; anything unmatched gets
    // the general text with the engine's own message.
    if (error.IsDatabaseInUse())
        return "the database \"" + connection +
               "\" is in use by another program; close that program, or let several programs share the "
               "database through a Firebird server";
    if (error.IsServerUnreachable())
        return "no database server answers for \"" + connection + "\"; is the server running and its port open?\n" +
               error.what();
    if (error.IsLoginRefused())
        return "the server refused the user name or password for \"" + connection + "\"";
    if (error.IsFileMissing()) return "the database \"" + connection + "\" or its folder does not exist";
    if (error.OsError() == EACCES || error.OsError() == EPERM)
        return "no permission to open or create \"" + connection + "\":\n" + error.what();
    return std::string("cannot build the database \"") + connection + "\":\n" + error.what();
}

namespace {

// Runs one database job and returns its exit code; a failure is told the tool's way, with code 1.
template <class Job>
int Reporting(const std::string& connection, std::ostream& err, Job job) {
    // The handlers are tried in order: FirebirdError, then PersistenceError, then any other
    // std::exception with its bare message. An exception not derived from std::exception is not
    // caught here.
    try {
        return job();
    } catch (const fb::FirebirdError& e) {
        err << "dbbuilder: " << DescribeFailure(e, connection) << "\n";
    } catch (const persistence::PersistenceError& e) {
        err << "dbbuilder: the model cannot be stored: " << e.what() << "\n";
    } catch (const std::exception& e) {
        err << "dbbuilder: " << e.what() << "\n";
    }
    return 1;
}

int Check(const fb::ConnectionSettings& settings, bool exists, std::ostream& out, std::ostream& err) {
    const std::string& connection = settings.connection;
    // exists is false only for a database file that is missing; a check never creates one. For a
    // server it is always true, and the engine reports a missing database.
    if (!exists) {
        err << "dbbuilder: the database file \"" << connection << "\" does not exist\n";
        return 1;
    }
    return Reporting(connection, err, [&] {
        fb::Database database(settings);
        database.Open();
        fb::Transaction transaction(database);
        transaction.Start();
        const std::vector<std::string> differences = persistence::SchemaBuilder().Check(database, transaction);
        // Rolling back makes sure the comparison leaves nothing behind.
        transaction.Rollback();
        database.Close();
        // Each difference is listed before the summary line, which decides between exit code 0 and
        // 2.
        for (const std::string& difference : differences) out << "  " << difference << "\n";
        if (differences.empty()) {
            out << "Database " << connection << " agrees with the model\n";
            return 0;
        }
        out << "Database " << connection << " differs from the model (" << differences.size() << " differences)\n";
        return 2;
    });
}

// Walks every reference and link table of the model; long walks tell how far they are, at most
// once a second, on err.
int CheckData(const fb::ConnectionSettings& settings, bool exists, std::ostream& out, std::ostream& err) {
    const std::string& connection = settings.connection;
    if (!exists) {
        err << "dbbuilder: the database file \"" << connection << "\" does not exist\n";
        return 1;
    }
    return Reporting(connection, err, [&] {
        using Clock = std::chrono::steady_clock;
        fb::Database database(settings);
        database.Open();
        const auto start = Clock::now();
        // lastReport starts at the start time, so the first progress line appears only after a
        // full second.
        auto lastReport = start;
        const persistence::ReferenceCheck check;
        const std::vector<persistence::DanglingReferences> found =
            check.Run(database, [&](std::size_t done, std::size_t all, const persistence::ReferencePlace& place) {
                const auto now = Clock::now();
                // The call with done == all is skipped, so no progress line repeats the result
                // printed below.
                if (now - lastReport < std::chrono::seconds(1) || done == all) return;
                lastReport = now;
                err << "dbbuilder: checked " << done << " of " << all << " references (" << place.table << "."
                    << place.idColumn << ")\n";
            });
        database.Close();
        // The total is summed over every place and fills the final summary line.
        std::uint64_t rows = 0;
        for (const persistence::DanglingReferences& dangling : found) {
            rows += dangling.count;
            out << "  " << dangling.table << "." << dangling.pointer << ": " << dangling.count
                << (dangling.linkTable ? " link rows name" : " rows point at") << " a missing object";
            for (std::size_t i = 0; i < dangling.sampleIds.size(); ++i)
                out << (i == 0 ? " (" : ", ") << dangling.sampleIds[i];
            // ", ...)" marks rows beyond the samples: a count of 12 with 5 sample Ids prints the
            // five and then ", ...)".
            if (!dangling.sampleIds.empty()) out << (dangling.count > dangling.sampleIds.size() ? ", ...)" : ")");
            out << "\n";
        }
        if (found.empty()) {
            // The count printed is the number of places the check walks, not the number of rows.
            out << "Database " << connection << ": no reference points at a missing object (" << check.Places().size()
                << " references checked)\n";
            return 0;
        }
        out << "Database " << connection << ": " << rows << " rows in " << found.size()
            << " places point at missing objects\n";
        return 2;
    });
}

}  // namespace

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, std::istream& in) {
    Options options;
    if (const std::string error = Parse(arguments, options); !error.empty()) {
        err << "dbbuilder: " << error << "\nTry \"dbbuilder --help\".\n";
        return 1;
    }
    if (options.help) {
        out << kUsage;
        return 0;
    }
    if (options.passwordFromInput) {
        std::string& password = options.settings.password;
        // Only the first line is read. An empty line gives an empty password; only input with no
        // line at all fails.
        if (!std::getline(in, password)) {
            err << "dbbuilder: --password-stdin: no password on standard input\n";
            return 1;
        }
        // A trailing carriage return from a CRLF line ending is dropped, so it does not become
        // part of the password.
        if (!password.empty() && password.back() == '\r') password.pop_back();
    }
    const std::string& connection = options.settings.connection;
    const bool server = fb::IsServerConnection(connection);
    // A server connection cannot be checked on the local filesystem, so it is assumed to exist
    // until Open says otherwise.
    bool exists = true;
    if (!server) {
        if (const std::string error = CheckDatabaseFile(connection, exists); !error.empty()) {
            err << "dbbuilder: " << error << "\n";
            return 1;
        }
        if (!options.settings.user.empty() || !options.settings.password.empty())
            out << "Note: a database file is opened by the embedded engine; user and password are not used.\n";
    }
    // Both check paths return before the build path, so neither can create or change a database.
    if (options.check) return Check(options.settings, exists, out, err);
    if (options.checkData) return CheckData(options.settings, exists, out, err);
    return Reporting(connection, err, [&] {
        fb::Database database(options.settings);
        bool created = false;
        if (exists) {
            try {
                database.Open();
            } catch (const fb::FirebirdError& e) {
                // Only a server saying the file is missing leads to creating it. For a database
                // file, existence came from the filesystem, so every Open failure is passed on.
                if (!server || !e.IsFileMissing()) throw;
                exists = false;
            }
        }
        if (!exists) {
            database.Create();
            created = true;
            // The engine makes the file open to its group; a practice's records are its owner's
            // alone. (A server's file belongs to the server's account and is left as it made it.)
            if (!server)
                std::filesystem::permissions(connection,
                                             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::replace);
        }
        fb::Transaction transaction(database);
        transaction.Start();
        // Sample logins must never reach a practice's database by way of this mark.
        if (options.demo && !created && !IsDemoDatabase(database, transaction)) {
            transaction.Rollback();
            database.Close();
            err << "dbbuilder: --demo marks only a database it creates; \"" << connection
                << "\" exists and is not a demo database\n";
            return 1;
        }
        // Build and the mark share one transaction, so the commit below stores both or neither.
        const std::vector<std::string> changes = persistence::SchemaBuilder().Build(database, transaction);
        if (options.demo && created) MarkDemoDatabase(database, transaction);
        transaction.Commit();
        database.Close();
        for (const std::string& change : changes) out << "  " << change << "\n";
        // A new database reports "Created" even when Build listed changes; the changes are printed
        // above in every case.
        if (created)
            out << "Created " << (options.demo ? "demo database " : "database ") << connection << "\n";
        else if (changes.empty())
            out << "Database " << connection << " is up to date\n";
        else
            out << "Upgraded database " << connection << " (" << changes.size() << " changes)\n";
        return 0;
    });
}

}  // namespace kv::dbbuilder
