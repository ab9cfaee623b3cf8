/*
 * Shows the chart's prescriptions in two read-only tables, active and stopped, with one column per
 * field. Show sorts each prescription into one of two lists by whether its stop date has passed on
 * the given day, pairing it with the date it is ordered by. Each list is sorted newest first and
 * handed to Fill, which writes one row per prescription. A prescription whose fields cannot be
 * read gets one row with a message in place of its cells.
 */
#include "PrescriptionsTab.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "ChartText.h"

namespace kv::viewer {

namespace {

QTableWidget* NewTable(const char* name) {
    // The column count comes from the Columns sentinel, so the headers must stay in the enum's
    // order.
    auto* table = new QTableWidget(0, PrescriptionsTab::Columns);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels({QObject::tr("Drug"), QObject::tr("Dosage"), QObject::tr("Form"),
                                      QObject::tr("Frequency"), QObject::tr("Daily dose"), QObject::tr("Instructions"),
                                      QObject::tr("Start"), QObject::tr("Stop"), QObject::tr("Stop reason"),
                                      QObject::tr("Refills"), QObject::tr("Generic"), QObject::tr("OTC"),
                                      QObject::tr("Dispensed"), QObject::tr("Price"), QObject::tr("Expiry")});
    // Read-only, with whole rows selected.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->setWordWrap(false);
    return table;
}

QString Date(kp::DateTime value) { return ToQDateTime(value).date().toString("yyyy-MM-dd"); }
QString YesNo(bool value) { return value ? QObject::tr("yes") : QObject::tr("no"); }
// Up to ten significant digits and no trailing zeros, so 2.0 shows as "2".
QString Figure(double value) { return QString::number(value, 'g', 10); }

void Fill(QTableWidget& table, const std::vector<TScript*>& scripts) {
    // Sets one row per prescription up front, unreadable ones included.
    table.setRowCount(static_cast<int>(scripts.size()));
    int row = 0;
    for (TScript* script : scripts) {
        try {
            // Every getter runs before the first item is set, so a throw leaves no cells of this
            // prescription. Price is divided by 10000 and shown with two decimals, so 12345 shows
            // as "1.23".
            const QString cells[PrescriptionsTab::Columns] = {
                Text(script->GetDrug()),
                Text(script->GetDosage()),
                Text(script->GetForm()),
                Text(script->GetFrequency()),
                Text(script->GetDaily()),
                Text(script->GetInstruction()).simplified(),
                Date(script->GetStartDate()),
                Date(script->GetStopDate()),
                Text(script->GetStopReason()),
                Figure(script->GetRefills()),
                YesNo(script->GetGeneric()),
                YesNo(script->GetOTC()),
                Text(script->GetDispensed()),
                QString::number(static_cast<double>(script->GetPrice()) / 10000.0, 'f', 2),
                Date(script->GetExpDate()),
            };
            for (int column = 0; column < PrescriptionsTab::Columns; ++column) {
                auto* item = new QTableWidgetItem(cells[column]);
                // The numeric columns are right-aligned.
                if (column == PrescriptionsTab::Refills || column == PrescriptionsTab::Price)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table.setItem(row, column, item);
            }
        } catch (const std::exception& e) {
            // Empties the row, then puts the message in the first column.
            for (int column = 0; column < PrescriptionsTab::Columns; ++column) table.setItem(row, column, nullptr);
            table.setItem(row, 0, new QTableWidgetItem(CannotBeRead(e)));
        }
        ++row;
    }
    table.resizeColumnsToContents();
}

}  // namespace

PrescriptionsTab::PrescriptionsTab(QWidget* parent)
    : QWidget(parent), active_(NewTable("activePrescriptions")), stoppedCaption_(new QLabel),
      stopped_(NewTable("stoppedPrescriptions")) {
    setObjectName("prescriptionsInFull");
    stoppedCaption_->setTextFormat(Qt::PlainText);
    QFont bold = stoppedCaption_->font();
    bold.setBold(true);
    auto* activeCaption = new QLabel(tr("Active"));
    activeCaption->setFont(bold);
    stoppedCaption_->setFont(bold);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(activeCaption);
    layout->addWidget(active_, 3);
    layout->addWidget(stoppedCaption_);
    layout->addWidget(stopped_, 2);
    // Clear also sets the stopped caption without a count.
    Clear();
}

void PrescriptionsTab::Clear() {
    active_->setRowCount(0);
    stopped_->setRowCount(0);
    stoppedCaption_->setText(tr("Stopped"));
}

void PrescriptionsTab::Show(const PatientChart& chart, const QDate& today) {
    Clear();
    // Each with the date it is ordered by: the start for an active one, the stop for a stopped one.
    std::vector<std::pair<kp::DateTime, TScript*>> active, stopped;
    for (TScript* script : chart.prescriptions) {
        try {
            const kp::DateTime stop = script->GetStopDate();
            // A stop of 0 means no stop date. A stop on or before today makes the prescription
            // stopped, and one still to come keeps it active.
            if (stop != 0 && ToQDateTime(stop).date() <= today)
                stopped.emplace_back(stop, script);
            else
                active.emplace_back(script->GetStartDate(), script);
        } catch (const std::exception&) {
            // Listed last with the active ones, where its row says it cannot be read.
            active.emplace_back(0, script);
        }
    }
    auto fill = [](QTableWidget& table, std::vector<std::pair<kp::DateTime, TScript*>>& lines) {
        // Newest date first. The stable sort keeps the chart's order among equal dates.
        std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<TScript*> scripts;
        for (const auto& line : lines) scripts.push_back(line.second);
        Fill(table, scripts);
    };
    fill(*active_, active);
    fill(*stopped_, stopped);
    // The caption shows how many prescriptions are stopped.
    stoppedCaption_->setText(tr("Stopped (%1)").arg(stopped.size()));
}

}  // namespace kv::viewer
