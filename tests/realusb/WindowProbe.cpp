// The window's part of the real-USB test (run.sh), run inside the guest: the configurator's
// windows as the application creates them, on the real port scan, with prompts that record
// every box instead of showing it. It chooses the adapter's COM number in "Numero porta",
// opens it, asks the host to pull the adapter out, checks what the technician then sees, asks
// for it to be put back and opens it again.
//
//   realusb-window --com N [--replug-port P]
//
// Lines starting with "@@ " are requests to the host (run.sh reads them on the guest's
// console); "ok:" and "FAIL:" lines are the checks; the exit status is the number of failures.

#include <time.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/PortScan.h"
#include "serial/ComPort.h"
#include "serial/LinkService.h"
#include "ui/Application.h"
#include "ui/Prompts.h"
#include "ui/uPrincipal.h"

namespace {

using travo::PromptIcon;

struct Shown {
    QString caption;
    QString text;
};

// Every box is recorded; questions are answered "no" and file dialogs cancelled (none is
// expected here, and one would show up in the count of messages).
class RecordingPrompts final : public travo::Prompts {
public:
    void ShowMessage(QWidget*, const QString& caption, const QString& text, PromptIcon) override {
        shown.push_back({caption, text});
        std::printf("message: [%s] %s\n", qPrintable(caption),
                    qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1String(" | "))));
        std::fflush(stdout);
    }
    bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override {
        ShowMessage(parent, caption, text, PromptIcon::Question);
        return false;
    }
    QString AskOpenFileName(QWidget* parent, const QString&) override {
        ShowMessage(parent, QStringLiteral("file dialog"), QStringLiteral("open"),
                    PromptIcon::Question);
        return {};
    }
    QString AskSaveFileName(QWidget* parent, const QString&) override {
        ShowMessage(parent, QStringLiteral("file dialog"), QStringLiteral("save"),
                    PromptIcon::Question);
        return {};
    }

    std::vector<Shown> shown;
};

double ProcessCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs the event loop until `done` holds or `ms` have passed, looking every 20 ms.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= ms) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void AskHost(const char* request) {
    std::printf("@@ %s\n", request);
    std::fflush(stdout);
}

class Probe {
public:
    Probe(travo::TFormPrincipal& window, travo::LinkService& link, RecordingPrompts& prompts,
          int com)
        : window_(window), link_(link), prompts_(prompts), com_(com) {}

    int failures() const { return failures_; }

    void Check(bool ok, const QString& what) {
        std::printf("%s %s\n", ok ? "ok:" : "FAIL:", qPrintable(what));
        std::fflush(stdout);
        failures_ += ok ? 0 : 1;
    }

    QMenu* portMenu() { return window_.findChild<QMenu*>(QStringLiteral("MenuNumPorta")); }
    QAction* action(const char* name) {
        return window_.findChild<QAction*>(QString::fromLatin1(name));
    }
    // The port's item as the menu holds it now (items of an earlier build of the menu may
    // still wait for deletion, so the window's children are not searched).
    QAction* portItem() {
        const QString name = QStringLiteral("COM%1").arg(com_);
        for (QAction* item : portMenu()->actions()) {
            if (item->objectName() == name) {
                return item;
            }
        }
        return nullptr;
    }
    // What the technician sees as they open "Numero porta".
    void OpenPortMenu() { emit portMenu()->aboutToShow(); }

    bool Identified() { return !window_.StatusPanelText(1).isEmpty(); }

    bool ClosedPortMenus() {
        return action("MenuSerialAbrir")->isEnabled() && !action("MenuSerialFechar")->isEnabled() &&
               portMenu()->menuAction()->isEnabled() && !action("Debug1")->isEnabled() &&
               window_.StatusPanelText(1).isEmpty() && window_.StatusPanelText(2).isEmpty() &&
               !link_.port().isOpen();
    }

    // Chooses the adapter's number in the menu, opens it and waits for the identification.
    bool OpenAndIdentify(const char* when) {
        OpenPortMenu();
        QAction* item = portItem();
        Check(item != nullptr, QStringLiteral("%1: COM%2 is in Numero porta").arg(when).arg(com_));
        if (!item) {
            return false;
        }
        item->trigger();
        action("MenuSerialAbrir")->trigger();
        const bool identified = WaitFor([this] { return Identified(); }, 20000);
        Check(
            identified && link_.port().isOpen(),
            QStringLiteral("%1: opened and identified: %2").arg(when, window_.StatusPanelText(1)));
        Check(window_.StatusPanelText(2) == QStringLiteral("Porta: COM%1").arg(com_),
              QStringLiteral("%1: status bar names the port: %2")
                  .arg(when, window_.StatusPanelText(2)));
        return identified;
    }

