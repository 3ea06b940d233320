// The configurator's main job without a display: picks a COM port, opens it, waits for the
// tracker's identification, saves a screenshot of the main window and prints the status bar.
//   travo-headless-session --com N [--screenshot FILE] [--timeout SECONDS] [--hold SECONDS]
// Qt's own options (-platform offscreen) are passed on to Qt. --hold keeps the window on screen
// that long after the identification (for a screenshot of the whole display).
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/ProgramArguments.h"
#include "platform/PortScan.h"
#include "serial/LinkService.h"
#include "ui/Application.h"
#include "ui/Prompts.h"
#include "ui/uPrincipal.h"

namespace {

// With nobody to click OK, messages are printed and questions answered No.
class PrintingPrompts final : public travo::Prompts {
public:
    void ShowMessage(QWidget*, const QString& caption, const QString& text,
                     travo::PromptIcon) override {
        std::printf("[%s] %s\n", qUtf8Printable(caption), qUtf8Printable(text));
        std::fflush(stdout);
    }
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
    QString AskOpenFileName(QWidget*, const QString&) override { return {}; }
    QString AskSaveFileName(QWidget*, const QString&) override { return {}; }
};

int Usage() {
    std::fprintf(stderr,
                 "usage: travo-headless-session --com N [--screenshot FILE] [--timeout SECONDS] "
                 "[--hold SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    int com = 0;
    QString screenshot = QStringLiteral("travo-main-window.png");
    int timeoutSeconds = 15;
    int holdSeconds = 0;
    for (int k = 1; k < argc; ++k) {
        const bool hasValue = k + 1 < argc;
        if (std::strcmp(argv[k], "-platform") == 0 && hasValue) {
            ++k;  // Qt's, read by QApplication
        } else if (std::strcmp(argv[k], "--com") == 0 && hasValue) {
            com = std::atoi(argv[++k]);
        } else if (std::strcmp(argv[k], "--screenshot") == 0 && hasValue) {
            screenshot = QString::fromLocal8Bit(argv[++k]);
        } else if (std::strcmp(argv[k], "--timeout") == 0 && hasValue) {
            timeoutSeconds = std::atoi(argv[++k]);
        } else if (std::strcmp(argv[k], "--hold") == 0 && hasValue) {
            holdSeconds = std::atoi(argv[++k]);
        } else {
            return Usage();
        }
    }
    if (com < 1 || com > 255 || timeoutSeconds < 1 || holdSeconds < 0) {
        return Usage();
    }

    travo::UseUtf8Console();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(travo::kApplicationTitle));
    travo::InstallFrameworkTranslations();
    PrintingPrompts prompts;
    travo::LinkService link;
    travo::AppWindows windows = travo::CreateAppWindows(link, prompts, travo::ListComPorts);
    travo::TFormPrincipal& main = *windows.principal;
    main.show();

    auto* item = main.findChild<QAction*>(QStringLiteral("COM%1").arg(com));
    if (item == nullptr) {
        std::printf("COM%d is not offered in the port menu\n", com);
        return 1;
    }
    item->trigger();
    main.MenuSerialAbrirClick();

    // The clock shows from the start; the session ends as soon as the identification shows.
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < timeoutSeconds * 1000LL && main.StatusPanelText(1).isEmpty()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    const bool identified = !main.StatusPanelText(1).isEmpty();

    const bool saved = main.grab().save(screenshot, "PNG");
    for (int panel = 0; panel < 3; ++panel) {
        std::printf("panel %d: %s\n", panel, qUtf8Printable(main.StatusPanelText(panel)));
    }
    std::printf("screenshot: %s\n", saved ? qUtf8Printable(screenshot) : "(could not be saved)");
    if (!identified) {
        std::printf("the tracker did not identify itself within %d s\n", timeoutSeconds);
    }
    std::fflush(stdout);
    elapsed.restart();
    while (elapsed.elapsed() < holdSeconds * 1000LL) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    main.Sair1Click();
    return identified && saved ? 0 : 1;
}
