#pragma once
// Checks that several model modules share: the declared schema of a module's classes, and a store
// and read-back of every attribute of a record through another connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {

// One attribute as declared: its name and, where the table pins it, its kind.
struct TDeclaredAttribute {
    TDeclaredAttribute(const char* name) : name(name) {}
    TDeclaredAttribute(const char* name, kp::AttributeKind kind) : name(name), kind(kind) {}
    std::string name;
    std::optional<kp::AttributeKind> kind;
};

// A class with its parent and its own attributes in declaration order. Its table is the class name
// without the leading T unless given; an empty table means the class has none of its own.
struct TDeclaredClass {
    std::string name;
    std::string parent;
    std::vector<TDeclaredAttribute> attributes;
    std::optional<std::string> table = std::nullopt;
};

inline std::string UpperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Column names of a table of the built database, upper case.
inline std::vector<std::string> TableColumns(ModelDatabase& database, const std::string& table) {
    std::vector<std::string> columns;
    for (const auto& row : database.Select("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                                           "WHERE RDB$RELATION_NAME = UPPER(?)",
                                           {table}))
        columns.push_back(row[0]);
    return columns;
}

// Every class is registered with its parent, its attributes in order and of their kinds, and its
// table was built with a column for each value attribute (a name the database reserves gets a
// trailing underscore), two (class and Id) for each reference; lists live in link tables.
inline void ExpectDeclaredAndBuilt(ModelDatabase& database, const std::vector<TDeclaredClass>& classes) {
    for (const TDeclaredClass& declared : classes) {
        SCOPED_TRACE(declared.name);
        const kp::ClassMetadata* cls = kp::ClassRegistry::instance().find(declared.name);
        if (!cls) {
            ADD_FAILURE() << "not registered";
            continue;
        }
        EXPECT_EQ(cls->parentName(), declared.parent);
        std::vector<std::string> own, expected;
        for (const auto& attribute : cls->attributes()) own.push_back(attribute->name);
        for (const TDeclaredAttribute& attribute : declared.attributes) expected.push_back(attribute.name);
        EXPECT_EQ(own, expected);
        for (const TDeclaredAttribute& attribute : declared.attributes) {
            const kp::AttributeMetadata* found = cls->findAttribute(attribute.name);
            if (found && attribute.kind) {
                EXPECT_STREQ(kp::kindName(found->kind), kp::kindName(*attribute.kind)) << attribute.name;
            }
        }

        const std::string table = declared.table.value_or(declared.name.substr(1));
        EXPECT_EQ(cls->storageName(), table);
        if (table.empty()) continue;
        const std::vector<std::string> columns = TableColumns(database, table);
        if (columns.empty()) {
            ADD_FAILURE() << table << " was not built";
            continue;
        }
        auto has = [&](const std::string& column) {
            return std::find(columns.begin(), columns.end(), column) != columns.end();
        };
        for (const auto& attribute : cls->attributes()) {
            const std::string name = UpperCase(attribute->name);
            if (attribute->kind == kp::AttributeKind::Reference) {
                EXPECT_TRUE(has(name + "CLASS")) << table << "." << name << "CLASS";
                EXPECT_TRUE(has(name + "ID")) << table << "." << name << "ID";
            } else if (!kp::isListKind(attribute->kind)) {
                EXPECT_TRUE(has(name) || has(name + "_")) << table << "." << name;
            }
        }
    }
}

