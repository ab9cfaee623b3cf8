/*
 * Picks which of a chart's pop-up notes to show, records that they were shown, and shows them in a
 * non-modal dialog where a note that asks for a reply can be answered. ShowDuePopupNotes filters
 * the chart's notes through DuePopupNotes (user options, recipients, timing), stamps each due
 * note's last-execute record in one transaction, and then builds the dialog. The dialog keeps one
 * Page per note, holding a handle to the note and its widgets. A note's reply button calls
 * SendReply with that page's index, and SendReply stores the reply through StoreReply in a
 * transaction of its own.
 */
#include "PopupNoteDialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

#include "Core/Model/History/HistoryManager.h"
#include "Core/Model/Settings/Options.h"
#include "Platform/Charset/Utf8.h"
#include "Platform/RichText/RichEditor.h"
#include "ChartText.h"
#include "PopupSchedule.h"
#include "ModelText.h"

namespace kv::viewer {

namespace {

// The ids and names the signed-in user is addressed by.
QStringList IdentitiesOf(Session& session) {
    TCreator& user = session.User();
    QStringList identities{Text(user.Id()), Text(user.GetUserName()), Text(user.GetNickName())};
    // The login is optional. When there is one, its id and name are added too, so a note addressed
    // to either the user or the login matches.
    if (TSecondUser* login = session.Login()) identities << Text(login->Id()) << Text(login->GetName());
    return identities;
}

// Only asked for recurring notes. An invalid QDateTime stands for never shown, which IsDue treats
// as making any run new.
QDateTime LastShown(kp::Connector& connector, const TFlagnote& note) {
    auto record = kp::Retrieve<TFlagnoteLastExecute>(note.Id(), &connector);
    return record ? ToQDateTime(record->GetLastExecute()) : QDateTime();
}

// The note's rich text as plain text.
QString PlainContent(const TFlagnote& note) {
    // A scratch editor strips the rich formatting, and trimming drops blank lines around the text
    // before it goes into a plain label.
    richtext::RichEditor editor;
    note.LoadToRichViewEdit(editor);
    return Text(editor.GetText()).trimmed();
}

// Prefers the local author's name and falls back to the stored author name when the note has no
// local author.
std::string AuthorOf(const TFlagnote& note) {
    if (const TSecondUser* author = note.GetLocalAuthor()) return author->GetName();
    return note.GetAuthorName();
}

// Records when the notes popped up; a failure keeps nothing and shows the notes all the same.
void RecordShown(Session& session, const std::vector<TFlagnote*>& notes, const QDateTime& now) {
    kp::RelationalConnector& connector = session.Connector();
    // The records of all the notes commit together or not at all. The rollback swallows the
    // exception, so the dialog still opens and recurring notes stay due at the next opening.
    connector.StartTransaction();
    try {
        for (const TFlagnote* note : notes) {
            auto record = kp::Retrieve<TFlagnoteLastExecute>(note->Id(), &connector);
            // On a note's first showing there is no record yet, so one is created and keyed by the
            // note's Id.
            if (!record) {
                record = kp::Create<TFlagnoteLastExecute>(&connector);
                record->SetId(note->Id());
            }
            record->SetLastExecute(FromQDateTime(now));
            record->Store();
        }
        connector.CommitTransaction();
    } catch (const std::exception&) {
        connector.RollbackTransaction();
    }
}

}  // namespace

std::vector<TFlagnote*> DuePopupNotes(Session& session, const PatientChart& chart, const QDateTime& now) {
    std::vector<TFlagnote*> due;
    try {
        const TOptions* options = session.User().GetOptions();
        // The user has opted out of pop-ups, so nothing is due.
        if (options && options->GetNotPop()) return due;
    } catch (const std::exception&) {
        // Options that cannot be read say nothing against popping up.
    }
    const QStringList identities = IdentitiesOf(session);
    for (TFlagnote* note : chart.popupNotes) {
        try {
            // Checked first, so a note meant for someone else costs no timing read and no database
            // lookup.
            if (!IsAddressedTo(Text(note->GetCorrespondents()), identities)) continue;
            const PopupTiming timing = TimingOf(*note);
            // Only a recurring note needs its last showing; a one-off note is due on every opening
            // within its start and end.
            const QDateTime lastShown = timing.isRecurrence ? LastShown(session.Connector(), *note) : QDateTime();
            if (IsDue(timing, now, lastShown)) due.push_back(note);
        } catch (const std::exception&) {
            // A note that cannot be read shows as such in the chart's list, not here.
        }
    }
    return due;
}

kp::Handle<TFlagnote> StoreReply(Session& session, TFlagnote& asked, const QString& text) {
    // The typed text is trimmed and converted from UTF-8 to Cp1252 before it goes into the rich
    // editor.
    const std::string stored = kv::charset::Utf8ToCp1252(text.trimmed().toStdString());
    kp::RelationalConnector& connector = session.Connector();
    connector.StartTransaction();
    try {
        // Every step up to the commit is undone on any exception, and the rethrow lets SendReply
        // show the reason.
        auto reply = TBaseDocument::Create<TFlagnote>(&session.User(), &connector);
        // Prefixes "Re: " and keeps the first 100 bytes; a 98-byte name becomes 102 bytes and is
        // cut back to 100.
        reply->SetName(("Re: " + asked.GetName()).substr(0, 100));
        reply->SetRespondent(asked.GetRespondent());
        reply->SetLocalAuthor(session.Login());
        // Without a login there is no local author, so the session user's name is written as the
        // author name.
        if (!session.Login()) reply->SetAuthorName(session.User().GetUserName());
        // MainPinID links the reply to the asked note, and the correspondents address it to that
        // note's author so it pops up for them.
        reply->SetMainPinID(asked.Id());
        reply->SetCorrespondents(AuthorOf(asked));
        // Starts now, so it is due from the moment it is stored.
        reply->SetStartDate(LocalNow());
        richtext::RichEditor editor;
        editor.InsertText(stored);
        // The same editor content is saved both as the note's text and as its original.
        reply->SaveFromRichViewEdit(editor);
        reply->SaveOriginalFromRichViewEdit(editor);
        reply->Store();
        // The history entry is written inside the transaction, so a failure here also rolls back
        // the stored note.
        HistoryManager().CreateDocument(reply.get());
        connector.CommitTransaction();
        return reply;
    } catch (...) {
        connector.RollbackTransaction();
        throw;
    }
}

PopupNoteDialog::PopupNoteDialog(Session& session, std::vector<TFlagnote*> notes, QWidget* parent)
    : QDialog(parent), session_(session) {
    setObjectName("popupNoteDialog");
    // One note gets a singular title; for example, three notes give "3 pop-up notes".
    setWindowTitle(notes.size() == 1 ? tr("Pop-up note") : tr("%1 pop-up notes").arg(notes.size()));
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    for (TFlagnote* note : notes) {
        Page page;
        // The handle keeps the note alive after the chart that supplied the raw pointer is
        // replaced.
        page.note = kp::Handle<TFlagnote>(note);
        page.heading = new QLabel;
        // Plain text, so markup-like characters in a note's name or text show as typed.
        page.heading->setTextFormat(Qt::PlainText);
        QFont bold = page.heading->font();
        bold.setBold(true);
        page.heading->setFont(bold);
        page.heading->setWordWrap(true);
        page.text = new QLabel;
        page.text->setTextFormat(Qt::PlainText);
        page.text->setWordWrap(true);
        page.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        listLayout->addWidget(page.heading);
        listLayout->addWidget(page.text);
        // Stays false when the note cannot be read, so an unreadable note gets no reply box.
        bool asksForReply = false;
        try {
            page.heading->setText(tr("%1   from %2, %3")
                                      .arg(Text(note->GetName()), Text(AuthorOf(*note)),
                                           ToQDateTime(note->GetStartDate()).toString("yyyy-MM-dd HH:mm")));
            page.text->setText(PlainContent(*note));
            asksForReply = note->GetRSVP();
        } catch (const std::exception& e) {
            page.text->setText(CannotBeRead(e));
        }
        if (asksForReply) {
            listLayout->addWidget(new QLabel(tr("The author asks for a reply:")));
            page.reply = new QPlainTextEdit;
            page.reply->setObjectName("popupReply");
            page.reply->setMaximumHeight(80);
            page.send = new QPushButton(tr("Send reply"));
            page.status = new QLabel;
            page.status->setTextFormat(Qt::PlainText);
            page.status->setWordWrap(true);
            listLayout->addWidget(page.reply);
            listLayout->addWidget(page.send, 0, Qt::AlignRight);
            listLayout->addWidget(page.status);
            // This is the page's position before the push_back below, and so its index in pages_.
            // The index is captured instead of a pointer because pages_ reallocates as it grows.
            const int index = static_cast<int>(pages_.size());
            connect(page.send, &QPushButton::clicked, this, [this, index] { SendReply(index); });
        }
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        listLayout->addWidget(line);
        pages_.push_back(page);
    }
    listLayout->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    resize(520, 380);
}

bool PopupNoteDialog::SendReply(int index) {
    // at() throws for an index outside the pages.
    Page& page = pages_.at(static_cast<std::size_t>(index));
    // A page without a reply box has nothing to send.
    if (!page.reply) return false;
    if (page.reply->toPlainText().trimmed().isEmpty()) {
        page.status->setText(tr("Type the reply first."));
        return false;
    }
    try {
        // The returned handle is not kept; StoreReply does its own trimming.
        StoreReply(session_, *page.note, page.reply->toPlainText());
    } catch (const std::exception& e) {
        page.status->setText(tr("The reply was not stored: %1").arg(MessageText(e.what())));
        return false;
    }
    // Locks the page after a stored reply, so the same reply cannot be stored twice.
    page.reply->setReadOnly(true);
    page.send->setEnabled(false);
    page.status->setText(tr("Reply sent."));
    return true;
}

PopupNoteDialog* ShowDuePopupNotes(Session& session, const PatientChart& chart, QWidget* parent) {
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<TFlagnote*> due = DuePopupNotes(session, chart, now);
    // When no note is due, nothing is recorded and no dialog is made.
    if (due.empty()) return nullptr;
    // Recorded before the dialog is built, so the same run of a recurring note is not due again at
    // the next opening.
    RecordShown(session, due, now);
    auto* dialog = new PopupNoteDialog(session, std::move(due), parent);
    // The dialog deletes itself on close, after which the returned pointer dangles.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

}  // namespace kv::viewer
