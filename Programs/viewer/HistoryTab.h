#pragma once
// Who created, viewed, edited, printed (or otherwise handled) the selected document and when,
// newest first, from the model's document histories. Everything is plain text.
#include <QLabel>
#include <QTableWidget>
#include <QWidget>

#include "Core/Model/Documents/BaseDocument.h"

namespace kv::viewer {

class HistoryTab : public QWidget {
    Q_OBJECT
public:
    enum Column { When, What, Who, Columns };

    explicit HistoryTab(QWidget* parent = nullptr);

    QLabel& Caption() { return *caption_; }
    QTableWidget& Events() { return *events_; }

    // Reads the document's history on its connector; a history that cannot be read says so.
    void Show(TBaseDocument* document);
    void Clear();

private:
    QLabel* caption_;
    QTableWidget* events_;
};

}  // namespace kv::viewer
