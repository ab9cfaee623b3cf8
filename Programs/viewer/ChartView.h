#pragma once
// One patient's chart: the name and the lines a clinician reads first above a page per part of
// the record (documents, prescriptions, vital signs, laboratory, demographics, questionnaires,
// pop-up notes). Each page draws its part of the loaded chart; this frame only holds them.
#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

#include "Platform/RichText/RichTextView.h"
#include "AnswersTab.h"
#include "Chart.h"
#include "DemographicsTab.h"
#include "DocumentsTab.h"
#include "HistoryTab.h"
#include "LaboratoryTab.h"
#include "PatientHeader.h"
#include "PopupNotesTab.h"
#include "PrescriptionsTab.h"
#include "VitalSignsTab.h"

namespace kv::viewer {

class ChartView : public QWidget {
    Q_OBJECT
public:
    explicit ChartView(QWidget* parent = nullptr);

    // Shows the chart; it must outlive the view's showing of it (the view keeps pointers).
    void Show(const PatientChart& chart);
    void Clear();

    QLabel& Header() { return *header_; }
    PatientHeader& Details() { return *details_; }
    QTabWidget& Tabs() { return *tabs_; }
    DocumentsTab& DocumentsPage() { return *documents_; }
    PrescriptionsTab& Prescriptions() { return *prescriptions_; }
    VitalSignsTab& VitalSigns() { return *vitalSigns_; }
    LaboratoryTab& Laboratory() { return *laboratory_; }
    DemographicsTab& Demographics() { return *demographics_; }
    AnswersTab& Answers() { return *answers_; }
    PopupNotesTab& PopupNotes() { return *popupNotes_; }
    HistoryTab& History() { return *history_; }

    // The documents page's tree and shown document, which the window works with.
    QTreeWidget& Documents() { return documents_->Documents(); }
    kv::richtext::RichTextView& DocumentText() { return documents_->DocumentText(); }
    // Selects the document of that Id on the documents page; false when it is not there.
    bool SelectDocument(const QString& id) { return documents_->SelectDocument(id); }

    // The chart on paper, for the window's menus: print the chart (Ctrl+P), print the document
    // shown (Ctrl+Shift+P) through Qt's print dialog, or export the chart to a PDF file asked for
    // (Ctrl+E). Each is enabled while there is something to print.
    QAction& PrintChartAction() { return *printChart_; }
    QAction& PrintDocumentAction() { return *printDocument_; }
    QAction& ExportPdfAction() { return *exportPdf_; }
    // Writes the chart shown to the PDF file and records it printed; the reason when it was not
    // written, else empty. Pages, when given, receives the number of pages written.
    QString ExportChart(const QString& file, int* pages = nullptr);

private:
    void Print(const ChartDocument* document);
    void UpdateActions();

    const PatientChart* chart_ = nullptr;
    QAction* printChart_;
    QAction* printDocument_;
    QAction* exportPdf_;
    QLabel* header_;
    PatientHeader* details_;
    QTabWidget* tabs_;
    DocumentsTab* documents_;
    PrescriptionsTab* prescriptions_;
    VitalSignsTab* vitalSigns_;
    LaboratoryTab* laboratory_;
    DemographicsTab* demographics_;
    AnswersTab* answers_;
    PopupNotesTab* popupNotes_;
    HistoryTab* history_;
};

}  // namespace kv::viewer
