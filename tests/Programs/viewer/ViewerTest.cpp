// The practice viewer on a private X server, on a copy of the sample practice made the way the
// run command makes the demo database: what a person sees when signing in, refused or accepted,
// a patient's chart with its deciphered note and its vital signs, a note added through the
// viewer as read back by a new connection, and where the windows put their parts.
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/History/HistoryManager.h"
#include "Core/Model/History/Histories.h"
#include "Core/Model/Documents/Attachments.h"
#include "Core/Utils/Cipher.h"
#include "Core/Model/People/Entities.h"
#include "Platform/Persistence/Dates.h"
#include "Platform/Registry/Registry.h"
#include "ChartPrint.h"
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
// Declared inside Qt's namespace so that googletest finds these printers by argument-dependent
// lookup. Without them, a failed position comparison prints the objects' raw bytes instead of
// their coordinates.
inline void PrintTo(const QPoint& p, std::ostream* out) { *out << "QPoint(" << p.x() << ", " << p.y() << ")"; }
// Sizes print as width then height, the same order as the QSize literals in the layout test.
inline void PrintTo(const QSize& s, std::ostream* out) { *out << "QSize(" << s.width() << ", " << s.height() << ")"; }
QT_END_NAMESPACE

namespace kvtest {
namespace {

using kv::viewer::Viewer;
using kv::viewer::ViewerWindow;

// Both an unknown login and a wrong password must show this same sentence, so the refusal never
// tells which of the two was wrong.
constexpr const char* kWrongLogin = "The login or password is not right. Nothing was opened.";
// The weights of the sample patient's vital signs over half a year, oldest first.
constexpr double kAliceWeights[] = {160, 156, 152};

// The sample practice in a database made by the builder, as the run command makes the demo
// database, at `path`.
void MakeSamplePractice(const fs::path& path) {
    // The builder writes its report to these streams. Only the error stream is used, as the text
    // of the exception when the builder returns non-zero.
    std::ostringstream out, err;
    if (kv::dbbuilder::Run({path.string()}, out, err) != 0) throw std::runtime_error("dbbuilder: " + err.str());
    // A connection of its own for the model, opened only after the builder has finished with the
    // file.
    kv::fb::Database database(kv::fb::ConnectionSettings{path.string(), "", ""});
    database.Open();
    {
        // Model calls that take no connector use the default. It is set for the demo build and
        // cleared before the block ends, so no default is left pointing at a destroyed connector.
        kp::RelationalConnector connector(database);
        kp::Connector::SetDefault(&connector);
        std::ostringstream progress;
        // The build's progress text is collected here and then dropped.
        kv::sample::BuildDemoPractice(connector, progress);
        // The sample patients carry no account number; one of them gets one to search by.
        kp::Query carmen("select * from TRespondent where LastName = 'Diaz'", &connector);
        // A new info record that carries the found patient's id, so the account number belongs to
        // that patient. at(0) throws when the query finds nobody, which fails the build.
        auto info = kp::Create<kv::TRespondentInfo>(&connector);
        info->SetId(carmen.OpenAs<kv::TRespondent>().at(0)->Id());
        info->SetAccountNumber("A-1042");
        info->Store();
        kp::Connector::SetDefault(nullptr);
    }
    // The database is closed only after the connector's block has ended, so the connector is
    // destroyed while its database is still open.
    database.Close();
}

// Sets an environment variable for one test, then puts back what was there.
class ScopedEnvironment {
public:
    // The old value is copied into a string, because the pointer getenv returns can be invalidated
    // by the setenv call that follows.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Puts back the earlier value, or removes the variable when it did not exist before. A
    // variable that was set but empty is restored as empty, which is not the same as unset.
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the caller's pointer is kept, so the name must outlive this object. The tests pass
    // string literals.
    const char* name_;
    // Empty when the variable did not exist at construction.
    std::optional<std::string> old_;
};

// The practice's file as another program sees it: statements in transactions of their own, and
// the model on a connection of its own, before the viewer opens the file.
class PracticeFile {
public:
    // The file is opened at construction. Every statement then runs in a transaction of its own
    // that commits before the call returns, so a viewer opened afterwards sees each change.
    explicit PracticeFile(const fs::path& file) : database_(kv::fb::ConnectionSettings{file.string(), "", ""}) {
        database_.Open();
    }
    // The connector goes first because it was made on this database and must not outlive it.
    ~PracticeFile() {
        connector_.reset();
        database_.Close();
    }
    // The first column of the first row; empty when there is none.
    std::string One(const std::string& sql, const std::vector<std::string>& params = {}) {
        // Stays empty when the select returns no row. It also stays empty when the statement is
        // not a select, since Run then never calls the reader.
        std::string value;
        Run(sql, params, [&](kv::fb::Statement& statement) {
            // Only the first row is fetched; any further rows are ignored.
            if (statement.Fetch()) value = statement.GetString(0);
        });
        return value;
    }
    // For statements that return no rows, such as updates, deletes and schema changes. The reader
    // passed here does nothing.
    void Execute(const std::string& sql, const std::vector<std::string>& params = {}) {
        Run(sql, params, [](kv::fb::Statement&) {});
    }
    // Empty when no document has this name. When several share the name, it is the first row the
    // engine returns.
    std::string DocumentId(const std::string& name) {
        return One("SELECT Id FROM BaseDocument WHERE Name = ?", {name});
    }
    // Made on first use, so tests that only run SQL never create a model connector.
    kp::RelationalConnector& Connector() {
        if (!connector_) connector_ = std::make_unique<kp::RelationalConnector>(database_);
        return *connector_;
    }
    kv::fb::Database& Database() { return database_; }

private:
    // Binds every parameter as a string, in order, with index 0 for the first placeholder. For
    // example, {a, b} fills the first two question marks.
    void Run(const std::string& sql, const std::vector<std::string>& params,
             const std::function<void(kv::fb::Statement&)>& read) {
        // Each call gets its own transaction. The commit at the end makes the change visible to
        // other connections, such as the viewer's.
        kv::fb::Transaction transaction(database_);
        transaction.Start();
        {
            // The statement lives in an inner block, so it is destroyed before the transaction
            // commits.
            kv::fb::Statement statement(database_, transaction);
            statement.Prepare(sql);
            for (std::size_t i = 0; i < params.size(); ++i) statement.SetString(static_cast<int>(i), params[i]);
            statement.Execute();
            // The reader runs only for selects. That is how Execute's empty reader and One's
            // single fetch share this one path.
            if (statement.IsSelect()) read(statement);
        }
        transaction.Commit();
    }

    kv::fb::Database database_;
    std::unique_ptr<kp::RelationalConnector> connector_;
};

// Pixels of a picture that are clearly red.
int RedPixels(const QImage& picture) {
    // Counts pixels with a strong red channel and weak green and blue. For example, (200, 50, 50)
    // counts and (200, 100, 50) does not, because its green is 90 or more.
    int red = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor color = picture.pixelColor(x, y);
            red += color.red() > 150 && color.green() < 90 && color.blue() < 90;
        }
    return red;
}

// Saves a window's picture into the build tree's screenshots folder, for people to look at.
void SaveScreenshot(const QImage& picture, const std::string& name) {
    // The folder named by the macro is created on every call; create_directories does nothing when
    // it already exists.
    fs::create_directories(KV_SCREENSHOT_DIR);
    picture.save(QString::fromStdString((fs::path(KV_SCREENSHOT_DIR) / (name + ".png")).string()), "PNG");
}

// Each test gets a fresh temporary folder, a fresh copy of the sample practice inside it, and a
// viewer whose sign-in window is already shown and exposed.
class ViewerTest : public ::testing::Test {
protected:
    // The model module is initialized before the practice copy is made, because building the
    // sample creates model objects. The viewer is made only once the copy exists.
    void SetUp() override {
        ProcessFolder();
        kv::InitializeModelModule();
        // Made once per test run; each test works on a copy.
        kv::testing::CopyRunCachedFile("viewer-sample-practice.fdb", MakeSamplePractice, file);
        viewer = std::make_unique<Viewer>(QString::fromStdString(file.string()));
        viewer->SignIn().show();
        // A fatal failure in SetUp skips the test body, so no test types into a window that was
        // never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer->SignIn()));
    }
    // The viewer is destroyed before the model module is finalized, because destroying it still
    // signs out and closes the database.
    void TearDown() override {
        viewer.reset();
        kv::FinalizeModelModule();
    }

    // Types the login and password and clicks the button, as a person would (characters beyond
    // the keyboard's as an input method enters them).
    static void Type(QLineEdit& edit, const QString& text) {
        // Text made only of characters below U+0080 is typed key by key. Text holding a character
        // such as U+2265 has no key for it, so it is inserted whole, as an input method would.
        const bool keys = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (keys)
            QTest::keyClicks(&edit, text);
        else
            edit.insert(text);
    }
    // The login field is cleared first because a failed attempt leaves the login in place. The
    // password needs no clearing, since a refusal empties it.
    void SignIn(const QString& login, const QString& password) {
        viewer->SignIn().LoginEdit().clear();
        Type(viewer->SignIn().LoginEdit(), login);
        Type(viewer->SignIn().PasswordEdit(), password);
        QTest::mouseClick(&viewer->SignIn().SignInButton(), Qt::LeftButton);
    }
    // Throws instead of asserting, because callers use the returned reference at once. The
    // exception fails the test and carries its text.
    ViewerWindow& SignedIn() {
        SignIn("hmarsh", "demo-doctor");
        if (!viewer->Window()) throw std::runtime_error("the sample doctor was not signed in");
        if (!QTest::qWaitForWindowExposed(viewer->Window())) throw std::runtime_error("the main window was not shown");
        return *viewer->Window();
    }
    // Clicks the patient's line in the list.
    static void ClickPatient(ViewerWindow& window, const QString& search) {
        // Sets the field and runs the search directly, so the list fills at once instead of after
        // the typing pause.
        window.SearchEdit().setText(search);
        window.Search(search);
        QListWidget& list = window.Patients();
        // An ASSERT in a void helper only returns from the helper. The caller carries on, and its
        // later checks then fail on the chart that did not open.
        ASSERT_GT(list.count(), 0) << search.toStdString();
        // Clicks the centre of the first row as drawn inside the viewport, which is the widget
        // that takes the list's mouse input.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(0)).center());
    }

