/*
 * Builds a printable QTextDocument from the chart view's filled widgets and the loaded chart, then
 * paints it onto paged devices. ChartForPaper writes the header, patient details and each page's
 * tables and trees into one rich text through a single cursor, or only one document when one is
 * given. PaintPages then resizes pictures for the device, splits the text into body-high slices
 * and draws each slice between a running head and a page number. ExportPdf and PrintWithDialog
 * both go through PaintPages. RecordPrinted is meant to run after a print or export succeeds, to
 * log the print history of the readable documents.
 */
#include "ChartPrint.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QTextTable>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "Core/Model/History/HistoryManager.h"
#include "Platform/RichText/RichTextView.h"
#include "Platform/System/PrivateFiles.h"
#include "ChartText.h"
#include "DocumentContent.h"
#include "ModelText.h"

namespace kv::viewer {

namespace {

// Body text and table cells use different point sizes; headings are derived from the body size by
// adding points.
constexpr int kTextPoints = 10;
constexpr int kTablePoints = 7;

// Text without ligatures, so that the PDF's words read back (and search) letter for letter.
QFont PaperFont(int points) {
    QFont font(QString(), points);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QTextCharFormat Characters(int points, bool bold = false) {
    QTextCharFormat format;
    format.setFontStyleStrategy(QFont::PreferNoShaping);
    format.setFontPointSize(points);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return format;
}

// Starts a bold block whose top margin equals the point size and whose bottom margin is a third of
// it (14 points gives 14 and 4, by integer division), then opens a plain block so the text that
// follows does not inherit the heading's format.
void Heading(QTextCursor& cursor, const QString& text, int points) {
    QTextBlockFormat block;
    block.setTopMargin(points);
    block.setBottomMargin(points / 3);
    cursor.insertBlock(block, Characters(points, true));
    cursor.insertText(text);
    cursor.insertBlock(QTextBlockFormat(), Characters(kTextPoints));
}

QTextTableFormat TableFormat(int headerRows) {
    QTextTableFormat format;
    format.setBorder(0.5);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setCellPadding(2);
    format.setCellSpacing(0);
    // The header rows are repeated at the top of each page that a long table runs onto.
    format.setHeaderRowCount(headerRows);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    return format;
}

// Rows of cells as a table, the first row the header; each cell plain text.
void AddRows(QTextCursor& cursor, const QList<QStringList>& rows) {
    // Only a header row, or nothing at all, means there are no records, so a line saying so stands
    // in place of an empty table.
    if (rows.size() < 2) {
        cursor.insertText(QObject::tr("None recorded."), Characters(kTextPoints));
        cursor.insertBlock();
        return;
    }
    // The header row fixes the column count: extra cells in longer rows are dropped, and shorter
    // rows leave their last cells empty.
    const int columns = static_cast<int>(rows.front().size());
    QTextTable* table = cursor.insertTable(static_cast<int>(rows.size()), columns, TableFormat(1));
    for (int row = 0; row < rows.size(); ++row)
        for (int column = 0; column < columns && column < rows[row].size(); ++column)
            table->cellAt(row, column).firstCursorPosition().insertText(rows[row][column], Characters(kTablePoints, row == 0));
    // insertTable leaves the cursor inside the table, so it is moved to the end of the text to
    // continue below the table.
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(QTextBlockFormat(), Characters(kTextPoints));
}

// A table as the page shows it, with its row headers when it shows them.
void AddTable(QTextCursor& cursor, const QTableWidget& table) {
    // Row headers are copied only when the page shows them; the header row then gets an empty
    // corner cell so the columns line up.
    const bool rowHeaders = !table.verticalHeader()->isHidden();
    QList<QStringList> rows;
    QStringList header;
    if (rowHeaders) header << QString();
    for (int column = 0; column < table.columnCount(); ++column) {
        const QTableWidgetItem* item = table.horizontalHeaderItem(column);
        // A column with no header item is titled with its 1-based number.
        header << (item ? item->text() : QString::number(column + 1));
    }
    rows << header;
    for (int row = 0; row < table.rowCount(); ++row) {
        QStringList cells;
        if (rowHeaders) cells << (table.verticalHeaderItem(row) ? table.verticalHeaderItem(row)->text() : QString());
        for (int column = 0; column < table.columnCount(); ++column)
            cells << (table.item(row, column) ? table.item(row, column)->text() : QString());
        rows << cells;
    }
    AddRows(cursor, rows);
}

// A tree as the page shows it: its columns, the first indented by the item's depth.
void AddTree(QTextCursor& cursor, QTreeWidget& tree) {
    QList<QStringList> rows;
    QStringList header;
    for (int column = 0; column < tree.columnCount(); ++column) header << tree.headerItem()->text(column);
    rows << header;
    // The iterator's default flags visit every item depth-first, collapsed branches included, so
    // the paper shows the whole tree whatever is expanded on screen.
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        int depth = 0;
        // Depth is the number of ancestors. The first column is indented four spaces per level, so
        // a grandchild starts with eight spaces.
        for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent()) ++depth;
        QStringList cells;
        for (int column = 0; column < tree.columnCount(); ++column)
            cells << (column == 0 ? QString(depth * 4, ' ') : QString()) + (*it)->text(column);
        rows << cells;
    }
    AddRows(cursor, rows);
}

// One document: its line (title, date, author), then its words, its picture or its file.
void AddDocument(QTextCursor& cursor, const ChartDocument& line) {
    // The title reads "name  -  date  -  author"; the date is left out when it is 0 and the author
    // when the name is empty.
    QString title = ToQtText(line.name);
    if (line.date != 0) title += "  -  " + ToQtText(FormatDateTime(line.date));
    if (!line.author.empty()) title += "  -  " + ToQtText(line.author);
    Heading(cursor, title, kTextPoints + 1);
    // Any failure while reading the content prints the "cannot be read" line in its place, so the
    // remaining documents still print.
    try {
        richtext::RichEditor editor;
        LoadDocumentContent(line, editor);
        const kp::Handle<TBaseAttachments> file = DocumentFile(line);
        QImage picture;
        // The file's bytes are decoded as an image only for picture documents; when decoding fails
        // the picture stays null and the document prints as words.
        if (file && IsPicture(line)) {
            const std::string& bytes = file->GetFileBlob();
            picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
        }
        if (!picture.isNull()) {
            // The resource name carries the document's Id, so two pictures in the same printed
            // chart do not replace each other's image.
            const QString name = "picture:" + ToQtText(line.id);
            cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), picture);
            QTextImageFormat image;
            image.setName(name);
            // The size is set in the image's own pixels here; SizePictures rescales it once the
            // device is known.
            image.setWidth(picture.width());
            image.setHeight(picture.height());
            cursor.insertImage(image);
            cursor.insertBlock();
            return;
        }
        QTextDocument words;
        // The document's rich text is rendered into a separate text in the paper font and black
        // ink, then copied in as a fragment.
        kv::richtext::FillTextDocument(editor.GetDocument(), words, PaperFont(kTextPoints), Qt::black);
        cursor.insertFragment(QTextDocumentFragment(&words));
        // A file that is not shown as a picture is only named, with its size in bytes.
        if (file)
            cursor.insertText(QObject::tr("\nFile: %1 (%2 bytes)").arg(ToQtText(file->GetFileName())).arg(file->GetFileBlob().size()));
    } catch (const std::exception& e) {
        cursor.insertText(CannotBeRead(e), Characters(kTextPoints));
    }
    // The attached files are listed after the content even when the content failed to read.
    for (const TBaseAttachments* attachment : line.attachments)
        cursor.insertText(QObject::tr("\nAttached: %1 (%2 bytes)").arg(ToQtText(attachment->GetFileName())).arg(attachment->GetFileBlob().size()));
    cursor.insertBlock(QTextBlockFormat(), Characters(kTextPoints));
}

