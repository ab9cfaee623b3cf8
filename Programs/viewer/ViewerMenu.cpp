// The main window's menu bar: every command with its shortcut, so the practice is worked without
// a mouse.
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "ViewerWindow.h"

namespace kv::viewer {

// Fills the bar with the Patient and Go menus. It reads search_, patients_, chart_ and statusBar_,
// so it can run only after they exist. Each command gets its shortcut and object name through add.
void ViewerWindow::BuildMenu(QMenuBar& bar) {
    bar.setObjectName("menuBar");
    auto add = [this](QMenu* menu, const QString& text, const QKeySequence& keys, const char* name) {
        QAction* action = menu->addAction(text);
        action->setShortcut(keys);
        // Window-wide context: the shortcut fires wherever focus is inside this window, not only
        // while the menu is open.
        action->setShortcutContext(Qt::WindowShortcut);
        action->setObjectName(name);
        return action;
    };

    QMenu* patient = bar.addMenu(tr("&Patient"));
    findAction_ = add(patient, tr("&Find patient"), QKeySequence::Find, "findAction");
    connect(findAction_, &QAction::triggered, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    newNoteAction_ = add(patient, tr("&New note..."), QKeySequence::New, "newNoteAction");
    connect(newNoteAction_, &QAction::triggered, this, [this] {
        // The shortcut reaches this even with no chart open, so it says why nothing opens instead
        // of showing the dialog.
        if (openChart_.patient)
            AskForNote();
        else
            statusBar_->showMessage(tr("Open a patient's chart first."));
    });
    patient->addSeparator();
    // The chart's own printing and export: enabled while a chart (or a document) is open.
    for (QAction* action : {&chart_->PrintChartAction(), &chart_->PrintDocumentAction(), &chart_->ExportPdfAction()}) {
        // The chart view's own actions get the same window-wide context, so their keys also work
        // from the patient list.
        action->setShortcutContext(Qt::WindowShortcut);
        patient->addAction(action);
    }
    patient->addSeparator();
    signOutAction_ = add(patient, tr("Sign &out"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q), "signOutAction");
    // The viewer connects these signals queued and ends the window and session in response.
    connect(signOutAction_, &QAction::triggered, this, &ViewerWindow::SignOutRequested);
    quitAction_ = add(patient, tr("&Quit"), QKeySequence::Quit, "quitAction");
    connect(quitAction_, &QAction::triggered, this, &ViewerWindow::QuitRequested);

    QMenu* go = bar.addMenu(tr("&Go"));
    QAction* list = add(go, tr("Patient &list"), QKeySequence(Qt::ALT | Qt::Key_L), "listAction");
    connect(list, &QAction::triggered, this, [this] {
        patients_->setFocus(Qt::ShortcutFocusReason);
        // Making row 0 current also opens that patient's chart through the list's
        // currentItemChanged connection.
        if (!patients_->currentItem() && patients_->count() > 0) patients_->setCurrentRow(0);
    });
    QAction* chart = add(go, tr("&Chart"), QKeySequence(Qt::ALT | Qt::Key_C), "chartAction");
    connect(chart, &QAction::triggered, this, [this] {
        if (QWidget* page = chart_->Tabs().currentWidget()) page->setFocus(Qt::ShortcutFocusReason);
        // On the first tab the documents list takes the focus, not the page itself.
        if (chart_->Tabs().currentIndex() == 0) chart_->Documents().setFocus(Qt::ShortcutFocusReason);
    });
    QAction* next = add(go, tr("&Next tab"), QKeySequence(Qt::CTRL | Qt::Key_PageDown), "nextTabAction");
    connect(next, &QAction::triggered, this, [this] {
        QTabWidget& tabs = chart_->Tabs();
        tabs.setCurrentIndex((tabs.currentIndex() + 1) % tabs.count());
    });
    QAction* previous = add(go, tr("&Previous tab"), QKeySequence(Qt::CTRL | Qt::Key_PageUp), "previousTabAction");
    connect(previous, &QAction::triggered, this, [this] {
        QTabWidget& tabs = chart_->Tabs();
        // Adding count - 1 instead of subtracting 1 keeps the index from going negative: with
        // three tabs, index 0 gives (0 + 2) % 3 = 2.
        tabs.setCurrentIndex((tabs.currentIndex() + tabs.count() - 1) % tabs.count());
    });
}

// eventFilter asks this first for every event. A Down key in the search box with a non-empty list
// moves focus into the list, and the true result makes eventFilter swallow the key. An existing
// current row is kept.
bool ViewerWindow::MovesIntoTheList(QObject* watched, QEvent* event) {
    if (watched != search_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Down || patients_->count() == 0) return false;
    patients_->setFocus(Qt::OtherFocusReason);
    if (!patients_->currentItem()) patients_->setCurrentRow(0);
    return true;
}

}  // namespace kv::viewer