    kv::testing::TempFolder folder{"kv-viewer-"};
    // The copy of the sample practice that each test opens, and that some tests damage first. It
    // lies in the test's own folder.
    const fs::path file = folder.Path() / "Morvane.fdb";
    // Some tests reset it to sign out and close the database, or to start a new viewer.
    std::unique_ptr<Viewer> viewer;
};

TEST_F(ViewerTest, AWrongLoginOrPasswordIsRefusedAndOpensNothing) {
    // Each case is wrong in one way: another user's password, an empty password, an unknown login,
    // and the right login in capitals, which must not match.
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
        // The same sentence for every case, whichever part was wrong.
        EXPECT_EQ(viewer->SignIn().MessageLabel().text().toStdString(), kWrongLogin);
        EXPECT_TRUE(viewer->SignIn().MessageLabel().isVisible());
        EXPECT_TRUE(viewer->SignIn().PasswordEdit().text().isEmpty()) << "the password is cleared for another try";
        // A refusal leaves neither a main window nor a session behind.
        EXPECT_EQ(viewer->Window(), nullptr);
        EXPECT_EQ(viewer->CurrentSession(), nullptr);
        EXPECT_TRUE(viewer->SignIn().isVisible());
    }
}

TEST_F(ViewerTest, AFailedSignInSaysWhatIsWrongInPlainWordsWithTheEnginesTextOneClickAway) {
    // A path inside the test's folder that holds no file.
    const std::string missing = (folder.Path() / "none.fdb").string();
    const struct {
        std::string connection;
        const char* login;
        std::string message;
        bool details;  // the engine's own text behind the button
    } cases[] = {
        {missing, "hmarsh", "There is no database at " + missing + ".", true},
        {"localhost/1:" + missing, "hmarsh", "The server localhost does not answer.", true},
        {file.string(), "", "Type your login.", false},
        {file.string(), "hmarsh\u2265", "", false},
    };
    // Each case fails before any password is checked: no file, a server address nothing answers
    // at, an empty login, and a login holding a character the database cannot store. Only the
    // first two have engine text to show behind the button.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connection + " " + c.login);
        // The connection field changes with each case. The last two cases put back the fixture's
        // own file.
        viewer->SignIn().ConnectionEdit().setText(QString::fromStdString(c.connection));
        viewer->SignIn().LoginEdit().clear();
        SignIn(QString::fromUtf8(c.login), "demo-doctor");
        const std::string message = viewer->SignIn().MessageLabel().text().toStdString();
        // An empty expected message marks the case with the unstorable character. There, only the
        // part naming the character and its replacement is checked.
        if (c.message.empty()) {
            EXPECT_THAT(message, ::testing::HasSubstr("\"\u2265\" (U+2265; write \">=\" instead)"));
        } else {
            EXPECT_EQ(message, c.message);
        }
        // The details button shows only when the engine gave text of its own.
        EXPECT_EQ(viewer->SignIn().DetailsButton().isVisible(), c.details);
        if (c.details) {
            EXPECT_FALSE(viewer->SignIn().Details().isEmpty());
        }
        EXPECT_EQ(viewer->Window(), nullptr);
    }
}

TEST_F(ViewerTest, APasswordWithACharacterNoPasswordCanHoldIsRefusedNotComparedAsAQuestionMark) {
    // The doctor's password ends in "?"; typed with "≥" instead it once compared equal.
    {
        // The password is changed through the model, on a connection of its own, before the viewer
        // signs in.
        PracticeFile practice(file);
        kp::Connector::SetDefault(&practice.Connector());
        kp::Query doctor("select * from TCreator where NickName = 'hmarsh'", &practice.Connector());
        auto found = doctor.OpenAs<kv::TCreator>();
        ASSERT_EQ(found.size(), 1u);
        // Ending in a question mark means that a conversion replacing the last typed character
        // with a question mark would match this password.
        found[0]->SetPassword("demo-doctor?");
        found[0]->Store();
        // The found objects are released before the default connector is cleared.
        found.clear();
        kp::Connector::SetDefault(nullptr);
    }
    // Typed with U+2265 in place of the question mark. The sign-in must refuse it instead of
    // matching the stored password.
    SignIn("hmarsh", QString::fromUtf8("demo-doctor\u2265"));
    EXPECT_EQ(viewer->Window(), nullptr);
    EXPECT_THAT(viewer->SignIn().MessageLabel().text().toStdString(),
                ::testing::HasSubstr("The password has a character no password of the practice can hold"));
    EXPECT_TRUE(viewer->SignIn().PasswordEdit().text().isEmpty());
    // The true password still opens the window, which shows the refusal came from the character
    // and not from a broken account.
    SignIn("hmarsh", "demo-doctor?");
    EXPECT_NE(viewer->Window(), nullptr);
}

TEST_F(ViewerTest, AnAcceptedSignInShowsThePracticeInsteadOfTheSignIn) {
    ViewerWindow& window = SignedIn();
    EXPECT_FALSE(viewer->SignIn().isVisible());
    EXPECT_TRUE(window.isVisible());
    // The label is found by its object name, so renaming it in the viewer breaks this lookup.
    EXPECT_EQ(window.findChild<QLabel*>("signedInUser")->text().toStdString(), "Signed in as Helen Marsh (hmarsh)");
    // Before any search: the three patients the doctor provides for, by last name (the fourth
    // patient of the practice is the nurse's).
    ASSERT_EQ(window.Patients().count(), 3);
    // Each line is last name, first name and ISO birth date, separated by three spaces, sorted by
    // last name.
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
        // The number of lines the list must settle on.
        int count;
        const char* first;  // the first listed patient's name, when there is one
    } cases[] = {
        {"tur", 1, "Turner, Alice"}, {"Osei", 1, nullptr},   {"K", 1, "Keller, Bruno"}, {"zz", 0, nullptr},
        {"A-1042", 1, "Diaz, Carmen"}, {"A-104", 0, nullptr}, {"Carmen", 1, "Diaz, Carmen"}, {"%", 0, nullptr},
        {"", 3, nullptr},
    };
    // Account numbers match only whole: "A-1042" finds one patient, while "A-104" finds nobody.
    // The "%" case checks that it is searched as a letter, not as a wildcard.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the text is set. The list follows through the viewer's own timer, unlike
        // ClickPatient, which calls Search directly.
        window.SearchEdit().setText(c.text);
        // The list follows the typing after a short pause (a quarter of a second); it stays so.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.Patients().count() == c.count; }, 2000));
        // Waiting well past the pause checks that the list does not change again afterwards, for
        // example from a search still pending for the earlier text.
        QTest::qWait(400);
        // Checked again after the wait, so a count that was reached only in passing fails.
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
    // Found by its text anywhere in the tree. Exactly one line must carry this title.
    ASSERT_EQ(found.size(), 1);
    // Column 2 of the tree holds the author's name.
    EXPECT_EQ(found[0]->text(2).toStdString(), "Helen Marsh");
    EXPECT_NE(found[0]->parent(), nullptr) << "documents hang under their group";
    // Selecting the line is what loads the note's text into the text view.
    chart.Documents().setCurrentItem(found[0]);
    // Events are processed so the text view has caught up with the selection before it is read.
    QApplication::processEvents();
    EXPECT_EQ(chart.DocumentText().Layout().toPlainText().toStdString(),
              "Fit for knee arthroscopy. Blood pressure controlled on lisinopril. Avoid penicillin.");

    // Three vital-signs records: three rows, and three points on each line of the chart.
    const int records = static_cast<int>(std::size(kAliceWeights));
    // The table holds one record per column.
    EXPECT_EQ(chart.VitalSigns().Table().columnCount(), records);
    ASSERT_EQ(chart.VitalSigns().Weights().count(), records);
    EXPECT_EQ(chart.VitalSigns().BodyMass().count(), records);
    // The points must follow the array's order, oldest first.
    for (int i = 0; i < records; ++i) EXPECT_DOUBLE_EQ(chart.VitalSigns().Weights().at(i).y(), kAliceWeights[i]);
    EXPECT_NEAR(chart.VitalSigns().BodyMass().at(2).y(), 24.5, 0.05);  // 152 lb at 5 ft 6 in

    using Prescription = kv::viewer::PrescriptionsTab;
    // Exactly one active prescription.
    ASSERT_EQ(chart.Prescriptions().Active().rowCount(), 1);
    EXPECT_EQ(chart.Prescriptions().Active().item(0, Prescription::Drug)->text().toStdString(), "Lisinopril");
    EXPECT_EQ(chart.Prescriptions().Active().item(0, Prescription::Dispensed)->text().toStdString(),
              "90 tablet dispensed");
    // The questionnaire as Alice answered it, and the doctor's pop-up note.
    const QList<QTreeWidgetItem*> allergies = chart.Answers().Answers().findItems("Known allergies", Qt::MatchRecursive);
    // Column 1 holds the answer to the question named in column 0.
    ASSERT_EQ(allergies.size(), 1);
    EXPECT_EQ(allergies[0]->text(1).toStdString(), "Penicillin");
    // Exactly one pop-up note; it is shown as soon as the chart opens.
    ASSERT_EQ(chart.PopupNotes().Notes().topLevelItemCount(), 1);
    EXPECT_EQ(chart.PopupNotes().NoteText().Layout().toPlainText().toStdString(),
              "Ask Alice to bring the knee X-ray images from the hospital to her next visit.");

    // Each page of the chart, for people to look at.
    for (int page = 0; page < chart.Tabs().count(); ++page) {
        // Each tab is made current in turn so its page is laid out before the window is grabbed.
        chart.Tabs().setCurrentIndex(page);
        QApplication::processEvents();
        // Named by page index, so each run overwrites the pictures of the run before.
        SaveScreenshot(window.grab().toImage(), "viewer-page-" + std::to_string(page));
    }
}

