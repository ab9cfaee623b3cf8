/*
 * Tests how SchemaBuilder turns class metadata plus registered extra SQL into Firebird tables,
 * columns, indexes and procedures, reading the result back from the system tables. Model builds
 * metadata directly, and DeclareVersionOne gives the shared first version. Upgrade tests build
 * that version, store rows, commit, then build a second copy altered in place. They check the
 * returned change list, that existing rows survive, and that a second Build reports nothing.
 * SchemaTest supplies the database and transaction from DatabaseTest, and its helpers query them
 * in that same transaction.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Schema.h"
#include "tests/Platform/Firebird/TempDatabase.h"

namespace kv::persistence {
namespace {

// A model described directly by its metadata, so that two versions of one class can exist side
// by side (the original and the upgraded model).
class Model {
public:
    // Classes are held through unique_ptr, so a returned reference stays valid as more are added.
    // All() returns them in creation order, which the upgrade tests index into.
    ClassMetadata& Class(const std::string& name, const ClassMetadata* parent = nullptr) {
        classes_.push_back(std::make_unique<ClassMetadata>(name, parent, nullptr, nullptr, nullptr));
        return *classes_.back();
    }
    // Returns the attribute so callers can set size or indexed on it in the same statement.
    static AttributeMetadata& Attr(ClassMetadata& cls, const std::string& name, AttributeKind kind,
                                   const std::string& objectClass = "") {
        return cls.addAttribute(name, kind, objectClass, nullptr);
    }
    std::vector<const ClassMetadata*> All() const {
        std::vector<const ClassMetadata*> all;
        for (const auto& cls : classes_) all.push_back(cls.get());
        return all;
    }

private:
    std::vector<std::unique_ptr<ClassMetadata>> classes_;
};

// The suite's shape: an unstored root whose LastUpdated lands in each line's first table, a
// document line with a reference and a parts list, and a class sharing its parent's table.
void DeclareVersionOne(Model& model) {
    ClassMetadata& root = model.Class("TBaseMVObject");
    // Storage None gives the root no table of its own. Its LastUpdated column lands in
    // BASEDOCUMENT, as the expected columns below show.
    root.setStorage(StorageMode::None);
    Model::Attr(root, "LastUpdated", AttributeKind::DateTime);
    ClassMetadata& document = model.Class("TBaseDocument", &root);
    Model::Attr(document, "Name", AttributeKind::String).size = 40;
    Model::Attr(document, "Content", AttributeKind::Memo);
    Model::Attr(document, "Picture", AttributeKind::Graphic);
    // Marking it indexed is what gives BASEDOCUMENT its index on GROUPID.
    Model::Attr(document, "Group", AttributeKind::Reference, "TBaseGroup").indexed = true;
    Model::Attr(document, "Attachments", AttributeKind::Parts, "TBaseAttachments");
    ClassMetadata& vitals = model.Class("TVitalSigns", &document);
    Model::Attr(vitals, "Pulse", AttributeKind::Integer);
    Model::Attr(vitals, "Weight", AttributeKind::Float);
    Model::Attr(vitals, "Value", AttributeKind::Currency);
    Model::Attr(vitals, "IsNotRead", AttributeKind::Boolean);
    ClassMetadata& office = model.Class("TOfficeDocument", &document);
    // With ParentTable storage, FileName becomes a BASEDOCUMENT column at the default size 255,
    // and no OFFICEDOCUMENT table is made.
    office.setStorage(StorageMode::ParentTable);
    Model::Attr(office, "FileName", AttributeKind::String);
    ClassMetadata& group = model.Class("TBaseGroup", &root);
    Model::Attr(group, "Caption", AttributeKind::String);
}

class SchemaTest : public fb::testing::DatabaseTest {
protected:
    // Each column maps to its type code, then "/length" if a character length exists, then
    // ":subtype" if one exists. For example, VARCHAR(40) gives "37/40:0" and a double gives "27".
    // A table that does not exist gives an empty map.
    std::map<std::string, std::string> Columns(const std::string& table) {
        std::map<std::string, std::string> columns;
        fb::Statement st(*database, *transaction);
        st.Prepare(
            "select trim(rf.rdb$field_name), f.rdb$field_type, f.rdb$character_length, f.rdb$field_sub_type "
            "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
            "where rf.rdb$relation_name = ?");
        st.SetString(0, table);
        st.Execute();
        while (st.Fetch()) {
            columns[st.GetString(0)] = st.GetString(1) + (st.IsNull(2) ? "" : "/" + st.GetString(2)) +
                                       (st.IsNull(3) ? "" : ":" + st.GetString(3));
        }
        return columns;
    }
    // Only indexes whose first segment is the column count, so a column that appears later in a
    // compound index does not match.
    bool HasIndexOn(const std::string& table, const std::string& column) {
        fb::Statement st(*database, *transaction);
        st.Prepare(
            "select count(*) from rdb$indices i join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name "
            "where i.rdb$relation_name = ? and s.rdb$field_name = ? and s.rdb$field_position = 0");
        st.SetString(0, table);
        st.SetString(1, column);
        st.Execute();
        return st.Fetch() && st.GetInteger(0) > 0;
    }
    std::string One(const std::string& sql) {
        fb::Statement st(*database, *transaction);
        st.Prepare(sql);
        st.Execute();
        EXPECT_TRUE(st.Fetch()) << sql;
        return st.GetString(0);
    }
    // Runs a script of several statements in the fixture's open transaction, so the helpers above
    // see its rows before commit.
    void Run(const std::string& script) {
        fb::ScriptRunner runner(*database, *transaction);
        runner.Run(script);
    }
};

// Column types by RDB$FIELD_TYPE: 7 SMALLINT, 8 INTEGER, 27 DOUBLE, 35 TIMESTAMP, 37 VARCHAR,
// 261 BLOB (sub-type after the colon).
TEST_F(SchemaTest, BuildCreatesTheVerticalMappingOfTheModel) {
    Model model;
    DeclareVersionOne(model);
    // The second argument is the extra schema, empty here.
    SchemaBuilder builder(model.All(), {});
    const std::vector<std::string> changes = builder.Build(*database, *transaction);
    EXPECT_FALSE(changes.empty());

    // The vertical mapping gives each table Class, Id and UpdateCount plus the class's own
    // attributes. A reference becomes a GROUPCLASS and GROUPID pair, and the parts list gets a
    // link table instead of a column.
    const std::map<std::string, std::string> document = {
        {"CLASS", "37/64:0"},          {"ID", "37/64:0"},           {"UPDATECOUNT", "8:0"},
        {"LASTUPDATED", "35"},         {"NAME", "37/40:0"},         {"CONTENT", "261:1"},
        {"PICTURE", "261:0"},          {"GROUPCLASS", "37/64:0"},   {"GROUPID", "37/64:0"},
        {"FILENAME", "37/255:0"},
    };
    EXPECT_EQ(Columns("BASEDOCUMENT"), document);
    // The subclass table holds only its own attributes, and the attribute Value is stored as the
    // column VALUE_.
    const std::map<std::string, std::string> vitals = {
        {"CLASS", "37/64:0"}, {"ID", "37/64:0"},   {"UPDATECOUNT", "8:0"}, {"PULSE", "8:0"},
        {"WEIGHT", "27"},     {"VALUE_", "27"},  {"ISNOTREAD", "7:0"},
    };
    EXPECT_EQ(Columns("VITALSIGNS"), vitals);
    const std::map<std::string, std::string> link = {
        {"ID", "37/64:0"},       {"PARENTCLASS", "37/64:0"}, {"PARENTID", "37/64:0"},
        {"CHILDCLASS", "37/64:0"}, {"CHILDID", "37/64:0"},   {"SEQUENCENO", "8:0"},
    };
    EXPECT_EQ(Columns("BASEDOCUMENT_ATTACHMENTS"), link);
    EXPECT_TRUE(Columns("OFFICEDOCUMENT").empty()) << "a class sharing its parent's table has none";
    EXPECT_TRUE(HasIndexOn("BASEDOCUMENT", "ID"));
    EXPECT_TRUE(HasIndexOn("BASEDOCUMENT", "GROUPID"));
    EXPECT_TRUE(HasIndexOn("BASEDOCUMENT_ATTACHMENTS", "PARENTID"));
    EXPECT_TRUE(HasIndexOn("BASEDOCUMENT_ATTACHMENTS", "CHILDID"));
    // Building against an up-to-date database must return an empty change list.
    EXPECT_TRUE(builder.Build(*database, *transaction).empty()) << "a second build changes nothing";
}

TEST_F(SchemaTest, TheModelsOwnSqlRunsAgainstTheLayout) {
    Model model;
    DeclareVersionOne(model);
    SchemaBuilder(model.All(), {}).Build(*database, *transaction);
    Run("insert into basedocument (Class, Id, UpdateCount, Name, LastUpdated) "
        "values (\"TVitalSigns\", \"A1\", 1, \"Pulse check\", '2024-03-15 13:45:30');"
        "insert into vitalsigns (Class, Id, UpdateCount, Pulse) values (\"TVitalSigns\", \"A1\", 1, 72);");
    EXPECT_EQ(One("select b.Name from vitalsigns v, basedocument b where v.id = b.id and b.class = \"TVitalSigns\""),
              "Pulse check");
    // The row with Class and Id A1 already exists, so a second insert of that pair is refused.
    EXPECT_THROW(Run("insert into basedocument (Class, Id) values (\"TVitalSigns\", \"A1\");"), fb::FirebirdError)
        << "Id and Class are the primary key";
}

TEST_F(SchemaTest, ExtractDateGivesTheDatePartForEveryYear) {
    // Even an empty model's Build creates ExtractDate. The expected values count days from
    // 1899-12-30 and drop the time, so 1900-01-01 gives 2.0: 30 Dec is 0, 31 Dec is 1.
    SchemaBuilder(std::vector<const ClassMetadata*>{}, {}).Build(*database, *transaction);
    struct Case {
        const char* stamp;
        double expected;
    } cases[] = {
        {"2024-03-15 13:45:30", 45366.0},
        {"1899-12-30 23:59:59", 0.0},
        {"1900-01-01 00:00:00", 2.0},
        {"0001-01-01 10:00:00", -693593.0},
        {"9999-12-31 12:00:00", 2958465.0},
    };
    fb::Statement st(*database, *transaction);
    st.Prepare("select ExtractDate(cast(? as timestamp)) from rdb$database");
    for (const Case& c : cases) {
        st.SetString(0, c.stamp);
        st.Execute();
        ASSERT_TRUE(st.Fetch()) << c.stamp;
        EXPECT_DOUBLE_EQ(st.GetDateTime(0), c.expected) << c.stamp;
        // The cursor is closed so the same prepared statement can run again with the next stamp.
        st.CloseCursor();
    }
}

TEST_F(SchemaTest, UpgradeAddsWhatIsMissingAndKeepsEveryRow) {
    {
        Model original;
        DeclareVersionOne(original);
        SchemaBuilder(original.All(), {}).Build(*database, *transaction);
    }
    Run("insert into basedocument (Class, Id, UpdateCount, Name) values (\"TBaseDocument\", \"D1\", 3, \"Kept\");"
        "insert into basedocument_attachments (Id, ParentClass, ParentId, ChildClass, ChildId, SequenceNo) "
        "values (\"L1\", \"TBaseDocument\", \"D1\", \"TNote\", \"N1\", 1);");
    // The rows are committed before the upgrade, so the upgrade runs in a new transaction against
    // stored data.
    transaction->Commit();
    transaction->Start();

    Model upgraded;
    DeclareVersionOne(upgraded);
    // Index 1 is TBaseDocument by creation order. The const_cast is needed because All() hands out
    // const pointers.
    ClassMetadata& document = const_cast<ClassMetadata&>(*upgraded.All()[1]);
    Model::Attr(document, "Pages", AttributeKind::Integer);
    // A References attribute adds a link table with indexes on ParentId and ChildId instead of a
    // column.
    Model::Attr(document, "Readers", AttributeKind::References, "TCreator");
    ClassMetadata& note = upgraded.Class("TNote", &document);
    Model::Attr(note, "Author", AttributeKind::Reference, "TCreator");
    ClassMetadata& group = const_cast<ClassMetadata&>(*upgraded.All()[4]);
    ASSERT_EQ(group.name(), "TBaseGroup");
    // Caption had the default 255 characters, and the upgrade widens it to 400.
    const_cast<AttributeMetadata&>(*group.attributes()[0]).size = 400;

    const std::vector<std::string> changes = SchemaBuilder(upgraded.All(), {}).Build(*database, *transaction);
    const std::vector<std::string> expected = {
        "Added column BaseDocument.Pages INTEGER",
        "Created table BaseDocument_Readers",
        // 32 characters are one too many for Firebird: the name is shortened with a stable hash.
        "Created index IX_BASEDOCUMENT_READER_3A578476 on BaseDocument_Readers (ParentId)",
        "Created index IX_BASEDOCUMENT_READERS_CHILDID on BaseDocument_Readers (ChildId)",
        "Widened column BaseGroup.Caption to VARCHAR(400)",
        "Created table Note",
    };
    EXPECT_EQ(changes, expected);

    // The old row keeps its values, and the new Pages column is null for it, which coalesce shows
    // as -1.
    EXPECT_EQ(One("select Name || '/' || UpdateCount from basedocument where Id = 'D1'"), "Kept/3");
    EXPECT_EQ(One("select coalesce(Pages, -1) from basedocument where Id = 'D1'"), "-1");
    EXPECT_EQ(One("select ChildId from basedocument_attachments where ParentId = 'D1'"), "N1");
    EXPECT_EQ(Columns("NOTE").count("AUTHORID"), 1u);
    // A 400-character caption fits only because the column was widened.
    Run("insert into basegroup (Class, Id, Caption) values ('TBaseGroup', 'G1', '" + std::string(400, 'c') + "');");
    EXPECT_EQ(One("select char_length(Caption) from basegroup"), "400");
}

TEST_F(SchemaTest, ExtraSchemaIsCreatedAndCompletedOnUpgrade) {
    const std::string original =
        "create table documentcorrespondentlink (documentid varchar(64), respondentid varchar(64));\n"
        "create index IX_DCL_DOC on documentcorrespondentlink (documentid);";
    // The first build creates the table and index exactly as the original script states them.
    SchemaBuilder(std::vector<const ClassMetadata*>{}, {original}).Build(*database, *transaction);
    Run("insert into documentcorrespondentlink values (\"D1\", \"R1\");");

    const std::string upgraded =
        "/* the suite's link of documents and correspondents */\n"
        "create table documentcorrespondentlink (documentid varchar(64), respondentid varchar(64),\n"
        "  correspondententityid varchar(64), kind numeric(5, 2) default 0,\n"
        "  constraint UQ_DCL unique (documentid, respondentid));\n"
        "create index IX_DCL_DOC on documentcorrespondentlink (documentid);\n"
        "create table INDEXED_DOCUMENTS (ID varchar(64));\n"
        "SET TERM ^ ;\n"
        "create procedure CountLinks returns (N integer) as begin select count(*) from documentcorrespondentlink "
        "into :N; suspend; end^\n"
        "SET TERM ; ^\n";
    // The same create table with more columns adds only those columns. The unchanged create index
    // is not reported, and the SET TERM block still yields the procedure.
    const std::vector<std::string> changes =
        SchemaBuilder(std::vector<const ClassMetadata*>{}, {upgraded}).Build(*database, *transaction);
    const std::vector<std::string> expected = {
        "Added column DOCUMENTCORRESPONDENTLINK.correspondententityid",
        "Added column DOCUMENTCORRESPONDENTLINK.kind",
        "Created table INDEXED_DOCUMENTS",
        "Created PROCEDURE COUNTLINKS",
    };
    EXPECT_EQ(changes, expected);
    // The procedure counts the single row inserted before the upgrade.
    EXPECT_EQ(One("select N from CountLinks"), "1");
    EXPECT_EQ(One("select documentid || respondentid from documentcorrespondentlink"), "D1R1");
    // Running the upgraded script again must change nothing.
    EXPECT_TRUE(SchemaBuilder(std::vector<const ClassMetadata*>{}, {upgraded}).Build(*database, *transaction).empty());
}

