// A logoff during an update in the configurator's windows, as Windows does it: WM_QUERYENDSESSION
// sent to the main window from another thread, and the program ended as soon as it is answered.
// Before the answer, the update must be abandoned with the tracker: the emulator hears the 0xB3.
//
//   session_end_test COMn IMAGE EMULATOR_LOG
//
// Runs on Qt's Windows platform (a display: Xvfb under Wine). Exit status 0 when the 0xB3
// reached the emulator before the request was answered; messages on standard error otherwise.
#include <windows.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <atomic>
#include <cstdio>
#include <thread>

#include "EventLoopWait.h"
#include "platform/PortScan.h"
#include "serial/FirmwareUpdater.h"
#include "serial/LinkService.h"
#include "ui/Application.h"
#include "ui/Prompts.h"
#include "ui/uAtualizacao.h"
#include "ui/uPrincipal.h"

using namespace travo;
using travo::test::WaitFor;

namespace {

// Gives the image to the update window's file dialog; any other box is a failure (nobody is
// there to answer it at a logoff) and is written down.
class ImagePrompts final : public Prompts {
public:
    explicit ImagePrompts(QString image) : image_(std::move(image)) {}
    void ShowMessage(QWidget*, const QString& caption, const QString& text, PromptIcon) override {
        std::fprintf(stderr, "box: %s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
        ++boxes;
    }
    bool AskYesNo(QWidget*, const QString& caption, const QString& text) override {
        std::fprintf(stderr, "question: %s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
        ++questions;
        return false;
    }
    QString AskOpenFileName(QWidget*, const QString&) override { return image_; }
    QString AskSaveFileName(QWidget*, const QString&) override { return {}; }

    int boxes = 0;
    int questions = 0;

private:
    QString image_;
};

int CancelsHeard(const QString& log) {
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count("<- 0xB3")) : -1;
}

int Fail(const char* why) {
    std::fprintf(stderr, "session_end_test: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        return Fail("usage: session_end_test COMn IMAGE EMULATOR_LOG");
    }
    const QString port = QString::fromLocal8Bit(argv[1]);
    const QString log = QString::fromLocal8Bit(argv[3]);
    ImagePrompts prompts(QString::fromLocal8Bit(argv[2]));
    LinkService link;
    AppWindows windows = CreateAppWindows(link, prompts, ListComPorts);
    bool quit = false;
    EndSessionOnRequest(windows, link, [&quit] { quit = true; });
    TFormPrincipal& principal = *windows.principal;
    principal.show();

    auto* item = principal.findChild<QAction*>(port);
    if (item == nullptr) {
        return Fail("the port is not in the port menu");
    }
    item->trigger();
    principal.MenuSerialAbrirClick();
    if (!WaitFor([&] { return link.isOpen(); }, 10000)) {
        return Fail("the port did not open");
    }
    principal.Atualizaodefirmware1Click();
    TFormAtualizacao& update = *windows.atualizacao;
    update.Button4Click();
    update.Button3Click();
    const FirmwareUpdater& updater = update.updater();
    if (!WaitFor(
            [&] { return updater.process().currentPacket >= 5 || !updater.process().inProgress; },
            60000) ||
        !updater.process().inProgress) {
        return Fail("the update never got under way");
    }
    const int before = CancelsHeard(log);

    // As Windows does at a logoff: the request sent to the top-level window, from elsewhere.
    const HWND window = reinterpret_cast<HWND>(principal.winId());
    std::atomic<bool> answered{false};
    std::atomic<LRESULT> answer{0};
    std::atomic<int> heardWhenAnswered{-1};
    std::thread session([&] {
        answer = ::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        heardWhenAnswered = CancelsHeard(log);
        answered = true;
    });
    const bool done = WaitFor([&] { return answered.load(); }, 15000);
    session.join();

    if (!done) {
        return Fail("the session's end was not answered");
    }
    if (answer.load() != TRUE) {
        return Fail("the session's end was refused");
    }
    if (!quit) {
        return Fail("the tool did not end with the session");
    }
    if (updater.process().inProgress) {
        return Fail("the update is still under way");
    }
    if (heardWhenAnswered.load() <= before) {
        return Fail("the tracker had not heard the abandon (0xB3) when the request was answered");
    }
    if (prompts.questions + prompts.boxes > 0) {
        return Fail("the session's end asked or showed a box");
    }
    std::fprintf(stderr,
                 "logoff: the update abandoned with the tracker (0xB3 heard) before the session "
                 "manager's request was answered\n");
    return 0;
}
