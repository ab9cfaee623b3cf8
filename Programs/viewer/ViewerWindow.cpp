/*
 * Shows a signed-in session: a practice panel with the menu, search box, patient list, chart and
 * add-note button, and a lock panel that replaces it after a time without use. Typing restarts a
 * short timer whose end runs Search, which refills the list; making a row current calls
 * OpenPatient, which loads that chart. An application-wide event filter restarts the idle timer;
 * Lock swaps the panels, and Unlock swaps them back once the password signs in again. Failures go
 * through Failure, which reports a lost connection with ConnectionLost, held back while the note
 * dialog is open.
 */
#include "ViewerWindow.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include <exception>
#include <map>
#include <string>
#include <vector>

#include "Core/Model/People/SignIn.h"
#include "Platform/Charset/Utf8.h"
#include "Platform/Registry/Registry.h"
#include "ChartText.h"
#include "ModelText.h"
#include "PatientHeader.h"
#include "PopupNoteDialog.h"

namespace kv::viewer {

namespace {


// The item role that holds the patient's id, read back to open the chart and to keep the selection
// across searches.
constexpr int kIdRole = Qt::UserRole;

}  // namespace

// BuildMenu needs search_, patients_, chart_ and statusBar_ already made, and audit_ needs the
// status bar. The closing Search of empty text lists the user's own patients.
ViewerWindow::ViewerWindow(Session& session, QWidget* parent)
    : QWidget(parent),
      session_(session),
      user_(new QLabel),
      search_(new QLineEdit),
      patients_(new QListWidget),
      status_(new QLabel),
      chart_(new ChartView),
      addNote_(new QPushButton(tr("Add note..."))),
      statusBar_(new QStatusBar),
      menuBar_(new QMenuBar) {
    setWindowTitle(tr("Practice Viewer - %1").arg(ToQtText(session.ConnectionName())));
    user_->setObjectName("signedInUser");
    user_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    user_->setTextFormat(Qt::PlainText);
    // The nickname shown here is also the login that Unlock signs in with.
    user_->setText(tr("Signed in as %1 (%2)")
                       .arg(ToQtText(session.User().GetUserName()), ToQtText(session.User().GetNickName())));
    search_->setObjectName("search");
    search_->setPlaceholderText(tr("Search by name or account number"));
    search_->setClearButtonEnabled(true);
    patients_->setObjectName("patients");
    status_->setObjectName("searchStatus");
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    addNote_->setObjectName("addNote");
    addNote_->setEnabled(false);

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(search_);
    leftLayout->addWidget(patients_);
    leftLayout->addWidget(status_);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(chart_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(addNote_);
    rightLayout->addLayout(buttons);

    auto* splitter = new QSplitter;
    splitter->addWidget(left);
    splitter->addWidget(right);
    // A smaller window takes a quarter of its loss from the patient list, so the chart's tabs and
    // columns still fit on an 800 x 600 screen.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({280, 896});

    practice_ = new QWidget(this);
    auto* practiceLayout = new QVBoxLayout(practice_);
    practiceLayout->setContentsMargins(0, 0, 0, 0);
    BuildMenu(*menuBar_);
    practiceLayout->setMenuBar(menuBar_);
    practiceLayout->addWidget(user_);
    practiceLayout->addWidget(splitter, 1);
    statusBar_->setObjectName("statusBar");
    statusBar_->setSizeGripEnabled(false);
    practiceLayout->addWidget(statusBar_);
    audit_ = new ChartAudit(*chart_, openChart_, *statusBar_, this);
    audit_->Report(MessageText(session.SignInNotRecorded()));

    lockPanel_ = new QWidget(this);
    auto* lockLayout = new QVBoxLayout(lockPanel_);
    auto* lockCaption = new QLabel(tr("The practice is hidden while nobody uses it. Type your password to go on."), lockPanel_);
    lockCaption->setTextFormat(Qt::PlainText);
    lockCaption->setWordWrap(true);
    lockPassword_ = new QLineEdit(lockPanel_);
    lockPassword_->setEchoMode(QLineEdit::Password);
    unlock_ = new QPushButton(tr("Unlock"), lockPanel_);
    unlock_->setDefault(true);
    otherUser_ = new QPushButton(tr("Sign in as another user"), lockPanel_);
    lockStatus_ = new QLabel(lockPanel_);
    lockStatus_->setTextFormat(Qt::PlainText);
    lockLayout->addStretch(1);
    lockLayout->addWidget(lockCaption);
    lockLayout->addWidget(lockPassword_);
    lockLayout->addWidget(unlock_);
    lockLayout->addWidget(otherUser_);
    lockLayout->addWidget(lockStatus_);
    lockLayout->addStretch(1);
    // Both panels sit in one layout; Lock and Unlock show one and hide the other.
    lockPanel_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->addWidget(practice_, 1);
    layout->addWidget(lockPanel_, 1);
    const QSize preferred(1200, 760);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Each side is bounded on its own: on an available area of 1366 x 728 the window opens at 1200
    // x 728.
    resize(screen ? preferred.boundedTo(screen->availableGeometry().size()) : preferred);

    searchPause_.setSingleShot(true);
    searchPause_.setInterval(250);
    connect(&searchPause_, &QTimer::timeout, this, [this] { Search(search_->text()); });
    // Each change restarts the 250 ms single-shot timer, so typing "Tur" quickly runs a single
    // search, 250 ms after the last key.
    connect(search_, &QLineEdit::textChanged, this, [this] { searchPause_.start(); });
    connect(patients_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The item is null when the list is emptied. Search blocks the list's signals while it
        // refills, so only a move by the user or by a command opens a chart.
        if (item) OpenPatient(item->data(kIdRole).toString());
    });
    connect(addNote_, &QPushButton::clicked, this, &ViewerWindow::AskForNote);
    connect(unlock_, &QPushButton::clicked, this, [this] { Unlock(lockPassword_->text()); });
    connect(lockPassword_, &QLineEdit::returnPressed, this, [this] { Unlock(lockPassword_->text()); });
    connect(otherUser_, &QPushButton::clicked, this, &ViewerWindow::OtherUserRequested);
    idleLock_.setSingleShot(true);
    // The setting is read once, here; a changed value applies from the next window on.
    idleLock_.setInterval(IdleLockTime());
    connect(&idleLock_, &QTimer::timeout, this, &ViewerWindow::Lock);
    // Any key or click anywhere in the program counts as use.
    qApp->installEventFilter(this);
    idleLock_.start();
    Search(QString());
}

// Reads IdleLockSeconds under kIdleLockKey on the local machine. A missing key or value, zero, a
// negative number or a read failure gives 15 minutes. For example, 300 locks after 5 minutes, and
// -1 after 15.
std::chrono::seconds ViewerWindow::IdleLockTime() {
    constexpr std::chrono::seconds kDefault = std::chrono::minutes(15);
    try {
        registry::TRegistry reg(registry::Root::LocalMachine, registry::Access::Read);
        if (!reg.OpenKeyReadOnly(kIdleLockKey) || !reg.ValueExists("IdleLockSeconds")) return kDefault;
        const std::int32_t seconds = reg.ReadInteger("IdleLockSeconds");
        return seconds > 0 ? std::chrono::seconds(seconds) : kDefault;
    } catch (const std::exception&) {
        return kDefault;  // an unreadable setting must not leave the chart unlocked
    }
}

// While locked, use does not restart the timer that Lock stopped; the base class's result passes
// every other event on.
bool ViewerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (MovesIntoTheList(watched, event)) {
        // The swallowed Down key still counts as use.
        if (!locked_) idleLock_.start();
        return true;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        if (!locked_) idleLock_.start();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// Calling it again while locked does nothing. Hiding the practice panel takes the chart off
// screen, and the last try's password and message are cleared.
void ViewerWindow::Lock() {
    if (locked_) return;
    locked_ = true;
    idleLock_.stop();
    practice_->hide();
    lockPassword_->clear();
    lockStatus_->clear();
    lockPanel_->show();
    lockPassword_->setFocus();
}

// Checks the password by signing the session's user in again by nickname on the same connector;
// each caught failure keeps the lock. The field is emptied before the check, whatever the outcome.
bool ViewerWindow::Unlock(const QString& password) {
    if (!locked_) return true;
    lockPassword_->clear();
    try {
        // A password the Cp1252 conversion cannot hold gets the same answer as a wrong one, and
        // nothing is said about its characters.
        kv::SignIn(session_.Connector(), session_.User().GetNickName(), charset::Utf8ToCp1252(password.toStdString()));
    } catch (const charset::TextNotStorable&) {
        lockStatus_->setText(tr("That is not your password."));
        return false;
    } catch (const SignInError&) {
        lockStatus_->setText(tr("That is not your password."));
        return false;
    } catch (const std::exception& failure) {
        // Other failures go through Failure, which also leads back to the sign-in when the
        // connection is gone.
        lockStatus_->setText(Failure(failure, tr("Cannot check the password")));
        return false;
    }
    locked_ = false;
    lockPanel_->hide();
    practice_->show();
    idleLock_.start();
    return true;
}

// Stops a pending timer, so a direct call is not followed by a second search. The current row's id
// is kept, and the list's signals are blocked while it is emptied and refilled, so the open chart
// stays as it is.
void ViewerWindow::Search(const QString& text) {
    searchPause_.stop();
    const QString selected = patients_->currentItem() ? patients_->currentItem()->data(kIdRole).toString() : QString();
    const QSignalBlocker quiet(patients_);
    patients_->clear();
    const SearchText search = ReadSearchText(text);
    try {
        const std::vector<kp::Handle<TRespondent>> found = session_.FindPatients(search);
        // Patients of one name are told apart by age and account number as well.
        std::map<std::string, int> named;
        // Counts each "Last, First". Two "Smith, Ann" rows both get an age and account number,
        // while a lone "Turner, Alice" shows only her name and date of birth.
        for (const kp::Handle<TRespondent>& patient : found) ++named[patient->GetLastName() + ", " + patient->GetFirstName()];
        const QDate today = QDate::currentDate();
        for (const kp::Handle<TRespondent>& patient : found) {
            const std::string name = patient->GetLastName() + ", " + patient->GetFirstName();
            QString line = ToQtText(name);
            // A date of birth of 0 is left off the line.
            if (patient->GetDOB() != 0) line += "   " + ToQtText(FormatDate(patient->GetDOB()));
            if (named[name] > 1) {
                if (const QString age = AgeText(ToQDateTime(patient->GetDOB()).date(), today); !age.isEmpty())
                    line += "   " + tr("age %1").arg(age);
                const std::string account = patient->GetAccountNumber();
                line += "   " + (account.empty() ? tr("no account number") : tr("account %1").arg(ToQtText(account)));
            }
            auto* item = new QListWidgetItem(line, patients_);
            item->setData(kIdRole, ToQtText(patient->Id()));
            // The patient selected before becomes current again when still found; with signals
            // blocked, that chart is not reloaded.
            if (item->data(kIdRole).toString() == selected) patients_->setCurrentItem(item);
        }
        status_->setText(SearchOutcome(search, patients_->count()));
    } catch (const charset::TextNotStorable&) {
        // A search text that cannot be held as the model's text is reported as finding nobody, not
        // as a failure.
        status_->setText(NotStorableMessage(text.trimmed()) + tr(" No patient can be found by it."));
    } catch (const std::exception& e) {
        status_->setText(Failure(e, tr("The search failed")));
    }
}

// Blank and impossible-date searches return at once. Otherwise a count equal to kListedPatients is
// read as a cut list: 50 found gives "The first 50 patients", even when exactly 50 match. A date
// search finding 3 gives "3 patients born on" the ISO date.
QString ViewerWindow::SearchOutcome(const SearchText& search, int count) const {
    using Kind = SearchText::Kind;
    const QString patients = count == 1 ? tr("1 patient") : tr("%1 patients").arg(count);
    switch (search.kind) {
    case Kind::OwnPatients:
        return count == 0 ? tr("You are the provider of no patient. Type a name, an account number or a date of "
                               "birth to search the practice.")
                          : tr("Your own patients: %1").arg(patients);
    case Kind::NoSuchDate: return tr("\"%1\" is not a date of the calendar.").arg(search.text);
    case Kind::BirthDate:
        if (count == 0) return tr("No patient matches \"%1\": nobody was born on %2.").arg(search.text, search.birthDate.toString(Qt::ISODate));
        break;
    case Kind::Words:
        if (count == 0) return tr("No patient matches \"%1\".").arg(search.text);
        break;
    }
    if (count == static_cast<int>(Session::kListedPatients))
        return tr("The first %1 patients: type more to narrow the search").arg(count);
    if (search.kind == Kind::BirthDate) return tr("%1 born on %2").arg(patients, search.birthDate.toString(Qt::ISODate));
    return patients;
}

// For a lost connection, the returned text replaces the caller's, and the engine's text goes with
// the signal as details. Viewer receives ConnectionLost queued, so the window ends after the
// current handler returns.
QString ViewerWindow::Failure(const std::exception& failure, const QString& what) {
    const QString reason = MessageText(failure.what());
    if (Session::IsConnectionLost(failure)) {
        const QString why = tr("The connection to the practice was lost. Sign in again.");
        // An open dialog keeps what was typed on screen; the window closes once it is closed.
        lostConnection_ = reason;
        // While the note dialog runs, AskForNote emits the signal instead, once the dialog closes.
        if (!askingForNote_) emit ConnectionLost(why, reason);
        return why;
    }
    return tr("%1: %2").arg(what, reason);
}

// The old chart is cleared and the add-note button disabled before loading, so a failure shows
// nothing of the previous patient. The opening is audited and pop-up notes are shown only for
// another patient, so reloading the same one repeats neither.
bool ViewerWindow::OpenPatient(const QString& id) {
    const bool another = !openChart_.patient || ToQtText(openChart_.patient->Id()) != id;
    chart_->Clear();
    openChart_ = {};
    addNote_->setEnabled(false);
    try {
        openChart_ = session_.Chart(id.toStdString());
        // An id that finds no patient leaves the chart empty and returns false.
        if (!openChart_.patient) return false;
        if (another) audit_->PatientOpened();
        chart_->Show(openChart_);
    } catch (const std::exception& e) {
        chart_->Clear();
        openChart_ = {};
        chart_->Header().setText(Failure(e, tr("This patient's chart cannot be read")));
        return false;
    }
    addNote_->setEnabled(true);
    if (another) {
        try {
            ShowDuePopupNotes(session_, openChart_, this);
        } catch (const std::exception& e) {
            // A pop-up failure keeps the chart open and is shown in the search status.
            status_->setText(Failure(e, tr("The pop-up notes cannot be read")));
        }
    }
    return true;
}

// Checks in order for an open chart, a non-empty title, and a title and text the model's text can
// hold. Each refusal goes to the status and to why. The title is trimmed; the text is stored as
// typed.
bool ViewerWindow::AddNote(const QString& name, const QString& text, QString* why) {
    auto refuse = [&](const QString& reason) {
        status_->setText(reason);
        if (why) *why = reason;
        return false;
    };
    if (!openChart_.patient) return refuse(tr("Open a patient's chart first."));
    if (name.trimmed().isEmpty()) return refuse(tr("Give the note a title."));
    for (const QString& typed : {name.trimmed(), text})
        if (const QString unstorable = NotStorableMessage(typed); !unstorable.isEmpty())
            return refuse(unstorable + tr(" The note was not stored; mend it and store it again."));
    std::string id;
    try {
        id = session_.AddNote(*openChart_.patient, ToModelText(name.trimmed()), ToModelText(text))->Id();
    } catch (const std::exception& e) {
        return refuse(Failure(e, tr("The note was not stored")));
    }
    // Reloading the same patient lists the new note without a second audit or pop-up; then the
    // first tab is shown with the note selected.
    OpenPatient(ToQtText(openChart_.patient->Id()));
    chart_->Tabs().setCurrentIndex(0);
    chart_->SelectDocument(ToQtText(id));
    return true;
}

// A modal dialog whose OK stores the note through AddNote and closes only on success, so a refused
// note keeps what was typed.
void ViewerWindow::AskForNote() {
    if (!openChart_.patient) return;
    const TRespondent& patient = *openChart_.patient;
    QDialog dialog(this);
    dialog.setObjectName("addNoteDialog");
    dialog.setWindowTitle(tr("Add a note"));
    // Whose chart the note goes to, in plain words above what is typed.
    auto* whom = new QLabel(tr("A note on the chart of %1").arg(ToQtText(patient.GetLastName() + ", " + patient.GetFirstName())));
    whom->setObjectName("notePatient");
    whom->setTextFormat(Qt::PlainText);
    auto* name = new QLineEdit;
    name->setObjectName("noteTitle");
    name->setMaxLength(100);
    auto* text = new QPlainTextEdit;
    text->setObjectName("noteText");
    auto* problem = new QLabel;
    problem->setObjectName("noteProblem");
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    problem->setStyleSheet("color: #b00020;");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Tab leaves the text for the buttons, so the note is stored without a mouse.
    text->setTabChangesFocus(true);
    auto* form = new QFormLayout(&dialog);
    form->addRow(whom);
    form->addRow(tr("Title:"), name);
    form->addRow(tr("Note:"), text);
    form->addRow(problem);
    form->addRow(buttons);
    // What was typed stays in the dialog until it is stored.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        QString why;
        if (AddNote(name->text(), text->toPlainText(), &why)) {
            dialog.accept();
        } else {
            problem->setText(why);
            (name->text().trimmed().isEmpty() ? static_cast<QWidget*>(name) : text)->setFocus();
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.resize(520, 360);
    askingForNote_ = true;
    dialog.exec();
    askingForNote_ = false;
    // A connection lost while the dialog was open is reported now, with the engine's text that
    // Failure stored.
    if (!lostConnection_.isEmpty())
        emit ConnectionLost(tr("The connection to the practice was lost. Sign in again."), lostConnection_);
}

}  // namespace kv::viewer
