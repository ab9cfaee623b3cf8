/*
 * Lists the chart's readable pop-up notes in a tree and shows the selected note's text below it.
 * Show keeps a pointer to the chart and stores each note's id in its row. A change of selection
 * looks that id up again in chart.documents and loads the document into the text view. Clear drops
 * the pointer and empties both views.
 */
#include "PopupNotesTab.h"

#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "ChartText.h"
#include "DocumentContent.h"
#include "ModelText.h"

namespace kv::viewer {

namespace {
// The row's document id is kept under this role of column 0.
constexpr int kIdRole = Qt::UserRole;
}

PopupNotesTab::PopupNotesTab(QWidget* parent)
    : QWidget(parent), notes_(new QTreeWidget), text_(new kv::richtext::RichTextView) {
    notes_->setObjectName("popupNotes");
    notes_->setHeaderLabels({tr("Pop-up note"), tr("Date"), tr("Author")});
    notes_->setColumnWidth(0, 220);
    text_->setObjectName("popupNoteText");
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(notes_);
    split->addWidget(text_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    // Also fires with a null item when the tree is cleared, and from setCurrentItem in Show;
    // ShowNote accepts both.
    connect(notes_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { ShowNote(item); });
}

void PopupNotesTab::Clear() {
    chart_ = nullptr;
    notes_->clear();
    text_->Editor().Clear();
    // Format follows every change of the editor's content, here and in ShowNote.
    text_->Editor().Format();
}

void PopupNotesTab::Show(const PatientChart& chart) {
    Clear();
    chart_ = &chart;
    // The author by name, as on the documents page.
    for (const ChartDocument& line : chart.documents) {
        // Skips lines that carry a load problem and documents that are not pop-up notes.
        if (!line.problem.empty() || !dynamic_cast<const TFlagnote*>(line.document.get())) continue;
        auto* item = new QTreeWidgetItem(notes_, {ToQtText(line.name), ToQtText(FormatDateTime(line.date)),
                                                  ToQtText(line.author)});
        item->setData(0, kIdRole, ToQtText(line.id));
    }
    for (int column = 0; column < 2; ++column) {
        notes_->resizeColumnToContents(column);
        // Widens the name and date columns to their content plus 12 px, but never below 220 and
        // 120 px; the author column keeps its width.
        notes_->setColumnWidth(column, std::max(notes_->columnWidth(column) + 12, column == 0 ? 220 : 120));
    }
    // Selecting the first note fires currentItemChanged and so shows its text.
    if (notes_->topLevelItemCount() > 0) notes_->setCurrentItem(notes_->topLevelItem(0));
}

void PopupNotesTab::ShowNote(QTreeWidgetItem* item) {
    richtext::RichEditor& editor = text_->Editor();
    editor.Clear();
    if (chart_ && item) {
        const std::string id = item->data(0, kIdRole).toString().toStdString();
        // A linear search by id. When the id is not found, the editor is left empty.
        auto found = std::find_if(chart_->documents.begin(), chart_->documents.end(),
                                  [&id](const ChartDocument& line) { return line.id == id; });
        if (found != chart_->documents.end()) {
            try {
                LoadDocumentContent(*found, editor);
            } catch (const std::exception& e) {
                // A load failure is shown in the view instead of propagating.
                LoadCannotBeRead(e, editor);
            }
        }
    }
    editor.Format();
}

}  // namespace kv::viewer
