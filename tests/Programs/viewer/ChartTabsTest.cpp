// The whole chart as a clinician sees it on the sample practice: the header's details and health
// alert, the pop-up note that pops up when a chart opens and the reply typed into it (read back by
// a new connection), the flagged lab value beside its range, the insurance, every prescription
// with the stopped ones apart, and the vital signs in metric units without a stored value changed.
#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/Notes/Flagnote.h"
#include "Platform/Charset/Utf8.h"
#include "Platform/RichText/RichEditor.h"
#include "ChartPrint.h"
#include "PopupNoteDialog.h"
#include "Viewer.h"
#include "Tools/dbbuilder/DbBuilder.h"
#include "Tools/demodata/SamplePractice.h"
#include "tests/Core/Model/ModelFixture.h"
#include "tests/fixtures/RunCachedFile.h"

namespace kvtest {
namespace {

using kv::viewer::ChartView;
using kv::viewer::PopupNoteDialog;
using kv::viewer::Viewer;
using kv::viewer::ViewerWindow;

// Builds the sample database in two steps: the dbbuilder tool creates the file, then the demo
// practice is written into it through a connector. The fixture hands this function to
// CopyRunCachedFile as the way to produce the file.
void MakeDemoPractice(const fs::path& path) {
    std::ostringstream out, err;
    // A nonzero exit code throws with dbbuilder's own error text, so setup stops with the reason
    // instead of filling a file that was never created.
    if (kv::dbbuilder::Run({path.string()}, out, err) != 0) throw std::runtime_error("dbbuilder: " + err.str());
    kv::fb::Database database(kv::fb::ConnectionSettings{path.string(), "", ""});
    database.Open();
    {
        kp::RelationalConnector connector(database);
        // BuildDemoPractice receives the connector directly, but other model code reaches the
        // database through the default connector, so it is set for the duration of the build.
        kp::Connector::SetDefault(&connector);
        std::ostringstream progress;
        kv::sample::BuildDemoPractice(connector, progress);
        // The default is cleared before the connector leaves its scope, so the default is never
        // left pointing at a destroyed object.
        kp::Connector::SetDefault(nullptr);
    }
    database.Close();
}

// Returns one string per column and uses an empty string where a cell has no item, so the list's
// indices always match column numbers and a joined row has a fixed count of separators.
QStringList Row(const QTableWidget& table, int row) {
    QStringList cells;
    for (int column = 0; column < table.columnCount(); ++column)
        cells << (table.item(row, column) ? table.item(row, column)->text() : QString());
    return cells;
}

// Each test works on its own copy of the sample database in a fresh temporary folder. A test that
// writes, such as the reply test, therefore leaves nothing behind for the others.
class ChartTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessFolder();
        // The model module is initialized before the database file is built and before the viewer
        // opens it, because both go through the model.
        kv::InitializeModelModule();
        kv::testing::CopyRunCachedFile("viewer-demo-practice.fdb", MakeDemoPractice, file);
        viewer = std::make_unique<Viewer>(QString::fromStdString(file.string()));
    }
    // Teardown runs in the reverse order of setup: the viewer and its model objects are destroyed
    // while the model module is still initialized.
    void TearDown() override {
        viewer.reset();
        kv::FinalizeModelModule();
    }

    // A failed sign-in throws with a message rather than returning, so the test stops before it
    // uses a window that was never set up.
    ViewerWindow& SignedIn(const char* login, const char* password) {
        if (!viewer->TrySignIn(QString::fromStdString(file.string()), login, password))
            throw std::runtime_error("the sample user was not signed in");
        return *viewer->Window();
    }
    // Opens the first patient the search finds, as a click on the list does.
    static ChartView& Open(ViewerWindow& window, const QString& search) {
        // The search fills the patient list. Selecting row 0 then opens that chart, in the same
        // way a click on the list does.
        window.Search(search);
        if (window.Patients().count() == 0) throw std::runtime_error("no patient " + search.toStdString());
        window.Patients().setCurrentRow(0);
        // Processing events here lets whatever the selection change sets off through the event
        // loop finish before the chart is handed back.
        QApplication::processEvents();
        return window.Chart();
    }
    // findChild returns null when no dialog is a child of the window. The tests use a null result
    // to mean no pop-up, so a dismissed dialog must be gone from the window, not just hidden.
    static PopupNoteDialog* Popup(ViewerWindow& window) { return window.findChild<PopupNoteDialog*>(); }

