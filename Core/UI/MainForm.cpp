/*
 * Keeps one process-wide weak pointer to the main window, which reads as null once that widget is
 * destroyed.
 */
#include "Core/UI/MainForm.h"

#include <QPointer>

namespace kv {
namespace {
QPointer<QWidget>& MainFormPointer() {
    static QPointer<QWidget> form;
    return form;
}
}  // namespace

void SetMainForm(QWidget* form) { MainFormPointer() = form; }

QWidget* MainForm() { return MainFormPointer().data(); }

}  // namespace kv
