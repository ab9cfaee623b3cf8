#pragma once
// The main window of a signed-in session: the practice's patients with a search by name or
// account number, the open patient's chart, and a note added to that chart.
#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <exception>
#include <memory>
#include <vector>

#include "Audit.h"
#include "Chart.h"
#include "ChartView.h"
#include "SearchText.h"
#include "Session.h"

namespace kv::viewer {

class ViewerWindow : public QWidget {
    Q_OBJECT
public:
    explicit ViewerWindow(Session& session, QWidget* parent = nullptr);

    QLineEdit& SearchEdit() { return *search_; }
    QListWidget& Patients() { return *patients_; }
    ChartView& Chart() { return *chart_; }
    QPushButton& AddNoteButton() { return *addNote_; }
    QLabel& SearchStatus() { return *status_; }
    // The menu's commands, each with its shortcut. Print and export are left disabled for the
    // printing code to enable and connect.
    QMenuBar& MenuBar() { return *menuBar_; }
    QAction& FindAction() { return *findAction_; }
    QAction& NewNoteAction() { return *newNoteAction_; }
    QAction& SignOutAction() { return *signOutAction_; }
    QAction& QuitAction() { return *quitAction_; }
    // Says what could not be recorded in the audit history, among other passing news.
    QStatusBar& StatusBar() { return *statusBar_; }
    const PatientChart& OpenChart() const { return openChart_; }

    // Lists the patients the search text finds (at once; typing waits for a pause first): by name
    // ("Turner", "Turner, Alice", "Alice Turner"), account number or date of birth; the blank
    // search lists the signed-in user's own patients. The status line says what was found.
    void Search(const QString& text);
    // Opens the chart of the patient of that Id; false when there is no such patient.
    bool OpenPatient(const QString& id);
    // Adds a note to the open patient's chart, then shows it selected; false without a patient
    // or when the note could not be stored (a note without a title, a character the database
    // cannot hold), with the reason in `why` when given and on the status line.
    bool AddNote(const QString& name, const QString& text, QString* why = nullptr);
    // The "Add note" dialog; it closes only once the note is stored or the person cancels.
    void AskForNote();

    // After the idle time (the workstation's "IdleLockSeconds" under kIdleLockKey in the machine
    // hive, else 15 minutes) without a key or a click, the practice is hidden until the signed-in
    // user types the password again, or another user signs in instead.
    static constexpr const char* kIdleLockKey = "\\SOFTWARE\\Tarvolen\\Kestrovia\\Viewer";
    static std::chrono::seconds IdleLockTime();
    bool IsLocked() const { return locked_; }
    void Lock();
    // Shows the practice again when password is the signed-in user's; otherwise says why not.
    bool Unlock(const QString& password);
    QLineEdit& LockPasswordEdit() { return *lockPassword_; }
    QPushButton& UnlockButton() { return *unlock_; }
    QPushButton& OtherUserButton() { return *otherUser_; }
    QLabel& LockStatus() { return *lockStatus_; }

signals:
    // The person at the locked screen wants to sign in as another user, which ends this session.
    void OtherUserRequested();
    // The session's connection is gone (the server went away, the engine shut it down); details
    // are the engine's words.
    void ConnectionLost(const QString& why, const QString& details);
    // The person chose to sign out, or to end the program.
    void SignOutRequested();
    void QuitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu(QMenuBar& bar);
    // Down in the search box moves into the patient list (true: the key was taken).
    bool MovesIntoTheList(QObject* watched, QEvent* event);
    // What the status line says after a search that listed count patients.
    QString SearchOutcome(const SearchText& search, int count) const;
    // Reports a failure of reading or writing: a lost connection through ConnectionLost, anything
    // else as the returned text.
    QString Failure(const std::exception& failure, const QString& what);

    Session& session_;
    QLabel* user_;
    QLineEdit* search_;
    QListWidget* patients_;
    QLabel* status_;
    ChartView* chart_;
    QPushButton* addNote_;
    QTimer searchPause_;
    PatientChart openChart_;
    QStatusBar* statusBar_;
    QMenuBar* menuBar_;
    QAction* findAction_ = nullptr;
    QAction* newNoteAction_ = nullptr;
    QAction* signOutAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    ChartAudit* audit_;
    bool askingForNote_ = false;
    QString lostConnection_;  // the engine's words of a lost connection
    QWidget* practice_;
    QWidget* lockPanel_;
    QLineEdit* lockPassword_;
    QPushButton* unlock_;
    QPushButton* otherUser_;
    QLabel* lockStatus_;
    QTimer idleLock_;
    bool locked_ = false;
};

}  // namespace kv::viewer