    // The folder is declared before file because file is built from the folder's path, and members
    // are initialized in declaration order.
    kv::testing::TempFolder folder{"kv-chart-tabs-"};
    const fs::path file = folder.Path() / "Morvane.fdb";
    std::unique_ptr<Viewer> viewer;
};

TEST_F(ChartTabsTest, TheHeaderShowsAgeSexAccountDoctorAndTheHealthAlert) {
    ChartView& chart = Open(SignedIn("hmarsh", "demo-doctor"), "Turner");
    const QDate born(1961, 5, 1), today = QDate::currentDate();
    // Subtracts a year when this year's birthday is still to come. For example, a May birthday
    // checked in April gives one year less than the difference between the two years. This keeps
    // the expected header right on any run date.
    const int age = today.year() - born.year() - (today < born.addYears(today.year() - born.year()) ? 1 : 0);
    EXPECT_EQ(chart.Details().Details().text().toStdString(),
              "Female   age " + std::to_string(age) +
                  " years   born 1961-05-01   account A-1001   primary doctor Helen Marsh");
    // The health alert line is shown only when the patient has health text. The Diaz chart below
    // checks the opposite case.
    EXPECT_TRUE(chart.Details().Health().isVisible());
    EXPECT_EQ(chart.Details().Health().text().toStdString(), "Health: Allergic to penicillin. Latex sensitivity.");
    // Plain text format keeps the stored health text from being interpreted as markup.
    EXPECT_EQ(chart.Details().Health().textFormat(), Qt::PlainText);

    // A patient without health text shows no alert line, and no account she does not have.
    ChartView& other = Open(*viewer->Window(), "Diaz");
    EXPECT_FALSE(other.Details().Health().isVisible());
    // A patient with no account number gets no account part in the header at all, not an empty
    // one.
    EXPECT_EQ(other.Details().Details().text().toStdString().find("account"), std::string::npos);
}

