#include "Core/Utils/CoreStartup.h"

#include <QApplication>

#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "Core/UI/UIModule.h"
#include "Core/Utils/Cipher.h"
#include "Core/Utils/Descriptors.h"
#include "Core/Utils/RunLog.h"
#include "Core/Utils/SystemProbes.h"
#include "Platform/Errors/Errors.h"
#include "Platform/RichText/RichEditor.h"
#include "Platform/System/System.h"

namespace kv {
namespace {

// The controls need no host window here: they are documents without a screen of their own.
struct CoreUtilitiesState {
    std::unique_ptr<richtext::RichEditor> documentEditor;  // RTFtoTextEx
    std::unique_ptr<richtext::RichEditor> richEdit;        // RTFtoText
    std::unique_ptr<TMenuPainter> menuPainter;
};

std::unique_ptr<CoreUtilitiesState> coreState;
// The hidden controls belong to the thread that started the core; a converter called on any
// other thread works on a control of its own instead of racing for them.
std::atomic<std::thread::id> coreThread{};

void RegisterPdfViewerControl() {
    if (!Morvane().GetIsCurrent() || FoxitReaderIsInstalled()) return;
    const std::string suiteFolder = GetParentDir(sys::ProgramPath().parent_path().string());
    if (suiteFolder.empty()) return;
    const std::string library = suiteFolder + "FoxitReader/foxitreader_ax.ocx";
    std::error_code error;
    if (std::filesystem::is_regular_file(library, error)) RegisterOCX(library);  // result ignored
}

template <typename Convert>
std::string WithEditor(std::unique_ptr<richtext::RichEditor> CoreUtilitiesState::*control, Convert convert) {
    if (coreThread.load() == std::this_thread::get_id() && coreState) return convert(*((*coreState).*control));
    richtext::RichEditor own;
    return convert(own);
}

std::string TrimBlanksAndControls(const std::string& text) {
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

}  // namespace

void InitializeCoreModule() {
    if (coreState) return;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        throw Error("The core's start-up needs the application object (QApplication) to exist");
    }
    InitializeUIModule();

    auto state = std::make_unique<CoreUtilitiesState>();
    state->documentEditor = std::make_unique<richtext::RichEditor>();
    state->richEdit = std::make_unique<richtext::RichEditor>();
    coreState = std::move(state);
    coreThread = std::this_thread::get_id();

    try {
        RegisterPdfViewerControl();
    } catch (const std::exception&) {
        // A registration that fails is silent: the program starts all the same.
    }
    coreState->menuPainter = std::make_unique<TMenuPainter>();
}

void FinalizeCoreModule() {
    if (!coreState) return;
    coreThread = std::thread::id();
    coreState->documentEditor.reset();
    coreState->richEdit.reset();
    coreState->menuPainter.reset();
    coreState.reset();

    FreeThreadDescriptors();
    FreeDecoder();
    FreeLogger();
    FinalizeUIModule();
}

bool CoreModuleIsStarted() { return coreState != nullptr; }

TMenuPainter* CoreMenuPainter() { return coreState ? coreState->menuPainter.get() : nullptr; }

std::string RTFtoText(const std::string& rtf) {
    return WithEditor(&CoreUtilitiesState::richEdit, [&](richtext::RichEditor& richEdit) {
        richEdit.LoadRTFOrText(rtf);
        return richEdit.GetText();
    });
}

std::string RTFtoTextEx(const std::string& data) {
    return WithEditor(&CoreUtilitiesState::documentEditor, [&](richtext::RichEditor& editor) {
        editor.Clear();
        if (data.starts_with("{\\rtf1\\")) {
            editor.LoadRTF(data);
        } else {
            std::istringstream stream(data);
            editor.LoadRVFFromStream(stream);
        }
        const std::string text = editor.GetText();
        if (text.empty() || text == " ") return std::string();
        return TrimBlanksAndControls(editor.SaveText(richtext::kPlainTextLineWidth));
    });
}

}  // namespace kv
