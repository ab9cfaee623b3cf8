/*
 * Drives the documents page: a tree of the chart's documents grouped by main and sub group, a pane
 * that shows the selected document as rich text or as a picture, and a list of its files with a
 * button to open them. Show builds the tree and keeps a pointer to the chart. Selecting a row
 * makes ShowDocument look the line up by the id stored on that row, load its content and file, and
 * hand both to ShowFiles. Each row in the attachment list matches an index into files_, which
 * OpenSelectedAttachment relies on when it writes a private copy and passes it to the desktop
 * opener in a child process.
 */
#include "DocumentsTab.h"

#include <QColor>
#include <QCoreApplication>
#include <QGridLayout>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "ChartText.h"
#include "DocumentContent.h"
#include "ModelText.h"

namespace kv::viewer {

namespace {

// Each document row keeps its id in this role on column 0.
constexpr int kIdRole = Qt::UserRole;
// How long an opener may keep running before the file is taken as shown.
constexpr int kOpenerPatience = 3000;  // milliseconds

QString DateTime(kp::DateTime value) { return ToQtText(FormatDateTime(value)); }

}  // namespace

DocumentsTab::DocumentsTab(QWidget* parent)
    : QWidget(parent),
      documents_(new QTreeWidget),
      documentText_(new kv::richtext::RichTextView),
      picture_(new QLabel),
      attachmentsPanel_(new QWidget),
      attachments_(new QListWidget),
      openAttachment_(new QPushButton(tr("Open attachment"))),
      attachmentStatus_(new QLabel) {
    documents_->setObjectName("documents");
    documents_->setHeaderLabels({tr("Document"), tr("Date"), tr("Author")});
    documents_->setColumnWidth(0, 220);
    documents_->setColumnWidth(1, 120);
    documentText_->setObjectName("documentText");
    picture_->setObjectName("documentPicture");
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setTextFormat(Qt::PlainText);
    picture_->setWordWrap(true);
    picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    picture_->hide();
    attachments_->setObjectName("attachments");
    attachments_->setMaximumHeight(64);
    openAttachment_->setObjectName("openAttachment");
    attachmentStatus_->setObjectName("attachmentStatus");
    attachmentStatus_->setWordWrap(true);
    attachmentStatus_->setTextFormat(Qt::PlainText);
    attachmentStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* attachmentsLayout = new QGridLayout(attachmentsPanel_);
    attachmentsLayout->setContentsMargins(0, 4, 0, 0);
    attachmentsLayout->addWidget(new QLabel(tr("Attachments:")), 0, 0, Qt::AlignTop);
    attachmentsLayout->addWidget(attachments_, 0, 1);
    attachmentsLayout->addWidget(openAttachment_, 0, 2, Qt::AlignTop);
    attachmentsLayout->addWidget(attachmentStatus_, 1, 1, 1, 2);
    attachmentsLayout->setColumnStretch(1, 1);
    auto* documentPane = new QWidget;
    auto* documentPaneLayout = new QVBoxLayout(documentPane);
    documentPaneLayout->setContentsMargins(0, 0, 0, 0);
    documentPaneLayout->addWidget(documentText_, 1);
    documentPaneLayout->addWidget(picture_, 1);
    documentPaneLayout->addWidget(attachmentsPanel_);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(documents_);
    split->addWidget(documentPane);
    split->setSizes({260, 240});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    // The button and activating a list entry both open the selected attachment; changing the
    // tree's current item is what shows a document.
    connect(openAttachment_, &QPushButton::clicked, this, [this] { OpenSelectedAttachment(); });
    connect(attachments_, &QListWidget::itemActivated, this, [this] { OpenSelectedAttachment(); });
    connect(documents_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { ShowDocument(item); });
    // Starts empty, with the attachment panel hidden.
    Clear();
}

DocumentsTab::~DocumentsTab() {
    // Openers still running outlive the tab: they say nothing more, and go when they end or,
    // at the latest, with the application.
    for (QProcess* opener : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        // Dropping the connections to the tab keeps their handlers from touching it once it is
        // gone. Reparenting keeps the process from being deleted along with the tab.
        opener->disconnect(this);
        opener->setParent(QCoreApplication::instance());
        // With no tab left to clean up, each process deletes itself once it finishes.
        connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    }
}

void DocumentsTab::Clear() {
    // The chart is forgotten before the tree is cleared because clearing can change the current
    // item. ShowDocument then finds no chart, instead of reading one that may already be gone.
    chart_ = nullptr;
    documents_->clear();
    documentText_->Editor().Clear();
    documentText_->Editor().Format();
    ShowFiles(nullptr);
}

void DocumentsTab::Show(const PatientChart& chart) {
    Clear();
    chart_ = &chart;
    // Repaints stay off while rows are added and come back on once the widths are set.
    documents_->setUpdatesEnabled(false);
    QTreeWidgetItem* mainItem = nullptr;
    QTreeWidgetItem* subItem = nullptr;
    const ChartDocument* previous = nullptr;
    QTreeWidgetItem* firstNote = nullptr;
    for (const ChartDocument& line : chart.documents) {
        // A new group row starts whenever the main group differs from the previous line's, so
        // lines must come sorted by group; the same group appearing twice, apart, gets two rows.
        if (!previous || previous->mainGroup != line.mainGroup) {
            mainItem = new QTreeWidgetItem(documents_, {ToQtText(line.mainGroup)});
            mainItem->setExpanded(true);
            subItem = nullptr;
        }
        // previous is set whenever subItem is, because subItem is non-null only after an earlier
        // line. A change of main group has reset subItem, so a repeated sub group name under a new
        // main group still gets its own row.
        if (!line.subGroup.empty() && (!subItem || previous->subGroup != line.subGroup)) {
            subItem = new QTreeWidgetItem(mainItem, {ToQtText(line.subGroup)});
            subItem->setExpanded(true);
        } else if (line.subGroup.empty()) {
            subItem = nullptr;
        }
        auto* item = new QTreeWidgetItem(subItem ? subItem : mainItem,
                                         {ToQtText(line.name), DateTime(line.date), ToQtText(line.author)});
        item->setData(0, kIdRole, ToQtText(line.id));
        // A line that failed to load still gets a row, marked red with the reason as its tooltip,
        // and is never picked as the first note.
        if (!line.problem.empty()) {
            item->setForeground(0, QColor(0xb0, 0x00, 0x20));
            item->setToolTip(0, CannotBeRead(MessageText(line.problem)));
        } else if (!firstNote && dynamic_cast<const TNotes*>(line.document.get())) {
            firstNote = item;
        }
        previous = &line;
    }
    documents_->expandAll();
    // Wide enough for the longest section or title, never narrower than the empty chart's.
    documents_->resizeColumnToContents(0);
    documents_->setColumnWidth(0, std::max(documents_->columnWidth(0) + 12, 220));
    documents_->resizeColumnToContents(1);
    documents_->setColumnWidth(1, std::max(documents_->columnWidth(1) + 12, 120));
    documents_->setUpdatesEnabled(true);
    // Making the first readable note current fires currentItemChanged, which shows it; a chart
    // without notes shows nothing until a row is chosen.
    if (firstNote) documents_->setCurrentItem(firstNote);
}

bool DocumentsTab::SelectDocument(const QString& id) {
    for (QTreeWidgetItemIterator it(documents_); *it; ++it) {
        // Walks every row, groups included, and selects the first whose stored id matches.
        if ((*it)->data(0, kIdRole).toString() == id) {
            documents_->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

void DocumentsTab::ShowDocument(QTreeWidgetItem* item) {
    richtext::RichEditor& editor = documentText_->Editor();
    editor.Clear();
    const ChartDocument* shown = nullptr;
    // The previous file is dropped before anything loads, so the last document's file never stays
    // behind.
    documentFile_ = {};
    if (chart_ && item) {
        const std::string id = item->data(0, kIdRole).toString().toStdString();
        // A linear search of the chart's lines by id; a row whose id is not found leaves the pane
        // empty.
        auto found = std::find_if(chart_->documents.begin(), chart_->documents.end(),
                                  [&id](const ChartDocument& line) { return line.id == id; });
        if (found != chart_->documents.end()) {
            shown = &*found;
            try {
                LoadDocumentContent(*found, editor);
                documentFile_ = DocumentFile(*found);
            } catch (const std::exception& e) {
                // Either load failing counts as unreadable: no file, no picture and no attachment
                // list, only the reason in the editor.
                shown = nullptr;
                documentFile_ = {};
                LoadCannotBeRead(e, editor);
            }
        }
    }
    editor.Format();
    // The picture replaces the text view only when the document is a picture and its file was
    // built.
    const bool picture = shown && documentFile_ && IsPicture(*shown);
    if (picture) ShowPicture(*documentFile_);
    picture_->setVisible(picture);
    documentText_->setVisible(!picture);
    // ShowFiles must come after documentFile_ is set, because it lists that file first.
    ShowFiles(shown);
}

void DocumentsTab::ShowPicture(const TBaseAttachments& file) {
    QPixmap pixmap;
    const std::string& bytes = file.GetFileBlob();
    if (!pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()))) {
        picture_->setText(CannotBeRead(tr("the picture is not an image this viewer reads")));
        return;
    }
    // Shrunk to the pane, never enlarged.
    const QSize room = documentText_->size().boundedTo(QSize(2000, 2000)).expandedTo(QSize(160, 120));
    // Only larger images shrink: in an 800x500 room a 1600x800 image becomes 800x400, while a
    // 300x200 one keeps its size.
    picture_->setPixmap(pixmap.width() > room.width() || pixmap.height() > room.height()
                            ? pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            : pixmap);
}

void DocumentsTab::ShowFiles(const ChartDocument* line) {
    // files_ holds plain pointers, which stay valid only while documentFile_ and the chart's
    // attachments do.
    shownDocument_ = line;
    files_.clear();
    attachments_->clear();
    attachmentStatus_->clear();
    if (line) {
        // The document's own file comes first and its attachments follow, in the same order as the
        // list rows built below.
        if (documentFile_) files_.push_back(documentFile_.get());
        files_.insert(files_.end(), line->attachments.begin(), line->attachments.end());
    }
    // The panel is hidden when there is nothing to open, including when no document is shown.
    attachmentsPanel_->setVisible(!files_.empty());
    if (files_.empty()) return;
    for (const TBaseAttachments* file : files_) {
        const std::size_t bytes = file->GetFileBlob().size();
        attachments_->addItem(tr("%1   (%2 bytes)").arg(ToQtText(file->GetFileName())).arg(bytes));
    }
    // The first entry is preselected, so the button works without a click on the list.
    attachments_->setCurrentRow(0);
}

QString DocumentsTab::OpenSelectedAttachment() {
    const int row = attachments_->currentRow();
    // Without a shown document or a valid selection nothing happens, and the empty string tells
    // the caller nothing was opened.
    if (!shownDocument_ || row < 0 || row >= static_cast<int>(files_.size())) return {};
    const TBaseAttachments& attachment = *files_[row];
    QString copy;
    try {
        copy = QString::fromStdString(attachment.WritePrivateCopy());
    } catch (const std::exception& e) {
        // When the copy cannot be written, the reason is shown and no process is started.
        attachmentStatus_->setText(tr("The attachment was not opened: %1").arg(MessageText(e.what())));
        return {};
    }
    // The desktop's opener, from the system's folders only; it tells by its exit whether any
    // program took the file, which is only then said to be open.
    const QString name = ToQtText(attachment.GetFileName());
    const QString noProgram = tr("No program on this computer could open \"%1\". Its private copy is at %2").arg(name, copy);
    const QString opener = QStandardPaths::findExecutable("xdg-open", {"/usr/bin", "/usr/local/bin", "/bin"});
    if (opener.isEmpty()) {
        attachmentStatus_->setText(noProgram);
        // Without an opener the copy still exists, so its path is returned and named in the
        // status.
        return copy;
    }
    // This is the document shown when opening began. Messages are dropped once another document is
    // shown, so a late result never appears under the wrong one.
    const ChartDocument* document = shownDocument_;
    auto say = [this, document](const QString& text) {
        if (shownDocument_ == document) attachmentStatus_->setText(text);
    };
    const QString opened = tr("Opened a private copy: %1").arg(copy);
    // The process is parented to the tab so the destructor can find it among its children.
    auto* process = new QProcess(this);
    connect(process, &QProcess::finished, this, [=](int code, QProcess::ExitStatus status) {
        // A normal exit with code 0 means some program took the file.
        say(status == QProcess::NormalExit && code == 0 ? opened : noProgram);
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, this, [=](QProcess::ProcessError error) {
        // Only a failure to start is handled here; other errors are left to the finished handler.
        if (error != QProcess::FailedToStart) return;
        say(noProgram);
        process->deleteLater();
    });
    // An opener still running after a while has handed the file to a program that shows it.
    QTimer::singleShot(kOpenerPatience, this, [say, opened, running = QPointer<QProcess>(process)] {
        // The QPointer is null once the process has been deleted, so an opener that already
        // finished is not reported again.
        if (running && running->state() == QProcess::Running) say(opened);
    });
    // Shown at once; the handlers above replace it.
    say(tr("Opening a private copy: %1").arg(copy));
    process->start(opener, {copy});
    // The copy's path is returned before the opener's outcome is known.
    return copy;
}

}  // namespace kv::viewer
