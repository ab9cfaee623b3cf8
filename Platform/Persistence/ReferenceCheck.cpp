/*
 * Builds, from the class metadata, the list of places where a stored row points at an object by
 * class and Id, and checks each place against the database. The constructor collects the places
 * once. Run reads the database's user columns, passes over places whose columns are absent, groups
 * each place's rows by the class they name, and for each class counts rows whose target has no row
 * in that class's main table. Counts and samples go into DanglingReferences, and progress is
 * reported after every place.
 */
#include "Platform/Persistence/ReferenceCheck.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

namespace kv::persistence {

namespace {

// Upper-cases a copy so names from the model compare against the catalog however either was
// written.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// "TABLE.COLUMN" of every column of the database's own tables, upper case.
std::set<std::string> StoredColumns(fb::Database& database, fb::Transaction& transaction) {
    // A system flag of 0 or null keeps only the database's own tables; TRIM drops the blank
    // padding of the catalog's fixed-width names before they are joined as "TABLE.COLUMN".
    std::set<std::string> columns;
    fb::Statement statement(database, transaction);
    statement.Prepare(
        "SELECT TRIM(f.RDB$RELATION_NAME), TRIM(f.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS f "
        "JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = f.RDB$RELATION_NAME WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0");
    statement.Execute();
    while (statement.Fetch()) columns.insert(Upper(statement.GetString(0)) + "." + Upper(statement.GetString(1)));
    return columns;
}

// The distinct class names of the rows of a place that name an object (null: no class named).
std::vector<std::optional<std::string>> NamedClasses(fb::Database& database, fb::Transaction& transaction,
                                                     const ReferencePlace& place) {
    // Only rows with a non-null Id count; a null class becomes nullopt so Run can query those rows
    // on their own. Table and column names come from metadata and are spliced into the text.
    std::vector<std::optional<std::string>> classes;
    fb::Statement statement(database, transaction);
    statement.Prepare("SELECT DISTINCT " + place.classColumn + " FROM " + place.table + " WHERE " + place.idColumn +
                      " IS NOT NULL");
    statement.Execute();
    while (statement.Fetch()) {
        if (statement.IsNull(0))
            classes.emplace_back(std::nullopt);
        else
            classes.emplace_back(statement.GetString(0));
    }
    return classes;
}

// Counts the rows the statement returns (row Id, missing Id) and keeps the first few.
void Collect(fb::Statement& statement, DanglingReferences& found) {
    // Adds to found's count across calls, so the class groups of one place sum into one result.
    // Samples read "rowId -> missingId" and stop at kDanglingSamples while counting goes on.
    statement.Execute();
    while (statement.Fetch()) {
        if (found.sampleIds.size() < kDanglingSamples)
            found.sampleIds.push_back(statement.GetString(0) + " -> " + statement.GetString(1));
        ++found.count;
    }
}

}  // namespace

std::vector<DanglingReferences> ReferenceCheck::Run(fb::Database& database, const Progress& progress) const {
    // The snapshot only reads, so it is rolled back rather than committed.
    fb::Transaction snapshot(database);
    snapshot.StartSnapshot();
    std::vector<DanglingReferences> found = Run(database, snapshot, progress);
    snapshot.Rollback();
    return found;
}

ReferenceCheck::ReferenceCheck() : ReferenceCheck(ClassRegistry::instance().all()) {}

// Places are keyed by upper-cased table and Id column, so a table shared by several classes yields
// each pair once. Historic references are left out, and each link table gives two places, parent
// and child.
ReferenceCheck::ReferenceCheck(std::vector<const ClassMetadata*> classes) : classes_(std::move(classes)) {
    std::set<std::string> seen;
    auto add = [&](ReferencePlace place) {
        if (seen.insert(Upper(place.table) + "." + Upper(place.idColumn)).second) places_.push_back(std::move(place));
    };
    for (const ClassMetadata* cls : classes_) {
        for (const StorageTable& table : cls->tables())
            for (const AttributeMetadata* attribute : table.attributes)
                if (attribute->kind == AttributeKind::Reference && !attribute->historic)
                    add({table.name, attribute->classColumn(), attribute->idColumn(), false});
        for (const LinkTable& link : cls->linkTables()) {
            add({link.name, "ParentClass", "ParentId", true});
            add({link.name, "ChildClass", "ChildId", true});
        }
    }
}

std::vector<DanglingReferences> ReferenceCheck::Run(fb::Database& database, fb::Transaction& transaction,
                                                    const Progress& progress) const {
    const std::set<std::string> columns = StoredColumns(database, transaction);
    const ClassRegistry& registry = ClassRegistry::instance();
    std::vector<DanglingReferences> result;
    std::size_t done = 0;
    for (const ReferencePlace& place : places_) {
        const std::string table = Upper(place.table);
        // A place is checked only when both its class and Id columns exist; a skipped place is
        // still counted in progress.
        if (columns.count(table + "." + Upper(place.classColumn)) && columns.count(table + "." + Upper(place.idColumn))) {
            DanglingReferences found{place.table, place.idColumn, place.linkTable, 0, {}};
            const std::string rows = "SELECT t.Id, t." + place.idColumn + " FROM " + place.table + " t WHERE t." +
                                     place.idColumn + " IS NOT NULL AND ";
            for (const std::optional<std::string>& className : NamedClasses(database, transaction, place)) {
                fb::Statement statement(database, transaction);
                const ClassMetadata* named = className ? registry.find(*className) : nullptr;
                // A row with an Id but no class names no object, so every such row is counted.
                if (!className) {
                    statement.Prepare(rows + "t." + place.classColumn + " IS NULL");
                } else if (!named || named->mainTable().empty() ||
                           !columns.count(Upper(named->mainTable()) + ".CLASS")) {
                    // No table can hold an object of that class: every such row dangles.
                    statement.Prepare(rows + "t." + place.classColumn + " = ?");
                    statement.SetString(0, *className);
                } else {
                    // For a stored class, a row dangles when that class's main table has no row
                    // with the same Id and Class.
                    statement.Prepare(rows + "t." + place.classColumn + " = ? AND NOT EXISTS (SELECT 1 FROM " +
                                      named->mainTable() + " m WHERE m.Id = t." + place.idColumn +
                                      " AND m.Class = t." + place.classColumn + ")");
                    statement.SetString(0, *className);
                }
                Collect(statement, found);
            }
            // Places without dangling rows are left out, so an empty result means nothing dangles.
            if (found.count > 0) result.push_back(std::move(found));
        }
        ++done;
        if (progress) progress(done, places_.size(), place);
    }
    return result;
}

}  // namespace kv::persistence
