#pragma once

#include <QString>

class QWidget;

namespace travo {

// Asks the desktop session to wait before it ends (a logoff, a shutdown) while `reason` is not
// empty, giving that reason; empty, no longer. On Windows the reason shows on the screen that
// lists the programs keeping Windows from shutting down (ShutdownBlockReasonCreate); elsewhere
// nothing is asked (the session's end arrives as SIGTERM, and the tool ends its work then).
void SetSessionEndBlock(QWidget* window, const QString& reason);

}  // namespace travo