// Covers the full round trip. The doctor replies in the pop-up, the reply is read back from the
// database over a separate connection, and then the nurse sees the reply while her own question no
// longer pops up for her.
TEST_F(ChartTabsTest, ANoteAskingTheDoctorPopsUpOnTheChartAndHerReplyIsStoredForTheNurse) {
    ViewerWindow& window = SignedIn("hmarsh", "demo-doctor");
    Open(window, "Keller");
    PopupNoteDialog* dialog = Popup(window);
    ASSERT_NE(dialog, nullptr) << "the note addressed to the doctor pops up";
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(dialog->NoteCount(), 1);
    // Only the start of the heading is compared, because the rest follows the author's login and
    // comes from the note's stored creation time.
    EXPECT_TRUE(dialog->Heading(0).text().startsWith("Physiotherapy referral   from oprice, "));
    EXPECT_EQ(dialog->NoteText(0).text().toStdString(),
              "Bruno's back pain is no better after two weeks. Shall I book a physiotherapy referral?");
    ASSERT_NE(dialog->ReplyEdit(0), nullptr) << "the note asks for a reply";
    // Typed, and a character beyond ASCII (which QTest cannot type) pasted in.
    QTest::keyClicks(dialog->ReplyEdit(0), "Yes, please book it ");
    // insertPlainText puts the dash in directly, because keyClicks cannot type it.
    dialog->ReplyEdit(0)->insertPlainText(QString::fromUtf8("– six sessions."));
    QTest::mouseClick(dialog->ReplyButton(0), Qt::LeftButton);
    // The status label reports the result of the send. The test then closes the dialog and expects
    // it to be gone from the window.
    EXPECT_EQ(dialog->ReplyStatus(0)->text().toStdString(), "Reply sent.");
    dialog->close();
    QApplication::processEvents();
    EXPECT_EQ(Popup(window), nullptr) << "dismissed";
    // The question's id is read while the window still exists, because the open chart belongs to
    // the window that the next line destroys.
    const std::string asked = window.OpenChart().popupNotes.at(0)->Id();
    // Destroying the viewer before the check means the reply is read below through a connection of
    // its own, not through the viewer's.
    viewer.reset();

    // Stored as a note of the same chart that points to the question, addressed to its author.
    kv::fb::Database database(kv::fb::ConnectionSettings{file.string(), "", ""});
    database.Open();
    {
        kp::RelationalConnector connector(database);
        // A reply points to the question it answers through MainPinID, so this query finds exactly
        // the replies to the question.
        kp::Query replies("select * from TFlagnote where MainPinID = :Id", &connector);
        replies.SetParam("Id", asked);
        const auto found = replies.OpenAs<kv::TFlagnote>();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->GetName(), "Re: Physiotherapy referral");
        EXPECT_EQ(found[0]->GetCorrespondents(), "oprice");
        EXPECT_EQ(found[0]->GetAuthorName(), "hmarsh");
        EXPECT_EQ(found[0]->GetRespondent()->GetLastName(), "Keller");
        kv::richtext::RichEditor editor;
        found[0]->LoadToRichViewEdit(editor);
        // The note text is stored in Windows-1252, so the expected text is converted before it is
        // compared. The dash checks that the non-ASCII character survived the conversion.
        EXPECT_EQ(editor.GetText(), kv::charset::Utf8ToCp1252("Yes, please book it – six sessions."));
    }
    database.Close();

    // The nurse opens the chart: the reply pops up for her, and her question, addressed to the
    // doctor, does not.
    viewer = std::make_unique<Viewer>(QString::fromStdString(file.string()));
    ViewerWindow& nurse = SignedIn("oprice", "demo-nurse");
    Open(nurse, "Keller");
    dialog = Popup(nurse);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->NoteCount(), 1);
    EXPECT_EQ(dialog->NoteText(0).text().toStdString(), "Yes, please book it – six sessions.");
    // A reply asks for no answer, so it has no reply box.
    EXPECT_EQ(dialog->ReplyEdit(0), nullptr);
}

TEST_F(ChartTabsTest, ANoteForEveryoneAndNoneForAChartWithout) {
    ViewerWindow& window = SignedIn("oprice", "demo-nurse");
    Open(window, "Diaz");
    // Opening a chart with no pop-up note creates no dialog at all.
    EXPECT_EQ(Popup(window), nullptr) << "Carmen's chart has no pop-up note";
    Open(window, "Turner");
    PopupNoteDialog* dialog = Popup(window);
    // This note lists no recipients, which counts as addressed to every user, so the nurse sees it
    // too.
    ASSERT_NE(dialog, nullptr) << "the X-ray note is addressed to everyone";
    ASSERT_EQ(dialog->NoteCount(), 1);
    EXPECT_EQ(dialog->NoteText(0).text().toStdString(),
              "Ask Alice to bring the knee X-ray images from the hospital to her next visit.");
}

