// The practice viewer on a private X server, on a copy of the sample practice made the way the
// run command makes the demo database: what a person sees when signing in, refused or accepted,
// a patient's chart with its deciphered note and its vital signs, a note added through the
// viewer as read back by a new connection, and where the windows put their parts.
#include <QApplication>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/History/HistoryManager.h"
#include "Core/Model/People/Entities.h"
#include "Viewer.h"
#include "Tools/dbbuilder/DbBuilder.h"
#include "Tools/demodata/SamplePractice.h"
#include "tests/Core/Model/ModelFixture.h"
#include "tests/fixtures/RunCachedFile.h"

// Readable failures for positions.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* out) {
    *out << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* out) { *out << "QPoint(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSize& s, std::ostream* out) { *out << "QSize(" << s.width() << ", " << s.height() << ")"; }
QT_END_NAMESPACE

namespace kvtest {
namespace {

using kv::viewer::Viewer;
using kv::viewer::ViewerWindow;

constexpr const char* kWrongLogin = "The login or password is not right. Nothing was opened.";
// The weights of the sample patient's vital signs over half a year, oldest first.
constexpr double kAliceWeights[] = {160, 156, 152};

// The sample practice in a database made by the builder, as the run command makes the demo
// database, at `path`.
void MakeSamplePractice(const fs::path& path) {
    std::ostringstream out, err;
    if (kv::dbbuilder::Run({path.string()}, out, err) != 0) throw std::runtime_error("dbbuilder: " + err.str());
    kv::fb::Database database(kv::fb::ConnectionSettings{path.string(), "", ""});
    database.Open();
    {
        kp::RelationalConnector connector(database);
        kp::Connector::SetDefault(&connector);
        std::ostringstream progress;
        kv::sample::BuildDemoPractice(connector, progress);
        // The sample patients carry no account number; one of them gets one to search by.
        kp::Query carmen("select * from TRespondent where LastName = 'Diaz'", &connector);
        auto info = kp::Create<kv::TRespondentInfo>(&connector);
        info->SetId(carmen.OpenAs<kv::TRespondent>().at(0)->Id());
        info->SetAccountNumber("A-1042");
        info->Store();
        kp::Connector::SetDefault(nullptr);
    }
    database.Close();
}

// Sets an environment variable for one test, then puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Saves a window's picture into the build tree's screenshots folder, for people to look at.
void SaveScreenshot(const QImage& picture, const std::string& name) {
    fs::create_directories(KV_SCREENSHOT_DIR);
    picture.save(QString::fromStdString((fs::path(KV_SCREENSHOT_DIR) / (name + ".png")).string()), "PNG");
}

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessFolder();
        kv::InitializeModelModule();
        // Made once per test run; each test works on a copy.
        kv::testing::CopyRunCachedFile("viewer-sample-practice.fdb", MakeSamplePractice, file);
        viewer = std::make_unique<Viewer>(QString::fromStdString(file.string()));
        viewer->SignIn().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer->SignIn()));
    }
    void TearDown() override {
        viewer.reset();
        kv::FinalizeModelModule();
    }

    // Types the login and password and clicks the button, as a person would.
    void SignIn(const QString& login, const QString& password) {
        QTest::keyClicks(&viewer->SignIn().LoginEdit(), login);
        QTest::keyClicks(&viewer->SignIn().PasswordEdit(), password);
        QTest::mouseClick(&viewer->SignIn().SignInButton(), Qt::LeftButton);
    }
    ViewerWindow& SignedIn() {
        SignIn("hmarsh", "demo-doctor");
        if (!viewer->Window()) throw std::runtime_error("the sample doctor was not signed in");
        if (!QTest::qWaitForWindowExposed(viewer->Window())) throw std::runtime_error("the main window was not shown");
        return *viewer->Window();
    }
    // Clicks the patient's line in the list.
    static void ClickPatient(ViewerWindow& window, const QString& search) {
        window.SearchEdit().setText(search);
        window.Search(search);
        QListWidget& list = window.Patients();
        ASSERT_GT(list.count(), 0) << search.toStdString();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(0)).center());
    }

    kv::testing::TempFolder folder{"kv-viewer-"};
    const fs::path file = folder.Path() / "Morvane.fdb";
    std::unique_ptr<Viewer> viewer;
};

