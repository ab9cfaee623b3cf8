#pragma once
// Class metadata of the persistence layer: what a persistent class is called, where it is
// stored and which attributes it has, in declaration order. Classes describe themselves with
// the declaration macros of Object.h; the schema builder, the brokers and the query translator
// read only what is here.
//
// Storage (vertical mapping): every stored class level has a table of its own holding the
// columns Class (the object's concrete class), Id and UpdateCount and the columns of that
// level's attributes. A class may share its parent's table (same storage name), and a class
// without storage (an abstract base such as the model's root) has its attributes placed in the
// first stored table of each descendant line. A single reference X is stored as the columns
// XClass and XId; reference lists and parts live in link tables "<OwnerStorage>_<Attribute>"
// with the columns Id, ParentClass, ParentId, ChildClass, ChildId and SequenceNo.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Errors/Errors.h"

namespace kv::persistence {

class Object;
class ClassMetadata;

// Every failure of the layer; the message is the text the user or the log must see.
class PersistenceError : public kv::Error {
public:
    using kv::Error::Error;
};

// A reference read as a class it is not (the framework's invalid-type-cast error).
class InvalidTypeCast : public PersistenceError {
public:
    using PersistenceError::PersistenceError;
};

// The suite's date-time: days since 30 December 1899, fraction = time of day.
using DateTime = double;
// Money: a 64-bit integer of ten-thousandths.
using Currency = std::int64_t;

// Scoped enumerators named after the value types above hide nothing, but GCC's -Wshadow says so.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class AttributeKind {
    String,
    Integer,
    Boolean,
    DateTime,
    Memo,
    Float,
    Currency,
    Blob,
    Graphic,
    Reference,
    References,
    Parts,
};
#pragma GCC diagnostic pop

const char* kindName(AttributeKind kind);
// String, integer ... graphic: one column in the class table.
bool isSimpleKind(AttributeKind kind);
// Reference, references, parts: name another persistent class.
bool isObjectKind(AttributeKind kind);
// References and parts: kept in a link table.
bool isListKind(AttributeKind kind);

// Text size of a string attribute when the declaration names none.
inline constexpr int kDefaultStringSize = 255;

struct AttributeMetadata;
// One rule for every sized string attribute: a store refuses a text longer than the attribute's
// size before it writes any row, with a TextTooLong naming the class, the attribute, the limit and
// the length. Where the model's rules cut a text to its size, the setter (or the rule before the
// store) has cut it already.
class TextTooLong : public PersistenceError {
public:
    using PersistenceError::PersistenceError;
};
void CheckTextFits(const ClassMetadata& cls, const AttributeMetadata& attribute, const std::string& value);

struct AttributeMetadata {
    std::string name;
    AttributeKind kind = AttributeKind::String;
    bool required = false;
    bool indexed = false;
    // A reference of a record of the past (an audit entry): the object it names may since be
    // gone, by rule, so the reference check does not count it as dangling.
    bool historic = false;
    int size = 0;                 // characters of a string attribute (kDefaultStringSize when 0)
    std::string objectClassName;  // referenced or owned class of reference/references/parts
    std::string columnName;       // column (simple kinds) or column prefix (reference)
    const ClassMetadata* owner = nullptr;
    // Address of the storage member _<name> inside an object of the owner class (or below).
    void* (*member)(Object&) = nullptr;

    int stringSize() const { return size > 0 ? size : kDefaultStringSize; }
    std::string classColumn() const { return columnName + "Class"; }  // reference only
    std::string idColumn() const { return columnName + "Id"; }        // reference only
    // The class named by objectClassName, resolved through the registry (null while unknown).
    const ClassMetadata* objectClass() const;

private:
    mutable std::atomic<const ClassMetadata*> resolvedObjectClass_{nullptr};
};

// One table of a class line and the attributes whose columns it holds (simple kinds and
// single references), in declaration order.
struct StorageTable {
    std::string name;
    std::vector<const AttributeMetadata*> attributes;
};

// A link table of a reference list or parts attribute.
struct LinkTable {
    std::string name;  // "<OwnerStorage>_<Attribute>"
    const AttributeMetadata* attribute = nullptr;
};

enum class StorageMode {
    OwnTable,      // a table named storageName (the default: class name without the leading T)
    ParentTable,   // the parent's table; the class only adds columns to it
    None,          // no table: attributes go into the first stored table of each descendant
};

class ClassMetadata {
public:
    using Factory = Object* (*)();
    using Downcast = void* (*)(Object*);
    using Upcast = Object* (*)(void*);

    ClassMetadata(std::string name, const ClassMetadata* parent, Factory factory, Downcast downcast,
                  Upcast upcast);
    ClassMetadata(const ClassMetadata&) = delete;
    ClassMetadata& operator=(const ClassMetadata&) = delete;

