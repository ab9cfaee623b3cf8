#pragma once
// The reference check: finds stored rows that point at an object that is not stored. It walks the
// registered model's metadata, so it knows every reference column pair (XClass, XId) of every
// class table and every link table's parent and child, and for each looks up the named object in
// the main table of the class the row names. It reads only, with bound statements, in the
// transaction it is given or in a snapshot of its own. Historic references (audit records naming what was since disposed)
// are not checked.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Metadata.h"

namespace kv::persistence {

// Rows of one table whose pointer in one place names a missing object.
struct DanglingReferences {
    std::string table;
    std::string pointer;  // "<X>Id" of a reference, "ParentId" or "ChildId" of a link table
    bool linkTable = false;
    std::uint64_t count = 0;
    std::vector<std::string> sampleIds;  // the Ids of the first rows found, at most kDanglingSamples
};

inline constexpr std::size_t kDanglingSamples = 5;

// One place the check looks at, in the order it walks them.
struct ReferencePlace {
    std::string table;
    std::string classColumn;  // the column naming the object's class
    std::string idColumn;     // the column naming its Id
    bool linkTable = false;
};

class ReferenceCheck {
public:
    // The registered model.
    ReferenceCheck();
    // Exactly these classes (their class lines and link tables).
    explicit ReferenceCheck(std::vector<const ClassMetadata*> classes);

    // Every reference column pair and link-table end of the classes, each once.
    const std::vector<ReferencePlace>& Places() const { return places_; }

    // Called after each place is checked with (places done, places in all, the place).
    using Progress = std::function<void(std::size_t, std::size_t, const ReferencePlace&)>;

    // Checks every place; returns the places where rows point at missing objects (empty when
    // nothing dangles). A row naming a class the model does not know, or a class stored nowhere,
    // dangles too. Tables the database lacks are passed over (the schema check reports them).
    std::vector<DanglingReferences> Run(fb::Database& database, fb::Transaction& transaction,
                                        const Progress& progress = {}) const;
    // The same in a snapshot transaction of its own: every place is checked against the database
    // as it was when the check began, so rows that other programs commit while it walks (an
    // object and what points at it, stored or removed together) never look dangling.
    std::vector<DanglingReferences> Run(fb::Database& database, const Progress& progress = {}) const;

private:
    std::vector<const ClassMetadata*> classes_;
    std::vector<ReferencePlace> places_;
};

}  // namespace kv::persistence