// Gives every attribute in `attributes` a value that no other attribute has (references: the
// object named for the attribute; texts cut to their column's size).
inline void FillAttributes(kp::Object& object, const std::vector<const kp::AttributeMetadata*>& attributes,
                           const std::map<std::string, kp::Object*>& references) {
    int n = 0;
    for (const kp::AttributeMetadata* attribute : attributes) {
        ++n;
        const std::string text = attribute->name + " " + std::to_string(n);
        switch (attribute->kind) {
            case kp::AttributeKind::String:  // as much as the column holds
                object.SetAttributeValue(*attribute, text.substr(0, static_cast<std::size_t>(attribute->stringSize())));
                break;
            case kp::AttributeKind::Memo: object.SetAttributeValue(*attribute, text + "\r\nsecond line"); break;
            case kp::AttributeKind::Blob:
            case kp::AttributeKind::Graphic:
                object.SetAttributeValue(*attribute, std::string("{\\rtf1\0\xff ", 9) + text + "}");
                break;
            case kp::AttributeKind::Float: object.SetAttributeValue(*attribute, 0.5 + n); break;
            // Currency is held in ten-thousandths: 12.3456 and so on.
            case kp::AttributeKind::Currency: object.SetAttributeValue(*attribute, std::int64_t{123456 + n}); break;
            case kp::AttributeKind::Integer: object.SetAttributeValue(*attribute, std::int32_t{1000 + n}); break;
            case kp::AttributeKind::Boolean: object.SetAttributeValue(*attribute, true); break;
            case kp::AttributeKind::DateTime: object.SetAttributeValue(*attribute, 45000.25 + n); break;
            case kp::AttributeKind::Reference: {
                const auto found = references.find(attribute->name);
                if (found == references.end())
                    ADD_FAILURE() << object.ClassName() << "." << attribute->name << " has no object to refer to";
                else
                    object.SetReferencedObject(*attribute, found->second);
                break;
            }
            default: ADD_FAILURE() << object.ClassName() << "." << attribute->name << " has an unexpected kind";
        }
    }
}

// The class's own attributes, without those of its ancestors.
inline std::vector<const kp::AttributeMetadata*> OwnAttributes(const kp::ClassMetadata& cls) {
    std::vector<const kp::AttributeMetadata*> own;
    for (const auto& attribute : cls.attributes()) own.push_back(attribute.get());
    return own;
}

inline void FillOwnAttributes(kp::Object& object, const std::map<std::string, kp::Object*>& references) {
    FillAttributes(object, OwnAttributes(object.Metadata()), references);
}

// The stored record, retrieved through a fresh connection to the same database, has the class and
// the value of every attribute in `attributes`, each of them filled.
inline void ExpectReadsBack(const kp::Object& record, kp::RelationalConnector& fresh,
                            const std::vector<const kp::AttributeMetadata*>& attributes) {
    SCOPED_TRACE(record.ClassName());
    auto loaded = kp::Handle<kp::Object>::Adopt(kp::RetrieveObject(record.Metadata(), record.Id(), &fresh, false));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(&loaded->Metadata(), &record.Metadata());
    for (const kp::AttributeMetadata* attribute : attributes) {
        EXPECT_NE(record.GetAttributeValue(*attribute), kp::AttributeValue()) << attribute->name << " was filled";
        EXPECT_EQ(loaded->GetAttributeValue(*attribute), record.GetAttributeValue(*attribute)) << attribute->name;
    }
}

}  // namespace kvtest

namespace kvtest {

// One row of a store-and-read-back table: a record of `cls` whose own attributes are all filled,
// its references pointing to the objects named for them.
struct TRoundTrip {
    const kp::ClassMetadata* cls;
    std::map<std::string, kp::Object*> references = {};
};

// Stores one record per row through `connector` and reads each back through a fresh connection.
inline void ExpectOwnAttributesReadBack(ModelDatabase& database, kp::Connector& connector,
                                        const std::vector<TRoundTrip>& rows) {
    std::vector<kp::Handle<kp::Object>> records;
    for (const TRoundTrip& row : rows) {
        records.push_back(kp::Handle<kp::Object>::Adopt(kp::CreateObject(*row.cls, &connector)));
        FillOwnAttributes(*records.back(), row.references);
        records.back()->Store();
    }
    kp::RelationalConnector fresh(database.Database());
    for (const auto& record : records) ExpectReadsBack(*record, fresh, OwnAttributes(record->Metadata()));
}

}  // namespace kvtest
