/*
 * Checks the people, entity and insurance classes of the model against a fixed declaration table
 * and against the database the fixture builds from them. The first test walks the table and looks
 * each class up in the class registry. It compares the class's parent and its own attribute names
 * in order, then checks that its table exists under the class name without the leading T, with a
 * column for each value attribute and a Class/Id pair for each reference. The second test pins the
 * patient class's attribute and column counts. The third runs delete statements with double-quoted
 * values on the built tables and expects every matched row gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "Core/Model/People/Insurance.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

// Every class of people, entities and insurance with its parent and its own attributes in
// declaration order, as the model defines them.
struct TDeclared {
    // Class name as the registry knows it; the expected table name is this string minus its first
    // character.
    const char* name;
    // Expected result of parentName(); every chain in the table ends at TBaseMVObject or
    // TBaseGroup.
    const char* parent;
    // Only the attributes the class adds itself, not inherited ones, in the order attributes()
    // yields them. EXPECT_EQ compares whole vectors, so order, duplicates and extra entries all
    // count. An empty list means the class adds none.
    std::vector<std::string> attributes;
};

// A function-local static builds the vector once, on first call, and every test then reads the
// same table.
const std::vector<TDeclared>& Declared() {
    static const std::vector<TDeclared> classes = {
        {"TAuthor",
         "TBaseMVObject",
         {"Address", "CellPhone", "City", "EMail", "Ext", "Fax", "FirstName", "HomePhone", "LastName", "MI", "NickName",
          "SignImage", "SignImageExt", "State", "WorkPhone", "Zip"}},
        {"TCreator",
         "TAuthor",
         {"BSID",
          "DEA",
          "DFIAccountNumber",
          "DOB",
          "DriverLicense",
          "Entity",
          "Ethnicity",
          "ExtID",
          "FatherEthnicity",
          "Gender",
          "GroupNum",
          "IdentificationPictures",
          "InternalLifeLine",
          "InternalPassword",
          "InternalPrivatePassword",
          "InternalSupervisorPassword",
          "LicenseNum",
          "LifeLineAcronym",
          "LifeLineHint",
          "MCAIDID",
          "MCAREID",
          "MotherEthnicity",
          "NPI",
          "Options",
          "Photo",
          "PhotoExt",
          "Pos",
          "PPH",
          "SignKey",
          "Specialty",
          "SSN",
          "StateID",
          "TAXID",
          "Title",
          "TransitRoutingNumberOfBank",
          "UPIN",
          "WCID"}},
        {"TRespondent",
         "TCreator",
         {"AdditionalDoctors",
          "AltCont_Address",
          "AltCont_CellPhone",
          "AltCont_City",
          "AltCont_Email",
          "AltCont_FirstName",
          "AltCont_HomePhone",
          "AltCont_LastName",
          "AltCont_MI",
          "AltCont_PhoneToUse",
          "AltCont_Relationship",
          "AltCont_State",
          "AltCont_WorkPhone",
          "AltCont_Zip",
          "CountryID",
          "DateCreated",
          "DeceasedAge",
          "DeceasedYear",
          "ExportAccNo",
          "ExportChartNo",
          "Guarantor_Address",
          "Guarantor_City",
          "Guarantor_CountryID",
          "Guarantor_DOB",
          "Guarantor_FirstName",
          "Guarantor_LastName",
          "Guarantor_MI",
          "Guarantor_Relationship",
          "Guarantor_State",
          "Guarantor_WorkPhone",
          "Guarantor_Zip",
          "Health",
          "HealthStatus",
          "ImportDate",
          "Insurance_Emp_Address",
          "Insurance_Emp_City",
          "Insurance_Emp_FullName",
          "Insurance_Emp_State",
          "Insurance_Emp_WorkPhone",
          "Insurance_Emp_Zip",
          "Insurance_PHolder_Address",
          "Insurance_PHolder_City",
          "Insurance_PHolder_CountyID",
          "Insurance_PHolder_DOB",
          "Insurance_PHolder_FirstName",
          "Insurance_PHolder_Gender",
          "Insurance_PHolder_GroupNum",
          "Insurance_PHolder_LastName",
          "Insurance_PHolder_MI",
          "Insurance_PHolder_PolicyNum",
          "Insurance_PHolder_State",
          "Insurance_PHolder_Zip",
          "IsAnonymous",
          "IsInvisible",
          "IsManualRespondent",
          "IsReallyPresentHealth",
          "KinCont_Address",
          "KinCont_CellPhone",
          "KinCont_City",
          "KinCont_Email",
          "KinCont_FirstName",
          "KinCont_HomePhone",
          "KinCont_LastName",
          "KinCont_MI",
          "KinCont_PhoneToUse",
          "KinCont_Relationship",
          "KinCont_State",
          "KinCont_WorkPhone",
          "KinCont_Zip",
          "MaritalStatus",
          "Occupation",
          "Pharmacy",
          "PrimaryDoctor",
          "PrimCont_Address",
          "PrimCont_CellPhone",
          "PrimCont_City",
          "PrimCont_Email",
          "PrimCont_FirstName",
          "PrimCont_HomePhone",
          "PrimCont_LastName",
          "PrimCont_MI",
          "PrimCont_PhoneToUse",
          "PrimCont_Relationship",
          "PrimCont_State",
          "PrimCont_WorkPhone",
          "PrimCont_Zip",
          "ProviderInPractice",
          "Questionnaires",
          "Race",
          "ReferralSourceID",
          "ReferringDoctor"}},
        {"TPhysician",
         "TCreator",
         {"Company", "CorporateID", "DateCreated", "EnterpiseID", "LicenceNum", "LocationID", "PersonalID", "Typ"}},
        {"TForeignRespondent", "TRespondent", {"IsHiddenInternalRespondent"}},
        {"TCreator2", "TBaseMVObject", {"Assistant", "CellCarrier", "Designator"}},
        {"TSecondUser", "TBaseMVObject", {"EntityID", "InternalPassword", "Name"}},
        {"TSecondUserGroup", "TBaseGroup", {"ParentID"}},
        {"TTranscriptionist", "TBaseMVObject", {}},
        {"TSpecialty", "TBaseMVObject", {"Name"}},
        {"TBaseEntity",
         "TBaseMVObject",
         {"EMail", "ExPublicKey", "FirstName", "Hosts", "IsKin", "IsRosa", "LastName", "MI", "Name", "WorkPhone"}},
        {"THomeEntity", "TBaseEntity", {"ContainerName", "ExPrivateKey", "Id2"}},
        {"TEntity",
         "THomeEntity",
         {"CompanyEntryDescription", "CompanyTaxID", "MorvaneAccountNumber", "MorvaneEntryDescription",
          "StateBankAccountNumber", "StateBankName", "StateBankRoutingNumber"}},
        {"TCorrespondentEntity",
         "TBaseEntity",
         {"Address", "CanExport", "City", "Group", "IsInvisible", "IsRespondent", "State", "Version", "Zip"}},
        {"TCorrespondentInfo",
         "TBaseMVObject",
         {"AutoSend",  "CellPhone", "Custom1",     "Custom2",   "Custom3",     "DisplayName",    "Email1",
          "Email2",    "Entity",    "FaxPhone",    "FirstName", "HomeAddress", "HomeCity",       "HomeCounty",
          "HomePhone", "HomeState", "HomeZip",     "IM",        "LastName",    "MIName",         "Notes",
          "Pos",       "SearchID",  "WorkAddress", "WorkCity",  "WorkCounty",  "WorkDepartment", "WorkOrganization",
          "WorkPhone", "WorkState", "WorkTitle",   "WorkZip"}},
        {"TRespondentInfo", "TBaseMVObject", {"AccountNumber", "ChartNumber", "ExportedToHL7"}},
        {"TRedirectedRespondent", "TBaseMVObject", {"IsManual", "RedirectedRespondent", "Respondent"}},
        {"TImageLibrary", "TBaseMVObject", {"IsMain", "Pictures"}},
        {"TIdentImage", "TBaseMVObject", {"Picture", "Used", "UserSelected"}},
        {"TEntityLocalName", "TBaseMVObject", {"Name"}},
        {"TInsurance",
         "TBaseMVObject",
         {"Address", "City", "Company", "CompanyID", "EffectiveDate", "ExpDate", "Fax", "FinancialClass", "GroupNum",
          "PlanType", "PolicyNum", "State", "WorkPhone", "Zip"}},
        {"TInsuranceRespondentLink", "TBaseMVObject", {"Insurance", "Respondent"}},
        {"TRespondentsMatch",
         "TBaseMVObject",
         {"Correspondent", "CorrespondentName", "DocumentList", "ForeignRespondent", "ImportDate", "IsInvisible",
          "OurRespondent"}},
        {"TRespondentResolverDic", "TBaseMVObject", {"ValType", "Value1", "Value2"}},
        {"TDuplicateRespondent", "TBaseMVObject", {"DuplicateRespondentID", "Points", "Resolved", "RespondentID"}},
        {"TProcessedRespondent", "TBaseMVObject", {}},
    };
    return classes;
}

// Runs against the database ModelDatabaseTest builds; db is that database.
class PeopleSchemaTest : public ModelDatabaseTest {
protected:
    // Column names of a table of the built database, upper case.
    std::vector<std::string> Columns(const std::string& table) {
        // Stays empty when no table has that name, which the first test reports as "not built".
        std::vector<std::string> columns;
        // The catalogue keeps field names in fixed-width columns, so TRIM drops the padding that
        // would otherwise break string equality. UPPER(?) lets callers pass mixed-case names like
        // "Respondent", because unquoted names are stored upper case.
        for (const auto& row : db->Select("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                                          "WHERE RDB$RELATION_NAME = UPPER(?)",
                                          {table}))
            columns.push_back(row[0]);
        return columns;
    }
};

// Upper-cases so attribute names match the catalogue's upper-case column names. The cast to
// unsigned char keeps std::toupper defined for bytes above 127.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// One pass over Declared() checks registration, parent, own attributes in order, table name and
// columns for each class.
TEST_F(PeopleSchemaTest, EveryClassIsRegisteredWithItsAttributesInOrderAndBuilt) {
    const kp::ClassRegistry& registry = kp::ClassRegistry::instance();
    for (const TDeclared& declared : Declared()) {
        const kp::ClassMetadata* cls = registry.find(declared.name);
        // ASSERT rather than EXPECT, because cls is dereferenced on the next line.
        ASSERT_TRUE(cls) << declared.name << " is not registered";
        EXPECT_EQ(cls->parentName(), declared.parent) << declared.name;
        std::vector<std::string> own;
        for (const auto& attribute : cls->attributes()) own.push_back(attribute->name);
        EXPECT_EQ(own, declared.attributes) << declared.name;

        // Each value and reference attribute has its column(s) in the class's table.
        const std::string table = cls->storageName();
        // A class with no storage name would make the table lookups meaningless, so the test stops
        // here.
        ASSERT_FALSE(table.empty()) << declared.name;
        // For example, "TRespondent" gives substr(1) == "Respondent".
        EXPECT_EQ(table, std::string(declared.name).substr(1)) << "stored under its name without the leading T";
        const std::vector<std::string> columns = Columns(table);
        // Columns() gives no rows when the table is missing, so an empty result means the class
        // was never built.
        ASSERT_FALSE(columns.empty()) << table << " was not built";
        for (const auto& attribute : cls->attributes()) {
            std::vector<std::string> expected;
            // A reference needs two columns, for example attribute Entity expects ENTITYCLASS and
            // ENTITYID. A list kind expects no column in this table, and anything else expects one
            // column of its own name.
            if (attribute->kind == kp::AttributeKind::Reference)
                expected = {Upper(attribute->name + "Class"), Upper(attribute->name + "Id")};
            else if (!kp::isListKind(attribute->kind))
                expected = {Upper(attribute->name)};
            // Only presence is checked. Column order, extra columns and the bookkeeping columns
            // are not compared here.
            for (const std::string& column : expected)
                EXPECT_NE(std::find(columns.begin(), columns.end(), column), columns.end()) << table << "." << column;
        }
    }
}

// The 91 own attributes split into 85 values, 4 references and 2 lists. Columns must then total 3
// + 85 + 4×2 = 96, so the Respondent table holds none of the columns inherited from TCreator or
// TAuthor.
TEST_F(PeopleSchemaTest, ThePatientHasNinetyOneAttributes) {
    EXPECT_EQ(kv::TRespondent::StaticMetadata().attributes().size(), 91u);
    EXPECT_EQ(Columns("Respondent").size(), 3u + 85u + 2u * 4u)
        << "Class, Id, UpdateCount, 85 value columns and 4 references (two columns each); the two lists "
           "live in link tables";
}

// The inserts fill only the columns the later deletes filter on, one matching row per table.
TEST_F(PeopleSchemaTest, TheModelsStatementsRunUnchangedOnTheBuiltDatabase) {
    db->Execute("INSERT INTO CorrespondentInfo (Class, Id, EntityId) VALUES ('TCorrespondentInfo', 'B1', 'E1')");
    db->Execute("INSERT INTO documentcorrespondentlink (Id, correspondententityid) VALUES ('L1', 'E1')");
    db->Execute("INSERT INTO InsuranceRespondentLink (Class, Id, RespondentId, InsuranceId) "
                "VALUES ('TInsuranceRespondentLink', 'K1', 'R1', 'I1')");
    // The statements as the suite's other programs send them, values in double quotes.
    for (const char* statement : {
             "delete from correspondentinfo where entityid = \"E1\"",
             "delete from documentcorrespondentlink where correspondententityid = \"E1\"",
             "delete from InsuranceRespondentLink where 1=1 and respondentid = \"R1\" and insuranceid = \"I1\"",
         })
        EXPECT_NO_THROW(db->Execute(statement)) << statement;
    // A count of zero in each table means each delete matched its row, so every double-quoted
    // value compared as text to the stored value.
    EXPECT_EQ(db->Count("CorrespondentInfo"), 0);
    EXPECT_EQ(db->Count("documentcorrespondentlink"), 0);
    EXPECT_EQ(db->Count("InsuranceRespondentLink"), 0);
}

}  // namespace
}  // namespace kvtest