TEST_F(ViewerTest, AnAttachedFileOpensAsAPrivateCopy) {
    // Copies go to this test's own runtime folder, and xdg-open finds no program to start.
    const fs::path runtime = folder.Path() / "runtime";
    fs::create_directory(runtime);
    // Only the owner may use the folder, as the runtime folder convention requires.
    fs::permissions(runtime, fs::perms::owner_all);
    // Both variables are restored when the test ends, so later tests see the usual environment.
    ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.string());
    // With a search path that names no real folder, no program to open the file can be found.
    ScopedEnvironment noPrograms("PATH", "/nonexistent");

    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    kv::viewer::ChartView& chart = window.Chart();
    // A note without files hides the attachment list entirely instead of showing it empty.
    chart.Documents().setCurrentItem(chart.Documents().findItems("Wound check", Qt::MatchRecursive).at(0));
    EXPECT_FALSE(chart.DocumentsPage().Attachments().isVisible()) << "a note without files shows no attachment list";
    chart.Documents().setCurrentItem(chart.Documents().findItems("X-ray images", Qt::MatchRecursive).at(0));
    ASSERT_TRUE(chart.DocumentsPage().Attachments().isVisible());
    ASSERT_EQ(chart.DocumentsPage().Attachments().count(), 1);
    // Each entry shows the file's name followed by its size in bytes.
    EXPECT_EQ(chart.DocumentsPage().Attachments().item(0)->text().toStdString(), "Knee X-ray request.txt   (84 bytes)");

    // The click writes the private copy and then tries to open it.
    QTest::mouseClick(&chart.DocumentsPage().OpenAttachmentButton(), Qt::LeftButton);
    // The copy keeps the attachment's own name, inside a folder made under the runtime folder.
    const fs::path copy = runtime / "kestrovia-attachments" / "Knee X-ray request.txt";
    // xdg-open finds no program here, and the status says so once it has given up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chart.DocumentsPage().AttachmentStatus().text().startsWith("No program"); }, 10000));
    EXPECT_EQ(chart.DocumentsPage().AttachmentStatus().text().toStdString(),
              "No program on this computer could open \"Knee X-ray request.txt\". Its private copy is at " + copy.string());
    // symlink_status is used so that a link placed at this path could not pass as a regular file.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(copy)));
    // The copy may be read and written by its owner alone.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The folder holding the copies is owner-only as well.
    EXPECT_EQ(fs::status(copy.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // The copy must hold the stored bytes exactly.
    std::ifstream in(copy);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "Right knee, two views (AP and lateral), standing.\nQuestion: effusion? loose bodies?\n");
}

TEST_F(ViewerTest, AnAddedNoteIsStoredEncipheredWithItsCreationHistory) {
    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Keller");
    const QString text = "Back pain eased; stretching twice a day.";
    // The note is added by calling AddNote directly, not through the dialog; true means it was
    // stored.
    ASSERT_TRUE(window.AddNote("Follow-up", text));
    QTreeWidgetItem* current = window.Chart().Documents().currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0).toStdString(), "Follow-up");
    EXPECT_EQ(window.Chart().DocumentText().Layout().toPlainText(), text);
    // The tree keeps each document's id in the user role of column 0.
    const std::string id = current->data(0, Qt::UserRole).toString().toStdString();
    // Read before the viewer is reset, since the window and its open chart are destroyed with it.
    const std::string patientId = window.OpenChart().patient->Id();
    viewer.reset();  // signs out and closes the database

    // A new connection, so what follows reads what the viewer committed, not what its session held
    // in memory.
    kv::fb::Database database(kv::fb::ConnectionSettings{file.string(), "", ""});
    database.Open();
    kp::RelationalConnector connector(database);
    auto note = kp::Retrieve<kv::TNotes>(id, &connector);
    ASSERT_TRUE(note);
    // Through the model, the note comes back as plain text.
    EXPECT_EQ(note->GetNote(), text.toStdString());
    EXPECT_EQ(note->GetRespondent()->Id(), patientId);
    // The author resolves to the signed-in sample doctor.
    EXPECT_EQ(kv::TCreator::UserNameOf(dynamic_cast<kv::TCreator*>(note->GetAuthor())), "Helen Marsh");
    // The raw column is read here without the model, so the stored form is what gets checked.
    kv::fb::Transaction transaction(database);
    transaction.Start();
    {
        kv::fb::Statement stored(database, transaction);
        stored.Prepare("SELECT Note FROM Notes WHERE Id = ?");
        stored.SetString(0, id);
        stored.Execute();
        ASSERT_TRUE(stored.Fetch());
        // The stored form must not contain even one word of the note.
        EXPECT_EQ(stored.GetString(0).find("stretching"), std::string::npos) << "the note is stored enciphered";
        kv::fb::Statement history(database, transaction);
        // Counts the creation histories linked to this document; there must be exactly one.
        history.Prepare("SELECT COUNT(*) FROM BaseDocumentHistory d JOIN BaseHistory h ON h.Id = d.Id "
                        "WHERE d.DocumentId = ? AND h.Class = 'TDocumentCreateHistory'");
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
    // The sign-in window is measured first, while it is still the window on show.
    kv::viewer::SignInWindow& signIn = viewer->SignIn();
    const QImage signInPicture = signIn.grab().toImage();
    SaveScreenshot(signInPicture, "viewer-signin");
    // These numbers depend on the screen, style and fonts named above. Another setup gives other
    // numbers and fails here.
    EXPECT_EQ(signInPicture.size(), QSize(460, 260));
    // geometry() is relative to each field's parent widget, not to the screen.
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
    // Maps a part's top-left corner into window coordinates and keeps its size, so nested parts
    // can be compared in one frame.
    auto at = [&window](QWidget& part) { return QRect(part.mapTo(&window, QPoint(0, 0)), part.size()); };
    EXPECT_EQ(at(window.SearchEdit()), QRect(10, 47, 280, 22));
    EXPECT_EQ(at(window.Patients()), QRect(10, 75, 280, 630));
    EXPECT_EQ(at(chart.Header()), QRect(294, 47, 896, 19));
    EXPECT_EQ(at(chart.Documents()), QRect(296, 138, 892, 288));
    EXPECT_EQ(at(chart.DocumentText()), QRect(296, 430, 892, 265));
    EXPECT_EQ(at(window.AddNoteButton()), QRect(1110, 703, 80, 22));
    // The menu bar above everything and the status bar below.
    EXPECT_EQ(at(window.MenuBar()).topLeft(), QPoint(10, 8));
    // A QRect's bottom is y plus height minus one, so 749 means the bar's last row is row 749 of
    // the 760-row picture.
    EXPECT_EQ(at(window.StatusBar()).bottom(), 749);
    // The selected patient's line is highlighted, the note's page is white and its first letter
    // is painted dark near the page's top left corner.
    const QPoint selected = window.Patients().mapTo(&window, window.Patients().visualItemRect(window.Patients().item(0)).center());
    EXPECT_EQ(selected, QPoint(148, 81));
    // Fusion's highlight of an inactive window (no window manager gives it the focus) or of the
    // active one (openbox does).
    EXPECT_THAT(picture.pixelColor(selected).name().toStdString(), ::testing::AnyOf("#308cc6", "#308ec9"));
    // A point inside the note's page, near its lower right, must be plain white.
    EXPECT_EQ(picture.pixelColor(1150, 680).name().toStdString(), "#ffffff");
    // Counts dark pixels in the band with x from 300 to 599 and y from 432 to 449. That band lies
    // just inside the text view, which starts at (296, 430).
    int darkInFirstLine = 0;
    for (int y = 432; y < 450; ++y)
        for (int x = 300; x < 600; ++x) darkInFirstLine += picture.pixelColor(x, y).lightness() < 100;
    EXPECT_GT(darkInFirstLine, 20) << "the note's first words are painted";
}

// ---- damaged and hostile practices ---------------------------------------------------------

// A practice damaged in one way before the viewer opens it; Alice's chart must still show, with
// the damaged document in its place saying why it cannot be read.
struct DamageCase {
    // Used as the test instance's name.
    const char* name;
    // Changes the file, through a connection of its own, before the viewer opens it.
    std::function<void(PracticeFile&)> damage;
    const char* document;      // the line of the documents tree then selected
    const char* shownStart;    // how its text begins; null: the assessment's own words
    // An empty string expects a blank date column.
    const char* date;          // the line's date column, when checked
    // The expected points on the weight line. A record whose weight is null adds no point.
    int weightPoints;          // points of the weight line
};

constexpr const char* kAssessment = "Pre-operative assessment";
constexpr const char* kAssessmentText =
    "Fit for knee arthroscopy. Blood pressure controlled on lisinopril. Avoid penicillin.";
// Only the start of the message is fixed; the reason follows it.
constexpr const char* kCannotBeRead = "This document cannot be read: ";

// Takes the viewer fixture's folder, practice copy and sign-in window, with one damage case as the
// parameter.
class DamagedChartTest : public ViewerTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedChartTest, TheChartShowsWithTheDamagedDocumentInItsPlace) {
    {
        // The damaging connection closes at the end of this block, before the viewer opens the
        // file.
        PracticeFile practice(file);
        GetParam().damage(practice);
    }
    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    kv::viewer::ChartView& chart = window.Chart();
    EXPECT_EQ(chart.Header().text().toStdString(), "Turner, Alice   born 1961-05-01");

    const QList<QTreeWidgetItem*> found = chart.Documents().findItems(GetParam().document, Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << "the damaged document keeps its line";
    if (GetParam().date) {
        EXPECT_EQ(found[0]->text(1).toStdString(), GetParam().date);
    }
    chart.Documents().setCurrentItem(found[0]);
    QApplication::processEvents();
    const std::string shown = chart.DocumentText().Layout().toPlainText().toStdString();
    // rfind from position 0 returns 0 only when the text starts with the expected words.
    if (GetParam().shownStart) {
        // On failure only the first 200 characters are printed, because a damaged text can be a
        // megabyte long.
        EXPECT_EQ(shown.rfind(GetParam().shownStart, 0), 0u) << shown.substr(0, 200);
    } else {
        EXPECT_EQ(shown, kAssessmentText);
    }

    // Everything else of the chart shows.
    chart.Documents().setCurrentItem(chart.Documents().findItems("Wound check", Qt::MatchRecursive).at(0));
    QApplication::processEvents();
    EXPECT_EQ(chart.DocumentText().Layout().toPlainText().toStdString(),
              "Incision clean and dry, no redness. Next check in one week.");
    // All three vital-signs records keep their column, even when one of them holds only nulls.
    EXPECT_EQ(chart.VitalSigns().Table().columnCount(), 3);
    EXPECT_EQ(chart.VitalSigns().Weights().count(), GetParam().weightPoints);
    EXPECT_EQ(chart.Prescriptions().Active().rowCount(), 1);
    EXPECT_EQ(chart.PopupNotes().Notes().topLevelItemCount(), 1);
    // The chart prints with the damaged document in it.
    const fs::path pdf = folder.Path() / "damaged-chart.pdf";
    // The export sets this to the number of pages it wrote.
    int pages = 0;
    // An empty returned string means the export succeeded.
    EXPECT_EQ(chart.ExportChart(QString::fromStdString(pdf.string()), &pages).toStdString(), "");
    EXPECT_GT(pages, 0);
    EXPECT_TRUE(fs::exists(pdf));
    // And another patient opens after it.
    ClickPatient(window, "Keller");
    EXPECT_EQ(chart.Header().text().toStdString(), "Keller, Bruno   born 1978-02-15");
}

// Alice's oldest vital-signs record.
std::string OldestVitalSigns(PracticeFile& practice) {
    // Finds the patient through the assessment's RespondentId, then her vital-signs documents
    // joined by id, oldest first. FIRST 1 keeps only the oldest. The result is empty when she has
    // none.
    return practice.One(
        "SELECT FIRST 1 d.Id FROM BaseDocument d JOIN VitalSigns v ON v.Id = d.Id WHERE d.RespondentId = "
        "(SELECT RespondentId FROM BaseDocument WHERE Name = ?) ORDER BY d.DateCreated",
        {kAssessment});
}

// Alice's key: the key her documents are enciphered under.
std::string AlicesKey(PracticeFile& practice) {
    // The default connector is set only while the model object below is alive, then cleared again.
    kp::Connector::SetDefault(&practice.Connector());
    auto alice = kp::Retrieve<kv::TCreator>(
        practice.One("SELECT RespondentId FROM BaseDocument WHERE Name = ?", {kAssessment}), &practice.Connector());
    // The key is copied out before the object is released.
    const std::string key = alice->GetDecoderKey();
    alice.Reset();
    kp::Connector::SetDefault(nullptr);
    return key;
}

// The assessment's text, numbered, enciphered under another key until Alice's key deciphers it
// without an error, into random bytes: the stored format cannot tell, about one time in fifteen.
// Each number gives the final block other bytes (padding alone would repeat sixteen final blocks).
std::string EncipheredSoAlicesKeyDeciphersIt(const std::string& alicesKey) {
    // One decoder holds the patient's key and the other a different key. Text enciphered under the
    // second is then tried under the first.
    kv::TRijndaelDecoder alices;
    alices.Initialize(alicesKey);
    kv::TRijndaelDecoder another;
    another.Initialize("another patient");
    // Stops at the first attempt the patient's key deciphers without an exception. The limit of
    // 10000 attempts ends the search if none does.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const std::string stored = another.EncryptString(std::string(kAssessmentText) + " (" + std::to_string(attempt) + ")");
        try {
            // The deciphered result is thrown away; only the absence of an exception counts.
            alices.DecryptString(stored);
            return stored;
        } catch (const kv::ECipherException&) {
        }
    }
    // Reached only when no numbered text passed, which makes the case fail.
    throw std::runtime_error("no numbering of the text deciphers under Alice's key");
}

