#pragma once
// The read-only report view: shows a rich document (paragraphs of styled runs) on white,
// centred vertically. Change Document() and call Format() to show the change.
#include <QTextDocument>
#include <QWidget>

#include "Platform/RichText/RichDocument.h"

namespace kv::envcheck {

class TReportView : public QWidget {
    Q_OBJECT
public:
    explicit TReportView(QWidget* parent = nullptr);

    kv::richtext::Document& Document() { return document_; }
    const kv::richtext::Document& Document() const { return document_; }
    // Lays the document out again and schedules a repaint.
    void Format();
    // Top of the laid-out document inside the view (what centring gives).
    int DocumentTop() const;
    const QTextDocument& Layout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    kv::richtext::Document document_;
    QTextDocument layout_;
};

}  // namespace kv::envcheck
