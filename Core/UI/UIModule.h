#pragma once
// Start-up and shutdown of the window kit, called by the program's module start-up once the
// QApplication exists (and shutdown before it goes):
//
//   kv::InitializeUIModule();   // makes the kit's menu painter and glyphs
//   ...
//   kv::FinalizeUIModule();     // frees the painter and a progress window still open
#include "Core/UI/MenuPainter.h"

namespace kv {

void InitializeUIModule();
void FinalizeUIModule();

// The kit's own menu painter; null outside InitializeUIModule .. FinalizeUIModule.
TMenuPainter* MenuPainter();

}  // namespace kv