// Each case damages the assessment, or the data around it, in one way. The fields after the lambda
// give the line to select, how its text must begin, its date column and the count of weight
// points.
const DamageCase kDamageCases[] = {
    {"BadCipherText",
     [](PracticeFile& p) { p.Execute("UPDATE Notes SET Note = 'AAAA' WHERE Id = ?", {p.DocumentId(kAssessment)}); },
     kAssessment, kCannotBeRead, nullptr, 3},
    {"MissingRowOfItsClass",
     [](PracticeFile& p) { p.Execute("DELETE FROM Notes WHERE Id = ?", {p.DocumentId(kAssessment)}); },
     kAssessment, kCannotBeRead, nullptr, 3},
    {"EncipheredUnderAnotherPatientsKey",
     [](PracticeFile& p) {
         // Copies another note's stored form over the assessment's, so the assessment is
         // enciphered under a key that is not the patient's.
         p.Execute("UPDATE Notes SET Note = (SELECT Note FROM Notes WHERE Id = ?) WHERE Id = ?",
                   {p.DocumentId("Lumbar strain"), p.DocumentId(kAssessment)});
     },
     kAssessment, kCannotBeRead, nullptr, 3},
    {"DeciphersToRandomBytes",
     [](PracticeFile& p) {
         // Stores a ciphertext that the patient's key deciphers without error. The viewer must
         // still call the document unreadable.
         p.Execute("UPDATE Notes SET Note = ? WHERE Id = ?",
                   {EncipheredSoAlicesKeyDeciphersIt(AlicesKey(p)), p.DocumentId(kAssessment)});
     },
     kAssessment, kCannotBeRead, nullptr, 3},
    {"VitalSignsWithNulls",
     [](PracticeFile& p) {
         // Clears every measurement of the oldest record. The record itself stays, so the table
         // keeps three columns while the weight line has two points.
         p.Execute("UPDATE VitalSigns SET Weight = NULL, BMI = NULL, Height = NULL, Systolic = NULL, Diastolic = NULL, "
                   "Pulse = NULL, Temperature = NULL WHERE Id = ?",
                   {OldestVitalSigns(p)});
     },
     kAssessment, nullptr, nullptr, 2},
    {"DateOfZero",
     [](PracticeFile& p) {
         // The date the case name calls zero; the date column must show it blank.
         p.Execute("UPDATE BaseDocument SET DateCreated = '1899-12-30 00:00' WHERE Id = ?", {p.DocumentId(kAssessment)});
     },
     kAssessment, nullptr, "", 3},
    {"DateInTheYear9999",
     [](PracticeFile& p) {
         // The last minute of the year 9999, which the date column must show as it is.
         p.Execute("UPDATE BaseDocument SET DateCreated = '9999-12-31 23:59' WHERE Id = ?", {p.DocumentId(kAssessment)});
     },
     kAssessment, nullptr, "9999-12-31 23:59", 3},
    {"OneMegabyteNote",
     [](PracticeFile& p) {
         // Adds a new note instead of changing the assessment, so the line to select is the new
         // note's.
         kp::Connector::SetDefault(&p.Connector());
         auto alice = kp::Retrieve<kv::TRespondent>(
             p.One("SELECT RespondentId FROM BaseDocument WHERE Name = ?", {kAssessment}), &p.Connector());
         kp::Query doctor("select * from TCreator where NickName = 'hmarsh'", &p.Connector());
         // 1 << 20 is 1048576, so the note has that many letters after its opening words.
         const std::string text = "Long history. " + std::string(1 << 20, 'x');
         // Stored through the sample tool's note helper, with the sample doctor as author.
         kv::sample::AddNote(*doctor.OpenAs<kv::TCreator>().at(0), *alice, "Long history", text);
         alice.Reset();
         kp::Connector::SetDefault(nullptr);
     },
     "Long history", "Long history. xxxx", nullptr, 3},
};

// Each instance is named after its case, so a failure names the damage it tested.
INSTANTIATE_TEST_SUITE_P(Damage, DamagedChartTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, StoredTextIsShownAsPlainTextNeverAsFormatting) {
    // Markup that would show as a red heading if a label rendered it as rich text.
    const std::string banner = "<h1><font color=red>DNR - do not resuscitate</font></h1>";
    {
        PracticeFile practice(file);
        kp::Connector::SetDefault(&practice.Connector());
        kp::Query alice("select * from TRespondent where LastName = 'Turner'", &practice.Connector());
        auto patient = alice.OpenAs<kv::TRespondent>().at(0);
        // The markup is stored as the sample patient's first name.
        patient->SetFirstName(banner);
        patient->Store();
        kp::Query doctor("select * from TCreator where NickName = 'hmarsh'", &practice.Connector());
        auto user = doctor.OpenAs<kv::TCreator>().at(0);
        // Also stored as the doctor's first name, which appears in the signed-in label.
        user->SetFirstName("<font color=red>Helen</font>");
        user->Store();
        patient.Reset();
        user.Reset();
        kp::Connector::SetDefault(nullptr);
    }
    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    kv::viewer::ChartView& chart = window.Chart();
    QApplication::processEvents();
    // The header must show the markup letter for letter.
    EXPECT_EQ(chart.Header().text().toStdString(), "Turner, " + banner + "   born 1961-05-01");
    auto* user = window.findChild<QLabel*>("signedInUser");
    EXPECT_THAT(user->text().toStdString(), ::testing::HasSubstr("<font color=red>Helen</font>"));
    // As a person sees them: the tags as letters, in the labels' own colour, on one line.
    for (QLabel* label : {&chart.Header(), user}) {
        SCOPED_TRACE(label->objectName().toStdString());
        // Plain text format is what stops a label from guessing that its text is rich text.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // No red pixel means the font colour in the markup was not applied.
        EXPECT_EQ(RedPixels(label->grab().toImage()), 0);
        // A height under two lines of the label's font means no heading was rendered.
        EXPECT_LT(label->sizeHint().height(), 2 * label->fontMetrics().height());
    }
    SaveScreenshot(window.grab().toImage(), "viewer-plain-text");
}

// Attachments named as the database likes: only document types are copied and opened.
struct AttachmentCase {
    const char* fileName;
    const char* bytes;
    const char* refusal;  // null: opened
};

class AttachmentTypeTest : public ViewerTest, public ::testing::WithParamInterface<AttachmentCase> {};

TEST_P(AttachmentTypeTest, OnlyDocumentTypesAreOpened) {
    {
        // The first attachment row the query returns gets the case's file name, extension and
        // bytes.
        PracticeFile practice(file);
        kp::Connector::SetDefault(&practice.Connector());
        kp::Query attachments("select * from TFlagnoteAttachments", &practice.Connector());
        auto attachment = attachments.OpenAs<kv::TFlagnoteAttachments>().at(0);
        attachment->SetFileName(GetParam().fileName);
        // The extension includes its dot, and is empty for a name without one.
        attachment->SetExt(fs::path(GetParam().fileName).extension().string());
        attachment->SetFileBlob(GetParam().bytes);
        attachment->Store();
        attachment.Reset();
        kp::Connector::SetDefault(nullptr);
    }
    const fs::path runtime = folder.Path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // The same setup as the single-attachment test: an owner-only runtime folder and no program on
    // the search path.
    ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.string());
    ScopedEnvironment noPrograms("PATH", "/nonexistent");

    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    kv::viewer::ChartView& chart = window.Chart();
    chart.Documents().setCurrentItem(chart.Documents().findItems("X-ray images", Qt::MatchRecursive).at(0));
    ASSERT_EQ(chart.DocumentsPage().Attachments().count(), 1);
    QTest::mouseClick(&chart.DocumentsPage().OpenAttachmentButton(), Qt::LeftButton);
    const fs::path copies = runtime / "kestrovia-attachments";
    // A refused file leaves the copies folder absent or empty. An accepted one is copied under its
    // own name.
    if (GetParam().refusal) {
        EXPECT_EQ(chart.DocumentsPage().AttachmentStatus().text().toStdString(),
                  std::string("The attachment was not opened: \"") + GetParam().fileName + "\" " + GetParam().refusal);
        EXPECT_TRUE(!fs::exists(copies) || fs::is_empty(copies)) << "no copy is written";
    } else {
        EXPECT_TRUE(fs::exists(copies / GetParam().fileName));
    }
}

