#pragma once
// One patient's chart: the documents tree with the selected note shown as rich text, the
// prescriptions, the vital signs as a table and as a chart of weight and body-mass index over
// time, the questionnaire answers and the pop-up notes.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include "Platform/RichText/RichTextView.h"
#include "Chart.h"
#include "DemographicsTab.h"
#include "HistoryTab.h"
#include "LaboratoryTab.h"
#include "PatientHeader.h"
#include "PrescriptionsTab.h"
#include "VitalSignsTab.h"

namespace kv::viewer {

class ChartView : public QWidget {
    Q_OBJECT
public:
    explicit ChartView(QWidget* parent = nullptr);
    ~ChartView() override;

    // Shows the chart; it must outlive the view's showing of it (the view keeps pointers).
    void Show(const PatientChart& chart);
    void Clear();

    QLabel& Header() { return *header_; }
    QTabWidget& Tabs() { return *tabs_; }
    QTreeWidget& Documents() { return *documents_; }
    kv::richtext::RichTextView& DocumentText() { return *documentText_; }
    QTableWidget& Prescriptions() { return *prescriptions_; }
    QTableWidget& VitalSigns() { return *vitalSigns_; }
    QChartView& VitalSignsChart() { return *vitalSignsChart_; }
    QLineSeries& WeightSeries() { return *weight_; }
    QLineSeries& BodyMassSeries() { return *bodyMass_; }
    QTreeWidget& Answers() { return *answers_; }
    QListWidget& Attachments() { return *attachments_; }
    QPushButton& OpenAttachmentButton() { return *openAttachment_; }
    QLabel& AttachmentStatus() { return *attachmentStatus_; }
    QTreeWidget& PopupNotes() { return *popupNotes_; }
    kv::richtext::RichTextView& PopupNoteText() { return *popupText_; }
    PatientHeader& Details() { return *details_; }
    DemographicsTab& Demographics() { return *demographics_; }
    LaboratoryTab& Laboratory() { return *laboratory_; }
    PrescriptionsTab& AllPrescriptions() { return *allPrescriptions_; }
    VitalSignsTab& AllVitalSigns() { return *allVitalSigns_; }
    HistoryTab& History() { return *history_; }

    // Selects the document of that Id in the tree and shows it; false when it is not there.
    bool SelectDocument(const QString& id);
    // Opens the selected attachment as the model opens any: a private copy of a document type
    // handed to the desktop's program for its type. The copy's path, or null when no copy was
    // written (the reason is shown); the status says so when no program could open it.
    QString OpenSelectedAttachment();

private:
    void ShowDocument(QTreeWidgetItem* item);
    void ShowPopupNote(QTreeWidgetItem* item);
    void ShowAttachments(const ChartDocument* line);
    void FillPrescriptions(const PatientChart& chart);
    void FillVitalSigns(const PatientChart& chart);
    void FillAnswers(const PatientChart& chart);

    const PatientChart* chart_ = nullptr;
    QLabel* header_;
    QTabWidget* tabs_;
    QTreeWidget* documents_;
    kv::richtext::RichTextView* documentText_;
    QWidget* attachmentsPanel_;
    QListWidget* attachments_;
    QPushButton* openAttachment_;
    QLabel* attachmentStatus_;
    const ChartDocument* shownDocument_ = nullptr;
    QTableWidget* prescriptions_;
    QTableWidget* vitalSigns_;
    QChartView* vitalSignsChart_;
    QLineSeries* weight_;
    QLineSeries* bodyMass_;
    QTreeWidget* answers_;
    QTreeWidget* popupNotes_;
    kv::richtext::RichTextView* popupText_;
    PatientHeader* details_;
    DemographicsTab* demographics_;
    LaboratoryTab* laboratory_;
    PrescriptionsTab* allPrescriptions_;
    VitalSignsTab* allVitalSigns_;
    HistoryTab* history_;
};

}  // namespace kv::viewer
