// The sample practice disposed as a host disposes it, every object retrieved by a connection
// that has nothing of it in memory, and then no stored row anywhere points at an object that is
// not stored: every reference and every link table of the model, walked from the metadata.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Persistence/ReferenceCheck.h"
#include "Tools/dbbuilder/DbBuilder.h"
#include "Tools/demodata/SamplePractice.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

namespace sample = kv::sample;

class NothingLeftBehindTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessFolder();
        kv::InitializeModelModule();
        file = folder.Path() / "practice.fdb";
        std::ostringstream out, err;
        ASSERT_EQ(kv::dbbuilder::Run({Connection()}, out, err), 0) << err.str();
        database = std::make_unique<kv::fb::Database>(kv::fb::testing::TestConnection(file));
        database->Open();
    }
    void TearDown() override {
        kp::Connector::SetDefault(nullptr);
        database.reset();
        kv::FinalizeModelModule();
    }
    std::string Connection() const { return kv::fb::testing::TestConnection(file).connection; }

    std::vector<std::string> Ids(const std::string& table) {
        kv::fb::Transaction transaction(*database);
        transaction.Start();
        std::vector<std::string> ids;
        {
            kv::fb::Statement statement(*database, transaction);
            statement.Prepare("SELECT Id FROM " + table + " ORDER BY Id");
            statement.Execute();
            while (statement.Fetch()) ids.push_back(statement.GetString(0));
        }
        transaction.Commit();
        return ids;
    }

    // Retrieves the object on a connector of its own, as a host that has just started would, and
    // hands it to dispose; commits what the disposal wrote.
    template <class T, class Dispose>
    void DisposeFresh(const std::string& id, Dispose dispose) {
        kp::RelationalConnector fresh(*database);
        kp::Connector::SetDefault(&fresh);
        {
            auto object = kp::Retrieve<T>(id, &fresh);
            ASSERT_TRUE(object) << T::StaticMetadata().name() << " " << id;
            fresh.StartTransaction();
            dispose(*object);
            while (fresh.InTransaction()) fresh.CommitTransaction();
        }
        kp::Connector::SetDefault(nullptr);
    }

    // What dangles, one line per place, empty when nothing does.
    std::string Dangling() {
        kv::fb::Transaction transaction(*database);
        transaction.Start();
        std::string report;
        for (const kp::DanglingReferences& found : kp::ReferenceCheck().Run(*database, transaction)) {
            report += found.table + "." + found.pointer + ": " + std::to_string(found.count);
            for (const std::string& sample : found.sampleIds) report += " " + sample;
            report += "\n";
        }
        transaction.Rollback();
        return report;
    }

    kv::testing::TempFolder folder{"kv-left-behind-"};
    fs::path file;
    std::unique_ptr<kv::fb::Database> database;
};

TEST_F(NothingLeftBehindTest, DisposingTheWholePracticeLeavesNoReferenceToAMissingObject) {
    {
        kp::RelationalConnector connector(*database);
        kp::Connector::SetDefault(&connector);
        std::ostringstream progress;
        sample::BuildDemoPractice(connector, progress);
        // The chart records beside the documents, for every patient.
        connector.StartTransaction();
        for (const std::string& id : Ids("Respondent")) {
            auto patient = kp::Retrieve<kv::TRespondent>(id, &connector);
            sample::AddChartRecords(connector, *patient);
        }
        connector.CommitTransaction();
        kp::Connector::SetDefault(nullptr);
    }
    ASSERT_EQ(Dangling(), "") << "the practice as built";
    ASSERT_EQ(Ids("Respondent").size(), 4u);

    for (const std::string& id : Ids("Respondent"))
        DisposeFresh<kv::TRespondent>(id, [](kv::TRespondent& patient) { sample::DisposePatientRecords(patient); });
    for (const std::string& id : Ids("Questionnaire"))
        DisposeFresh<kv::TQuestionnaire>(id, [](kv::TQuestionnaire& questionnaire) { questionnaire.FullDispose(); });
    for (const std::string& id : Ids("SecondUser"))
        DisposeFresh<kv::TSecondUser>(id, [](kv::TSecondUser& login) { login.PermanentDispose(); });
    for (const std::string& id : Ids("Creator"))
        DisposeFresh<kv::TCreator>(id, [](kv::TCreator& user) { user.PermanentDispose(); });

    EXPECT_TRUE(Ids("Respondent").empty());
    EXPECT_TRUE(Ids("Questionnaire").empty());
    EXPECT_TRUE(Ids("Question").empty());
    EXPECT_TRUE(Ids("BaseDocument").empty());
    EXPECT_EQ(Dangling(), "");

    // The builder's check walks the same references and finds the same.
    std::ostringstream out, err;
    EXPECT_EQ(kv::dbbuilder::Run({"--check-data", Connection()}, out, err), 0) << out.str() << err.str();
}

}  // namespace
}  // namespace kvtest