    void Unplug() {
        AskHost("unplug");
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        const bool told = WaitFor([this] { return !prompts_.shown.empty(); }, 15000);
        Check(told, QStringLiteral("a message after the adapter was pulled out (%1 ms after "
                                   "asking the host)")
                        .arg(sinceAsked.elapsed()));
        AskHost("window-told");

        // The port is closed and the window idles: no spin on a vanished device.
        const double before = ProcessCpuSeconds();
        RunEventsFor(kCalmMs);
        const double cpu = ProcessCpuSeconds() - before;
        Check(cpu < kCalmCpuSeconds, QStringLiteral("CPU calm: %1 s of CPU in %2 s")
                                         .arg(cpu, 0, 'f', 3)
                                         .arg(kCalmMs / 1000));

        Check(prompts_.shown.size() == 1,
              QStringLiteral("exactly one message: %1").arg(prompts_.shown.size()));
        if (!prompts_.shown.empty()) {
            const QString first = prompts_.shown.front().text.section(QLatin1Char('\n'), 0, 0);
            Check(first == QStringLiteral("Erro ao tentar ler da porta.") ||
                      first == QStringLiteral("Erro ao tentar escrever na porta."),
                  QStringLiteral("the message is the port's failure: %1").arg(first));
        }
        Check(ClosedPortMenus(), QStringLiteral("menus back to a closed port"));
    }

    void Replug(const QString& socket) {
        AskHost(qPrintable(QStringLiteral("replug %1").arg(socket)));
        // The window watches /dev while the port is closed; the technician also rebuilds the
        // list by opening the menu, which is what counts.
        const bool byItself = WaitFor([this] { return portItem() != nullptr; }, 15000);
        std::printf("info: the item came back without opening the menu: %s\n",
                    byItself ? "yes" : "no");
        const bool back = WaitFor(
            [this] {
                OpenPortMenu();
                return portItem() != nullptr;
            },
            5000);
        Check(back, QStringLiteral("COM%1 back in Numero porta after the replug").arg(com_));
        Check(back && portItem()->isChecked(), QStringLiteral("COM%1 ticked").arg(com_));
        if (back) {
            // Reopened as the technician does: Abrir, the number still chosen.
            action("MenuSerialAbrir")->trigger();
            const bool identified = WaitFor([this] { return Identified(); }, 20000);
            Check(identified && link_.port().isOpen(),
                  QStringLiteral("reopened and identified: %1").arg(window_.StatusPanelText(1)));
        }
        Check(prompts_.shown.size() == 1,
              QStringLiteral("no further message: %1 in all").arg(prompts_.shown.size()));
    }

private:
    static constexpr int kCalmMs = 3000;
    // A port left spinning on a vanished device takes a whole core; an idle window, under
    // the guest's emulated CPU, a few per cent.
    static constexpr double kCalmCpuSeconds = 0.6;

    travo::TFormPrincipal& window_;
    travo::LinkService& link_;
    RecordingPrompts& prompts_;
    int com_;
    int failures_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    int com = 0;
    QString replugSocket = QStringLiteral("1");
    const QStringList args = QApplication::arguments();
    for (int k = 1; k + 1 < args.size(); ++k) {
        if (args[k] == QLatin1String("--com")) {
            com = args[k + 1].toInt();
        } else if (args[k] == QLatin1String("--replug-port")) {
            replugSocket = args[k + 1];
        }
    }
    if (com <= 0) {
        std::fprintf(stderr, "usage: realusb-window --com N [--replug-port P]\n");
        return 100;
    }
    std::printf("info: Qt platform %s\n", qPrintable(QApplication::platformName()));

    RecordingPrompts prompts;
    travo::LinkService link;
    travo::AppWindows windows = travo::CreateAppWindows(link, prompts, travo::ListComPorts);
    windows.principal->show();

    Probe probe(*windows.principal, link, prompts, com);
    if (probe.OpenAndIdentify("first opening")) {
        probe.Unplug();
        probe.Replug(replugSocket);
    }
    if (link.port().isOpen()) {
        windows.principal->ClosePort();
    }
    std::printf("info: window checks done, %d failed\n", probe.failures());
    return probe.failures();
}
