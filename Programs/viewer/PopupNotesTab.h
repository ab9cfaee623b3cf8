#pragma once
// The patient's pop-up notes: a list with date and author, and the selected note's text.
#include <QTreeWidget>
#include <QWidget>

#include "Platform/RichText/RichTextView.h"
#include "Chart.h"

namespace kv::viewer {

class PopupNotesTab : public QWidget {
    Q_OBJECT
public:
    explicit PopupNotesTab(QWidget* parent = nullptr);

    // Columns: pop-up note, date, author (by name).
    QTreeWidget& Notes() { return *notes_; }
    kv::richtext::RichTextView& NoteText() { return *text_; }

    // Shows the chart; it must outlive the tab's showing of it (the tab keeps pointers).
    void Show(const PatientChart& chart);
    void Clear();

private:
    void ShowNote(QTreeWidgetItem* item);

    const PatientChart* chart_ = nullptr;
    QTreeWidget* notes_;
    kv::richtext::RichTextView* text_;
};

}  // namespace kv::viewer