TEST_F(ViewerTest, AWrongLoginOrPasswordIsRefusedAndOpensNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"hmarsh", "demo-nurse"},   // another user's password
        {"hmarsh", ""},
        {"nobody", "demo-doctor"},  // no such login
        {"HMARSH", "demo-doctor"},
    };
    for (const auto& [login, password] : cases) {
        SCOPED_TRACE(login + std::string("/") + password);
        viewer->SignIn().LoginEdit().clear();
        SignIn(login, password);
        EXPECT_EQ(viewer->SignIn().MessageLabel().text().toStdString(), kWrongLogin);
        EXPECT_TRUE(viewer->SignIn().MessageLabel().isVisible());
        EXPECT_TRUE(viewer->SignIn().PasswordEdit().text().isEmpty()) << "the password is cleared for another try";
        EXPECT_EQ(viewer->Window(), nullptr);
        EXPECT_EQ(viewer->CurrentSession(), nullptr);
        EXPECT_TRUE(viewer->SignIn().isVisible());
    }
}

TEST_F(ViewerTest, AMissingDatabaseIsRefusedWithItsName) {
    viewer->SignIn().ConnectionEdit().setText(QString::fromStdString((folder.Path() / "none.fdb").string()));
    SignIn("hmarsh", "demo-doctor");
    const std::string message = viewer->SignIn().MessageLabel().text().toStdString();
    EXPECT_EQ(message.rfind("Cannot open the practice \"" + (folder.Path() / "none.fdb").string() + "\"", 0), 0u) << message;
    EXPECT_EQ(viewer->Window(), nullptr);
}

TEST_F(ViewerTest, AnAcceptedSignInShowsThePracticeInsteadOfTheSignIn) {
    ViewerWindow& window = SignedIn();
    EXPECT_FALSE(viewer->SignIn().isVisible());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.findChild<QLabel*>("signedInUser")->text().toStdString(), "Signed in as Helen Marsh (hmarsh)");
    // Before any search: the three patients the doctor provides for, by last name (the fourth
    // patient of the practice is the nurse's).
    ASSERT_EQ(window.Patients().count(), 3);
    EXPECT_EQ(window.Patients().item(0)->text().toStdString(), "Diaz, Carmen   1990-10-28");
    EXPECT_EQ(window.Patients().item(1)->text().toStdString(), "Keller, Bruno   1978-02-15");
    EXPECT_EQ(window.Patients().item(2)->text().toStdString(), "Turner, Alice   1961-05-01");
}

TEST_F(ViewerTest, TheSearchFindsByNameAndAccountNumber) {
    ViewerWindow& window = SignedIn();
    // The nurse's patient too: a search covers the whole practice. Neighbouring cases differ, so
    // a list left from the case before cannot pass for the next one.
    const struct {
        const char* text;
        int count;
        const char* first;  // the first listed patient's name, when there is one
    } cases[] = {
        {"tur", 1, "Turner, Alice"}, {"Osei", 1, nullptr},   {"K", 1, "Keller, Bruno"}, {"zz", 0, nullptr},
        {"A-1042", 1, "Diaz, Carmen"}, {"A-104", 0, nullptr}, {"Carmen", 1, "Diaz, Carmen"}, {"%", 0, nullptr},
        {"", 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        window.SearchEdit().setText(c.text);
        // The list follows the typing after a short pause (a quarter of a second); it stays so.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.Patients().count() == c.count; }, 2000));
        QTest::qWait(400);
        ASSERT_EQ(window.Patients().count(), c.count);
        if (c.first) {
            EXPECT_TRUE(window.Patients().item(0)->text().startsWith(QString::fromUtf8(c.first)));
        }
    }
}

TEST_F(ViewerTest, TheChartShowsTheDecipheredNoteAndOnePointPerVitalSignsRecord) {
    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    kv::viewer::ChartView& chart = window.Chart();
    EXPECT_EQ(chart.Header().text().toStdString(), "Turner, Alice   born 1961-05-01");

    // The notes are listed under their group with date and author; the doctor's note, once
    // selected, is shown deciphered in the text view.
    const QList<QTreeWidgetItem*> found = chart.Documents().findItems("Pre-operative assessment", Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0]->text(2).toStdString(), "Helen Marsh");
    EXPECT_NE(found[0]->parent(), nullptr) << "documents hang under their group";
    chart.Documents().setCurrentItem(found[0]);
    QApplication::processEvents();
    EXPECT_EQ(chart.DocumentText().Layout().toPlainText().toStdString(),
              "Fit for knee arthroscopy. Blood pressure controlled on lisinopril. Avoid penicillin.");

    // Three vital-signs records: three rows, and three points on each line of the chart.
    const int records = static_cast<int>(std::size(kAliceWeights));
    EXPECT_EQ(chart.VitalSigns().rowCount(), records);
    ASSERT_EQ(chart.WeightSeries().count(), records);
    EXPECT_EQ(chart.BodyMassSeries().count(), records);
    for (int i = 0; i < records; ++i) EXPECT_DOUBLE_EQ(chart.WeightSeries().at(i).y(), kAliceWeights[i]);
    EXPECT_NEAR(chart.BodyMassSeries().at(2).y(), 24.5, 0.05);  // 152 lb at 5 ft 6 in

    ASSERT_EQ(chart.Prescriptions().rowCount(), 1);
    EXPECT_EQ(chart.Prescriptions().item(0, 0)->text().toStdString(), "Lisinopril");
    EXPECT_EQ(chart.Prescriptions().item(0, 3)->text().toStdString(), "90 tablet dispensed");
    // The questionnaire as Alice answered it, and the doctor's pop-up note.
    const QList<QTreeWidgetItem*> allergies = chart.Answers().findItems("Known allergies", Qt::MatchRecursive);
    ASSERT_EQ(allergies.size(), 1);
    EXPECT_EQ(allergies[0]->text(1).toStdString(), "Penicillin");
    ASSERT_EQ(chart.PopupNotes().topLevelItemCount(), 1);
    EXPECT_EQ(chart.PopupNoteText().Layout().toPlainText().toStdString(),
              "Ask Alice to bring the knee X-ray images from the hospital to her next visit.");

    // Each page of the chart, for people to look at.
    for (int page = 0; page < chart.Tabs().count(); ++page) {
        chart.Tabs().setCurrentIndex(page);
        QApplication::processEvents();
        SaveScreenshot(window.grab().toImage(), "viewer-page-" + std::to_string(page));
    }
}