// Three kinds of refusal: by extension, for types that can run programs or are not document types;
// for a name with no extension; and by contents, for a name that claims to be a PDF. The last two
// cases are accepted, one of them with an upper-case extension.
const AttachmentCase kAttachmentCases[] = {
    {"lab-result.exe", "MZ\x90", "not opened: .exe files can run programs"},
    {"Referral.desktop", "[Desktop Entry]\nExec=sh -c id\n", "not opened: .desktop files can run programs"},
    {"scan.jar", "PK\x03\x04", "not opened: .jar files can run programs"},
    {"notes.sh", "#!/bin/sh\nid\n", "not opened: .sh files can run programs"},
    {"letter.xyz", "text",
     "not opened: .xyz files are not among the document types opened (PDF, images, plain and rich text, office "
     "documents)"},
    {"README", "text", "not opened: a file without an extension has no document type"},
    {"scan.pdf", "\x7f" "ELF\x02\x01", "not opened: its contents are a program, not a .pdf document"},
    {"Referral.PDF", "%PDF-1.4\n", nullptr},
    {"wound.jpg", "\xff\xd8\xff\xe0", nullptr},
};

// Test names may hold only letters, digits and underscores, so every other character becomes an
// underscore. For example, "scan.pdf" becomes "scan_pdf".
INSTANTIATE_TEST_SUITE_P(Types, AttachmentTypeTest, ::testing::ValuesIn(kAttachmentCases),
                         [](const ::testing::TestParamInfo<AttachmentCase>& info) {
                             std::string name = info.param.fileName;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The "Add note" dialog as a person uses it: typed text is never lost.
TEST_F(ViewerTest, TheNoteDialogKeepsWhatWasTypedUntilItCanBeStored) {
    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Keller");
    // Counted first, so the end can check that exactly one note was added.
    const int notesBefore = static_cast<int>(window.OpenChart().notes.size());
    // Filled inside the timer callback and checked once the dialog has returned.
    std::vector<std::string> problems;
    std::string whom;
    bool closed = false;
    // The dialog is modal, so the click below blocks until it closes. The zero-delay timer fires
    // inside the dialog's own event loop and drives the dialog from there.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // If no dialog is active when the timer fires, the callback does nothing, and the checks
        // after the click then fail.
        if (!dialog) return;
        if (!QTest::qWaitForWindowActive(dialog)) return;
        // The dialog's parts are found by their object names.
        auto* title = dialog->findChild<QLineEdit*>("noteTitle");
        auto* text = dialog->findChild<QPlainTextEdit*>("noteText");
        auto* problem = dialog->findChild<QLabel*>("noteProblem");
        whom = dialog->findChild<QLabel*>("notePatient")->text().toStdString();
        // Enter in the title field presses the dialog's default button.
        auto ok = [&] {
            QTest::keyClick(title, Qt::Key_Enter);  // the dialog's default button
            QApplication::processEvents();
        };
        // No title: the dialog stays, says why, and keeps the text.
        QTest::keyClicks(text, "Back pain eased.");
        ok();
        // Each refusal's message is collected here and checked after the dialog closes.
        problems.push_back(problem->text().toStdString());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(text->toPlainText().toStdString(), "Back pain eased.");
        // A character the database cannot hold: refused, named, with the spelling it can hold.
        QTest::keyClicks(title, "Follow-up");
        // Text holding two characters the database cannot store.
        text->setPlainText(QString::fromUtf8("Systolic \u2265 140 twice; \u2192 review."));
        ok();
        problems.push_back(problem->text().toStdString());
        EXPECT_TRUE(dialog->isVisible());
        // The refused text is kept exactly as typed.
        EXPECT_EQ(text->toPlainText(), QString::fromUtf8("Systolic \u2265 140 twice; \u2192 review."));
        // Mended: stored, and the dialog closes.
        text->setPlainText("Systolic >= 140 twice; -> review.");
        ok();
        // Closing means the note was stored. If the dialog stayed open, reject lets the click
        // return, so the test fails instead of hanging.
        closed = !dialog->isVisible();
        if (!closed) dialog->reject();
    });
    // Blocks until the dialog closes.
    QTest::mouseClick(&window.AddNoteButton(), Qt::LeftButton);
    EXPECT_EQ(whom, "A note on the chart of Keller, Bruno");
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "Give the note a title.");
    EXPECT_THAT(problems[1], ::testing::HasSubstr("\"\u2265\" (U+2265; write \">=\" instead)"));
    EXPECT_THAT(problems[1], ::testing::HasSubstr("\"\u2192\" (U+2192; write \"->\" instead)"));
    EXPECT_TRUE(closed);
    EXPECT_EQ(static_cast<int>(window.OpenChart().notes.size()), notesBefore + 1);
    // The chart shows the new note straight after it is stored.
    EXPECT_EQ(window.Chart().DocumentText().Layout().toPlainText().toStdString(), "Systolic >= 140 twice; -> review.");
}

TEST_F(ViewerTest, ALostConnectionSaysSoAndOffersToSignInAgain) {
    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    // The engine ends the viewer's connection, as a shutdown or the server going away does.
    {
        // A second connection, made after the viewer's, ends every other connection through the
        // engine's monitoring table, leaving only its own.
        PracticeFile practice(file);
        practice.Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    }
    // The next search is the first thing to meet the dead connection.
    window.SearchEdit().setText("Keller");
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->Window() == nullptr; }, 3000));
    EXPECT_TRUE(viewer->SignIn().isVisible());
    EXPECT_EQ(viewer->SignIn().MessageLabel().text().toStdString(), "The connection to the practice was lost. Sign in again.");
    // The details carry the engine's own text.
    EXPECT_THAT(viewer->SignIn().Details().toStdString(), ::testing::HasSubstr("connection shutdown"));
    // Signing in again opens a new connection, and the work carries on.
    ViewerWindow& again = SignedIn();
    ClickPatient(again, "Keller");
    EXPECT_EQ(again.Chart().Header().text().toStdString(), "Keller, Bruno   born 1978-02-15");
}

TEST_F(ViewerTest, TheChartSaysWhatItHasInAClinciansWords) {
    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    kv::viewer::ChartView& chart = window.Chart();
    // Goes to the first tab, selects the first line whose text starts with the given words, and
    // returns the text shown. When no line matches, it returns a message instead, so the failure
    // shows what was sought.
    auto shown = [&](const char* line) {
        chart.Tabs().setCurrentIndex(0);
        const QList<QTreeWidgetItem*> found = chart.Documents().findItems(line, Qt::MatchRecursive | Qt::MatchStartsWith);
        if (found.isEmpty()) return std::string("no line ") + line;
        chart.Documents().setCurrentItem(found[0]);
        QApplication::processEvents();
        return chart.DocumentText().Layout().toPlainText().toStdString();
    };
    const std::string prescription = shown("Lisinopril");
    EXPECT_THAT(prescription, ::testing::HasSubstr("Drug: Lisinopril"));
    EXPECT_THAT(prescription, ::testing::HasSubstr("Dispensed: 90 tablet dispensed"));
    // The model's class name must not appear in what a clinician reads.
    EXPECT_THAT(prescription, ::testing::Not(::testing::HasSubstr("TScript")));
    // The pop-up note's author by name on both pages.
    QTreeWidget& popupNotes = chart.PopupNotes().Notes();
    ASSERT_EQ(popupNotes.topLevelItemCount(), 1);
    // The pop-up notes page must show the same author name as the X-ray line.
    EXPECT_EQ(popupNotes.topLevelItem(0)->text(2).toStdString(),
              chart.Documents().findItems("X-ray images", Qt::MatchRecursive).at(0)->text(2).toStdString());
    EXPECT_EQ(popupNotes.topLevelItem(0)->text(2).toStdString(), "Helen Marsh");

    // A patient without vital signs after one with them: no axes of the one before.
    window.SearchEdit().setText("Osei");
    // The search runs at once instead of after the typing pause.
    window.Search("Osei");
    // Selecting row 0 opens that patient's chart.
    window.Patients().setCurrentRow(0);
    EXPECT_EQ(chart.Header().text().toStdString().rfind("Osei, David", 0), 0u);
    // No records means no columns.
    EXPECT_EQ(chart.VitalSigns().Table().columnCount(), 0);
    for (QChartView* view : {&chart.VitalSigns().PressureChart(), &chart.VitalSigns().WeightChart()}) {
        // Both charts must give themselves the empty title and hide every axis left from the
        // previous patient.
        QChart* plot = view->chart();
        EXPECT_EQ(plot->title().toStdString(), "No vital signs recorded");
        for (QAbstractAxis* axis : plot->axes()) EXPECT_FALSE(axis->isVisible());
    }
}

TEST_F(ViewerTest, AttachmentCopiesAreRemovedWhenTheViewerEndsAndOldOnesWhenItStarts) {
    // Without a runtime folder, copies go under the temporary folder, which here is the test's
    // own.
    ScopedEnvironment temporary("TMPDIR", folder.Path().string());
    // The helper records the current value so it can be restored. The variable is then removed
    // entirely, because an empty value is not the same as an unset one.
    ScopedEnvironment noRuntimeFolder("XDG_RUNTIME_DIR", "");
    ::unsetenv("XDG_RUNTIME_DIR");
    ScopedEnvironment noPrograms("PATH", "/nonexistent");
    // A copy an earlier run left two days ago, and one of an hour ago.
    const fs::path left = folder.Path() / "kestrovia-attachments-left1";
    fs::create_directory(left);
    // replace sets the permissions to exactly owner-only.
    fs::permissions(left, fs::perms::owner_all, fs::perm_options::replace);
    // One file two days old and one an hour old, aged by their modification times.
    for (const auto& [name, age] : {std::pair{"old.txt", std::chrono::hours(48)}, std::pair{"recent.txt", std::chrono::hours(1)}}) {
        std::ofstream(left / name) << "a patient's file";
        fs::last_write_time(left / name, fs::file_time_type::clock::now() - age);
    }
    // The fixture's viewer is replaced by a new one, because old copies are cleaned up when a
    // viewer starts.
    viewer.reset();
    viewer = std::make_unique<Viewer>(QString::fromStdString(file.string()));
    viewer->SignIn().show();
    // Files older than some age between one hour and two days are removed at start; the newer file
    // is kept.
    EXPECT_FALSE(fs::exists(left / "old.txt"));
    EXPECT_TRUE(fs::exists(left / "recent.txt"));

    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    kv::viewer::ChartView& chart = window.Chart();
    chart.Documents().setCurrentItem(chart.Documents().findItems("X-ray images", Qt::MatchRecursive).at(0));
    // Opens the selected attachment directly and returns the copy's path.
    const fs::path copy = chart.DocumentsPage().OpenSelectedAttachment().toStdString();
    ASSERT_TRUE(fs::exists(copy));
    // The copy sits in a folder directly under the temporary folder.
    EXPECT_EQ(copy.parent_path().parent_path(), folder.Path());
    // xdg-open finds no program: the status does not claim the file is open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chart.DocumentsPage().AttachmentStatus().text().startsWith("No program"); }, 10000))
        << chart.DocumentsPage().AttachmentStatus().text().toStdString();
    EXPECT_EQ(chart.DocumentsPage().AttachmentStatus().text().toStdString(),
              "No program on this computer could open \"Knee X-ray request.txt\". Its private copy is at " + copy.string());
    // Destroying the viewer removes its copies.
    viewer.reset();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(copy.parent_path())) << "the folder made for the copies goes with them";
}

