#pragma once
// The chart on paper: the whole chart, or one document, laid out from the same loaded chart the
// screen shows (the pages' tables and lists as the chart view filled them, each document's words
// as the documents page shows them), on pages that each carry the patient's name and date of
// birth at the top and the page number at the bottom. Printed through Qt's print dialog, or
// written as a PDF file that holds patient data: mode 0600, replaced whole (a temporary file in
// the same folder, renamed), a link at its path replaced and never followed.
#include <QPagedPaintDevice>
#include <QString>
#include <QTextDocument>
#include <QWidget>

#include <memory>

#include "Chart.h"
#include "ChartView.h"

namespace kv::viewer {

// The chart the view shows (view.Show(chart) done), or the one document when one is given.
std::unique_ptr<QTextDocument> ChartForPaper(ChartView& view, const PatientChart& chart,
                                             const ChartDocument* document = nullptr);

// Lays the text onto the device's pages with the running head "<last>, <first>   born <date>" and
// "Page n of m"; returns the number of pages.
int PaintPages(QTextDocument& text, const PatientChart& chart, QPagedPaintDevice& device);

// Writes the pages as a PDF file. Throws kv::sys::FileWriteError (or std::runtime_error) naming
// the file when it cannot be written; returns the number of pages.
int ExportPdf(QTextDocument& text, const PatientChart& chart, const QString& file);

// Asks for a printer through Qt's print dialog and prints; false when the person cancelled.
bool PrintWithDialog(QTextDocument& text, const PatientChart& chart, QWidget* parent);

// Records that these documents of the chart were printed or exported: one print history each
// on the documents' connector, as the model's recorder writes its histories, in one transaction.
// Documents that cannot be read are left out.
void RecordPrinted(const PatientChart& chart, const ChartDocument* document = nullptr);

}  // namespace kv::viewer