TEST_F(ChartTabsTest, LabValuesStandBesideTheirRangeAndThoseOutsideAreFlagged) {
    ChartView& chart = Open(SignedIn("hmarsh", "demo-doctor"), "Turner");
    QTreeWidget& results = chart.Laboratory().Results();
    ASSERT_EQ(results.topLevelItemCount(), 1);
    QTreeWidgetItem* order = results.topLevelItem(0);
    EXPECT_TRUE(order->text(0).startsWith("Order L-20931, Springfield Clinical Laboratory, collected "));
    ASSERT_EQ(order->childCount(), 1);
    QTreeWidgetItem* panel = order->child(0);
    EXPECT_EQ(panel->text(0).toStdString(), "Basic metabolic panel");
    // The panel's four rows are compared column by column: name, value, unit, range and flag.
    ASSERT_EQ(panel->childCount(), 4);
    const char* expected[][5] = {
        {"Sodium", "139", "mmol/L", "136 - 145", ""},
        {"Potassium", "5.9", "mmol/L", "3.5 - 5.1", "High"},
        {"Glucose", "112", "mg/dL", "70 - 99", "High"},
        {"Creatinine", "0.8", "mg/dL", "0.6 - 1.1", ""},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i][0]);
        for (int column = 0; column < 5; ++column) EXPECT_EQ(panel->child(i)->text(column).toStdString(), expected[i][column]);
        // The value cell is bold exactly when the flag column is non-empty. The first character of
        // the flag string being the terminator means no flag.
        EXPECT_EQ(panel->child(i)->font(1).bold(), *expected[i][4] != '\0') << "a flagged value is in bold";
    }
    // The home readings: three days, drawn as eight points against the target range.
    EXPECT_EQ(chart.Laboratory().TargetRange().text().toStdString(), "Target range 70 - 140");
    // The home readings come as three days in the track table, while the chart draws eight
    // separate points, so a day can hold more than one reading.
    EXPECT_EQ(chart.Laboratory().TrackDays().rowCount(), 3);
    EXPECT_EQ(chart.Laboratory().Readings().count(), 8);
}

TEST_F(ChartTabsTest, DemographicsListContactsKinDoctorsAndTheInsurance) {
    ChartView& chart = Open(SignedIn("hmarsh", "demo-doctor"), "Turner");
    QTreeWidget& fields = chart.Demographics().Fields();
    // Looks up a field under a section. findItems without MatchRecursive searches only the
    // top-level items, which are the sections here. Two separate sentinel strings make a failed
    // check show whether the section or the field was missing.
    auto value = [&fields](const char* section, const char* field) {
        const QList<QTreeWidgetItem*> found = fields.findItems(section, Qt::MatchExactly);
        if (found.size() != 1) return std::string("<no section>");
        for (int i = 0; i < found[0]->childCount(); ++i)
            if (found[0]->child(i)->text(0) == field) return found[0]->child(i)->text(1).toStdString();
        return std::string("<no field>");
    };
    EXPECT_EQ(value("Contact", "Address"), "12 Elm Street, Springfield, IL, 62704");
    EXPECT_EQ(value("Contact", "E-mail"), "alice.turner@example.org");
    EXPECT_EQ(value("Next of kin", "Name"), "Robert Turner");
    EXPECT_EQ(value("Next of kin", "Relationship"), "Husband");
    EXPECT_EQ(value("Care", "Referring doctor"), "Samuel Okafor");
    EXPECT_EQ(value("Personal", "Occupation"), "Teacher");
    EXPECT_EQ(value("Insurance policy holder", "Policy number"), "NWH-558-221");
    // A section with no filled fields is left out of the tree entirely, not shown empty.
    EXPECT_EQ(value("Alternative contact", "Name"), "<no section>") << "an empty section is left out";
    ASSERT_EQ(chart.Demographics().Insurances().rowCount(), 1);
    // The joined row checks every insurance column in order, including the empty-cell handling of
    // Row.
    EXPECT_EQ(Row(chart.Demographics().Insurances(), 0).join("|").toStdString(),
              "Northwind Health|PPO|NWH-558-221|G-7710|Commercial|2026-01-01|2026-12-31|800-555-0110");
    EXPECT_EQ(chart.Demographics().Photo().text().toStdString(), "No photo");
}

