#pragma once
// The patient's documents in their groups, newest first within a group, with the selected one
// shown below the list: a note with its chart sections, a picture as the picture; the file of a
// picture, PDF or office document and the files attached to a document are listed, each opened as
// a private copy.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <vector>

#include "Platform/RichText/RichTextView.h"
#include "Chart.h"

namespace kv::viewer {

class DocumentsTab : public QWidget {
    Q_OBJECT
public:
    explicit DocumentsTab(QWidget* parent = nullptr);
    ~DocumentsTab() override;

    QTreeWidget& Documents() { return *documents_; }
    kv::richtext::RichTextView& DocumentText() { return *documentText_; }
    // The picture of a picture document; hidden for any other.
    QLabel& Picture() { return *picture_; }
    // The document's own file first (picture, PDF, office document), then its attachments.
    QListWidget& Attachments() { return *attachments_; }
    QPushButton& OpenAttachmentButton() { return *openAttachment_; }
    QLabel& AttachmentStatus() { return *attachmentStatus_; }

    // Shows the chart; it must outlive the tab's showing of it (the tab keeps pointers).
    void Show(const PatientChart& chart);
    void Clear();

    // Selects the document of that Id in the tree and shows it; false when it is not there.
    bool SelectDocument(const QString& id);
    // The document shown, or null.
    const ChartDocument* ShownDocument() const { return shownDocument_; }
    // Opens the selected attachment as the model opens any: a private copy of a document type
    // handed to the desktop's program for its type. The copy's path, or null when no copy was
    // written (the reason is shown); the status says so when no program could open it.
    QString OpenSelectedAttachment();

private:
    void ShowDocument(QTreeWidgetItem* item);
    void ShowFiles(const ChartDocument* line);
    void ShowPicture(const TBaseAttachments& file);

    const PatientChart* chart_ = nullptr;
    QTreeWidget* documents_;
    kv::richtext::RichTextView* documentText_;
    QLabel* picture_;
    QWidget* attachmentsPanel_;
    QListWidget* attachments_;
    QPushButton* openAttachment_;
    QLabel* attachmentStatus_;
    const ChartDocument* shownDocument_ = nullptr;
    kp::Handle<TBaseAttachments> documentFile_;  // the shown document's own file, made to be opened
    std::vector<const TBaseAttachments*> files_;  // as listed
};

}  // namespace kv::viewer
