#include "ChartView.h"

#include <QDate>
#include <QVBoxLayout>

#include "ModelText.h"

namespace kv::viewer {

ChartView::ChartView(QWidget* parent)
    : QWidget(parent),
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
    // On a small screen every page keeps a tab in sight, its name shortened (whole in its tooltip),
    // rather than scrolling out of view.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideRight);
    for (int i = 0; i < tabs_->count(); ++i) tabs_->setTabToolTip(i, tabs_->tabText(i));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header_);
    layout->addWidget(details_);
    layout->addWidget(tabs_, 1);
    Clear();
}

void ChartView::Clear() {
    header_->setText(tr("No patient open"));
    details_->Clear();
    documents_->Clear();
    prescriptions_->Clear();
    vitalSigns_->Clear();
    laboratory_->Clear();
    demographics_->Clear();
    answers_->Clear();
    popupNotes_->Clear();
}

void ChartView::Show(const PatientChart& chart) {
    Clear();
    if (!chart.patient) return;
    const TRespondent& patient = *chart.patient;
    QString header = ToQtText(patient.GetLastName() + ", " + patient.GetFirstName());
    if (patient.GetDOB() != 0) header += tr("   born %1").arg(ToQtText(FormatDate(patient.GetDOB())));
    header_->setText(header);
    const QDate today = QDate::currentDate();
    details_->Show(patient, today);
    documents_->Show(chart);
    prescriptions_->Show(chart, today);
    vitalSigns_->Show(chart);
    laboratory_->Show(chart);
    demographics_->Show(chart);
    answers_->Show(chart);
    popupNotes_->Show(chart);
}

}  // namespace kv::viewer
