#include "ChartView.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <exception>

#include "Core/Model/Questionnaires/Questionnaires.h"
#include "Platform/RichText/RichEditor.h"

namespace kv::viewer {

namespace {

using richtext::ToQString;

constexpr int kIdRole = Qt::UserRole;

QString Date(kp::DateTime value) { return ToQString(FormatDate(value)); }
QString DateTime(kp::DateTime value) { return ToQString(FormatDateTime(value)); }

// The model's local date-time as Qt's, for the chart's time axis.
QDateTime ToQDateTime(kp::DateTime value) {
    const double wholeDays = std::floor(value);
    const qint64 milliseconds = std::llround((value - wholeDays) * 86400000.0);
    return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(wholeDays)), QTime(0, 0)).addMSecs(milliseconds);
}

QString Number(double value, int decimals) {
    return value == 0 ? QString() : QString::number(value, 'f', decimals);
}

// A stored text that may be RTF, as plain text.
QString PlainText(const std::string& stored) {
    richtext::RichEditor editor;
    editor.LoadRTFOrText(stored);
    return ToQString(editor.GetText()).trimmed();
}

QTableWidget* NewTable(const QStringList& headers, const char* name) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()));
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    // Columns as wide as their contents; the rest of the width stays empty rather than pushing the
    // last column's figures to the far edge.
    table->horizontalHeader()->setStretchLastSection(false);
    return table;
}