// Pictures were sized at 96 dots an inch: sized again for the device, never wider than the text.
void SizePictures(QTextDocument& text, double dpi, double width) {
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            // Looks up the image that AddDocument registered under this name.
            const QImage picture = text.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
            if (picture.isNull()) continue;
            // The image is scaled from 96 dpi to the device's dpi and capped at the body width,
            // keeping its proportions: 800x600 at 300 dpi is 2500 wide, so with a body 2000 wide
            // it becomes 2000x1500.
            const double wide = std::min(picture.width() * dpi / 96.0, width);
            image.setWidth(wide);
            image.setHeight(wide * picture.height() / picture.width());
            // The new format is applied across the fragment's exact range, which replaces the
            // image's size in place.
            QTextCursor cursor(&text);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
}

QString RunningHead(const PatientChart& chart) {
    // Without a patient the running head stays empty.
    if (!chart.patient) return {};
    QString head = ToQtText(chart.patient->GetLastName() + ", " + chart.patient->GetFirstName());
    if (chart.patient->GetDOB() != 0) head += QObject::tr("   born %1").arg(ToQtText(FormatDate(chart.patient->GetDOB())));
    return head;
}

}  // namespace

std::unique_ptr<QTextDocument> ChartForPaper(ChartView& view, const PatientChart& chart, const ChartDocument* document) {
    auto text = std::make_unique<QTextDocument>();
    text->setDefaultFont(PaperFont(kTextPoints));
    QTextCursor cursor(text.get());
    // The view's header line (the patient's name and birth date) opens the text in bold, six
    // points above body size.
    cursor.insertText(view.Header().text(), Characters(kTextPoints + 6, true));
    cursor.insertBlock(QTextBlockFormat(), Characters(kTextPoints));
    cursor.insertText(view.Details().Details().text());
    // The health line is printed in bold, and only when the view shows one.
    if (!view.Details().Health().text().isEmpty()) {
        cursor.insertBlock(QTextBlockFormat(), Characters(kTextPoints, true));
        cursor.insertText(view.Details().Health().text());
    }
    cursor.insertBlock(QTextBlockFormat(), Characters(kTextPoints));
    // A given document prints alone, after the patient details; otherwise the sections follow in
    // the view's tab order.
    if (document) {
        AddDocument(cursor, *document);
    } else {
        Heading(cursor, QObject::tr("Documents"), kTextPoints + 4);
        for (const ChartDocument& line : chart.documents) AddDocument(cursor, line);
        Heading(cursor, QObject::tr("Prescriptions"), kTextPoints + 4);
        AddTable(cursor, view.Prescriptions().Active());
        Heading(cursor, view.Prescriptions().StoppedCaption().text(), kTextPoints + 2);
        AddTable(cursor, view.Prescriptions().Stopped());
        Heading(cursor, QObject::tr("Vital signs"), kTextPoints + 4);
        AddTable(cursor, view.VitalSigns().Table());
        Heading(cursor, QObject::tr("Laboratory"), kTextPoints + 4);
        AddTree(cursor, view.Laboratory().Results());
        Heading(cursor, view.Laboratory().TargetRange().text(), kTextPoints + 2);
        AddTable(cursor, view.Laboratory().TrackDays());
        Heading(cursor, QObject::tr("Demographics"), kTextPoints + 4);
        AddTree(cursor, view.Demographics().Fields());
        AddTable(cursor, view.Demographics().Insurances());
        Heading(cursor, QObject::tr("Questionnaires"), kTextPoints + 4);
        AddTree(cursor, view.Answers().Answers());
        // No empty page for the line after the last table.
        cursor.movePosition(QTextCursor::End);
        if (cursor.block().text().isEmpty()) cursor.deletePreviousChar();
    }
    // Laid out first when paged, so the wrap suits the whole text, however long its words.
    richtext::WrapForText(*text, text->toPlainText());
    return text;
}

