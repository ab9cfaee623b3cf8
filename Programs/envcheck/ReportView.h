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
    // Marks the document changed and schedules a repaint; the layout is rebuilt when it is
    // next needed, so a report written while the window is hidden costs no text layout.
    void Format();
    // Top of the laid-out document inside the view (what centring gives).
    int DocumentTop();
    const QTextDocument& Layout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildLayout();

    kv::richtext::Document document_;
    QTextDocument layout_;
    bool layoutStale_ = true;
};

}  // namespace kv::envcheck
