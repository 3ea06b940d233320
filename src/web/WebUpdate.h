#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "firmware/FirmwareImage.h"
#include "firmware/UpdateProcess.h"
#include "link/LinkCounters.h"

// The page's firmware update: the update window's process and the bootloader exchange of the
// desktop, driven from the page's session. What the window shows goes into the session's
// output under "update"; messages into its "messages".
//
// The line stays at 115200 bit/s: Web Serial changes a port's rate only by closing it and
// opening it again, which may drop the modem lines and lose what the bootloader sends
// meanwhile, so no faster line is proposed. The bootloader's request window still takes
// several packet requests at once, which is what keeps a USB adapter's latency out of the
// transfer.
namespace travo::web {

class WebUpdate {
public:
    using Json = nlohmann::json;
    // Hands a frame to the port: code and payload.
    using Send = std::function<void(std::uint8_t, const std::uint8_t*, std::uint16_t)>;

    explicit WebUpdate(Send send);

    // The window is shown: its status lines are cleared.
    void Shown(Json& out);
    // "Abrir Arquivo": an image's bytes, checked and loaded as the desktop loads a file. While
    // an update runs nothing is loaded.
    void Load(std::span<const std::uint8_t> bytes, Json& out);
    // "Iniciar" / "Cancelar". `applicationSilent`: the tracker's application is not
    // identifying itself, so a bootloader that answers was found sitting in it.
    void Button3(bool portOpen, bool applicationSilent, Json& out);
    // The 50-ms evaluation, while `maquinaEnabled()`; the link's counters tell of frames thrown
    // away.
    void Maquina(const LinkCounters& counters, Json& out);
    // The 1-s count-down, always.
    void Timeout() { process_.TimerTimeoutTimer(); }
    void OnBootloaderReply(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length,
                           Json& out);
    // While the process asks the tracker what became of an image whose verdict was lost.
    bool takesIdentification() const { return process_.inProgress && process_.verdictInquiry; }
    void OnIdentification(std::uint8_t version) { process_.ApplicationIdentified(version); }
    // The port closed or went away: an update in progress stops and says so.
    void LinkClosed(Json& out);
    // "Sair" or the window closed: refused while an update runs (but while it waits for the
    // verdict); otherwise the process stops without a message, the bootloader is told to
    // abandon if it runs, and an image must be loaded again. Returns whether it closed.
    bool Close(Json& out);

    bool maquinaEnabled() const { return process_.timerMaquinaEnabled; }
    bool inProgress() const { return process_.inProgress; }
    const UpdateProcess& process() const { return process_; }

private:
    void Apply(const UpdateStep& step, Json& out);

    Send send_;
    std::unique_ptr<FirmwareImage> image_;  // about 530 KB, for the life of the session
    UpdateProcess process_;
};

}  // namespace travo::web
