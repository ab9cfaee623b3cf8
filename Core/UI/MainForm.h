#pragma once
// The application's main window as the kit sees it (Qt has no such notion of its own).
//
//   kv::SetMainForm(&mainWindow);   // once, after creating the program's main window
//
// Framed windows hide and show it with HideMainFormOnMinimize; the progress window repaints it.
// Unset (or destroyed) means "no main window" and those steps are skipped.
#include <QWidget>

namespace kv {

void SetMainForm(QWidget* form);
QWidget* MainForm();

}  // namespace kv
