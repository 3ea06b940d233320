#include <QApplication>

#include "app/cli/SignalWatch.h"
#include "history/HistoryRecorder.h"
#include "history/ServerWorker.h"
#include "platform/PortScan.h"
#include "serial/LinkService.h"
#include "ui/Application.h"
#include "ui/QtPrompts.h"
#include "ui/uPrincipal.h"

static int RunConfigurator(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(travo::kApplicationTitle));
    travo::InstallFrameworkTranslations();

    // The history of every job done from the windows; it outlives them, so a job abandoned as
    // the program ends still has its entry ended.
    travo::history::Recorder history(travo::history::DefaultHistoryPath());
    travo::history::Recorder::SetCurrent(&history);

    travo::QtPrompts prompts;
    travo::LinkService link;
    travo::AppWindows windows = travo::CreateAppWindows(link, prompts, travo::ListComPorts);
    windows.principal->show();
    // A history that cannot be written never stops a job: it is said once, in the status line.
    travo::ShowHistoryMessages(windows, history);
    // With a team's server set, what this computer's history holds and the server has not had
    // goes there in the background, now and after every job.
    history.SendToConfiguredServer();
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

int main(int argc, char* argv[]) {
    const int status = RunConfigurator(argc, argv);
    // Whoever keeps Windows waiting for this ending (a console event) lets it go.
    travo::cli::SignalWatch::ProgramEnded();
    // A thread still held by a team's server that does not answer is not waited for.
    return travo::history::EndOfProgram(status);
}