int PaintPages(QTextDocument& text, const PatientChart& chart, QPagedPaintDevice& device) {
    QPainter painter;
    // This throws before anything is drawn when the device refuses the painter.
    if (!painter.begin(&device)) throw std::runtime_error("the pages cannot be drawn");
    // The printable area in device pixels; the painter's origin is its top-left corner.
    const QRectF page = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const QFont headFont = PaperFont(9);
    // Each band is two lines of the 9-point head font in device units. The body leaves one band at
    // the top for the head and one at the bottom for the page number.
    const double band = QFontMetricsF(headFont, &device).height() * 2;
    const QRectF body(0, band, page.width(), page.height() - 2 * band);
    // The text laid out in the device's own units, a page's body at a time.
    text.documentLayout()->setPaintDevice(&device);
    SizePictures(text, device.logicalDpiX(), body.width());
    text.setPageSize(body.size());
    text.setDocumentMargin(0);
    // The page count is only valid after the page size and margin are set on the text.
    const int pages = text.pageCount();
    const QString head = RunningHead(chart);
    for (int index = 0; index < pages; ++index) {
        // The device already holds the first page, so a new page is added only before each later
        // page.
        if (index > 0) device.newPage();
        painter.setFont(headFont);
        painter.setPen(Qt::black);
        // The head is bottom-aligned in the top 80% of the band, with a rule at 90%.
        painter.drawText(QRectF(0, 0, page.width(), band * 0.8), Qt::AlignLeft | Qt::AlignBottom, head);
        painter.drawLine(QPointF(0, band * 0.9), QPointF(page.width(), band * 0.9));
        painter.drawText(QRectF(0, page.height() - band * 0.8, page.width(), band * 0.8), Qt::AlignRight | Qt::AlignBottom,
                         QObject::tr("Page %1 of %2").arg(index + 1).arg(pages));
        painter.save();
        // Shifts the text so this page's slice lands in the body: with the body top at 100 and
        // height 3000, page 2 shifts by -2900, so text y 3000 draws at y 100.
        painter.translate(0, body.top() - index * body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        // The clip keeps the lines of the next and previous slices out of the head and foot bands.
        context.clip = QRectF(0, index * body.height(), body.width(), body.height());
        painter.setClipRect(context.clip);
        text.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    painter.end();
    return pages;
}

int ExportPdf(QTextDocument& text, const PatientChart& chart, const QString& file) {
    // The PDF is first rendered into memory, so a failure while painting throws before the file on
    // disk is touched.
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    int pages = 0;
    {
        QPdfWriter pdf(&bytes);
        pdf.setTitle(RunningHead(chart));
        pdf.setCreator("practiceviewer");
        // The pages are A4 at 300 dpi with 15 mm margins on every side.
        pdf.setResolution(300);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        pages = PaintPages(text, chart, pdf);
    }
    kv::sys::WritePrivateFileAtomically(file.toStdString(), std::string_view(bytes.data().constData(), bytes.data().size()));
    return pages;
}

bool PrintWithDialog(QTextDocument& text, const PatientChart& chart, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    // A cancelled dialog returns false without painting anything.
    if (dialog.exec() != QDialog::Accepted) return false;
    PaintPages(text, chart, printer);
    return true;
}

void RecordPrinted(const PatientChart& chart, const ChartDocument* document) {
    for (const ChartDocument& line : chart.documents) {
        // A given document is matched by address, so it must point into this chart's documents
        // list.
        if (document && &line != document) continue;
        // Lines with a problem or a null handle are skipped.
        if (line.problem.empty() && line.document) HistoryManager().PrintDocument(line.document.get());
    }
}

}  // namespace kv::viewer
