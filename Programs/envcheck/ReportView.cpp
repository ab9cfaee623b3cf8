/*
 * Renders the rich-text document in a white widget. Format only marks the layout stale and
 * schedules a paint; the next Layout call then rebuilds a QTextDocument from the paragraphs and
 * runs. paintEvent draws that layout centred vertically, and a resize only rewraps it to the new
 * width.
 */
#include "Programs/envcheck/ReportView.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

#include "Core/UI/Win1252.h"

namespace kv::envcheck {

namespace {

Qt::Alignment ToQt(kv::richtext::Alignment alignment) {
    switch (alignment) {
        case kv::richtext::Alignment::Center: return Qt::AlignHCenter;
        case kv::richtext::Alignment::Right: return Qt::AlignRight;
        case kv::richtext::Alignment::Justify: return Qt::AlignJustify;
        case kv::richtext::Alignment::Left: break;
    }
    // Left, and any value not listed above, give left alignment.
    return Qt::AlignLeft;
}

QTextCharFormat ToQt(const kv::richtext::CharFormat& format, const QFont& base) {
    QTextCharFormat qt;
    QFont font = base;
    if (!format.font.empty()) font.setFamily(QString::fromStdString(format.font));
    // A size of zero or less keeps the base font's size; 18 half points become 9 points.
    if (format.halfPoints > 0) font.setPointSizeF(format.halfPoints / 2.0);
    font.setBold(format.bold);
    font.setItalic(format.italic);
    font.setUnderline(format.underline);
    qt.setFont(font);
    // No colour means the window text colour, which is black in the suite's windows.
    const auto color = format.color.value_or(kv::richtext::Color{});
    qt.setForeground(QColor(color.red, color.green, color.blue));
    return qt;
}

}  // namespace

TReportView::TReportView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rv"));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    layout_.setDocumentMargin(4);
}

void TReportView::Format() {
    // Rebuilding is deferred, so several Format calls before one paint cost a single rebuild.
    layoutStale_ = true;
    update();
}

const QTextDocument& TReportView::Layout() {
    if (layoutStale_) BuildLayout();
    return layout_;
}

void TReportView::BuildLayout() {
    layoutStale_ = false;
    layout_.clear();
    QFont base(QStringLiteral("Tahoma"));
    base.setPointSize(10);
    layout_.setDefaultFont(base);
    QTextCursor cursor(&layout_);
    bool first = true;
    for (const kv::richtext::Paragraph& paragraph : document_.Paragraphs()) {
        QTextBlockFormat block;
        block.setAlignment(ToQt(paragraph.alignment));
        // The cleared document already holds one empty block; the first paragraph reuses it, so no
        // blank line leads the report.
        if (first) {
            cursor.setBlockFormat(block);
            first = false;
        } else {
            cursor.insertBlock(block);
        }
        for (const kv::richtext::Run& run : paragraph.runs) {
            // Run text is converted from Windows-1252 bytes.
            cursor.insertText(kv::FromWin1252(run.text), ToQt(run.format, base));
        }
    }
    // Wraps and aligns the text to the current widget width.
    layout_.setTextWidth(width());
}

int TReportView::DocumentTop() {
    // E.g. a 100-pixel document in a 200-pixel view starts at 50; a document taller than the view
    // starts at 0.
    return std::max(0, (height() - static_cast<int>(Layout().size().height())) / 2);
}

void TReportView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layout_.setTextWidth(width());
}

void TReportView::paintEvent(QPaintEvent*) {
    // DocumentTop rebuilds a stale layout, so it must run before drawContents.
    const int top = DocumentTop();
    QPainter painter(this);
    painter.translate(0, top);
    layout_.drawContents(&painter);
}

}  // namespace kv::envcheck
