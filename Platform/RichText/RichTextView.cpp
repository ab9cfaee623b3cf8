#include "Platform/RichText/RichTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

#include "Platform/Charset/Cp1252.h"

namespace kv::richtext {
namespace {

constexpr int kMargin = 4;

Qt::Alignment ToQt(Alignment alignment) {
    switch (alignment) {
        case Alignment::Center: return Qt::AlignHCenter;
        case Alignment::Right: return Qt::AlignRight;
        case Alignment::Justify: return Qt::AlignJustify;
        case Alignment::Left: break;
    }
    return Qt::AlignLeft;
}

QTextCharFormat ToQt(const CharFormat& format, const QFont& defaultFont, const QColor& defaultColor) {
    QTextCharFormat result;
    QFont font = defaultFont;
    if (!format.font.empty()) font.setFamilies({ToQString(format.font)});
    if (format.halfPoints > 0) font.setPointSizeF(format.halfPoints / 2.0);
    font.setBold(format.bold);
    font.setItalic(format.italic);
    font.setUnderline(format.underline);
    result.setFont(font);
    result.setForeground(format.color ? QColor(format.color->red, format.color->green, format.color->blue)
                                      : defaultColor);
    return result;
}

}  // namespace

QString ToQString(std::string_view cp1252) {
    QString text;
    text.reserve(static_cast<qsizetype>(cp1252.size()));
    for (char c : cp1252) {
        const char32_t code = c == '\v' ? U'\u2028' : charset::Cp1252ToUnicode(static_cast<unsigned char>(c));
        text += QChar(static_cast<char16_t>(code));
    }
    return text;
}

void FillTextDocument(const Document& document, QTextDocument& target, const QFont& defaultFont,
                      const QColor& defaultColor) {
    target.clear();
    target.setDefaultFont(defaultFont);
    QTextCursor cursor(&target);
    bool first = true;
    for (const auto& paragraph : document.Paragraphs()) {
        QTextBlockFormat block;
        block.setAlignment(ToQt(paragraph.alignment));
        if (first) {
            cursor.setBlockFormat(block);
            first = false;
        } else {
            cursor.insertBlock(block);
        }
        for (const auto& run : paragraph.runs) {
            cursor.insertText(ToQString(run.text), ToQt(run.format, defaultFont, defaultColor));
        }
    }
}

RichTextView::RichTextView(QWidget* parent) : QWidget(parent) {
    // A white page whose text without a colour of its own is the system's window text, black,
    // whatever text colour the window around the view uses.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    layout_.setDocumentMargin(kMargin);
    editor_.SetOnFormat([this] {
        layoutStale_ = true;
        update();
    });
}

void RichTextView::SetCentredVertically(bool centred) {
    centred_ = centred;
    update();
}

void WrapForText(QTextDocument& document, QStringView text) {
    // Qt lays out a word longer than a line in time that grows with the square of the word's
    // length (a megabyte without a space takes a minute): each line searches the rest of the word
    // for a place to break before breaking anywhere.
    constexpr qsizetype kLongestUnbrokenRun = 1000;
    static const QTextOption::WrapMode betweenWords = QTextDocument().defaultTextOption().wrapMode();
    qsizetype run = 0;
    bool longRun = false;
    for (const QChar c : text) {
        run = (c.isSpace() || c == u'-') ? 0 : run + 1;
        if (run > kLongestUnbrokenRun) {
            longRun = true;
            break;
        }
    }
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(longRun ? QTextOption::WrapAnywhere : betweenWords);
    document.setDefaultTextOption(option);
}

const QTextDocument& RichTextView::Layout() const {
    if (layoutStale_) {
        layoutStale_ = false;
        // Emptied first, so that the options set below do not lay the old text out again.
        layout_.clear();
        WrapForText(layout_, ToQString(editor_.GetText()));
        layout_.setTextWidth(width());
        FillTextDocument(editor_.GetDocument(), layout_, font(), palette().color(QPalette::WindowText));
    }
    return layout_;
}

int RichTextView::DocumentTop() const {
    if (!centred_) return 0;
    return std::max(0, (height() - static_cast<int>(Layout().size().height())) / 2);
}

void RichTextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.translate(0, DocumentTop());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    Layout().documentLayout()->draw(&painter, context);
}

void RichTextView::resizeEvent(QResizeEvent* event) {
    // A stale layout takes the width when it is rebuilt.
    if (!layoutStale_) layout_.setTextWidth(width());
    QWidget::resizeEvent(event);
}

}  // namespace kv::richtext
