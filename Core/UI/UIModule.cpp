/*
 * Creates the kit's menu painter after the check, radio and empty glyphs, and frees it after
 * stopping any progress form.
 */
#include "Core/UI/UIModule.h"

#include "Core/UI/CryptProgress.h"

#include <memory>

namespace kv {
namespace {
std::unique_ptr<TMenuPainter> painter;
}

void InitializeUIModule() {
    CheckGlyph();
    RadioGlyph();
    EmptyGlyph();
    painter = std::make_unique<TMenuPainter>();
}

void FinalizeUIModule() {
    TCryptProgressForm::Stop();
    painter.reset();
}

TMenuPainter* MenuPainter() { return painter.get(); }

}  // namespace kv
