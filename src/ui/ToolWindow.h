#pragma once

#include <QString>
#include <Qt>

// What the tool's own windows (Debug, update, installation check) share.
namespace travo {

// A window of its own beside the main window: title, system menu, minimise and close, no
// maximise (the windows have fixed sizes).
inline constexpr Qt::WindowFlags kToolWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// Gives a widget (or action) the object name tests and the screenshot program find it by.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace travo
