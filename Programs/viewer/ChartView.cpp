/*
 * A widget that shows a loaded PatientChart: a plain-text name header, the patient details, and
 * one tab for each kind of record. Show fills every tab from the chart and keeps its address; the
 * chart is not owned and must outlive its display until the next Clear or Show. The print and
 * export actions lay out the paper from those filled widgets through ChartForPaper. They are
 * enabled only while a chart is shown, and log a print history after the print or export succeeds.
 */
#include "ChartView.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QVBoxLayout>

#include "ChartPrint.h"
#include "ModelText.h"

#include <exception>

namespace kv::viewer {

ChartView::ChartView(QWidget* parent)
    : QWidget(parent),
      printChart_(new QAction(tr("&Print chart..."), this)),
      printDocument_(new QAction(tr("Print &document..."), this)),
      exportPdf_(new QAction(tr("&Export chart as PDF..."), this)),
      header_(new QLabel),
      details_(new PatientHeader),
      tabs_(new QTabWidget),
      documents_(new DocumentsTab),
      prescriptions_(new PrescriptionsTab),
      vitalSigns_(new VitalSignsTab),
      laboratory_(new LaboratoryTab),
      demographics_(new DemographicsTab),
      answers_(new AnswersTab),
      popupNotes_(new PopupNotesTab) {
    header_->setObjectName("patientHeader");
    // Stored text is shown as it is written: a name must not be able to paint a banner.
    header_->setTextFormat(Qt::PlainText);
    header_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont headerFont = header_->font();
    // The header is three points larger than the default and bold.
    headerFont.setPointSize(headerFont.pointSize() + 3);
    headerFont.setBold(true);
    header_->setFont(headerFont);
    tabs_->setObjectName("chartTabs");
    tabs_->addTab(documents_, tr("Documents"));
    tabs_->addTab(prescriptions_, tr("Prescriptions"));
    tabs_->addTab(vitalSigns_, tr("Vital signs"));
    tabs_->addTab(laboratory_, tr("Laboratory"));
    tabs_->addTab(demographics_, tr("Demographics"));
    tabs_->addTab(answers_, tr("Questionnaires"));
    tabs_->addTab(popupNotes_, tr("Pop-up notes"));
    tabs_->addTab(history_ = new HistoryTab, tr("History"));
    // On a small screen every page keeps a tab in sight, its name shortened (whole in its tooltip),
    // rather than scrolling out of view.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideRight);
    // Each tab's full name goes in its tooltip, because the tab text may be elided.
    for (int i = 0; i < tabs_->count(); ++i) tabs_->setTabToolTip(i, tabs_->tabText(i));

    printChart_->setShortcut(QKeySequence::Print);
    printDocument_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    exportPdf_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    for (QAction* action : {printChart_, printDocument_, exportPdf_}) {
        // The shortcuts fire only while focus is inside this view.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    connect(printChart_, &QAction::triggered, this, [this] { Print(nullptr); });
    connect(printDocument_, &QAction::triggered, this, [this] {
        // Document printing does nothing unless the documents page is showing a document.
        if (documents_->ShownDocument()) Print(documents_->ShownDocument());
    });
    connect(exportPdf_, &QAction::triggered, this, [this] {
        if (!chart_) return;
        // The suggested file name is the header text up to the first comma, the patient's last
        // name, in the home folder.
        const QString file = QFileDialog::getSaveFileName(this, tr("Export the chart as PDF"),
                                                          QDir::home().filePath(header_->text().section(',', 0, 0) + ".pdf"),
                                                          tr("PDF files (*.pdf)"));
        if (file.isEmpty()) return;
        const QString problem = ExportChart(file);
        // An empty result means the PDF was written and logged.
        if (!problem.isEmpty()) QMessageBox::warning(this, tr("Export the chart as PDF"), problem);
    });
    documents_->Documents().setContextMenuPolicy(Qt::ActionsContextMenu);
    // The documents tree's context menu offers the same print-document action.
    documents_->Documents().addAction(printDocument_);
    // Whether a document can be printed follows the tree's current item.
    connect(&documents_->Documents(), &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header_);
    layout->addWidget(details_);
    layout->addWidget(tabs_, 1);
    // The view starts empty, with every action disabled.
    Clear();
}

void ChartView::Clear() {
    chart_ = nullptr;
    header_->setText(tr("No patient open"));
    details_->Clear();
    documents_->Clear();
    prescriptions_->Clear();
    vitalSigns_->Clear();
    laboratory_->Clear();
    demographics_->Clear();
    answers_->Clear();
    popupNotes_->Clear();
    UpdateActions();
}

void ChartView::Show(const PatientChart& chart) {
    // Clearing first means a chart without a patient leaves the view empty and the actions
    // disabled.
    Clear();
    if (!chart.patient) return;
    chart_ = &chart;
    const TRespondent& patient = *chart.patient;
    QString header = ToQtText(patient.GetLastName() + ", " + patient.GetFirstName());
    if (patient.GetDOB() != 0) header += tr("   born %1").arg(ToQtText(FormatDate(patient.GetDOB())));
    header_->setText(header);
    // The details and prescriptions pages share one date, so both judge the same day.
    const QDate today = QDate::currentDate();
    details_->Show(patient, today);
    documents_->Show(chart);
    prescriptions_->Show(chart, today);
    vitalSigns_->Show(chart);
    laboratory_->Show(chart);
    demographics_->Show(chart);
    answers_->Show(chart);
    popupNotes_->Show(chart);
    UpdateActions();
}

void ChartView::UpdateActions() {
    printChart_->setEnabled(chart_ != nullptr);
    exportPdf_->setEnabled(chart_ != nullptr);
    printDocument_->setEnabled(chart_ && documents_->ShownDocument());
}

void ChartView::Print(const ChartDocument* document) {
    if (!chart_) return;
    try {
        const auto text = ChartForPaper(*this, *chart_, document);
        // A cancelled print returns without recording any history.
        if (!PrintWithDialog(*text, *chart_, this)) return;
    } catch (const std::exception& e) {
        QMessageBox::warning(this, tr("Print"), tr("The chart was not printed: %1").arg(MessageText(e.what())));
        return;
    }
    // History is recorded apart from printing, so a recording failure still reports that the paper
    // came out.
    try {
        RecordPrinted(*chart_, document);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, tr("Print"),
                             tr("The chart was printed, but its print history was not recorded: %1").arg(MessageText(e.what())));
    }
}

// Returns an empty string on success; pages, when given, receives the page count.
QString ChartView::ExportChart(const QString& file, int* pages) {
    if (!chart_) return tr("No patient open");
    try {
        const auto text = ChartForPaper(*this, *chart_);
        const int written = ExportPdf(*text, *chart_, file);
        if (pages) *pages = written;
    } catch (const std::exception& e) {
        return tr("The chart was not written: %1").arg(MessageText(e.what()));
    }
    try {
        // An export always covers and logs the whole chart.
        RecordPrinted(*chart_);
    } catch (const std::exception& e) {
        return tr("The chart was written, but its print history was not recorded: %1").arg(MessageText(e.what()));
    }
    return {};
}

}  // namespace kv::viewer