QTableWidgetItem* Cell(const QString& text, bool number = false) {
    auto* item = new QTableWidgetItem(text);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

ChartView::ChartView(QWidget* parent)
    : QWidget(parent),
      header_(new QLabel),
      tabs_(new QTabWidget),
      documents_(new QTreeWidget),
      documentText_(new kv::richtext::RichTextView),
      attachmentsPanel_(new QWidget),
      attachments_(new QListWidget),
      openAttachment_(new QPushButton(tr("Open attachment"))),
      attachmentStatus_(new QLabel),
      prescriptions_(NewTable({tr("Drug"), tr("Dosage"), tr("Daily dose"), tr("Dispensed"), tr("Price"), tr("Expiry")},
                              "prescriptions")),
      vitalSigns_(NewTable({tr("Date"), tr("Height (ft.in)"), tr("Weight (lb)"), tr("BMI"), tr("Blood pressure"),
                            tr("Pulse"), tr("Temperature (°F)")},
                           "vitalSigns")),
      vitalSignsChart_(new QChartView),
      weight_(new QLineSeries),
      bodyMass_(new QLineSeries),
      answers_(new QTreeWidget),
      popupNotes_(new QTreeWidget),
      popupText_(new kv::richtext::RichTextView),
      details_(new PatientHeader),
      demographics_(new DemographicsTab),
      laboratory_(new LaboratoryTab),
      allPrescriptions_(new PrescriptionsTab),
      allVitalSigns_(new VitalSignsTab) {
    header_->setObjectName("patientHeader");
    header_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont headerFont = header_->font();
    headerFont.setPointSize(headerFont.pointSize() + 3);
    headerFont.setBold(true);
    header_->setFont(headerFont);
    tabs_->setObjectName("chartTabs");

    documents_->setObjectName("documents");
    documents_->setHeaderLabels({tr("Document"), tr("Date"), tr("Author")});
    documents_->setColumnWidth(0, 220);
    documents_->setColumnWidth(1, 120);
    documentText_->setObjectName("documentText");
    attachments_->setObjectName("attachments");
    attachments_->setMaximumHeight(64);
    openAttachment_->setObjectName("openAttachment");
    attachmentStatus_->setObjectName("attachmentStatus");
    attachmentStatus_->setWordWrap(true);
    attachmentStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* attachmentsLayout = new QGridLayout(attachmentsPanel_);
    attachmentsLayout->setContentsMargins(0, 4, 0, 0);
    attachmentsLayout->addWidget(new QLabel(tr("Attachments:")), 0, 0, Qt::AlignTop);
    attachmentsLayout->addWidget(attachments_, 0, 1);
    attachmentsLayout->addWidget(openAttachment_, 0, 2, Qt::AlignTop);
    attachmentsLayout->addWidget(attachmentStatus_, 1, 1, 1, 2);
    attachmentsLayout->setColumnStretch(1, 1);
    auto* documentPane = new QWidget;
    auto* documentPaneLayout = new QVBoxLayout(documentPane);
    documentPaneLayout->setContentsMargins(0, 0, 0, 0);
    documentPaneLayout->addWidget(documentText_, 1);
    documentPaneLayout->addWidget(attachmentsPanel_);
    auto* documentsPage = new QSplitter(Qt::Vertical);
    documentsPage->addWidget(documents_);
    documentsPage->addWidget(documentPane);
    documentsPage->setSizes({260, 240});
    connect(openAttachment_, &QPushButton::clicked, this, [this] { OpenSelectedAttachment(); });
    connect(attachments_, &QListWidget::itemActivated, this, [this] { OpenSelectedAttachment(); });
    tabs_->addTab(documentsPage, tr("Documents"));
    connect(documents_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { ShowDocument(item); });

    tabs_->addTab(prescriptions_, tr("Prescriptions"));

    weight_->setName(tr("Weight (lb)"));
    bodyMass_->setName(tr("Body-mass index"));
    weight_->setPointsVisible(true);
    bodyMass_->setPointsVisible(true);
    auto* chart = new QChart;
    chart->setTitle(tr("Weight and body-mass index"));
    chart->addSeries(weight_);
    chart->addSeries(bodyMass_);
    auto* time = new QDateTimeAxis;
    time->setFormat("yyyy-MM-dd");
    time->setTitleText(tr("Date"));
    auto* pounds = new QValueAxis;
    pounds->setTitleText(tr("Weight (lb)"));
    auto* index = new QValueAxis;
    index->setTitleText(tr("BMI"));
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(pounds, Qt::AlignLeft);
    chart->addAxis(index, Qt::AlignRight);
    weight_->attachAxis(time);
    weight_->attachAxis(pounds);
    bodyMass_->attachAxis(time);
    bodyMass_->attachAxis(index);
    vitalSignsChart_->setObjectName("vitalSignsChart");
    // The view made an empty chart of its own, which it gives up (and no longer deletes) when it
    // takes this one.
    QChart* empty = vitalSignsChart_->chart();
    vitalSignsChart_->setChart(chart);
    delete empty;
    vitalSignsChart_->setRenderHint(QPainter::Antialiasing);
    auto* vitalsPage = new QSplitter(Qt::Vertical);
    vitalsPage->addWidget(vitalSigns_);
    vitalsPage->addWidget(vitalSignsChart_);
    vitalsPage->setSizes({160, 340});
    tabs_->addTab(vitalsPage, tr("Vital signs"));

    answers_->setObjectName("answers");
    answers_->setHeaderLabels({tr("Question"), tr("Answer")});
    answers_->setColumnWidth(0, 280);
    tabs_->addTab(answers_, tr("Questionnaires"));

    popupNotes_->setObjectName("popupNotes");
    popupNotes_->setHeaderLabels({tr("Pop-up note"), tr("Date"), tr("Author")});
    popupNotes_->setColumnWidth(0, 220);
    popupText_->setObjectName("popupNoteText");
    auto* popupPage = new QSplitter(Qt::Vertical);
    popupPage->addWidget(popupNotes_);
    popupPage->addWidget(popupText_);
    tabs_->addTab(popupPage, tr("Pop-up notes"));
    connect(popupNotes_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { ShowPopupNote(item); });
    tabs_->addTab(demographics_, tr("Demographics"));
    tabs_->addTab(laboratory_, tr("Laboratory"));
    tabs_->addTab(allPrescriptions_, tr("All prescriptions"));
    tabs_->addTab(allVitalSigns_, tr("All vital signs"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header_);
    layout->addWidget(details_);
    layout->addWidget(tabs_, 1);
    Clear();
}

void ChartView::Clear() {
    chart_ = nullptr;
    header_->setText(tr("No patient open"));
    documents_->clear();
    documentText_->Editor().Clear();
    documentText_->Editor().Format();
    ShowAttachments(nullptr);
    prescriptions_->setRowCount(0);
    vitalSigns_->setRowCount(0);
    weight_->clear();
    bodyMass_->clear();
    answers_->clear();
    popupNotes_->clear();
    popupText_->Editor().Clear();
    popupText_->Editor().Format();
    details_->Clear();
    demographics_->Clear();
    laboratory_->Clear();
    allPrescriptions_->Clear();
    allVitalSigns_->Clear();
}

void ChartView::Show(const PatientChart& chart) {
    Clear();
    if (!chart.patient) return;
    chart_ = &chart;
    const TRespondent& patient = *chart.patient;
    QString header = ToQString(patient.GetLastName() + ", " + patient.GetFirstName());
    if (patient.GetDOB() != 0) header += tr("   born %1").arg(Date(patient.GetDOB()));
    header_->setText(header);
    const QDate today = QDate::currentDate();
    details_->Show(patient, today);
    demographics_->Show(chart);
    laboratory_->Show(chart);
    allPrescriptions_->Show(chart, today);
    allVitalSigns_->Show(chart);

    documents_->setUpdatesEnabled(false);
    QTreeWidgetItem* mainItem = nullptr;
    QTreeWidgetItem* subItem = nullptr;
    const ChartDocument* previous = nullptr;
    QTreeWidgetItem* firstNote = nullptr;
    for (const ChartDocument& line : chart.documents) {
        if (!previous || previous->mainGroup != line.mainGroup) {
            mainItem = new QTreeWidgetItem(documents_, {ToQString(line.mainGroup)});
            mainItem->setExpanded(true);
            subItem = nullptr;
        }
        if (!line.subGroup.empty() && (!subItem || previous->subGroup != line.subGroup)) {
            subItem = new QTreeWidgetItem(mainItem, {ToQString(line.subGroup)});
            subItem->setExpanded(true);
        } else if (line.subGroup.empty()) {
            subItem = nullptr;
        }
        auto* item = new QTreeWidgetItem(subItem ? subItem : mainItem,
                                         {ToQString(line.document->GetName()), DateTime(line.date), ToQString(line.author)});
        item->setData(0, kIdRole, ToQString(line.document->Id()));
        if (!firstNote && dynamic_cast<const TNotes*>(line.document.get())) firstNote = item;
        previous = &line;
    }
    documents_->expandAll();
    // Wide enough for the longest section or title, never narrower than the empty chart's.
    documents_->resizeColumnToContents(0);
    documents_->setColumnWidth(0, std::max(documents_->columnWidth(0) + 12, 220));
    documents_->resizeColumnToContents(1);
    documents_->setColumnWidth(1, std::max(documents_->columnWidth(1) + 12, 120));
    documents_->setUpdatesEnabled(true);
    if (firstNote) documents_->setCurrentItem(firstNote);

    FillPrescriptions(chart);
    FillVitalSigns(chart);
    FillAnswers(chart);
    for (const TFlagnote* note : chart.popupNotes) {
        auto* item = new QTreeWidgetItem(popupNotes_, {ToQString(note->GetName()), DateTime(note->GetDateCreated()),
                                                       ToQString(note->GetAuthorName())});
        item->setData(0, kIdRole, ToQString(note->Id()));
    }
    for (int column = 0; column < 2; ++column) {
        popupNotes_->resizeColumnToContents(column);
        popupNotes_->setColumnWidth(column, std::max(popupNotes_->columnWidth(column) + 12, column == 0 ? 220 : 120));
    }
    if (popupNotes_->topLevelItemCount() > 0) popupNotes_->setCurrentItem(popupNotes_->topLevelItem(0));
}

bool ChartView::SelectDocument(const QString& id) {
    for (QTreeWidgetItemIterator it(documents_); *it; ++it) {
        if ((*it)->data(0, kIdRole).toString() == id) {
            documents_->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

void ChartView::ShowDocument(QTreeWidgetItem* item) {
    richtext::RichEditor& editor = documentText_->Editor();
    editor.Clear();
    const ChartDocument* shown = nullptr;
    if (chart_ && item) {
        const std::string id = item->data(0, kIdRole).toString().toStdString();
        auto found = std::find_if(chart_->documents.begin(), chart_->documents.end(),
                                  [&id](const ChartDocument& line) { return line.document->Id() == id; });
        if (found != chart_->documents.end()) {
            shown = &*found;
            TBaseDocument* document = found->document.get();
            if (const auto* note = dynamic_cast<const TNotes*>(document)) {
                editor.LoadRTFOrText(note->GetNote());
            } else if (const auto* comment = dynamic_cast<const TComment*>(document)) {
                editor.LoadRTFOrText(comment->GetNotes());
            } else if (const auto* popup = dynamic_cast<const TFlagnote*>(document)) {
                popup->LoadToRichViewEdit(editor);
            } else {
                editor.InsertText(document->GetName() + " (" + document->ClassName() + "), " +
                                  FormatDateTime(found->date) + ", " + found->author);
            }
        }
    }
    editor.Format();
    ShowAttachments(shown);
}

void ChartView::ShowAttachments(const ChartDocument* line) {
    shownDocument_ = line;
    attachments_->clear();
    attachmentStatus_->clear();
    const bool any = line && !line->attachments.empty();
    attachmentsPanel_->setVisible(any);
    if (!any) return;
    for (const TBaseAttachments* attachment : line->attachments) {
        const std::size_t bytes = attachment->GetFileBlob().size();
        attachments_->addItem(tr("%1   (%2 bytes)").arg(ToQString(attachment->GetFileName())).arg(bytes));
    }
    attachments_->setCurrentRow(0);
}

QString ChartView::OpenSelectedAttachment() {
    const int row = attachments_->currentRow();
    if (!shownDocument_ || row < 0 || row >= static_cast<int>(shownDocument_->attachments.size())) return {};
    try {
        const QString copy = QString::fromStdString(shownDocument_->attachments[row]->OpenInExternalApplication());
        attachmentStatus_->setText(tr("Opened a private copy: %1").arg(copy));
        return copy;
    } catch (const std::exception& e) {
        attachmentStatus_->setText(tr("The attachment was not opened: %1").arg(QString::fromLocal8Bit(e.what())));
        return {};
    }
}

void ChartView::ShowPopupNote(QTreeWidgetItem* item) {
    richtext::RichEditor& editor = popupText_->Editor();
    editor.Clear();
    if (chart_ && item) {
        const std::string id = item->data(0, kIdRole).toString().toStdString();
        for (const TFlagnote* note : chart_->popupNotes)
            if (note->Id() == id) note->LoadToRichViewEdit(editor);
    }
    editor.Format();
}

void ChartView::FillPrescriptions(const PatientChart& chart) {
    prescriptions_->setRowCount(static_cast<int>(chart.prescriptions.size()));
    int row = 0;
    for (TScript* script : chart.prescriptions) {
        const double price = static_cast<double>(script->GetPrice()) / 10000.0;
        prescriptions_->setItem(row, 0, Cell(ToQString(script->GetDrug())));
        prescriptions_->setItem(row, 1, Cell(ToQString(script->GetDosage())));
        prescriptions_->setItem(row, 2, Cell(ToQString(script->GetDaily())));
        prescriptions_->setItem(row, 3, Cell(ToQString(script->GetDispensed())));
        prescriptions_->setItem(row, 4, Cell(QString::number(price, 'f', 2), true));
        prescriptions_->setItem(row, 5, Cell(Date(script->GetExpDate())));
        ++row;
    }
    prescriptions_->resizeColumnsToContents();
}

void ChartView::FillVitalSigns(const PatientChart& chart) {
    vitalSigns_->setRowCount(static_cast<int>(chart.vitalSigns.size()));
    QList<QPointF> weights;
    QList<QPointF> indexes;
    double lowestWeight = 0, highestWeight = 0, lowestIndex = 0, highestIndex = 0;
    int row = 0;
    for (const TVitalSigns* vitals : chart.vitalSigns) {
        const QString pressure = vitals->GetSystolic() == 0 ? QString()
                                                            : tr("%1/%2").arg(vitals->GetSystolic()).arg(vitals->GetDiastolic());
        vitalSigns_->setItem(row, 0, Cell(DateTime(vitals->GetDateCreated())));
        vitalSigns_->setItem(row, 1, Cell(Number(vitals->GetHeight(), 2), true));
        vitalSigns_->setItem(row, 2, Cell(Number(vitals->GetWeight(), 1), true));
        vitalSigns_->setItem(row, 3, Cell(Number(vitals->GetBMI(), 1), true));
        vitalSigns_->setItem(row, 4, Cell(pressure, true));
        vitalSigns_->setItem(row, 5, Cell(Number(vitals->GetPulse(), 0), true));
        vitalSigns_->setItem(row, 6, Cell(Number(vitals->GetTemperature(), 1), true));
        const qreal when = static_cast<qreal>(ToQDateTime(vitals->GetDateCreated()).toMSecsSinceEpoch());
        weights.append({when, vitals->GetWeight()});
        indexes.append({when, vitals->GetBMI()});
        lowestWeight = row == 0 ? vitals->GetWeight() : std::min(lowestWeight, vitals->GetWeight());
        highestWeight = std::max(highestWeight, vitals->GetWeight());
        lowestIndex = row == 0 ? vitals->GetBMI() : std::min(lowestIndex, vitals->GetBMI());
        highestIndex = std::max(highestIndex, vitals->GetBMI());
        ++row;
    }
    vitalSigns_->resizeColumnsToContents();
    weight_->replace(weights);
    bodyMass_->replace(indexes);
    if (weights.isEmpty()) return;
    // A single record still gets a readable span of a day either side.
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(weights.front().x()));
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(weights.back().x()));
    QChart* plot = vitalSignsChart_->chart();
    plot->axes(Qt::Horizontal).front()->setRange(first.addDays(-1), last.addDays(1));
    plot->axes(Qt::Vertical).at(0)->setRange(std::floor(lowestWeight * 0.9), std::ceil(highestWeight * 1.1));
    plot->axes(Qt::Vertical).at(1)->setRange(std::floor(lowestIndex * 0.9), std::ceil(highestIndex * 1.1));
}

void ChartView::FillAnswers(const PatientChart& chart) {
    for (const TRespondentAnswer* response : chart.responses) {
        const TQuestionnaire* questionnaire = response->GetQuestionnaire();
        auto* top = new QTreeWidgetItem(
            answers_, {ToQString(questionnaire ? questionnaire->GetName() : response->GetName()), DateTime(response->GetDateCreated())});
        for (int i = 0; i < response->AnswerCount(); ++i) {
            const TAnswer* answer = response->GetAnswers(i);
            const TQuestion* question = answer->GetQuestion();
            new QTreeWidgetItem(top, {question ? PlainText(question->GetName()) : QString(), ToQString(answer->GetName())});
        }
        top->setExpanded(true);
    }
}

}  // namespace kv::viewer
