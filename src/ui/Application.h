#pragma once

#include <memory>

#include "platform/PortScan.h"
#include "session/FrameworkTranslations.h"

class QWidget;

namespace travo {

class LinkService;
class Prompts;
class TFormPrincipal;
class TFormAtualizacao;
class TFormDebug;
class TFormCadastro;
class TFormVerificacao;
class TFormEstacao;

inline constexpr const char* kApplicationTitle = "Configurador TRAVO-MICRO";

// The six windows of the tool, created at start-up in this order and living until it ends.
// The others belong to the main window; only the main window is shown.
struct AppWindows {
    std::unique_ptr<TFormPrincipal> principal;
    TFormAtualizacao* atualizacao = nullptr;
    TFormDebug* debug = nullptr;
    TFormCadastro* cadastro = nullptr;
    TFormVerificacao* verificacao = nullptr;
    TFormEstacao* estacao = nullptr;

    AppWindows();
    AppWindows(AppWindows&&) noexcept;
    AppWindows& operator=(AppWindows&&) noexcept;
    ~AppWindows();
};

// Every window talks to the tracker through `link`, which must outlive them.
AppWindows CreateAppWindows(LinkService& link, Prompts& prompts, PortLister portLister);

// Places a window in the middle of its screen.
void CenterOnScreen(QWidget& window);

}  // namespace travo
