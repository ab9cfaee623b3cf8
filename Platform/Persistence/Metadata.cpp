/*
 * Describes persistent classes and their attributes and maps them to storage tables. A
 * ClassMetadata records its own attributes, its parent and its storage mode, and layout() derives
 * from these, once per class, the tables of its line from root to leaf, its reference and list
 * attributes, and the link tables of its lists. ClassRegistry holds every class by name and in
 * registration order, and resolves names for attribute targets, loading and messages. The column
 * names of simple attributes are checked against a list of reserved SQL words.
 */
#include "Platform/Persistence/Metadata.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kv::persistence {

const char* kindName(AttributeKind kind) {
    switch (kind) {
    case AttributeKind::String: return "string";
    case AttributeKind::Integer: return "integer";
    case AttributeKind::Boolean: return "boolean";
    case AttributeKind::DateTime: return "date-time";
    case AttributeKind::Memo: return "memo";
    case AttributeKind::Float: return "float";
    case AttributeKind::Currency: return "currency";
    case AttributeKind::Blob: return "blob";
    case AttributeKind::Graphic: return "graphic";
    case AttributeKind::Reference: return "reference";
    case AttributeKind::References: return "references";
    case AttributeKind::Parts: return "parts";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

// Everything that is neither a reference nor a list counts as simple.
bool isSimpleKind(AttributeKind kind) { return !isObjectKind(kind); }

bool isObjectKind(AttributeKind kind) {
    return kind == AttributeKind::Reference || isListKind(kind);
}

bool isListKind(AttributeKind kind) {
    return kind == AttributeKind::References || kind == AttributeKind::Parts;
}

const ClassMetadata* AttributeMetadata::objectClass() const {
    // Resolved on first use, because the target class may register after this one; the atomic lets
    // threads share the cached pointer, and a null result is looked up again on the next call.
    const ClassMetadata* resolved = resolvedObjectClass_.load(std::memory_order_acquire);
    if (!resolved && !objectClassName.empty()) {
        resolved = ClassRegistry::instance().find(objectClassName);
        // Racing threads may both look the name up; each stores the pointer it found.
        resolvedObjectClass_.store(resolved, std::memory_order_release);
    }
    return resolved;
}

ClassMetadata::ClassMetadata(std::string name, const ClassMetadata* parent, Factory factory,
                             Downcast downcast, Upcast upcast)
    : name_(std::move(name)), parent_(parent), factory_(factory), downcast_(downcast), upcast_(upcast) {
    // The default storage name drops one leading T: TPatient is stored as Patient, and Visit stays
    // Visit.
    storageName_ = (!name_.empty() && name_[0] == 'T') ? name_.substr(1) : name_;
}

void ClassMetadata::setStorage(StorageMode mode, std::string storageName) {
    storageMode_ = mode;
    switch (mode) {
    case StorageMode::OwnTable:
        // An empty name keeps the default set by the constructor.
        if (!storageName.empty()) storageName_ = std::move(storageName);
        break;
    case StorageMode::ParentTable: {
        const ClassMetadata* stored = parent_;
        while (stored && !stored->isStored()) stored = stored->parent_;
        if (!stored)
            throw PersistenceError("Class " + name_ + " shares its parent's storage but no ancestor is stored");
        storageName_ = stored->storageName_;
        break;
    }
    case StorageMode::None:
        storageName_.clear();
        break;
    }
}

AttributeMetadata& ClassMetadata::addAttribute(std::string name, AttributeKind kind,
                                               std::string objectClassName, void* (*member)(Object&)) {
    // Only this class's own attributes are checked; one that shares a parent's name is allowed and
    // hides the parent's in findAttribute.
    if (std::any_of(attributes_.begin(), attributes_.end(), [&](const auto& a) { return a->name == name; }))
        throw PersistenceError("Attribute " + name + " is declared twice in class " + name_);
    auto attribute = std::make_unique<AttributeMetadata>();
    attribute->name = std::move(name);
    attribute->kind = kind;
    attribute->objectClassName = std::move(objectClassName);
    // Simple kinds get a column name checked against reserved words, so Date becomes Date_;
    // references and lists keep the attribute name.
    attribute->columnName = isSimpleKind(kind) ? defaultColumnName(attribute->name) : attribute->name;
    attribute->owner = this;
    attribute->member = member;
    // Held through unique_ptr, so the returned reference and the pointers kept in layouts stay
    // valid as the vector grows.
    attributes_.push_back(std::move(attribute));
    return *attributes_.back();
}

std::vector<const AttributeMetadata*> ClassMetadata::allAttributes() const {
    // The recursion puts the root's attributes first and this class's last.
    std::vector<const AttributeMetadata*> result = parent_ ? parent_->allAttributes()
                                                           : std::vector<const AttributeMetadata*>{};
    for (const auto& attribute : attributes_) result.push_back(attribute.get());
    return result;
}

const AttributeMetadata* ClassMetadata::findAttribute(std::string_view name) const {
    // Searches from this class upwards, so the nearest declaration of a name wins.
    for (const ClassMetadata* cls = this; cls; cls = cls->parent_)
        for (const auto& attribute : cls->attributes_)
            if (attribute->name == name) return attribute.get();
    return nullptr;
}

const ClassMetadata::Layout& ClassMetadata::layout() const {
    // Built once, under call_once, on first use; attributes or storage changes made after that are
    // not reflected.
    std::call_once(layoutOnce_, [this] {
        auto layout = std::make_unique<Layout>();
        std::vector<const ClassMetadata*> line;
        for (const ClassMetadata* cls = this; cls; cls = cls->parent_) line.push_back(cls);
        // Root first, so tables and their attributes come out in order from the base down.
        std::reverse(line.begin(), line.end());

        // Attributes of unstored levels wait for the first stored table below them.
        std::vector<const AttributeMetadata*> pending;
        for (const ClassMetadata* cls : line) {
            for (const auto& attribute : cls->attributes_)
                if (!isListKind(attribute->kind)) pending.push_back(attribute.get());
            if (!cls->isStored()) continue;
            // A level sharing an ancestor's storage name adds to that existing table. Example:
            // TBase stored as Base with A, an unstored TMid with B, and TLeaf sharing Base with C
            // yield one table, Base, holding A, B and C.
            auto table = std::find_if(layout->tables.begin(), layout->tables.end(),
                                      [&](const StorageTable& t) { return t.name == cls->storageName_; });
            if (table == layout->tables.end()) {
                layout->tables.push_back({cls->storageName_, {}});
                table = layout->tables.end() - 1;
            }
            table->attributes.insert(table->attributes.end(), pending.begin(), pending.end());
            pending.clear();
        }
        for (const ClassMetadata* cls : line) {
            for (const auto& attribute : cls->attributes_) {
                // Object attributes include single references and lists alike, from every level.
                if (attribute->kind == AttributeKind::Reference || isListKind(attribute->kind))
                    layout->objectAttributes.push_back(attribute.get());
                if (!isListKind(attribute->kind)) continue;
                // A list declared on an unstored level belongs to the line's first table.
                std::string owner = cls->isStored() ? cls->storageName_
                                    : layout->tables.empty() ? std::string() : layout->tables.front().name;
                // The link table's name is the owning level's storage name, an underscore and the
                // attribute name: a list Visits on Patient gives Patient_Visits.
                layout->links.push_back({owner + "_" + attribute->name, attribute.get()});
            }
        }
        layout_ = std::move(layout);
    });
    return *layout_;
}

const std::vector<StorageTable>& ClassMetadata::tables() const { return layout().tables; }

const std::string& ClassMetadata::mainTable() const {
    // A class with no stored level gets a reference to this static empty string, which outlives
    // every caller.
    static const std::string none;
    const auto& tables = layout().tables;
    return tables.empty() ? none : tables.front().name;
}

const std::vector<LinkTable>& ClassMetadata::linkTables() const { return layout().links; }

const std::vector<const AttributeMetadata*>& ClassMetadata::objectAttributes() const {
    return layout().objectAttributes;
}

bool ClassMetadata::inheritsFrom(const ClassMetadata& other) const {
    for (const ClassMetadata* cls = this; cls; cls = cls->parent_)
        if (cls == &other) return true;
    return false;
}

bool ClassMetadata::inheritsFrom(std::string_view className) const {
    for (const ClassMetadata* cls = this; cls; cls = cls->parent_)
        if (cls->name_ == className) return true;
    return false;
}

Object* ClassMetadata::construct() const {
    // A class registered without a factory cannot be instantiated.
    if (!factory_) throw PersistenceError("Cannot create an instance of abstract class " + name_);
    return factory_();
}

ClassRegistry& ClassRegistry::instance() {
    // A function-local static: created on first use and shared by every caller.
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::add(const ClassMetadata& metadata) {
    // Adding the same metadata twice does nothing; a different one under a name already taken
    // throws.
    auto [it, inserted] = byName_.emplace(metadata.name(), &metadata);
    if (!inserted) {
        if (it->second != &metadata)
            throw PersistenceError("Two persistent classes are named " + metadata.name());
        return;
    }
    // ordered_ keeps registration order for descendantsOf and for telling whether any class is
    // registered at all.
    ordered_.push_back(&metadata);
}

const ClassMetadata* ClassRegistry::find(std::string_view name) const {
    auto it = byName_.find(std::string(name));
    return it == byName_.end() ? nullptr : it->second;
}

const ClassMetadata& ClassRegistry::get(std::string_view name) const {
    if (const ClassMetadata* metadata = find(name)) return *metadata;
    throw PersistenceError(notRegistered(name));
}

void CheckTextFits(const ClassMetadata& cls, const AttributeMetadata& attribute, const std::string& value) {
    // Only String attributes are limited, and the length is the string's size() in bytes: with
    // stringSize 40, a 41-byte value throws TextTooLong.
    if (attribute.kind != AttributeKind::String || value.size() <= static_cast<std::size_t>(attribute.stringSize()))
        return;
    throw TextTooLong(cls.name() + "." + attribute.name +
                      " holds at most " + std::to_string(attribute.stringSize()) + " characters, not " +
                      std::to_string(value.size()));
}

std::string ClassRegistry::notRegistered(std::string_view name) const {
    std::string message = "class " + std::string(name) + " is not registered";
    // An empty registry points the message at the model start-up call.
    if (ordered_.empty())
        message += ": no class is, the model was not started (call kv::InitializeModelModule first)";
    return message;
}

bool ClassRegistry::isDerived(std::string_view derived, std::string_view base) const {
    const ClassMetadata* d = find(derived);
    const ClassMetadata* b = find(base);
    // An unknown name on either side gives false rather than throwing.
    return d && b && d->inheritsFrom(*b);
}

std::vector<const ClassMetadata*> ClassRegistry::descendantsOf(const ClassMetadata& base) const {
    std::vector<const ClassMetadata*> result;
    // Includes base itself when it is registered, in registration order.
    for (const ClassMetadata* cls : ordered_)
        if (cls->inheritsFrom(base)) result.push_back(cls);
    return result;
}

bool isReservedWord(std::string_view word) {
    // Firebird 3 reserved words that could plausibly name an attribute.
    static constexpr std::string_view reserved[] = {
        "ADD", "ADMIN", "ALL", "ALTER", "AND", "ANY", "AS", "AT", "AVG", "BEGIN", "BETWEEN", "BIGINT",
        "BLOB", "BOOLEAN", "BOTH", "BY", "CASE", "CAST", "CHAR", "CHARACTER", "CHECK", "CLOSE",
        "COLLATE", "COLUMN", "COMMIT", "CONNECT", "CONSTRAINT", "COUNT", "CREATE", "CROSS", "CURRENT",
        "CURSOR", "DATE", "DAY", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DELETE", "DISCONNECT",
        "DISTINCT", "DOUBLE", "DROP", "ELSE", "END", "ESCAPE", "EXECUTE", "EXISTS", "EXTERNAL",
        "EXTRACT", "FALSE", "FETCH", "FILTER", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION",
        "GLOBAL", "GRANT", "GROUP", "HAVING", "HOUR", "IN", "INDEX", "INNER", "INSERT", "INT",
        "INTEGER", "INTO", "IS", "JOIN", "LEADING", "LEFT", "LIKE", "LONG", "LOWER", "MAX", "MERGE",
        "MIN", "MINUTE", "MONTH", "NATURAL", "NO", "NOT", "NULL", "NUMERIC", "OF", "OFFSET", "ON",
        "ONLY", "OPEN", "OR", "ORDER", "OUTER", "OVER", "PARAMETER", "PLAN", "POSITION", "PRECISION",
        "PRIMARY", "PROCEDURE", "REAL", "RECURSIVE", "REFERENCES", "RIGHT", "ROWS", "SECOND",
        "SELECT", "SET", "SOME", "START", "SUM", "TABLE", "THEN", "TIME", "TIMESTAMP", "TO", "TRIGGER",
        "TRUE", "UNION", "UNIQUE", "UPDATE", "UPPER", "USER", "USING", "VALUE", "VALUES", "VARCHAR",
        "VIEW", "WHEN", "WHERE", "WITH", "YEAR", "ROW", "SUBSTRING", "TRIM", "UNKNOWN", "RETURNS",
    };
    std::string upper(word);
    // Converts through unsigned char, as toupper requires, so the match ignores ASCII case.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A linear search over the list, done once for each simple attribute as it is declared.
    return std::find(std::begin(reserved), std::end(reserved), upper) != std::end(reserved);
}

std::string defaultColumnName(std::string_view attributeName) {
    std::string column(attributeName);
    // An underscore suffix keeps the column name off the reserved words: Date becomes Date_, and
    // Name stays Name.
    if (isReservedWord(column)) column += '_';
    return column;
}

}  // namespace kv::persistence