TEST_F(ViewerTest, AnAttachedFileOpensAsAPrivateCopy) {
    // Copies go to this test's own runtime folder, and xdg-open finds no program to start.
    const fs::path runtime = folder.Path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.string());
    ScopedEnvironment noPrograms("PATH", "/nonexistent");

    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    kv::viewer::ChartView& chart = window.Chart();
    chart.Documents().setCurrentItem(chart.Documents().findItems("Wound check", Qt::MatchRecursive).at(0));
    EXPECT_FALSE(chart.Attachments().isVisible()) << "a note without files shows no attachment list";
    chart.Documents().setCurrentItem(chart.Documents().findItems("X-ray images", Qt::MatchRecursive).at(0));
    ASSERT_TRUE(chart.Attachments().isVisible());
    ASSERT_EQ(chart.Attachments().count(), 1);
    EXPECT_EQ(chart.Attachments().item(0)->text().toStdString(), "Knee X-ray request.txt   (84 bytes)");

    QTest::mouseClick(&chart.OpenAttachmentButton(), Qt::LeftButton);
    const fs::path copy = runtime / "kestrovia-attachments" / "Knee X-ray request.txt";
    EXPECT_EQ(chart.AttachmentStatus().text().toStdString(), "Opened a private copy: " + copy.string());
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(copy)));
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(copy.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ifstream in(copy);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "Right knee, two views (AP and lateral), standing.\nQuestion: effusion? loose bodies?\n");
}