// The viewer program signed in as the sample doctor on the database, its password given as the
// program reads it, stdout and stderr read as one.
void StartViewerProgram(QProcess& program, const fs::path& database, const QStringList& arguments) {
    // The test's own environment, plus the password in the variable the program reads it from.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTROVIA_VIEWER_PASSWORD", "demo-doctor");
    program.setProcessEnvironment(environment);
    // Standard output and standard error are merged into one channel.
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The built program's path comes from the macro. The database and login arguments come first,
    // followed by the caller's arguments.
    program.start(PRACTICEVIEWER_PATH,
                  QStringList{"--database", QString::fromStdString(database.string()), "--login", "hmarsh"} + arguments);
}

// The program itself, signed in from the command line in a process of its own.
TEST_F(ViewerTest, TheProgramHoldsItsDatabaseAndEndsCleanlyOnSigtermAndSigint) {
    // Each signal is tried in turn, on a fresh process.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QProcess program;
        // The program opens the named patient's chart when it starts.
        StartViewerProgram(program, file, {"--patient", "Turner"});
        ASSERT_TRUE(program.waitForStarted(5000));
        QByteArray output;
        // Reads whatever output has arrived, 50 ms at a time, until the sign-in line appears or 30
        // seconds pass.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                program.waitForReadyRead(50);
                output += program.readAll();
                return output.contains("signed in as hmarsh");
            },
            30000))
            << output.toStdString();
        QTest::qWait(500);  // the chart opens

        // Another program's engine holds the file: the sign-in says so in plain words.
        if (signal == SIGTERM) {
            // Only in the first round: while the program holds the file, the fixture's viewer
            // cannot open it.
            viewer->SignIn().LoginEdit().clear();
            SignIn("hmarsh", "demo-doctor");
            EXPECT_EQ(viewer->SignIn().MessageLabel().text().toStdString(),
                      "The practice's database is open in another program. Close that program, or open the practice "
                      "through its server.");
            EXPECT_THAT(viewer->SignIn().Details().toStdString(), ::testing::HasSubstr("Database already opened"));
        }

        ::kill(static_cast<pid_t>(program.processId()), signal);
        // The program must end within 20 seconds of the signal.
        ASSERT_TRUE(program.waitForFinished(20000));
        // Output written while ending is added for the failure messages.
        output += program.readAll();
        // A normal exit with code 0 means the signal was handled, not fatal.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    }
}

// On an 800 x 600 screen every page's tab and every record of the vital signs can be seen.
TEST_F(ViewerTest, ASmallScreenShowsEveryTabAndColumn) {
    ViewerWindow& window = SignedIn();
    window.resize(800, 600);
    ClickPatient(window, "Turner");
    kv::viewer::ChartView& chart = window.Chart();
    // The third tab is the one shown in the screenshot.
    chart.Tabs().setCurrentIndex(2);
    QApplication::processEvents();
    SaveScreenshot(window.grab().toImage(), "viewer-small-screen");
    EXPECT_LE(window.width(), 800);
    EXPECT_LE(window.height(), 600);
    QTabBar& tabs = *chart.Tabs().tabBar();
    // Set once a tab with this name is seen.
    bool popupNotes = false;
    for (int i = 0; i < tabs.count(); ++i) {
        const std::string name = tabs.tabText(i).toStdString();
        popupNotes = popupNotes || name == "Pop-up notes";
        EXPECT_TRUE(tabs.tabRect(i).isValid()) << name;
        // A tab whose right edge passes the bar's width is cut off.
        EXPECT_LE(tabs.tabRect(i).right(), tabs.width()) << name << ": its tab is cut off";
        // Every tab's tooltip repeats its full name.
        EXPECT_EQ(tabs.tabToolTip(i).toStdString(), name) << "a shortened name shows whole in its tooltip";
    }
    EXPECT_TRUE(popupNotes);
    QTableWidget& table = chart.VitalSigns().Table();
    const int columns = table.columnCount();
    // The last column's right edge in viewport coordinates; that column holds the oldest record.
    const int right = table.columnViewportPosition(columns - 1) + table.columnWidth(columns - 1);
    EXPECT_LE(right, table.viewport()->width()) << "the oldest record is not cut off";
}

// The program run for a batch export; its exit code, and what it wrote to stdout and stderr.
struct ExportRun {
    // Left at -1 when the program did not finish, crashed or was killed.
    int code = -1;
    std::string output;
};

ExportRun ExportChart(const fs::path& database, const QString& patient, const fs::path& pdf) {
    QProcess program;
    StartViewerProgram(program, database, {"--patient", patient, "--export-pdf", QString::fromStdString(pdf.string())});
    // Waits up to a minute. A run that has not finished by then returns code -1 and no output.
    if (!program.waitForFinished(60000)) return {};
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1, program.readAll().toStdString()};
}

// What a poppler tool prints for the file.
std::string Poppler(const char* tool, const QStringList& arguments) {
    QProcess program;
    program.start(tool, arguments);
    // Gives empty output when the tool cannot start or does not finish within 30 seconds.
    if (!program.waitForFinished(30000)) return {};
    // Only standard output is returned.
    return program.readAllStandardOutput().toStdString();
}

TEST_F(ViewerTest, TheWholeChartIsExportedAsAPdfWithTheNameBirthDateAndPageNumberOnEveryPage) {
    const fs::path pdf = folder.Path() / "chart.pdf";
    // A file there before, readable by others, is replaced by a private one.
    std::ofstream(pdf) << "old";
    // The old file is readable by group and others, so the check below shows the export replaced
    // it with an owner-only file.
    fs::permissions(pdf, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const ExportRun run = ExportChart(file, "Turner", pdf);
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("wrote the chart of Turner, Alice"));
    EXPECT_EQ(fs::status(pdf).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // pdfinfo prints a "Pages:" line; the number is taken from the match.
    const std::string info = Poppler("pdfinfo", {QString::fromStdString(pdf.string())});
    std::smatch match;
    ASSERT_TRUE(std::regex_search(info, match, std::regex("Pages:\\s+(\\d+)"))) << info;
    const int pages = std::stoi(match[1]);
    // At least two pages, so the per-page checks test the running header on more than one.
    EXPECT_GE(pages, 2);
    // The program must report the same page count the file has.
    EXPECT_THAT(run.output, ::testing::HasSubstr(std::to_string(pages) + " pages"));
    std::string whole;
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const QString number = QString::number(page);
        // -f and -l give the first and last page to extract, here the same page; "-" writes the
        // text to standard output.
        const std::string text = Poppler("pdftotext", {"-f", number, "-l", number, QString::fromStdString(pdf.string()), "-"});
        EXPECT_THAT(text, ::testing::HasSubstr("Turner, Alice"));
        EXPECT_THAT(text, ::testing::HasSubstr("born 1961-05-01"));
        EXPECT_THAT(text, ::testing::HasSubstr("Page " + std::to_string(page) + " of " + std::to_string(pages)));
        // The text of all pages is joined for the content checks below.
        whole += text;
    }
    // Every part of the chart, in the words of its page.
    for (const char* words : {"Fit for knee arthroscopy.", "Office visit: right knee", "the visit's findings below.",
                              "Chief complaint", "Right knee pain for three months",
                              "Lisinopril", "90 tablet dispensed", "Potassium", "Penicillin", "Known allergies",
                              "Ask Alice to bring the knee X-ray images", "Weight (lb)", "152.0"})
        EXPECT_THAT(whole, ::testing::HasSubstr(words));

    // Each document printed has its print history, naming the user.
    PracticeFile practice(file);
    // Exactly one print history for the office visit document.
    EXPECT_EQ(practice.One("SELECT COUNT(*) FROM BaseHistory b JOIN BaseDocumentHistory h ON h.Id = b.Id "
                           "JOIN BaseDocument d ON d.Id = h.DocumentId "
                           "WHERE b.Class = 'TDocumentPrintHistory' AND d.Name = ?",
                           {"Office visit: right knee"}),
              "1");
    // The smallest and largest user names, joined. Both equal the login only when every print
    // history names that one user.
    EXPECT_EQ(practice.One("SELECT MIN(UserName) || '/' || MAX(UserName) FROM BaseHistory "
                           "WHERE Class = 'TDocumentPrintHistory'"),
              "hmarsh/hmarsh");
}

TEST_F(ViewerTest, AnExportThatCannotBeDoneSaysWhyWritesNothingAndFails) {
    const fs::path pdf = folder.Path() / "chart.pdf";
    // A patient nobody matches: exit code 1, a message, and no file.
    ExportRun run = ExportChart(file, "Nobody", pdf);
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("no patient matches \"Nobody\"; nothing was written."));
    EXPECT_FALSE(fs::exists(pdf));

    // The output folder does not exist.
    run = ExportChart(file, "Turner", folder.Path() / "missing" / "chart.pdf");
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("The chart was not written: Cannot create file"));

    // A link at the path is replaced, not followed: the file it pointed at keeps its words.
    const fs::path target = folder.Path() / "someone-elses.txt";
    std::ofstream(target) << "keep me";
    // A link at the output path, pointing at another file.
    fs::create_symlink(target, pdf);
    run = ExportChart(file, "Turner", pdf);
    EXPECT_EQ(run.code, 0) << run.output;
    // The path now holds a file of its own, not the link.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(pdf)));
    std::ifstream in(target);
    // The link's target is left untouched.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "keep me");
}