// The extra table shares BaseGroup's name with the class table. One build must merge both
// definitions without throwing and report only the column the class lacks.
TEST_F(SchemaTest, SuiteTableNamedLikeAClassTableCompletesItInTheSameBuild) {
    Model model;
    ClassMetadata& group = model.Class("TBaseGroup");
    Model::Attr(group, "Caption", AttributeKind::String);
    const std::string extra = "create table BaseGroup (Id varchar(32), Caption varchar(255), SortKey integer);";
    std::vector<std::string> changes;
    ASSERT_NO_THROW(changes = SchemaBuilder(model.All(), {extra}).Build(*database, *transaction));
    EXPECT_NE(std::find(changes.begin(), changes.end(), "Added column BASEGROUP.SortKey"), changes.end());
    const auto columns = Columns("BASEGROUP");
    EXPECT_TRUE(columns.count("CAPTION") && columns.count("SORTKEY") && columns.count("CLASS"));
    EXPECT_TRUE(SchemaBuilder(model.All(), {extra}).Build(*database, *transaction).empty());
}

// Throws rather than return a missing class, so a wrong name fails the case loudly.
ClassMetadata& ClassNamed(const Model& model, const std::string& name) {
    for (const ClassMetadata* cls : model.All())
        if (cls->name() == name) return const_cast<ClassMetadata&>(*cls);
    throw PersistenceError("no class " + name);
}

