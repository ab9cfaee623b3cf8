#pragma once
// The core's start-up and shutdown.
//
//   QApplication app(argc, argv);
//   kv::CoreModuleScope core;     // start-up now, shutdown when the scope ends
//   ... create the main window, app.exec() ...
//
// Start-up runs the window kit's start-up (its menu painter and glyphs), then the core
// utilities': the registration of the PDF viewer control when the running program is the suite's
// main application and the utilities' own menu painter. It also gives the window-free parts of
// the core what a program with windows has: the X11 desktop of $DISPLAY for the sibling
// programs' window look-ups, and the application's event loop for Delay. The painters read the
// application's fonts and colours, so the QApplication must exist; no display is needed beyond
// what the Qt platform wants (the offscreen platform needs none).
//
// The rich-text converters (RTFtoText, RTFtoTextEx) need no start-up and no window system: see
// Core/Utils/RichTextConverters.h.
#include "Core/UI/MenuPainter.h"

namespace kv {

// Once per process: later calls do nothing until FinalizeCoreModule has run.
void InitializeCoreModule();
// Frees, in this order: the calling thread's hidden rich-document editor and rich-edit control,
// the utilities' menu painter, the calling thread's descriptors and cipher, the process-wide run
// log (which writes its end block), the event pump of Delay and last the window kit. Does
// nothing when the core is not started.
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

}  // namespace kv
