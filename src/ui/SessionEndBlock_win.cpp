/*
 * Registers or withdraws the window's shutdown block reason with Windows, using the window's
 * native handle.
 */
#include "ui/SessionEndBlock.h"

#include <QWidget>

#include <windows.h>

namespace travo {

void SetSessionEndBlock(QWidget* window, const QString& reason) {
    if (window == nullptr) {
        return;
    }
    // winId creates the native window if it does not exist yet.
    const HWND handle = reinterpret_cast<HWND>(window->winId());
    if (reason.isEmpty()) {
        ::ShutdownBlockReasonDestroy(handle);
        return;
    }
    ::ShutdownBlockReasonCreate(handle, reinterpret_cast<const wchar_t*>(reason.utf16()));
}

}  // namespace travo