    const std::string& name() const { return name_; }
    const ClassMetadata* parent() const { return parent_; }
    std::string parentName() const { return parent_ ? parent_->name() : std::string(); }

    StorageMode storageMode() const { return storageMode_; }
    // The table holding this level's attributes; for ParentTable the nearest stored ancestor's;
    // empty for StorageMode::None.
    const std::string& storageName() const { return storageName_; }
    bool isStored() const { return storageMode_ != StorageMode::None; }

    // This class's own attributes in declaration order.
    const std::vector<std::unique_ptr<AttributeMetadata>>& attributes() const { return attributes_; }
    // Inherited ones first, root first, then this class's.
    std::vector<const AttributeMetadata*> allAttributes() const;
    // Searches this class and its ancestors (exact, case-sensitive name).
    const AttributeMetadata* findAttribute(std::string_view name) const;

    // The tables of this class line, root first; empty when nothing of the line is stored.
    const std::vector<StorageTable>& tables() const;
    // The table every object of the line has a row in (Class, Id lookups); empty if unstored.
    const std::string& mainTable() const;
    // Link tables of every list attribute of the class line, inherited first.
    const std::vector<LinkTable>& linkTables() const;
    // Every attribute of the class line that holds objects (references, reference lists and
    // parts), inherited first.
    const std::vector<const AttributeMetadata*>& objectAttributes() const;

    // True when this class is `other` or derives from it.
    bool inheritsFrom(const ClassMetadata& other) const;
    bool inheritsFrom(std::string_view className) const;

    bool isAbstract() const { return factory_ == nullptr; }
    // A fresh object of this class (hold count 1, no connector, no events run). Throws for an
    // abstract class.
    Object* construct() const;
    // Converts between Object* and a pointer to this class without needing the C++ type.
    void* downcast(Object* object) const { return downcast_(object); }
    Object* upcast(void* object) const { return upcast_(object); }

    // Declaration helpers (used by the macros of Object.h while the class describes itself).
    AttributeMetadata& addAttribute(std::string name, AttributeKind kind, std::string objectClassName,
                                    void* (*member)(Object&));
    void setStorage(StorageMode mode, std::string storageName = {});

private:
    struct Layout {
        std::vector<StorageTable> tables;
        std::vector<LinkTable> links;
        std::vector<const AttributeMetadata*> objectAttributes;
    };
    const Layout& layout() const;

    std::string name_;
    const ClassMetadata* parent_;
    Factory factory_;
    Downcast downcast_;
    Upcast upcast_;
    StorageMode storageMode_ = StorageMode::OwnTable;
    std::string storageName_;
    std::vector<std::unique_ptr<AttributeMetadata>> attributes_;
    // Computed on first use, after every attribute has been declared.
    mutable std::once_flag layoutOnce_;
    mutable std::unique_ptr<Layout> layout_;
};

// The process-wide registry of persistent classes by name. Registration happens at start-up
// (before objects are made); look-ups are read-only afterwards and safe from any thread.
class ClassRegistry {
public:
    static ClassRegistry& instance();

    // Registers a class (and, implicitly, nothing else: register parents too). Registering the
    // same metadata twice is harmless; two different classes of one name are an error.
    void add(const ClassMetadata& metadata);
    // The class of that exact name, or null.
    const ClassMetadata* find(std::string_view name) const;
    // The class of that name; throws PersistenceError naming the class when unknown.
    const ClassMetadata& get(std::string_view name) const;
    // "class X is not registered", saying too when no class is: the program has not started its
    // model (the usual cause in a host program).
    std::string notRegistered(std::string_view name) const;
    // True when class `derived` is class `base` or inherits from it (both must be registered).
    bool isDerived(std::string_view derived, std::string_view base) const;
    // Every registered class in registration order.
    const std::vector<const ClassMetadata*>& all() const { return ordered_; }
    // Registered classes that are `base` or derive from it.
    std::vector<const ClassMetadata*> descendantsOf(const ClassMetadata& base) const;

private:
    std::unordered_map<std::string, const ClassMetadata*> byName_;
    std::vector<const ClassMetadata*> ordered_;
};

// Registers T (declared with KV_PERSISTENT) under its class name.
template <class T>
const ClassMetadata& registerClass() {
    const ClassMetadata& metadata = T::StaticMetadata();
    ClassRegistry::instance().add(metadata);
    return metadata;
}

// Column name of an attribute: its own name, or with "_" appended when the name is a word
// Firebird reserves (Value, Date, Position ...), since dialect 1 cannot quote identifiers.
std::string defaultColumnName(std::string_view attributeName);
bool isReservedWord(std::string_view word);

}  // namespace kv::persistence