// Every page of the chart on a large and a small screen: the window keeps to the screen and no
// page needs more room than it is given (which would cut its far side off).
TEST_F(ViewerTest, EveryPageFitsALargeAndASmallScreen) {
    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    QTabWidget& tabs = window.Chart().Tabs();
    // Both screen sizes in turn, on the same window.
    for (const QSize screen : {QSize(1280, 1024), QSize(800, 600)}) {
        // resize asks for this size. The window may end up smaller, which the checks allow.
        window.resize(screen);
        for (int tab = 0; tab < tabs.count(); ++tab) {
            tabs.setCurrentIndex(tab);
            QApplication::processEvents();
            const std::string name = tabs.tabText(tab).toStdString();
            SCOPED_TRACE(name + " at " + std::to_string(screen.width()));
            EXPECT_LE(window.width(), screen.width());
            EXPECT_LE(window.height(), screen.height());
            QWidget& page = *tabs.currentWidget();
            // A page whose minimum size exceeds what it was given would be cut off.
            EXPECT_LE(page.minimumSizeHint().width(), page.width());
            EXPECT_LE(page.minimumSizeHint().height(), page.height());
            SaveScreenshot(window.grab().toImage(), "viewer-tab" + std::to_string(tab + 1) + "-" +
                                                        std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
        }
    }
}

// Installed in a shared folder, the program proposes no database of its own: a file planted where
// the build tree keeps its demo database is not opened.
TEST_F(ViewerTest, AnInstalledProgramProposesNoDatabaseBesideIt) {
    // A copy of the program in a bin folder, with a sibling demo folder holding a copy of the
    // practice.
    const fs::path bin = folder.Path() / "x" / "bin";
    fs::create_directories(bin);
    fs::copy_file(PRACTICEVIEWER_PATH, bin / "practiceviewer");
    fs::create_directories(folder.Path() / "demo");
    fs::copy_file(file, folder.Path() / "demo" / "Morvane.fdb");
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTROVIA_VIEWER_PASSWORD", "demo-doctor");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // No database argument: the program must ask for one instead of finding the planted file.
    program.start(QString::fromStdString((bin / "practiceviewer").string()),
                  {"--login", "hmarsh", "--screenshots", QString::fromStdString(folder.Path().string())});
    ASSERT_TRUE(program.waitForFinished(60000));
    const std::string output = program.readAll().toStdString();
    // Exit code 1, together with the request for a database.
    EXPECT_EQ(program.exitCode(), 1) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("Give the practice's database"));
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("signed in as")));
}

// This workstation's idle time for the viewer, for one test; the setting is removed afterwards.
class ScopedIdleLockTime {
public:
    // Writes the idle time under the viewer's key in the machine-wide registry root; true lets the
    // open create the key.
    explicit ScopedIdleLockTime(int seconds) {
        kv::registry::TRegistry reg(kv::registry::Root::LocalMachine);
        // Throws when the key cannot be opened for writing.
        if (!reg.OpenKey(ViewerWindow::kIdleLockKey, true)) throw std::runtime_error("cannot write the idle time");
        reg.WriteInteger("IdleLockSeconds", seconds);
    }
    // Deletes only the value and leaves the key.
    ~ScopedIdleLockTime() {
        kv::registry::TRegistry reg(kv::registry::Root::LocalMachine);
        // Nothing is removed when the key cannot be opened.
        if (reg.OpenKey(ViewerWindow::kIdleLockKey, false)) reg.DeleteValue("IdleLockSeconds");
    }
};

// Whether any text of the window a person can see names the patient: labels and fields, and
// any list, tree, table or text view shown at all.
bool ShowsPatient(QWidget& window, const QString& name) {
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        // Any visible list, tree, table or text view counts as showing the patient, whatever it
        // holds. A locked window must therefore hide all of them.
        if (qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QPlainTextEdit*>(widget)) return true;
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->text().contains(name)) return true;
        if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && edit->text().contains(name)) return true;
    }
    return false;
}

TEST_F(ViewerTest, AChartLeftIdleIsHiddenUntilTheSignedInUsersPasswordIsTypedAgain) {
    // One second of idle time.
    ScopedIdleLockTime idle(1);
    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.IsLocked(); }, 10000)) << "the chart never locked";
    EXPECT_FALSE(ShowsPatient(window, "Turner"));
    EXPECT_FALSE(window.Chart().isVisible());

    // Another user's password, typed at the lock.
    Type(window.LockPasswordEdit(), "demo-nurse");
    QTest::mouseClick(&window.UnlockButton(), Qt::LeftButton);
    EXPECT_TRUE(window.IsLocked());
    EXPECT_EQ(window.LockStatus().text().toStdString(), "That is not your password.");
    EXPECT_FALSE(ShowsPatient(window, "Turner"));

    Type(window.LockPasswordEdit(), "demo-doctor");
    QTest::mouseClick(&window.UnlockButton(), Qt::LeftButton);
    EXPECT_FALSE(window.IsLocked());
    EXPECT_TRUE(window.Chart().isVisible());
    EXPECT_TRUE(ShowsPatient(window, "Turner"));
    EXPECT_TRUE(window.Chart().Header().text().contains("Turner")) << window.Chart().Header().text().toStdString();

    // Another user's sign-in instead closes this session.
    window.Lock();
    // The other-user button ends this session and returns to the sign-in.
    QTest::mouseClick(&window.OtherUserButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->Window() == nullptr; }, 5000));
    EXPECT_TRUE(viewer->SignIn().isVisible());
    // The nurse's login then opens a session of its own.
    SignIn("oprice", "demo-nurse");
    EXPECT_NE(viewer->Window(), nullptr);
}

// Two patients of one name: the sample's Alice Turner and another, born later, with an account
// number of her own.
void AddSecondAliceTurner(const fs::path& file) {
    PracticeFile practice(file);
    kp::Connector::SetDefault(&practice.Connector());
    {
        // Born 1984-07-02, later than the sample patient of the same name.
        auto alice = kv::sample::AddPatient(practice.Connector(), "Alice", "Turner",
                                            kp::FromLocalDays(std::chrono::local_days(std::chrono::year(1984) / 7 / 2)));
        // The account number is given through an info record that carries the new patient's id.
        auto info = kp::Create<kv::TRespondentInfo>(&practice.Connector());
        info->SetId(alice->Id());
        info->SetAccountNumber("A-2002");
        info->Store();
    }
    kp::Connector::SetDefault(nullptr);
}

// Whole years from a date of birth to today, as a clinician counts them.
int YearsSince(const QDate& born) {
    const QDate today = QDate::currentDate();
    // The difference of the years, less one while this year's birthday is still ahead. The
    // birthday is found by adding that difference to the date of birth.
    return today.year() - born.year() - (today < born.addYears(today.year() - born.year()) ? 1 : 0);
}

TEST_F(ViewerTest, TheSearchFindsTheRightPatientAndTellsPatientsOfOneNameApart) {
    AddSecondAliceTurner(file);
    ViewerWindow& window = SignedIn();
    // The default locale is saved so it can be restored at the end, since slashed dates are read
    // in its order.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // When patients share a name, their lines add age and account number to tell them apart.
    const std::string first = "Turner, Alice   1961-05-01   age " + std::to_string(YearsSince(QDate(1961, 5, 1))) +
                              " years   account A-1001";
    const std::string second = "Turner, Alice   1984-07-02   age " + std::to_string(YearsSince(QDate(1984, 7, 2))) +
                               " years   account A-2002";
    const struct {
        const char* text;
        std::vector<std::string> lines;
        const char* status;
    } cases[] = {
        {"Turner, Alice", {first, second}, "2 patients"},
        {"turner, al", {first, second}, "2 patients"},
        {"Alice Turner", {first, second}, "2 patients"},
        {"Turner Alice", {first, second}, "2 patients"},
        {"Carmen Diaz", {"Diaz, Carmen   1990-10-28"}, "1 patient"},
        {"A-2002", {"Turner, Alice   1984-07-02"}, "1 patient"},
        {"1961-05-01", {"Turner, Alice   1961-05-01"}, "1 patient born on 1961-05-01"},
        {"01.05.1961", {"Turner, Alice   1961-05-01"}, "1 patient born on 1961-05-01"},
        {"05/01/1961", {"Turner, Alice   1961-05-01"}, "1 patient born on 1961-05-01"},
        {"07/02/1984", {"Turner, Alice   1984-07-02"}, "1 patient born on 1984-07-02"},
        {"Alice Diaz", {}, "No patient matches \"Alice Diaz\"."},
        {"zz", {}, "No patient matches \"zz\"."},
        {"02.07.1985", {}, "No patient matches \"02.07.1985\": nobody was born on 1985-07-02."},
        {"31.02.1961", {}, "\"31.02.1961\" is not a date of the calendar."},
        {"", {"Diaz, Carmen   1990-10-28", "Keller, Bruno   1978-02-15", "Turner, Alice   1961-05-01"},
         "Your own patients: 3 patients"},
    };
    // Lines for a name match add age and account when the name is shared. A unique match or a date
    // match shows only name and date.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        window.SearchEdit().setText(c.text);
        window.Search(c.text);
        std::vector<std::string> lines;
        for (int row = 0; row < window.Patients().count(); ++row) lines.push_back(window.Patients().item(row)->text().toStdString());
        // A date nobody has and a date missing from the calendar get different messages.
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(window.SearchStatus().text().toStdString(), c.status);
        EXPECT_TRUE(window.SearchStatus().isVisible());
    }
    // Where the day comes first, 05/01/1961 is the fifth of January.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // Under the United Kingdom's order, 05/01/1961 is read as another day and finds nobody, while
    // 01/05/1961 finds the sample patient.
    window.Search("05/01/1961");
    EXPECT_EQ(window.Patients().count(), 0);
    EXPECT_EQ(window.SearchStatus().text().toStdString(), "No patient matches \"05/01/1961\": nobody was born on 1961-01-05.");
    window.Search("01/05/1961");
    EXPECT_EQ(window.Patients().count(), 1);
    QLocale::setDefault(before);
}

// The events of a practice's audit history, oldest first, as "Class UserName [patient last name]".
std::vector<std::string> AuditTrail(const fs::path& file) {
    PracticeFile practice(file);
    // Ordered by date, then by id, so events of the same moment keep a fixed order.
    kp::Query query("select * from TBaseHistory order by TheDate, Id", &practice.Connector());
    std::vector<std::string> events;
    for (const auto& record : query.OpenAs<kv::TBaseHistory>()) {
        // Each line is the class name and the user. Patient histories add the last name, and
        // document histories add the document name, so a document view shows both.
        std::string line = std::string(record->Metadata().name()) + " " + record->GetUserName();
        if (auto* patient = dynamic_cast<kv::TBasePatientHistory*>(record.get())) line += " " + patient->GetLastName();
        if (auto* document = dynamic_cast<kv::TBaseDocumentHistory*>(record.get())) line += " " + document->GetName();
        events.push_back(line);
    }
    return events;
}

