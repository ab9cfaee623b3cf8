#pragma once
// The core's start-up and shutdown, and its two rich-text converters.
//
//   QApplication app(argc, argv);
//   kv::CoreModuleScope core;     // start-up now, shutdown when the scope ends
//   ... create the main window, app.exec() ...
//
// Start-up runs the window kit's start-up (its menu painter and glyphs), then the core
// utilities': the hidden converters, the registration of the PDF viewer control when the running
// program is the suite's main application, and the utilities' own menu painter. The painters
// read the application's fonts and colours, so the QApplication must exist; no display is
// needed beyond what the Qt platform wants (the offscreen platform needs none).
#include <string>

#include "Core/UI/MenuPainter.h"

namespace kv {

// Once per process: later calls do nothing until FinalizeCoreModule has run.
void InitializeCoreModule();
// Frees, in this order: the hidden rich-document editor, the hidden rich-edit control and the
// utilities' menu painter; then the calling thread's descriptors and cipher, the process-wide
// run log (which writes its end block) and last the window kit. Does nothing when the core
// is not started.
void FinalizeCoreModule();
bool CoreModuleIsStarted();

class CoreModuleScope {
public:
    CoreModuleScope() { InitializeCoreModule(); }
    ~CoreModuleScope() { FinalizeCoreModule(); }
    CoreModuleScope(const CoreModuleScope&) = delete;
    CoreModuleScope& operator=(const CoreModuleScope&) = delete;
};

// The utilities' menu painter; null while the core is not started.
TMenuPainter* CoreMenuPainter();

// Plain text of an RTF document, paragraphs separated by CR LF; data that is not RTF is taken
// as plain text, and damaged RTF gives the text that could be read. Never throws.
std::string RTFtoText(const std::string& rtf);

// Plain text of data that is RTF when it begins with exactly "{\rtf1\" and otherwise the
// document editor's own rich-document format, with leading and trailing blanks and control
// characters removed; empty for an empty or single-blank document and for data that is
// neither (damaged rich-document data is refused whole).
std::string RTFtoTextEx(const std::string& data);

}  // namespace kv
