/*
 * Fills a three-column table with one row per history record of a document, newest first, and sets
 * a caption that names the document or says why nothing is listed. Show always starts from Clear,
 * so rows from an earlier document never stay behind. A query or read failure empties the table
 * again and puts the failure message in the caption, so a half-filled table is never left. Each
 * record's class is turned into a short event name, and a class with no entry is shown under its
 * own name.
 */
#include "HistoryTab.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include <exception>
#include <map>
#include <string>

#include "Core/Model/History/Histories.h"
#include "Chart.h"
#include "ChartText.h"
#include "ModelText.h"

namespace kv::viewer {

namespace {

// What happened to the document, by the record's class.
QString Event(const std::string& recordClass) {
    // Keys are model class names. QT_TR_NOOP only marks the texts for translation, so the
    // translation happens at lookup through HistoryTab::tr, in the language current at that
    // moment.
    static const std::map<std::string, const char*> events = {
        {"TDocumentCreateHistory", QT_TR_NOOP("Created")},
        {"TDocumentViewHistory", QT_TR_NOOP("Viewed")},
        {"TDocumentEditHistory", QT_TR_NOOP("Edited")},
        {"TDocumentPrintHistory", QT_TR_NOOP("Printed")},
        {"TDocumentPrintPreviewHistory", QT_TR_NOOP("Print preview")},
        {"TDocumentDeleteHistory", QT_TR_NOOP("Deleted")},
        {"TDocumentSendHistory", QT_TR_NOOP("Sent")},
        {"TDocumentMailHistory", QT_TR_NOOP("Mailed")},
        {"TDocumentFullScreenHistory", QT_TR_NOOP("Viewed full screen")},
    };
    const auto found = events.find(recordClass);
    // A record class missing from the table still gets a row, listed under its class name rather
    // than dropped.
    return found != events.end() ? HistoryTab::tr(found->second) : Text(recordClass);
}

}  // namespace

// Columns is the enum value after When, What and Who, so the table starts with zero rows and three
// columns.
HistoryTab::HistoryTab(QWidget* parent) : QWidget(parent), caption_(new QLabel), events_(new QTableWidget(0, Columns)) {
    setObjectName("historyTab");
    caption_->setObjectName("historyCaption");
    caption_->setTextFormat(Qt::PlainText);
    caption_->setWordWrap(true);
    events_->setObjectName("history");
    // The header labels are in the order of the Column enum, which setItem relies on below.
    events_->setHorizontalHeaderLabels({tr("When"), tr("What"), tr("Who")});
    events_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    events_->setSelectionBehavior(QAbstractItemView::SelectRows);
    events_->verticalHeader()->hide();
    events_->horizontalHeader()->setStretchLastSection(true);
    // Only When and What get fixed widths; Who takes the remaining width through
    // setStretchLastSection.
    events_->setColumnWidth(When, 150);
    events_->setColumnWidth(What, 150);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption_);
    layout->addWidget(events_, 1);
    Clear();
}

void HistoryTab::Clear() {
    events_->setRowCount(0);
    caption_->setText(tr("Select a document to see who created, viewed, edited and printed it."));
}

void HistoryTab::Show(TBaseDocument* document) {
    Clear();
    if (!document) return;
    try {
        caption_->setText(tr("The history of \"%1\"").arg(Text(document->GetName())));
        // Ordering by Id after the date keeps records with the same date in a stable order from
        // one showing to the next.
        kp::Query query("select * from TBaseDocumentHistory where Document = :Document order by TheDate desc, Id",
                        &document->GetConnector());
        query.SetParam("Document", document->Id());
        for (const kp::Handle<TBaseDocumentHistory>& record : query.OpenAs<TBaseDocumentHistory>()) {
            const int row = events_->rowCount();
            events_->insertRow(row);
            events_->setItem(row, When, new QTableWidgetItem(Text(FormatDateTime(record->GetTheDate()))));
            events_->setItem(row, What, new QTableWidgetItem(Event(record->Metadata().name())));
            events_->setItem(row, Who, new QTableWidgetItem(Text(record->GetUserName())));
        }
        // The caption set above is replaced only when the query returned no rows.
        if (events_->rowCount() == 0) caption_->setText(tr("Nothing is recorded of \"%1\".").arg(Text(document->GetName())));
    } catch (const std::exception& e) {
        // Rows inserted before the failure are removed, so the table never shows part of a history
        // beside the error.
        events_->setRowCount(0);
        caption_->setText(tr("The history of this document cannot be read: %1").arg(MessageText(e.what())));
    }
}

}  // namespace kv::viewer
