#pragma once
// The pop-up notes that pop up when a chart is opened: those of the patient addressed to the
// signed-in user or to everyone, whose time has come, unless the user's options say not to pop
// up. The user reads them, replies to a note that asks for a reply, and closes the dialog.
//
// A reply is stored the way a note and its copies are kept: a pop-up note of the same patient
// whose MainPinID is the asked note's Id, written by the signed-in login, addressed to the
// asked note's author and popping up from the moment it is sent, with its creation history.
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <vector>

#include "Chart.h"
#include "Session.h"

namespace kv::viewer {

// The chart's pop-up notes due for the session's user now, in the chart's order. A note whose
// recurrence or recipients cannot be read is left out (its line in the chart says why).
std::vector<TFlagnote*> DuePopupNotes(Session& session, const PatientChart& chart, const QDateTime& now);

// Stores the reply to the asked note (text as typed, UTF-8); throws when it cannot be stored,
// storing nothing.
kp::Handle<TFlagnote> StoreReply(Session& session, TFlagnote& asked, const QString& text);

class PopupNoteDialog : public QDialog {
    Q_OBJECT
public:
    PopupNoteDialog(Session& session, std::vector<TFlagnote*> notes, QWidget* parent = nullptr);

    int NoteCount() const { return static_cast<int>(pages_.size()); }
    QLabel& Heading(int note) { return *pages_.at(static_cast<std::size_t>(note)).heading; }
    QLabel& NoteText(int note) { return *pages_.at(static_cast<std::size_t>(note)).text; }
    // Null for a note that asks for no reply.
    QPlainTextEdit* ReplyEdit(int note) { return pages_.at(static_cast<std::size_t>(note)).reply; }
    QPushButton* ReplyButton(int note) { return pages_.at(static_cast<std::size_t>(note)).send; }
    QLabel* ReplyStatus(int note) { return pages_.at(static_cast<std::size_t>(note)).status; }

    // Sends the typed reply to that note; false when it was not stored (the reason is shown).
    bool SendReply(int note);

private:
    struct Page {
        kp::Handle<TFlagnote> note;  // held, so the dialog outlives a chart opened after it
        QLabel* heading = nullptr;
        QLabel* text = nullptr;
        QPlainTextEdit* reply = nullptr;
        QPushButton* send = nullptr;
        QLabel* status = nullptr;
    };
    Session& session_;
    std::vector<Page> pages_;
};

// Opens the dialog (not modal: the chart stays usable beside it) for the notes due on the chart
// now and records when each popped up; nothing when none is due. The dialog deletes itself when
// closed.
PopupNoteDialog* ShowDuePopupNotes(Session& session, const PatientChart& chart, QWidget* parent);

}  // namespace kv::viewer
