#pragma once
// What a document of the chart says, read off the loaded chart into a rich document: a note's or
// a comment's own text, a pop-up note's, and for the other kinds their values in a clinician's
// words (a prescription, a vital-signs record, a questionnaire's answers), any other document by
// its title, date and author. The documents page and the printed chart show the same words.
#include <QString>

#include <exception>
#include <string>

#include "Platform/RichText/RichEditor.h"
#include "Chart.h"

namespace kv::viewer {

// Loads the document into the editor in place of what it held; a document that cannot be read
// throws.
void LoadDocumentContent(const ChartDocument& line, richtext::RichEditor& editor);

// The file a picture, PDF or office document keeps, as an attachment made for opening it (never
// stored): named by the document's title with the file's extension. Null for any other kind; a
// file that cannot be read throws.
kp::Handle<TBaseAttachments> DocumentFile(const ChartDocument& line);

// Whether the document is a picture, whose file is then an image.
bool IsPicture(const ChartDocument& line);

// Loads "This document cannot be read: <why>" in place of what the editor held.
void LoadCannotBeRead(const std::exception& error, richtext::RichEditor& editor);

// A stored text that may be RTF, as plain text.
QString PlainText(const std::string& stored);

}  // namespace kv::viewer
