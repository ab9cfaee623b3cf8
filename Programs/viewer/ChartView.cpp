#include "ChartView.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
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
#include <stdexcept>

#include "Core/Model/Questionnaires/Questionnaires.h"
#include "Platform/RichText/RichEditor.h"
#include "ModelText.h"

namespace kv::viewer {

namespace {


constexpr int kIdRole = Qt::UserRole;
constexpr int kOpenerPatience = 3000;  // milliseconds

QString Date(kp::DateTime value) { return ToQtText(FormatDate(value)); }
QString DateTime(kp::DateTime value) { return ToQtText(FormatDateTime(value)); }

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
    return ToQtText(editor.GetText()).trimmed();
}

// Feet and inches as the model keeps them (5.06 is 5 ft 6 in).
QString Height(double feetDotInches) {
    if (feetDotInches == 0) return {};
    const int feet = static_cast<int>(std::floor(feetDotInches));
    const int inches = static_cast<int>(std::lround((feetDotInches - feet) * 100));
    return QString("%1 ft %2 in").arg(feet).arg(inches);
}

// Lines of "label: value", values left out when empty.
class Values {
public:
    void Add(const QString& label, const QString& value) {
        if (!value.isEmpty()) lines_.append(label + ": " + value);
    }
    QString Text() const { return lines_.join('\n'); }

private:
    QStringList lines_;
};

// A prescription, a vital-signs record or a questionnaire's answers in the words of the chart's
// pages; any other document by its title, date and author.
QString DocumentValues(const ChartDocument& line) {
    TBaseDocument* document = line.document.get();
    Values values;
    if (auto* script = dynamic_cast<TScript*>(document)) {
        values.Add("Prescription", ToQtText(line.name));
        values.Add("Drug", ToQtText(script->GetDrug()));
        values.Add("Dosage", ToQtText(script->GetDosage()));
        values.Add("Daily dose", ToQtText(script->GetDaily()));
        values.Add("Dispensed", ToQtText(script->GetDispensed()));
        values.Add("Instructions", ToQtText(script->GetInstruction()));
        values.Add("Expiry", ToQtText(FormatDate(script->GetExpDate())));
    } else if (const auto* vitals = dynamic_cast<const TVitalSigns*>(document)) {
        values.Add("Vital signs", ToQtText(line.name));
        values.Add("Height", Height(vitals->GetHeight()));
        const QString weight = Number(vitals->GetWeight(), 1);
        values.Add("Weight", weight.isEmpty() ? weight : weight + " lb");
        values.Add("Body-mass index", Number(vitals->GetBMI(), 1));
        if (vitals->GetSystolic() != 0)
            values.Add("Blood pressure", QString("%1/%2 mmHg").arg(vitals->GetSystolic()).arg(vitals->GetDiastolic()));
        const QString pulse = Number(vitals->GetPulse(), 0);
        values.Add("Pulse", pulse.isEmpty() ? pulse : pulse + " per minute");
        const QString temperature = Number(vitals->GetTemperature(), 1);
        values.Add("Temperature", temperature.isEmpty() ? temperature : temperature + QString::fromUtf8(" °F"));
    } else if (const auto* response = dynamic_cast<const TRespondentAnswer*>(document)) {
        const TQuestionnaire* questionnaire = response->GetQuestionnaire();
        values.Add("Questionnaire", ToQtText(questionnaire ? questionnaire->GetName() : line.name));
        for (int i = 0; i < response->AnswerCount(); ++i) {
            const TAnswer* answer = response->GetAnswers(i);
            const TQuestion* question = answer->GetQuestion();
            values.Add(question ? PlainText(question->GetName()) : QString("Answer"), ToQtText(answer->GetName()));
        }
    } else {
        values.Add("Document", ToQtText(line.name));
    }
    values.Add("Date", ToQtText(FormatDateTime(line.date)));
    values.Add("Author", ToQtText(line.author));
    return values.Text();
}

// Fills the editor with the document as the chart shows it; a document that cannot be read throws.
void LoadDocument(const ChartDocument& line, richtext::RichEditor& editor) {
    TBaseDocument* document = line.document.get();
    if (const auto* note = dynamic_cast<const TNotes*>(document))
        editor.LoadRTFOrText(note->GetNote());
    else if (const auto* comment = dynamic_cast<const TComment*>(document))
        editor.LoadRTFOrText(comment->GetNotes());
    else if (const auto* popup = dynamic_cast<const TFlagnote*>(document))
        popup->LoadToRichViewEdit(editor);
    else
        editor.LoadRTFOrText(ToModelText(DocumentValues(line)));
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
      // Headers of two lines, so that all the columns fit a small screen's width.
      vitalSigns_(NewTable({tr("Date"), tr("Height\n(ft.in)"), tr("Weight\n(lb)"), tr("BMI"), tr("Blood\npressure"),
                            tr("Pulse"), tr("Temperature\n(°F)")},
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
    // Stored text is shown as it is written: a name must not be able to paint a banner.
    header_->setTextFormat(Qt::PlainText);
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
    attachmentStatus_->setTextFormat(Qt::PlainText);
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
    tabs_->addTab(history_ = new HistoryTab, tr("History"));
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

ChartView::~ChartView() {
    // Openers still running outlive the view: they say nothing more, and go when they end.
    for (QProcess* opener : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        opener->disconnect(this);
        opener->setParent(nullptr);
        connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    }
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
    QString header = ToQtText(patient.GetLastName() + ", " + patient.GetFirstName());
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
            mainItem = new QTreeWidgetItem(documents_, {ToQtText(line.mainGroup)});
            mainItem->setExpanded(true);
            subItem = nullptr;
        }
        if (!line.subGroup.empty() && (!subItem || previous->subGroup != line.subGroup)) {
            subItem = new QTreeWidgetItem(mainItem, {ToQtText(line.subGroup)});
            subItem->setExpanded(true);
        } else if (line.subGroup.empty()) {
            subItem = nullptr;
        }
        auto* item = new QTreeWidgetItem(subItem ? subItem : mainItem,
                                         {ToQtText(line.name), DateTime(line.date), ToQtText(line.author)});
        item->setData(0, kIdRole, ToQtText(line.id));
        if (!line.problem.empty()) {
            item->setForeground(0, QColor(0xb0, 0x00, 0x20));
            item->setToolTip(0, tr("This document cannot be read: %1").arg(ToQtText(line.problem)));
        } else if (!firstNote && dynamic_cast<const TNotes*>(line.document.get())) {
            firstNote = item;
        }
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
    // The author by name, as on the documents page.
    for (const ChartDocument& line : chart.documents) {
        if (!line.problem.empty() || !dynamic_cast<const TFlagnote*>(line.document.get())) continue;
        auto* item = new QTreeWidgetItem(popupNotes_, {ToQtText(line.name), DateTime(line.date), ToQtText(line.author)});
        item->setData(0, kIdRole, ToQtText(line.id));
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
                                  [&id](const ChartDocument& line) { return line.id == id; });
        if (found != chart_->documents.end()) {
            shown = &*found;
            try {
                if (!found->problem.empty()) throw std::runtime_error(found->problem);
                LoadDocument(*found, editor);
            } catch (const std::exception& e) {
                shown = nullptr;
                editor.Clear();
                editor.InsertText("This document cannot be read: " + std::string(e.what()));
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
        attachments_->addItem(tr("%1   (%2 bytes)").arg(ToQtText(attachment->GetFileName())).arg(bytes));
    }
    attachments_->setCurrentRow(0);
}

QString ChartView::OpenSelectedAttachment() {
    const int row = attachments_->currentRow();
    if (!shownDocument_ || row < 0 || row >= static_cast<int>(shownDocument_->attachments.size())) return {};
    const TBaseAttachments& attachment = *shownDocument_->attachments[row];
    QString copy;
    try {
        copy = QString::fromStdString(attachment.WritePrivateCopy());
    } catch (const std::exception& e) {
        attachmentStatus_->setText(tr("The attachment was not opened: %1").arg(QString::fromLocal8Bit(e.what())));
        return {};
    }
    // The desktop's opener, from the system's folders only; it tells by its exit whether any
    // program took the file, which is only then said to be open.
    const QString name = ToQtText(attachment.GetFileName());
    const QString noProgram = tr("No program on this computer could open \"%1\". Its private copy is at %2").arg(name, copy);
    const QString opener = QStandardPaths::findExecutable("xdg-open", {"/usr/bin", "/usr/local/bin", "/bin"});
    if (opener.isEmpty()) {
        attachmentStatus_->setText(noProgram);
        return copy;
    }
    const ChartDocument* document = shownDocument_;
    auto say = [this, document](const QString& text) {
        if (shownDocument_ == document) attachmentStatus_->setText(text);
    };
    const QString opened = tr("Opened a private copy: %1").arg(copy);
    auto* process = new QProcess(this);
    connect(process, &QProcess::finished, this, [=](int code, QProcess::ExitStatus status) {
        say(status == QProcess::NormalExit && code == 0 ? opened : noProgram);
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, this, [=](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        say(noProgram);
        process->deleteLater();
    });
    // An opener still running after a while has handed the file to a program that shows it.
    QTimer::singleShot(kOpenerPatience, this, [say, opened, running = QPointer<QProcess>(process)] {
        if (running && running->state() == QProcess::Running) say(opened);
    });
    say(tr("Opening a private copy: %1").arg(copy));
    process->start(opener, {copy});
    return copy;
}

void ChartView::ShowPopupNote(QTreeWidgetItem* item) {
    richtext::RichEditor& editor = popupText_->Editor();
    editor.Clear();
    if (chart_ && item) {
        const std::string id = item->data(0, kIdRole).toString().toStdString();
        try {
            for (const TFlagnote* note : chart_->popupNotes)
                if (note->Id() == id) note->LoadToRichViewEdit(editor);
        } catch (const std::exception& e) {
            editor.Clear();
            editor.InsertText("This pop-up note cannot be read: " + std::string(e.what()));
        }
    }
    editor.Format();
}

void ChartView::FillPrescriptions(const PatientChart& chart) {
    prescriptions_->setRowCount(static_cast<int>(chart.prescriptions.size()));
    int row = 0;
    for (TScript* script : chart.prescriptions) {
        const double price = static_cast<double>(script->GetPrice()) / 10000.0;
        prescriptions_->setItem(row, 0, Cell(ToQtText(script->GetDrug())));
        prescriptions_->setItem(row, 1, Cell(ToQtText(script->GetDosage())));
        prescriptions_->setItem(row, 2, Cell(ToQtText(script->GetDaily())));
        prescriptions_->setItem(row, 3, Cell(ToQtText(script->GetDispensed())));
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
        // A value not measured is no point on the chart (a weight of 0 would pull the line down).
        const qreal when = static_cast<qreal>(ToQDateTime(vitals->GetDateCreated()).toMSecsSinceEpoch());
        if (vitals->GetWeight() > 0) weights.append({when, vitals->GetWeight()});
        if (vitals->GetBMI() > 0) indexes.append({when, vitals->GetBMI()});
        ++row;
    }
    vitalSigns_->resizeColumnsToContents();
    weight_->replace(weights);
    bodyMass_->replace(indexes);
    QChart* plot = vitalSignsChart_->chart();
    const bool any = !weights.isEmpty() || !indexes.isEmpty();
    plot->setTitle(any ? tr("Weight and body-mass index") : tr("No vital signs recorded"));
    // Without points the axes show nothing, not the previous patient's ranges.
    for (QAbstractAxis* axis : plot->axes()) axis->setVisible(any);
    if (!any) return;
    auto span = [](const QList<QPointF>& points, double& low, double& high) {
        if (points.isEmpty()) return;
        low = high = points.front().y();
        for (const QPointF& point : points) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
    };
    double lowestWeight = 0, highestWeight = 1, lowestIndex = 0, highestIndex = 1;
    span(weights, lowestWeight, highestWeight);
    span(indexes, lowestIndex, highestIndex);
    QList<QPointF> all = weights + indexes;
    std::sort(all.begin(), all.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    // A single record still gets a readable span of a day either side.
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(all.front().x()));
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(all.back().x()));
    plot->axes(Qt::Horizontal).front()->setRange(first.addDays(-1), last.addDays(1));
    plot->axes(Qt::Vertical).at(0)->setRange(std::floor(lowestWeight * 0.9), std::ceil(highestWeight * 1.1));
    plot->axes(Qt::Vertical).at(1)->setRange(std::floor(lowestIndex * 0.9), std::ceil(highestIndex * 1.1));
}

void ChartView::FillAnswers(const PatientChart& chart) {
    for (const TRespondentAnswer* response : chart.responses) {
        const TQuestionnaire* questionnaire = response->GetQuestionnaire();
        auto* top = new QTreeWidgetItem(
            answers_, {ToQtText(questionnaire ? questionnaire->GetName() : response->GetName()), DateTime(response->GetDateCreated())});
        for (int i = 0; i < response->AnswerCount(); ++i) {
            const TAnswer* answer = response->GetAnswers(i);
            const TQuestion* question = answer->GetQuestion();
            new QTreeWidgetItem(top, {question ? PlainText(question->GetName()) : QString(), ToQtText(answer->GetName())});
        }
        top->setExpanded(true);
    }
}

}  // namespace kv::viewer