TEST_F(ChartTabsTest, StoppedPrescriptionsStandApartWithTheirDosePerIngredient) {
    // The Tab enum gives column indices, so the checks below do not depend on the order of the
    // columns.
    ChartView& chart = Open(SignedIn("hmarsh", "demo-doctor"), "Keller");
    using Tab = kv::viewer::PrescriptionsTab;
    QTableWidget& active = chart.Prescriptions().Active();
    QTableWidget& stopped = chart.Prescriptions().Stopped();
    ASSERT_EQ(active.rowCount(), 1);
    EXPECT_EQ(active.item(0, Tab::Drug)->text().toStdString(), "Ibuprofen");
    EXPECT_EQ(active.item(0, Tab::Daily)->text().toStdString(), "1200 mg");
    // An active prescription has an empty stop cell rather than no cell. Calling text on item(0,
    // Stop) requires that the item exists.
    EXPECT_EQ(active.item(0, Tab::Stop)->text().toStdString(), "");
    ASSERT_EQ(stopped.rowCount(), 1);
    // The caption includes the number of stopped prescriptions.
    EXPECT_EQ(chart.Prescriptions().StoppedCaption().text().toStdString(), "Stopped (1)");
    const QStringList row = Row(stopped, 0);
    EXPECT_EQ(row[Tab::Drug].toStdString(), "Co-amoxiclav");
    // A drug with two ingredients shows a daily dose for each ingredient, separated by a slash.
    EXPECT_EQ(row[Tab::Daily].toStdString(), "1750 mg/250 mg");
    EXPECT_EQ(row[Tab::StopReason].toStdString(), "Course completed");
    EXPECT_EQ(row[Tab::Instructions].toStdString(), "Take with a meal.");
    EXPECT_EQ(row[Tab::Dispensed].toStdString(), "14 tablet dispensed");
    // The expected stop date is 33 days before the day of the run, so the comparison holds on any
    // run date.
    EXPECT_EQ(row[Tab::Stop].toStdString(), QDate::currentDate().addDays(-33).toString("yyyy-MM-dd").toStdString());
}

TEST_F(ChartTabsTest, VitalSignsNewestFirstInFullAndInMetricUnitsWithoutChangingWhatIsStored) {
    ChartView& chart = Open(SignedIn("hmarsh", "demo-doctor"), "Turner");
    using Tab = kv::viewer::VitalSignsTab;
    kv::viewer::VitalSignsTab& vitals = chart.VitalSigns();
    QTableWidget& table = vitals.Table();
    // The table is transposed: each column is one record, newest first, and each measurement is a
    // row found through Tab::Row. Three columns means three records.
    ASSERT_EQ(table.columnCount(), 3);
    auto cell = [&table](int record, Tab::Column measurement) {
        return table.item(Tab::Row(measurement), record)->text().toStdString();
    };
    // The newest (152 lb, taken today) first, with every measurement.
    EXPECT_EQ(cell(0, Tab::Weight), "152.0");
    EXPECT_EQ(cell(2, Tab::Weight), "160.0");
    EXPECT_EQ(cell(0, Tab::Height), "5 ft 6 in");
    EXPECT_EQ(cell(0, Tab::Temperature), "98.4");
    EXPECT_EQ(cell(0, Tab::BloodPressure), "132/84");
    // MAP is the mean arterial pressure, (2 × diastolic + systolic) / 3: (2 × 84 + 132) / 3 = 100.
    EXPECT_EQ(cell(0, Tab::MAP), "100");
    EXPECT_EQ(cell(0, Tab::Respiration), "16");
    EXPECT_EQ(cell(0, Tab::SpO2), "98");
    EXPECT_EQ(cell(0, Tab::Technician), "Owen Price");
    EXPECT_EQ(cell(0, Tab::BMI), "24.5");
    EXPECT_EQ(vitals.Systolic().count(), 3);
    // The plotted series runs oldest first, so the newest weight is at index 2, while the table
    // puts it in column 0.
    EXPECT_EQ(vitals.Weights().at(2).y(), 152);

    vitals.MetricSwitch().setChecked(true);
    // Imperial values converted for display: 152 lb × 0.4536 ≈ 68.95, shown as 68.9; 66 in × 2.54
    // = 167.64, shown as 167.6; (98.4 − 32) × 5/9 ≈ 36.89, shown as 36.9.
    EXPECT_EQ(cell(0, Tab::Weight), "68.9");
    EXPECT_EQ(cell(0, Tab::Height), "167.6");
    EXPECT_EQ(cell(0, Tab::Temperature), "36.9");
    EXPECT_EQ(cell(0, Tab::BMI), "24.5") << "an index has no units";
    EXPECT_EQ(table.verticalHeaderItem(Tab::Row(Tab::Weight))->text().toStdString(), "Weight (kg)");
    // The plotted series is converted too, and keeps the unrounded value.
    EXPECT_NEAR(vitals.Weights().at(2).y(), 68.95, 0.01);
    // The model's list ends with the newest record, the opposite of the table's order.
    const kv::TVitalSigns* latest = viewer->Window()->OpenChart().vitalSigns.back();
    EXPECT_EQ(latest->GetWeight(), 152) << "the switch changes what is shown only";
    // The switch must not mark the record as changed; otherwise a later save would write converted
    // numbers over the stored imperial ones.
    EXPECT_FALSE(latest->IsChanged());
    vitals.MetricSwitch().setChecked(false);
    // Switching back restores the original text, showing that the imperial text is rebuilt from
    // the stored value, not converted back from the rounded kilograms.
    EXPECT_EQ(cell(0, Tab::Weight), "152.0");
}

