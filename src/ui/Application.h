#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/PortScan.h"
#include "session/FrameworkTranslations.h"

class QWidget;

namespace travo::history {
class Recorder;
}

namespace travo {

class LinkService;
class Prompts;
class TFormPrincipal;
class TFormAtualizacao;
class TFormDebug;
class TFormCadastro;
class TFormVerificacao;
class TFormEstacao;
class TFormHistorico;

inline constexpr const char* kApplicationTitle = "Configurador TRAVO-MICRO";

// The seven windows of the tool, created at start-up in this order and living until it ends.
// The others belong to the main window; only the main window is shown.
struct AppWindows {
    std::unique_ptr<TFormPrincipal> principal;
    TFormAtualizacao* atualizacao = nullptr;
    TFormDebug* debug = nullptr;
    TFormCadastro* cadastro = nullptr;
    TFormVerificacao* verificacao = nullptr;
    TFormEstacao* estacao = nullptr;
    TFormHistorico* historico = nullptr;

    AppWindows();
    AppWindows(AppWindows&&) noexcept;
    AppWindows& operator=(AppWindows&&) noexcept;
    ~AppWindows();
};

// Every window talks to the tracker through `link`, which must outlive them.
AppWindows CreateAppWindows(LinkService& link, Prompts& prompts, PortLister portLister);

// The desktop session ends (SIGTERM, or on Windows the session manager's request at a logoff
// or shutdown, which waits for this to return): the main window's SessionEnding, then the event
// loop runs until the work it abandoned has wound down and what the link queued has left the
// line (the abandon of an update), at most `bound`; then `done` (the application's quit).
// Windows shows a program that holds a logoff for more than about 5 s as blocking it.
void EndSession(AppWindows& windows, LinkService& link, const std::function<void()>& done,
                std::chrono::milliseconds bound = std::chrono::milliseconds(4500));

// The session manager's request (on Windows WM_QUERYENDSESSION, at a logoff or a shutdown)
// runs EndSession before it is answered.
void EndSessionOnRequest(AppWindows& windows, LinkService& link, std::function<void()> done);

// What the history's recorder has to say (it could not write; a damaged file moved aside) goes
// to the main window's status line, for 30 s, and to the session's log. A job never waits for it.
void ShowHistoryMessages(AppWindows& windows, history::Recorder& recorder);

// Places a window in the middle of its screen.
void CenterOnScreen(QWidget& window);

}  // namespace travo