// A class whose storage moved between versions keeps its rows where they are, and both building
// and checking name it. Beside it stand rows of an unchanged class and of a class only a newer
// program knows, which are never reported.
TEST_F(SchemaTest, UpgradeReportsAClassWhoseStorageMovedAndKeepsItsRows) {
    struct Case {
        const char* name;
        std::function<void(Model&)> upgrade;
        const char* rows;        // of version one, beside the unchanged ones
        const char* report;      // as Check says it; Build adds " (they are left as they are)"
        const char* keptRows;    // a count that stays 1
    };
    const Case cases[] = {
        {"renamed storage",
         [](Model& m) { ClassNamed(m, "TVitalSigns").setStorage(StorageMode::OwnTable, "Vitals"); },
         "insert into basedocument (Class, Id, UpdateCount, Name) values ('TVitalSigns', 'V1', 1, 'Pulse');"
         "insert into vitalsigns (Class, Id, UpdateCount, Pulse) values ('TVitalSigns', 'V1', 1, 72);",
         "Rows of class TVitalSigns stay in table VITALSIGNS; the model now stores TVitalSigns in table Vitals",
         "select count(*) from vitalsigns where Id = 'V1' and Pulse = 72"},
        {"moved into the parent's table",
         [](Model& m) { ClassNamed(m, "TVitalSigns").setStorage(StorageMode::ParentTable); },
         "insert into basedocument (Class, Id, UpdateCount, Name) values ('TVitalSigns', 'V1', 1, 'Pulse');"
         "insert into vitalsigns (Class, Id, UpdateCount, Pulse) values ('TVitalSigns', 'V1', 1, 72);",
         "Rows of class TVitalSigns stay in table VITALSIGNS; the model now stores TVitalSigns in table BaseDocument",
         "select count(*) from vitalsigns where Id = 'V1' and Pulse = 72"},
        {"moved out of the parent's table",
         [](Model& m) { ClassNamed(m, "TOfficeDocument").setStorage(StorageMode::OwnTable, "OfficeDocument"); },
         "insert into basedocument (Class, Id, UpdateCount, FileName) values ('TOfficeDocument', 'O1', 1, 'a.doc');",
         "Rows of class TOfficeDocument in table BASEDOCUMENT have no row in table OfficeDocument, where the model "
         "now stores TOfficeDocument too",
         "select count(*) from basedocument where Id = 'O1' and FileName = 'a.doc'"},
    };
    // Each case gets its own database file named by its index. The transaction is reset first
    // because it belongs to the database being replaced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A database of its own per case.
        transaction.reset();
        database = std::make_unique<fb::Database>(
            fb::testing::TestConnection(folder.Path() / (std::to_string(&c - cases) + ".fdb")));
        database->Create();
        transaction = std::make_unique<fb::Transaction>(*database);
        transaction->Start();
        {
            Model original;
            DeclareVersionOne(original);
            SchemaBuilder(original.All(), {}).Build(*database, *transaction);
        }
        // Beside the case's rows go rows of an unchanged class, of a class no model declares, and
        // of TBaseGroup. None of them may appear in any report.
        Run(std::string(c.rows) +
            "insert into basedocument (Class, Id, UpdateCount, Name) values ('TBaseDocument', 'D1', 1, 'Plain');"
            "insert into basedocument (Class, Id, UpdateCount) values ('TFromANewerProgram', 'F1', 1);"
            "insert into basegroup (Class, Id, UpdateCount) values ('TBaseGroup', 'G1', 1);");
        transaction->Commit();
        transaction->Start();

        Model upgraded;
        DeclareVersionOne(upgraded);
        c.upgrade(upgraded);
        const SchemaBuilder builder(upgraded.All(), {});
        const std::vector<std::string> built = builder.Build(*database, *transaction);
        // Build must report the moved class exactly once, with the suffix, among its other
        // changes.
        EXPECT_EQ(std::count(built.begin(), built.end(), std::string(c.report) + " (they are left as they are)"), 1)
            << ::testing::PrintToString(built);
        EXPECT_EQ(builder.Check(*database, *transaction), std::vector<std::string>{c.report})
            << "the rows stay, so checking still finds them, and only them";
        EXPECT_EQ(One(c.keptRows), "1");
        // Every case leaves three rows: its own row, D1 and F1.
        EXPECT_EQ(One("select count(*) from basedocument"), "3") << "no row removed";
    }
}