// Selects the document of that title on the documents page.
void SelectDocument(ChartView& chart, const char* title) {
    // Switches to tab 0 before looking up the document, as the tests expect the documents page
    // there.
    chart.Tabs().setCurrentIndex(0);
    // MatchRecursive also finds documents nested under folders. Anything other than exactly one
    // match throws, so an ambiguous title cannot select the wrong document.
    const QList<QTreeWidgetItem*> found = chart.Documents().findItems(title, Qt::MatchRecursive);
    if (found.size() != 1) throw std::runtime_error(std::string("no single document ") + title);
    chart.Documents().setCurrentItem(found[0]);
    QApplication::processEvents();
}

TEST_F(ChartTabsTest, ANoteWrittenOnATemplateShowsItsSectionsUnderTheirHeadings) {
    ChartView& chart = Open(SignedIn("hmarsh", "demo-doctor"), "Turner");
    SelectDocument(chart, "Office visit: right knee");
    // In the expected text, each heading and its section are preceded by an empty block. The
    // fields of the exam section appear as "label: value" lines under its heading.
    EXPECT_EQ(chart.DocumentText().Layout().toPlainText().toStdString(),
              "Seen with her daughter; the visit's findings below.\n"
              "\nChief complaint\nRight knee pain for three months, worse on stairs.\n"
              "\nHistory of present illness\nTwisted the knee while hiking; swelling in the evenings; ibuprofen helps a little.\n"
              "\nReview of systems\nNo fever, no weight loss, no other joint pain.\n"
              "\nPhysical exam\nRight knee: Small effusion, medial joint line tender, McMurray test positive.\nGait: Antalgic.\n"
              "\nDiagnoses\nSuspected tear of the medial meniscus, right knee.\n"
              "\nPlan\nMRI of the right knee; refer for arthroscopy; continue lisinopril.");
    // The headings stand out.
    const QTextBlock heading = chart.DocumentText().Layout().findBlockByNumber(2);
    EXPECT_EQ(heading.text().toStdString(), "Chief complaint");
    EXPECT_TRUE(heading.begin().fragment().charFormat().font().bold());
    // A note of another day carries none of them.
    SelectDocument(chart, "Pre-operative assessment");
    EXPECT_EQ(chart.DocumentText().Layout().toPlainText().toStdString(),
              "Fit for knee arthroscopy. Blood pressure controlled on lisinopril. Avoid penicillin.");
}

