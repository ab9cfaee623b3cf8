/*
 * Starts and stops the core once per process, with coreState marking it as started. Start-up
 * requires a QApplication, starts the window kit, installs the X11 desktop and an event pump,
 * tries to register the PDF viewer control, and then makes the utilities' painter. Shutdown frees
 * per-thread and process-wide resources and stops the kit last.
 */
#include "Core/Utils/CoreStartup.h"

#include <QApplication>

#include <filesystem>
#include <memory>

#include "Core/UI/UIModule.h"
#include "Core/Utils/Cipher.h"
#include "Core/Utils/Descriptors.h"
#include "Core/Utils/RichTextConverters.h"
#include "Core/Utils/RunLog.h"
#include "Core/Utils/SystemProbes.h"
#include "Platform/Desktop/X11Desktop.h"
#include "Platform/Errors/Errors.h"
#include "Platform/System/System.h"

namespace kv {
namespace {

struct CoreUtilitiesState {
    std::unique_ptr<TMenuPainter> menuPainter;
};

std::unique_ptr<CoreUtilitiesState> coreState;

void ProcessApplicationEvents() {
    // Without an application object, the pump returns at once.
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void RegisterPdfViewerControl() {
    if (!Morvane().GetIsCurrent() || FoxitReaderIsInstalled()) return;
    const std::string suiteFolder = GetParentDir(sys::ProgramPath().parent_path().string());
    if (suiteFolder.empty()) return;
    const std::string library = suiteFolder + "FoxitReader/foxitreader_ax.ocx";
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing.
    if (std::filesystem::is_regular_file(library, error)) RegisterOCX(library);  // result ignored
}

}  // namespace

void InitializeCoreModule() {
    if (coreState) return;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        throw Error("The core's start-up needs the application object (QApplication) to exist");
    }
    InitializeUIModule();
    desktop::UseX11Desktop();
    SetEventPump(&ProcessApplicationEvents);
    coreState = std::make_unique<CoreUtilitiesState>();

    try {
        RegisterPdfViewerControl();
    } catch (const std::exception&) {
        // A registration that fails is silent: the program starts all the same.
    }
    // This painter is separate from the kit's own, which MenuPainter() returns.
    coreState->menuPainter = std::make_unique<TMenuPainter>();
}

void FinalizeCoreModule() {
    if (!coreState) return;
    FreeThreadRichTextConverters();
    coreState->menuPainter.reset();
    coreState.reset();

    FreeThreadDescriptors();
    FreeDecoder();
    FreeLogger();
    SetEventPump(nullptr);
    // Stopped last, the reverse of start-up, where the kit came first.
    FinalizeUIModule();
}

bool CoreModuleIsStarted() { return coreState != nullptr; }

TMenuPainter* CoreMenuPainter() { return coreState ? coreState->menuPainter.get() : nullptr; }

}  // namespace kv
