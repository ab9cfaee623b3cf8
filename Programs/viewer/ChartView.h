#pragma once
// One patient's chart: the name and the lines a clinician reads first above a page per part of
// the record (documents, prescriptions, vital signs, laboratory, demographics, questionnaires,
// pop-up notes). Each page draws its part of the loaded chart; this frame only holds them.
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

#include "Platform/RichText/RichTextView.h"
#include "AnswersTab.h"
#include "Chart.h"
#include "DemographicsTab.h"
#include "DocumentsTab.h"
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

    // The documents page's tree and shown document, which the window works with.
    QTreeWidget& Documents() { return documents_->Documents(); }
    kv::richtext::RichTextView& DocumentText() { return documents_->DocumentText(); }
    // Selects the document of that Id on the documents page; false when it is not there.
    bool SelectDocument(const QString& id) { return documents_->SelectDocument(id); }

private:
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
};

}  // namespace kv::viewer