TEST_F(ChartTabsTest, APictureDocumentShowsThePictureAndAPdfOpensAsAPrivateCopy) {
    // The attachment copy is written under XDG_RUNTIME_DIR. Pointing it at an owner-only folder
    // inside the test's own folder keeps the copy where the test can check it and where it is
    // removed with the folder.
    const fs::path runtime = folder.Path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ChartView& chart = Open(SignedIn("hmarsh", "demo-doctor"), "Turner");
    kv::viewer::DocumentsTab& documents = chart.DocumentsPage();
    ViewerWindow& window = *viewer->Window();
    // The window is resized and shown because isVisible is true only for widgets whose window is
    // shown.
    window.resize(1280, 1024);
    window.show();
    SelectDocument(chart, "Right knee, photo");
    ASSERT_TRUE(documents.Picture().isVisible());
    EXPECT_FALSE(documents.DocumentText().isVisible());
    const QImage picture = documents.Picture().pixmap().toImage();
    // Besides the image size, two pixels are compared by their colour names: one inside the drawn
    // shape and one in the corner background.
    ASSERT_EQ(picture.size(), QSize(96, 72));
    EXPECT_EQ(picture.pixelColor(48, 20).name().toStdString(), "#dcdcdc") << "the bone";
    EXPECT_EQ(picture.pixelColor(5, 5).name().toStdString(), "#141414") << "the background";
    ASSERT_EQ(documents.Attachments().count(), 1);
    EXPECT_EQ(documents.Attachments().item(0)->text().toStdString(), "Right knee, photo.bmp   (20790 bytes)");

    SelectDocument(chart, "Referral letter");
    EXPECT_FALSE(documents.Picture().isVisible());
    ASSERT_EQ(documents.Attachments().count(), 1);
    EXPECT_TRUE(documents.Attachments().item(0)->text().startsWith("Referral letter.pdf   ("));
    // The variable is unset right after the copy is made, so it does not carry over into later
    // tests in the same process.
    const fs::path copy = documents.OpenSelectedAttachment().toStdString();
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(copy, runtime / "kestrovia-attachments" / "Referral letter.pdf");
    // Masking with perms::all leaves out any special bits. The private copy must be readable and
    // writable by its owner only.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream in(copy);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind starting at position 0 can match only at the beginning, so this checks that the file
    // starts with the PDF header.
    EXPECT_EQ(bytes.rfind("%PDF-1.4\n", 0), 0u);
    // The text operator for the letter's sentence shows that the document's own bytes were copied,
    // not a placeholder.
    EXPECT_NE(bytes.find("(Referral for arthroscopy of the right knee.) Tj"), std::string::npos);
}

TEST_F(ChartTabsTest, OneDocumentOnPaperIsThatDocumentUnderThePatientsName) {
    ViewerWindow& window = SignedIn("hmarsh", "demo-doctor");
    ChartView& chart = Open(window, "Turner");
    EXPECT_TRUE(chart.PrintChartAction().isEnabled());
    SelectDocument(chart, "Office visit: right knee");
    ASSERT_TRUE(chart.PrintDocumentAction().isEnabled());
    const kv::viewer::ChartDocument* shown = chart.DocumentsPage().ShownDocument();
    ASSERT_NE(shown, nullptr);
    // ChartForPaper is given the shown document. Paper built this way holds the patient heading
    // and that document only.
    const QString paper = kv::viewer::ChartForPaper(chart, window.OpenChart(), shown)->toPlainText();
    EXPECT_TRUE(paper.startsWith("Turner, Alice   born 1961-05-01\n")) << paper.toStdString();
    EXPECT_TRUE(paper.contains("Office visit: right knee  -  ")) << paper.toStdString();
    EXPECT_TRUE(paper.contains("Physical exam\nRight knee: Small effusion")) << paper.toStdString();
    // The chart's prescription list contains this drug, so its absence shows that the rest of the
    // chart was not printed.
    EXPECT_FALSE(paper.contains("Lisinopril")) << "nothing of the rest of the chart";

    // Clearing the chart leaves nothing to print or export, so all three actions are disabled.
    chart.Clear();
    EXPECT_FALSE(chart.PrintChartAction().isEnabled());
    EXPECT_FALSE(chart.PrintDocumentAction().isEnabled());
    EXPECT_FALSE(chart.ExportPdfAction().isEnabled());
}

}  // namespace
}  // namespace kvtest