TEST_F(ViewerTest, AnAddedNoteIsStoredEncipheredWithItsCreationHistory) {
    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Keller");
    const QString text = "Back pain eased; stretching twice a day.";
    ASSERT_TRUE(window.AddNote("Follow-up", text));
    QTreeWidgetItem* current = window.Chart().Documents().currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0).toStdString(), "Follow-up");
    EXPECT_EQ(window.Chart().DocumentText().Layout().toPlainText(), text);
    const std::string id = current->data(0, Qt::UserRole).toString().toStdString();
    const std::string patientId = window.OpenChart().patient->Id();
    viewer.reset();  // signs out and closes the database

    kv::fb::Database database(kv::fb::ConnectionSettings{file.string(), "", ""});
    database.Open();
    kp::RelationalConnector connector(database);
    auto note = kp::Retrieve<kv::TNotes>(id, &connector);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->GetNote(), text.toStdString());
    EXPECT_EQ(note->GetRespondent()->Id(), patientId);
    EXPECT_EQ(kv::TCreator::UserNameOf(dynamic_cast<kv::TCreator*>(note->GetAuthor())), "Helen Marsh");
    kv::fb::Transaction transaction(database);
    transaction.Start();
    {
        kv::fb::Statement stored(database, transaction);
        stored.Prepare("SELECT Note FROM Notes WHERE Id = ?");
        stored.SetString(0, id);
        stored.Execute();
        ASSERT_TRUE(stored.Fetch());
        EXPECT_EQ(stored.GetString(0).find("stretching"), std::string::npos) << "the note is stored enciphered";
        kv::fb::Statement history(database, transaction);
        history.Prepare("SELECT COUNT(*) FROM BaseDocumentHistory WHERE DocumentId = ?");
        history.SetString(0, id);
        history.Execute();
        ASSERT_TRUE(history.Fetch());
        EXPECT_EQ(history.GetInteger(0), 1) << "one creation history";
    }
    transaction.Commit();
    note.Reset();
}

// Where the windows put their parts on the 1280 x 1024 screen with the Fusion style and the
// DejaVu fonts, read off the saved pictures once and written out here; a change of layout must
// change these numbers on purpose.
TEST_F(ViewerTest, TheWindowsKeepTheirLayout) {
    kv::viewer::SignInWindow& signIn = viewer->SignIn();
    const QImage signInPicture = signIn.grab().toImage();
    SaveScreenshot(signInPicture, "viewer-signin");
    EXPECT_EQ(signInPicture.size(), QSize(460, 260));
    EXPECT_EQ(signIn.ConnectionEdit().geometry(), QRect(97, 52, 339, 22));
    EXPECT_EQ(signIn.LoginEdit().geometry(), QRect(97, 86, 339, 22));
    EXPECT_EQ(signIn.PasswordEdit().geometry(), QRect(97, 120, 339, 22));
    EXPECT_EQ(signIn.SignInButton().geometry(), QRect(356, 218, 80, 22));
    // The button's face and the window's background, as painted.
    EXPECT_EQ(signInPicture.pixelColor(362, 224).name().toStdString(), "#f2f5f7");
    EXPECT_EQ(signInPicture.pixelColor(5, 5).name().toStdString(), "#efefef");

    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    kv::viewer::ChartView& chart = window.Chart();
    chart.Documents().setCurrentItem(chart.Documents().findItems("Pre-operative assessment", Qt::MatchRecursive).at(0));
    QApplication::processEvents();
    const QImage picture = window.grab().toImage();
    SaveScreenshot(picture, "viewer-chart");
    EXPECT_EQ(picture.size(), QSize(1200, 760));
    auto at = [&window](QWidget& part) { return QRect(part.mapTo(&window, QPoint(0, 0)), part.size()); };
    EXPECT_EQ(at(window.SearchEdit()), QRect(10, 28, 280, 22));
    EXPECT_EQ(at(window.Patients()), QRect(10, 56, 280, 674));
    EXPECT_EQ(at(chart.Header()), QRect(294, 28, 896, 19));
    EXPECT_EQ(at(chart.Documents()), QRect(296, 119, 892, 310));
    EXPECT_EQ(at(chart.DocumentText()), QRect(296, 433, 892, 287));
    EXPECT_EQ(at(window.AddNoteButton()), QRect(1110, 728, 80, 22));
    // The selected patient's line is highlighted, the note's page is white and its first letter
    // is painted dark near the page's top left corner.
    const QPoint selected = window.Patients().mapTo(&window, window.Patients().visualItemRect(window.Patients().item(0)).center());
    EXPECT_EQ(selected, QPoint(148, 62));
    // Fusion's highlight of an inactive window (no window manager gives it the focus) or of the
    // active one (openbox does).
    EXPECT_THAT(picture.pixelColor(selected).name().toStdString(), ::testing::AnyOf("#308cc6", "#308ec9"));
    EXPECT_EQ(picture.pixelColor(1150, 700).name().toStdString(), "#ffffff");
    int darkInFirstLine = 0;
    for (int y = 435; y < 453; ++y)
        for (int x = 300; x < 600; ++x) darkInFirstLine += picture.pixelColor(x, y).lightness() < 100;
    EXPECT_GT(darkInFirstLine, 20) << "the note's first words are painted";
}

}  // namespace
}  // namespace kvtest
