#include "ViewerWindow.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include <exception>

#include "Platform/RichText/RichTextView.h"
#include "ModelText.h"
#include "PopupNoteDialog.h"

namespace kv::viewer {

namespace {

using richtext::ToQString;

constexpr int kIdRole = Qt::UserRole;

}  // namespace

ViewerWindow::ViewerWindow(Session& session, QWidget* parent)
    : QWidget(parent),
      session_(session),
      user_(new QLabel),
      search_(new QLineEdit),
      patients_(new QListWidget),
      status_(new QLabel),
      chart_(new ChartView),
      addNote_(new QPushButton(tr("Add note..."))) {
    setWindowTitle(tr("Practice Viewer - %1").arg(ToQString(session.ConnectionName())));
    user_->setObjectName("signedInUser");
    user_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    user_->setText(tr("Signed in as %1 (%2)")
                       .arg(ToQString(session.User().GetUserName()), ToQString(session.User().GetNickName())));
    search_->setObjectName("search");
    search_->setPlaceholderText(tr("Search by name or account number"));
    search_->setClearButtonEnabled(true);
    patients_->setObjectName("patients");
    status_->setObjectName("searchStatus");
    status_->setWordWrap(true);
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
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({280, 920});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->addWidget(user_);
    layout->addWidget(splitter, 1);
    resize(1200, 760);

    searchPause_.setSingleShot(true);
    searchPause_.setInterval(250);
    connect(&searchPause_, &QTimer::timeout, this, [this] { Search(search_->text()); });
    connect(search_, &QLineEdit::textChanged, this, [this] { searchPause_.start(); });
    connect(patients_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item) OpenPatient(item->data(kIdRole).toString());
    });
    connect(addNote_, &QPushButton::clicked, this, &ViewerWindow::AskForNote);
    Search(QString());
}

void ViewerWindow::Search(const QString& text) {
    searchPause_.stop();
    const QString selected = patients_->currentItem() ? patients_->currentItem()->data(kIdRole).toString() : QString();
    const QSignalBlocker quiet(patients_);
    patients_->clear();
    try {
        for (const kp::Handle<TRespondent>& patient : session_.FindPatients(ToModelText(text.trimmed()))) {
            QString line = ToQString(patient->GetLastName() + ", " + patient->GetFirstName());
            if (patient->GetDOB() != 0) line += "   " + ToQString(FormatDate(patient->GetDOB()));
            auto* item = new QListWidgetItem(line, patients_);
            item->setData(kIdRole, ToQString(patient->Id()));
            if (item->data(kIdRole).toString() == selected) patients_->setCurrentItem(item);
        }
        const int count = patients_->count();
        if (!text.trimmed().isEmpty() && count == static_cast<int>(Session::kListedPatients))
            status_->setText(tr("The first %1 patients: type more to narrow the search").arg(count));
        else
            status_->setText(count == 1 ? tr("1 patient") : tr("%1 patients").arg(count));
    } catch (const std::exception& e) {
        status_->setText(tr("The search failed: %1").arg(ToQString(e.what())));
    }
}

bool ViewerWindow::OpenPatient(const QString& id) {
    const bool another = !openChart_.patient || ToQString(openChart_.patient->Id()) != id;
    chart_->Clear();
    openChart_ = session_.Chart(id.toStdString());
    addNote_->setEnabled(static_cast<bool>(openChart_.patient));
    if (!openChart_.patient) return false;
    chart_->Show(openChart_);
    if (another) ShowDuePopupNotes(session_, openChart_, this);
    return true;
}

bool ViewerWindow::AddNote(const QString& name, const QString& text) {
    if (!openChart_.patient) return false;
    std::string id;
    try {
        id = session_.AddNote(*openChart_.patient, ToModelText(name.trimmed()), ToModelText(text))->Id();
    } catch (const std::exception& e) {
        status_->setText(tr("The note was not stored: %1").arg(ToQString(e.what())));
        return false;
    }
    OpenPatient(ToQString(openChart_.patient->Id()));
    chart_->Tabs().setCurrentIndex(0);
    chart_->SelectDocument(ToQString(id));
    return true;
}

void ViewerWindow::AskForNote() {
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Add a note"));
    auto* name = new QLineEdit;
    name->setMaxLength(100);
    auto* text = new QPlainTextEdit;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* form = new QFormLayout(&dialog);
    form->addRow(tr("Title:"), name);
    form->addRow(tr("Note:"), text);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.resize(520, 360);
    if (dialog.exec() == QDialog::Accepted && !name->text().trimmed().isEmpty()) AddNote(name->text(), text->toPlainText());
}

}  // namespace kv::viewer