TEST(SchemaExtra, OnlyCreateStatementsAreAccepted) {
    const char* rejected[] = {
        "insert into A values (1);",
        "create table A (X integer); drop table B;",
        "recreate table A (X integer);",
        "create role Admin;",
    };
    // The registry is shared across tests, so counts are compared with the size before, not with
    // zero.
    const std::size_t before = RegisteredExtraSchema().size();
    // Each rejected script holds something other than create statements alone: an insert, a drop
    // after a create, a recreate, or a create role. None of them may be registered.
    for (const char* sql : rejected) EXPECT_THROW(RegisterExtraSchema(sql), PersistenceError) << sql;
    EXPECT_EQ(RegisteredExtraSchema().size(), before);
    RegisterExtraSchema("create table O2OLink (object1class varchar(64), object1ID varchar(64));");
    EXPECT_EQ(RegisteredExtraSchema().size(), before + 1);
}

TEST(SchemaTables, NamesFirebirdCannotHoldAreReported) {
    Model model;
    ClassMetadata& cls = model.Class("TRespondentQuestionnareWithALongName");
    Model::Attr(cls, "Name", AttributeKind::String);
    // Without its leading T, the class name gives a 35-character table name. The 31-character
    // limit implied above makes Tables() throw and name it in the message.
    try {
        SchemaBuilder(model.All(), {}).Tables();
        FAIL() << "a 35-character table name was accepted";
    } catch (const PersistenceError& e) {
        EXPECT_NE(std::string(e.what()).find("RespondentQuestionnareWithALongName"), std::string::npos) << e.what();
    }
}

// Two classes share TItem's table, and each declares Code. The wider string, 80, wins for the
// shared column.
TEST(SchemaTables, SharedTableTakesTheWiderStringAndRejectsConflictingKinds) {
    Model model;
    ClassMetadata& base = model.Class("TItem");
    ClassMetadata& small = model.Class("TSmallItem", &base);
    small.setStorage(StorageMode::ParentTable);
    Model::Attr(small, "Code", AttributeKind::String).size = 10;
    ClassMetadata& large = model.Class("TLargeItem", &base);
    large.setStorage(StorageMode::ParentTable);
    Model::Attr(large, "Code", AttributeKind::String).size = 80;
    const std::vector<TableDefinition> tables = SchemaBuilder(model.All(), {}).Tables();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].columns.back().type, "VARCHAR(80)");

    // A third class declares Code as an integer in the same table, and that kind conflict is
    // refused.
    ClassMetadata& odd = model.Class("TOddItem", &base);
    odd.setStorage(StorageMode::ParentTable);
    Model::Attr(odd, "Code", AttributeKind::Integer);
    EXPECT_THROW(SchemaBuilder(model.All(), {}).Tables(), PersistenceError);
}

}  // namespace
}  // namespace kv::persistence
