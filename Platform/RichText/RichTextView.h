#pragma once
// A read-only view of a rich document (Qt Widgets) on a white background, the stand-in for the
// suite's rich-text report view. Fill its editor, then call the editor's Format: the view
// repaints and lays the document out when it is next needed (painted or asked for), so a
// document written while the view is hidden costs no text layout.
//
//   kv::richtext::RichTextView view;
//   view.SetCentredVertically(true);
//   view.Editor().GetDocument().AddParagraph("Done", blueTahoma9, Alignment::Center);
//   view.Editor().Format();
#include <QString>
#include <QStringView>
#include <QTextDocument>
#include <QWidget>

#include <string_view>

#include "Platform/RichText/RichEditor.h"

namespace kv::richtext {

// Windows-1252 bytes as Qt text.
QString ToQString(std::string_view cp1252);

// Lays the document into a Qt text document: an empty font, size 0 or no colour take the
// given defaults; a line break inside a paragraph becomes a line separator.
void FillTextDocument(const Document& document, QTextDocument& target, const QFont& defaultFont,
                      const QColor& defaultColor);

// Sets how the document breaks its lines for text it will hold (or holds, before it is first laid
// out): between words, or anywhere when the text holds a run of more than a thousand characters
// without a space or hyphen, which Qt would otherwise lay out in time that grows with the square
// of the run's length. Set it on any document that shows stored text.
void WrapForText(QTextDocument& document, QStringView text);

class RichTextView : public QWidget {
public:
    explicit RichTextView(QWidget* parent = nullptr);

    RichEditor& Editor() { return editor_; }
    // The laid-out document as last formatted.
    const QTextDocument& Layout() const;

    // Whether the document sits in the middle of the view's height rather than at its top.
    void SetCentredVertically(bool centred);
    // Top of the laid-out document inside the view.
    int DocumentTop() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    RichEditor editor_;
    // Built from the editor's document on first use after a Format.
    mutable QTextDocument layout_;
    mutable bool layoutStale_ = false;
    bool centred_ = false;
};

}  // namespace kv::richtext
