/*
 * Records audit events through HistoryManager and turns any std::exception into a readable message
 * instead of letting it escape. ChartAudit follows the document tree's current item, finds its id
 * among the chart's documents, records a view only when the id differs from the last one recorded,
 * and always points the History tab at that document or at none. PatientOpened clears the last id,
 * so documents count as viewed again.
 */
#include "Audit.h"

#include <QTreeWidget>

#include <algorithm>
#include <exception>

#include "Core/Model/History/HistoryManager.h"
#include "HistoryTab.h"
#include "ModelText.h"

namespace kv::viewer {

namespace {

// Runs store; an empty result means it was recorded, otherwise the result is the message.
template <class Store>
QString Recorded(const QString& what, Store&& store) {
    try {
        store();
        return {};
    } catch (const std::exception& e) {
        return QObject::tr("%1 was not recorded in the audit history: %2").arg(what, MessageText(e.what()));
    }
}

}  // namespace

QString RecordPatientOpened(TRespondent& patient) {
    return Recorded(QObject::tr("Opening this chart"), [&] { HistoryManager().OpenPatient(&patient); });
}

QString RecordDocumentViewed(TBaseDocument& document) {
    return Recorded(QObject::tr("Viewing this document"), [&] { HistoryManager().ViewDocument(&document); });
}

ChartAudit::ChartAudit(ChartView& view, const PatientChart& chart, QStatusBar& status, QObject* parent)
    : QObject(parent), view_(view), chart_(chart), status_(status) {
    // After the chart's own handler, so the document is on screen before it counts as viewed.
    connect(&view_.Documents(), &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The item's UserRole data holds the document id; no item gives an empty id, which matches
        // no line.
        DocumentShown(item ? item->data(0, Qt::UserRole).toString() : QString());
    });
}

void ChartAudit::Report(const QString& problem) {
    if (!problem.isEmpty()) status_.showMessage(problem);
}

void ChartAudit::PatientOpened() {
    lastViewed_.clear();
    if (chart_.patient) Report(RecordPatientOpened(*chart_.patient));
}

void ChartAudit::DocumentShown(const QString& id) {
    const std::string shown = id.toStdString();
    const auto line = std::find_if(chart_.documents.begin(), chart_.documents.end(),
                                   [&](const ChartDocument& document) { return document.id == shown; });
    // A line with a problem counts as no document: nothing is recorded and History is shown for
    // null.
    TBaseDocument* document = line != chart_.documents.end() && line->problem.empty() ? line->document.get() : nullptr;
    if (document && shown != lastViewed_) {
        // Set before recording, so a view that failed to record is not retried on selecting the
        // same document again.
        lastViewed_ = shown;
        Report(RecordDocumentViewed(*document));
    }
    view_.History().Show(document);
}

}  // namespace kv::viewer