// Each row of the history table becomes "what by who".
std::vector<std::string> HistoryRows(kv::viewer::HistoryTab& tab) {
    std::vector<std::string> rows;
    for (int row = 0; row < tab.Events().rowCount(); ++row)
        rows.push_back(tab.Events().item(row, kv::viewer::HistoryTab::What)->text().toStdString() + " by " +
                       tab.Events().item(row, kv::viewer::HistoryTab::Who)->text().toStdString());
    return rows;
}

TEST_F(ViewerTest, SigningInOpeningAChartViewingAndPrintingAreAuditedAndTheHistoryTabListsThem) {
    // The events already in the copy, dropped from the comparison at the end.
    const std::vector<std::string> before = AuditTrail(file);
    ViewerWindow& window = SignedIn();
    ClickPatient(window, "Turner");
    kv::viewer::ChartView& chart = window.Chart();
    QTreeWidgetItem* assessment = chart.Documents().findItems("Pre-operative assessment", Qt::MatchRecursive).at(0);
    chart.Documents().setCurrentItem(assessment);
    QApplication::processEvents();
    chart.Tabs().setCurrentWidget(&chart.History());
    EXPECT_EQ(chart.History().Caption().text().toStdString(), "The history of \"Pre-operative assessment\"");
    // Newest first: the view just made, then the creation.
    EXPECT_EQ(HistoryRows(chart.History()), (std::vector<std::string>{"Viewed by hmarsh", "Created by hmarsh"}));
    const QString viewedAt = chart.History().Events().item(0, kv::viewer::HistoryTab::When)->text();
    // The view's time starts with today's date in ISO form.
    EXPECT_TRUE(viewedAt.startsWith(QDate::currentDate().toString(Qt::ISODate))) << viewedAt.toStdString();

    const std::string assessmentId = assessment->data(0, Qt::UserRole).toString().toStdString();
    // The open chart's document entry with the same id.
    auto printed = std::find_if(window.OpenChart().documents.begin(), window.OpenChart().documents.end(),
                                [&](const kv::viewer::ChartDocument& line) { return line.id == assessmentId; });
    ASSERT_NE(printed, window.OpenChart().documents.end());
    // Records a print without printing anything.
    kv::viewer::RecordPrinted(window.OpenChart(), &*printed);
    // Selecting another document and coming back records two more views.
    chart.Documents().setCurrentItem(chart.Documents().findItems("Wound check", Qt::MatchRecursive).at(0));
    chart.Documents().setCurrentItem(assessment);
    EXPECT_EQ(HistoryRows(chart.History()),
              (std::vector<std::string>{"Viewed by hmarsh", "Printed by hmarsh", "Viewed by hmarsh", "Created by hmarsh"}));
    // Every record was stored, so the status bar shows no audit problem.
    EXPECT_TRUE(window.StatusBar().currentMessage().isEmpty()) << window.StatusBar().currentMessage().toStdString();

    viewer->SignOut();
    EXPECT_EQ(viewer->SignIn().MessageLabel().text().toStdString(), "You signed out.");
    std::vector<std::string> trail = AuditTrail(file);
    // Keeps only the events added since the start.
    trail.erase(trail.begin(), trail.begin() + static_cast<std::ptrdiff_t>(before.size()));
    // The chart opens on its newest note, which counts as viewed.
    EXPECT_EQ(trail, (std::vector<std::string>{"TLoginHistory hmarsh", "TPatientLogin hmarsh Turner",
                                               "TDocumentViewHistory hmarsh Turner Wound check",
                                               "TDocumentViewHistory hmarsh Turner Pre-operative assessment",
                                               "TDocumentPrintHistory hmarsh Turner Pre-operative assessment",
                                               "TDocumentViewHistory hmarsh Turner Wound check",
                                               "TDocumentViewHistory hmarsh Turner Pre-operative assessment",
                                               "TUnLoginHistory hmarsh"}));
}

TEST_F(ViewerTest, AnAuditRecordThatCannotBeStoredIsReportedAndTheChartStillShows) {
    {
        PracticeFile practice(file);
        // A trigger that raises an exception on every insert into the audit table.
        practice.Execute("CREATE EXCEPTION audit_refused 'the audit table refuses rows'");
        practice.Execute("CREATE TRIGGER refuse_audit FOR BaseHistory BEFORE INSERT AS BEGIN EXCEPTION audit_refused; END");
    }
    ViewerWindow& window = SignedIn();
    EXPECT_THAT(window.StatusBar().currentMessage().toStdString(),
                ::testing::StartsWith("The sign-in was not recorded in the audit history: "));
    ClickPatient(window, "Turner");
    kv::viewer::ChartView& chart = window.Chart();
    EXPECT_EQ(chart.Header().text().toStdString(), "Turner, Alice   born 1961-05-01");
    chart.Documents().setCurrentItem(chart.Documents().findItems("Pre-operative assessment", Qt::MatchRecursive).at(0));
    QApplication::processEvents();
    EXPECT_THAT(window.StatusBar().currentMessage().toStdString(),
                ::testing::StartsWith("Viewing this document was not recorded in the audit history: "));
    EXPECT_THAT(window.StatusBar().currentMessage().toStdString(), ::testing::HasSubstr("the audit table refuses rows"));
    EXPECT_TRUE(window.StatusBar().isVisible());
    EXPECT_THAT(chart.DocumentText().Layout().toPlainText().toStdString(), ::testing::Not(::testing::IsEmpty()));
    // Only the creation history from the sample build remains.
    EXPECT_EQ(HistoryRows(chart.History()), std::vector<std::string>{"Created by hmarsh"});
    // The work goes on: the next document shows, and another patient's chart opens.
    chart.Documents().setCurrentItem(chart.Documents().findItems("Wound check", Qt::MatchRecursive).at(0));
    EXPECT_THAT(chart.DocumentText().Layout().toPlainText().toStdString(), ::testing::HasSubstr("Incision clean and dry"));
    ClickPatient(window, "Keller");
    EXPECT_EQ(chart.Header().text().toStdString(), "Keller, Bruno   born 1978-02-15");
    EXPECT_THAT(window.StatusBar().currentMessage().toStdString(), ::testing::HasSubstr("not recorded in the audit history"));
    viewer->SignOut();
    EXPECT_THAT(viewer->SignIn().MessageLabel().text().toStdString(),
                ::testing::StartsWith("The sign-out was not recorded in the audit history: "));
}

TEST_F(ViewerTest, EveryCommandIsOnTheMenuAndItsShortcutWorks) {
    ViewerWindow& window = SignedIn();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // What the menu shows.
    QMenu* patientMenu = window.MenuBar().actions().at(0)->menu();
    ASSERT_NE(patientMenu, nullptr);
    std::vector<std::string> entries;
    for (QAction* action : patientMenu->actions())
        if (!action->isSeparator())
            entries.push_back(action->text().remove('&').toStdString() + " " +
                              action->shortcut().toString(QKeySequence::NativeText).toStdString() +
                              (action->isEnabled() ? "" : " (disabled)"));
    // Printing and export stay disabled while no chart is open.
    EXPECT_EQ(entries, (std::vector<std::string>{"Find patient Ctrl+F", "New note... Ctrl+N", "Print chart... Ctrl+P (disabled)",
                                                 "Print document... Ctrl+Shift+P (disabled)",
                                                 "Export chart as PDF... Ctrl+E (disabled)", "Sign out Ctrl+Shift+Q",
                                                 "Quit Ctrl+Q"}));
    EXPECT_TRUE(window.MenuBar().isVisible());

    // Find, type, Down into the list: the first patient's chart opens.
    window.Patients().setFocus();
    // Ctrl+F from the list moves focus to the search field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), &window.SearchEdit());
    QTest::keyClicks(&window.SearchEdit(), "Turner");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Patients().count() == 1; }, 2000));
    // Down in the search field moves into the list and opens the first patient's chart.
    QTest::keyClick(&window.SearchEdit(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), &window.Patients());
    EXPECT_EQ(window.Patients().currentRow(), 0);
    EXPECT_EQ(window.Chart().Header().text().toStdString(), "Turner, Alice   born 1961-05-01");

    // The chart's tabs by key.
    window.Chart().Tabs().setCurrentIndex(0);
    // Ctrl+PageDown goes to the next tab. Two Ctrl+PageUp presses from the second tab wrap round
    // to the last one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(window.Chart().Tabs().currentIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(window.Chart().Tabs().currentIndex(), window.Chart().Tabs().count() - 1);
    // Alt+C moves focus into the chart; Alt+L moves it back to the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(window.Chart().isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), &window.Patients());

    // A new note by key: the dialog opens, is filled and stored by keys alone.
    QTimer::singleShot(200, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        if (!QTest::qWaitForWindowActive(dialog)) return;
        QTest::keyClicks(dialog->findChild<QLineEdit*>("noteTitle"), "Typed note");
        // Tab moves from the title to the text, and then to the button that Return presses.
        QTest::keyClick(dialog->findChild<QLineEdit*>("noteTitle"), Qt::Key_Tab);
        QTest::keyClicks(dialog->findChild<QPlainTextEdit*>("noteText"), "Written without a mouse.");
        QTest::keyClick(dialog->findChild<QPlainTextEdit*>("noteText"), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (dialog->isVisible()) dialog->reject();
    });
    // Ctrl+N opens the modal dialog, and this call blocks until the timer's callback has closed
    // it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    // A fresh connection checks that the note is in the file.
    EXPECT_FALSE(PracticeFile(file).DocumentId("Typed note").empty()) << "the note was not stored by keys";

    // Quit asks the program to end; sign-out shows the sign-in again.
    int quits = 0;
    // Counts quit requests; acting on them is left to whoever listens.
    QObject::connect(viewer.get(), &Viewer::QuitRequested, [&] { ++quits; });
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Ctrl+Shift+Q signs out.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->Window() == nullptr; }, 2000));
    EXPECT_TRUE(viewer->SignIn().isVisible());
    EXPECT_EQ(viewer->SignIn().MessageLabel().text().toStdString(), "You signed out.");
    ViewerWindow& again = SignedIn();
    again.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&again));
    // Ctrl+Q asks to quit and also closes the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 2000));
    EXPECT_EQ(viewer->Window(), nullptr);
}

TEST_F(ViewerTest, TheMenusShortcutsDoNothingWhileThePracticeIsHidden) {
    ViewerWindow& window = SignedIn();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.Lock();
    // While the practice is locked, the sign-out and find shortcuts must do nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_NE(viewer->Window(), nullptr);
    EXPECT_TRUE(window.IsLocked());
    // Focus stays in the lock's password field.
    EXPECT_EQ(QApplication::focusWidget(), &window.LockPasswordEdit());
}

}  // namespace
}  // namespace kvtest
