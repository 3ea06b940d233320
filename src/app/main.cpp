#include <QApplication>

#include "app/cli/SignalWatch.h"
#include "platform/PortScan.h"
#include "serial/LinkService.h"
#include "ui/Application.h"
#include "ui/QtPrompts.h"
#include "ui/uPrincipal.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(travo::kApplicationTitle));
    travo::InstallFrameworkTranslations();

    travo::QtPrompts prompts;
    travo::LinkService link;
    travo::AppWindows windows = travo::CreateAppWindows(link, prompts, travo::ListComPorts);
    windows.principal->show();
    // SIGTERM (the desktop session ending) or SIGINT: a write of every page under way leaves
    // its account on standard error, the session's log, instead of vanishing.
    travo::cli::SignalWatch signalWatch;
    QObject::connect(
        &signalWatch, &travo::cli::SignalWatch::interrupted, windows.principal.get(),
        [&windows, &link](int) { travo::EndSession(windows, link, [] { QApplication::quit(); }); });
    // A window program gets no console events: on Windows the session's end (a logoff, a
    // shutdown) arrives as the session manager's request (WM_QUERYENDSESSION), and does the same
    // before it is answered.
    travo::EndSessionOnRequest(windows, link, [] { QApplication::quit(); });
    return QApplication::exec();
}
