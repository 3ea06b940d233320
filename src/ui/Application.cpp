/*
 * Builds the tool's windows around one LinkService, wires the desktop session's end and the
 * history recorder's messages to the main window, and centres windows on their screens.
 * CreateAppWindows comes first: the other functions reach the main window through the AppWindows
 * it returns. EndSessionOnRequest keeps a reference to that struct, so it must stay alive and in
 * place while the application runs.
 */
#include "ui/Application.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QTimer>

#include "history/HistoryRecorder.h"
#include "serial/FirmwareUpdater.h"
#include "serial/LinkService.h"
#include "ui/uAtualizacao.h"
#include "ui/uCadastro.h"
#include "ui/uDebug.h"
#include "ui/uEstacao.h"
#include "ui/uHistorico.h"
#include "ui/uPrincipal.h"
#include "ui/uVerificacao.h"

namespace travo {

AppWindows::AppWindows() = default;
AppWindows::AppWindows(AppWindows&&) noexcept = default;
AppWindows& AppWindows::operator=(AppWindows&&) noexcept = default;
AppWindows::~AppWindows() = default;

AppWindows CreateAppWindows(LinkService& link, Prompts& prompts, PortLister portLister) {
    AppWindows windows;
    windows.principal = std::make_unique<TFormPrincipal>(link, prompts, portLister);
    // Every other window is a child of the main window, so Qt deletes them with it; only principal
    // is held by unique_ptr.
    QWidget* owner = windows.principal.get();
    windows.atualizacao = new TFormAtualizacao(link, prompts, owner);
    // The main window keeps the tracker's identification up to date.
    windows.atualizacao->updater().SetIdentificationPolled(true);
    windows.debug = new TFormDebug(link, prompts, owner);
    windows.cadastro = new TFormCadastro(owner);
    windows.verificacao = new TFormVerificacao(link, prompts, owner);
    // Its own links on the same port list as the main window's menu.
    windows.estacao = new TFormEstacao(link, prompts, std::move(portLister), owner);
    // The history's file is opened when the window is shown, not at start-up.
    windows.historico = new TFormHistorico(prompts, QString(), owner);
    windows.principal->SetChildWindows(windows.atualizacao, windows.debug, windows.verificacao,
                                       windows.estacao, windows.historico);
    // Six windows are centred here; cadastro is not in the list.
    for (QWidget* window :
         {static_cast<QWidget*>(windows.principal.get()),
          static_cast<QWidget*>(windows.atualizacao), static_cast<QWidget*>(windows.debug),
          static_cast<QWidget*>(windows.verificacao), static_cast<QWidget*>(windows.estacao),
          static_cast<QWidget*>(windows.historico)}) {
        CenterOnScreen(*window);
    }
    return windows;
}

void EndSession(AppWindows& windows, LinkService& link, const std::function<void()>& done,
                std::chrono::milliseconds bound) {
    windows.principal->SessionEnding();
    // Settled means the main window reports no work under way, and either the port is closed or
    // nothing queued still waits to leave the line.
    const auto settled = [&windows, &link] {
        return windows.principal->WorkUnderWay().isEmpty() &&
               (!link.isOpen() || link.PendingLineMs() == 0);
    };
    QElapsedTimer waited;
    waited.start();
    // When already settled, the loop is skipped and done runs at once. Otherwise a nested event
    // loop lets queued work finish, checked every 20 ms, until it settles or bound elapses: 4500
    // ms by default, so at most about 4.52 s.
    if (!settled()) {
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (settled() || waited.elapsed() >= bound.count()) {
                loop.quit();
            }
        });
        check.start(20);
        loop.exec();
    }
    if (done) {
        done();
    }
}

void EndSessionOnRequest(AppWindows& windows, LinkService& link, std::function<void()> done) {
    // The main window is the connection's context, so the request is no longer handled once it is
    // destroyed; windows and link are captured by reference and must outlive it.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, windows.principal.get(),
                     [&windows, &link, done = std::move(done)](QSessionManager&) {
                         EndSession(windows, link, done);
                     });
}

void ShowHistoryMessages(AppWindows& windows, history::Recorder& recorder) {
    TFormPrincipal* principal = windows.principal.get();
    const auto say = [principal](const QString& message) {
        qWarning().noquote() << message;
        // 30'000 ms: each message stays 30 s unless a newer one replaces it.
        principal->statusBar()->showMessage(message, 30'000);
    };
    QObject::connect(&recorder, &history::Recorder::problem, principal, say);
    QObject::connect(&recorder, &history::Recorder::notice, principal, say);
}

void CenterOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

}  // namespace travo
