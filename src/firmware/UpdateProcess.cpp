#include "firmware/UpdateProcess.h"

#include <algorithm>

#include "firmware/FirmwareImage.h"
#include "link/Protocol.h"

namespace travo {
namespace {

constexpr std::array<std::string_view, 13> kStateTexts = {
    "Inicializando bootloader",
    "Solicitando informação do equipamento",
    "Iniciando processo de atualização",
    "Em processo de atualização",
    "Término do envio dos pacotes",
    "Erro gravação pacote recebido",
    "Erro gravação versão antiga",
    "Erro gravação versão nova (CRC)",
    "Versão nova OK",
    "Erro restaure da versão anterior",
    "Erro de timeout serial",
    "Cancelando atualização",
    "Erro na assinatura do firmware novo",
};

constexpr std::array<std::string_view, 13> kStateMessages = {
    "",
    "",
    "",
    "",
    "",
    "Erro gravação pacote recebido.",
    "Erro gravação versão antiga.",
    "Erro gravação versão nova (CRC).",
    "Versão nova OK.",
    "Erro restaure da versão anterior.",
    "Erro de timeout serial.",
    "",
    "Erro na assinatura do firmware novo.",
};

// Waits and attempts, in seconds of the time-out counter.
constexpr std::uint8_t kStartAttempts = 5;
constexpr std::uint8_t kIdentifyWait = 3;
constexpr std::uint8_t kStartRequestAttempts = 3;
constexpr std::uint8_t kStartWait = 5;
constexpr std::uint8_t kCancelAttempts = 5;
constexpr std::uint8_t kCancelWait = 2;

StatusText Blue(std::uint8_t state) {
    return {kStateTexts[state], StatusColour::Blue};
}

BootRequest Request(std::uint8_t code) {
    BootRequest request;
    request.code = code;
    return request;
}

std::string PacketText(std::int32_t packet, std::uint16_t count) {
    return "Pacote " + std::to_string(packet) + " de " + std::to_string(count);
}

UpdateMessage Error(std::string_view text) {
    return {text, MessageKind::Error};
}

// FinalizaProcesso on a way out short of a new firmware: a bootloader that was entered is told
// to abandon, so the tracker's old application runs again.
UpdateStep FinalizaAbandoning(UpdateProcess& process) {
    const bool entered = process.bootloaderEntered;
    UpdateStep step = process.FinalizaProcesso();
    if (entered) {
        step.request = Request(boot::kCmdCancel);
    }
    return step;
}

// What the line rate negotiation asks for goes into the step.
void ApplyLineRate(const LineRateAction& action, UpdateStep& step) {
    if (action.request) {
        step.request = action.request;
    }
    if (action.lineRate) {
        step.lineRate = action.lineRate;
        step.labelBaud = LineRateText(*action.lineRate);
    }
}

// The update ends as an acknowledged cancellation does.
void ShowCancelled(UpdateStep& step) {
    step.label3 = StatusText{kCancelledStatus, StatusColour::Blue};
    step.message = Error(kCancelledMessage);
    step.gaugeProgress = 0;
    step.label8 = "";
}

// The progress is redrawn only when the packet reached has changed since it was last shown.
void ShowProgress(UpdateProcess& process, UpdateStep& step, std::uint16_t packetCount) {
    if (process.currentPacket != process.shownPacket) {
        process.shownPacket = process.currentPacket;
        step.gaugeProgress = process.currentPacket;
        step.label8 = PacketText(process.currentPacket, packetCount);
    }
}

// "Versão nova OK": the tracker runs the image's firmware.
UpdateStep Succeeded(UpdateProcess& process, const UpdateImage& image) {
    UpdateStep step = process.FinalizaProcesso();
    step.label3 = StatusText{kStateTexts[8], StatusColour::Green};
    ShowProgress(process, step, image.packetCount);
    step.message = UpdateMessage{kStateMessages[8], MessageKind::Information};
    return step;
}

// The verdict is taken as lost: the tracker is asked, at the base rate, what became of the
// image. The questions begin at the next evaluation, once the port has changed.
void BeginVerdictInquiry(UpdateProcess& process, UpdateStep& step) {
    process.state = UpdateProcess::kSendingDone;
    process.verdictInquiry = true;
    process.applicationAnswered = false;
    process.cancelAccepted = false;
    process.attemptCounter = boot::kVerdictInquirySeconds;
    process.timeoutCounter = 0;
    process.transferWatch = 0;
    step.label3 = Blue(UpdateProcess::kSendingDone);
    step.label9 = kVerdictLostAsking;
    ApplyLineRate(process.lineRate.End(), step);
}

// One evaluation of the inquiry. The application answers only once the new firmware runs
// (or the old one again); the bootloader acknowledges the abandon only when it has not taken
// the image, and then restarts the old application.
UpdateStep AskWhatBecameOfTheImage(UpdateProcess& process, const UpdateImage& image) {
    UpdateStep step;
    step.label3 = Blue(UpdateProcess::kSendingDone);
    if (process.applicationAnswered) {
        // The application's model code names the product, not the image's hardware: the
        // version tells the firmware.
        if (!process.cancelAccepted && process.applicationVersion == image.version) {
            step = Succeeded(process, image);
            step.label9 = "";
            return step;
        }
        // The application runs: there is no bootloader left to abandon.
        step = process.FinalizaProcesso();
        step.label3 = StatusText{kVerdictLostStatus, StatusColour::Red};
        step.label9 = "";
        step.message = Error(kVerdictLostOldVersion);
        return step;
    }
    if (process.timeoutCounter != 0) {
        return step;
    }
    if (process.attemptCounter != 0) {
        --process.attemptCounter;
        process.timeoutCounter = 1;
        // Mostly the application, which runs if the image was taken; every other second the
        // bootloader, should it still be there.
        step.request =
            Request(process.attemptCounter % 2 == 1 ? kCmdIdentificationRequest : boot::kCmdCancel);
        return step;
    }
    const bool abandoned = process.cancelAccepted;
    step = FinalizaAbandoning(process);
    step.label3 = StatusText{kVerdictLostStatus, StatusColour::Red};
    step.label9 = "";
    step.message = Error(abandoned ? kVerdictLostOldVersion : kVerdictLostUnknown);
    return step;
}

}  // namespace

std::string_view UpdateStateText(std::uint8_t state) {
    return state < kStateTexts.size() ? kStateTexts[state] : std::string_view();
}

std::string_view UpdateStateMessage(std::uint8_t state) {
    return state < kStateMessages.size() ? kStateMessages[state] : std::string_view();
}

UpdateImage UpdateImageOf(const FirmwareImage& image) {
    return {image.fileValid(), image.model(), image.version(), image.packetCount(),
            image.firmwareId()};
}

UpdateStep UpdateProcess::Button3Click(bool portOpen, const UpdateImage& image) {
    UpdateStep step;
    if (inProgress && verdictInquiry) {
        // The tracker is being asked what it runs; that ends within its bound, and a tracker
        // still in its bootloader is told to abandon all the same.
        return step;
    }
    if (inProgress && !bootloaderEntered) {
        // Nothing has been sent: the tracker's application still runs, and there is nothing
        // for it to acknowledge.
        step = FinalizaProcesso();
        ShowCancelled(step);
        return step;
    }
    if (inProgress) {
        // Cancelling: the first attempt goes out at the next evaluation.
        if (state != kCancelling) {
            state = kCancelling;
            attemptCounter = kCancelAttempts;
            timeoutCounter = 0;
        }
        return step;
    }
    if (!portOpen) {
        step.message = Error(kPortNotOpen);
        return step;
    }
    if (!image.fileValid) {
        step.message = Error(kImageNotValid);
        return step;
    }
    step.button1Enabled = false;
    step.button4Enabled = false;
    step.button3Caption = kButton3Cancel;
    step.label3 = StatusText{"", StatusColour::Blue};
    step.label9 = "";

    timerMaquinaEnabled = true;
    step.timerMaquinaEnabled = true;
    currentPacket = 0;
    shownPacket = 0;
    answered.clear();
    lastAnswered = 0;
    requestWindow = 1;
    refusedPacket = 0;
    refusedAskedAgain = false;
    state = kInitialising;
    attemptCounter = kStartAttempts;
    timeoutCounter = 1;
    transferWatch = 0;
    bootloaderEntered = false;
    refusalShown = false;
    verdictAwaited = false;
    verdictWatch = 0;
    writingWatch = 0;
    verdictInquiry = false;
    applicationAnswered = false;
    lineRate.Reset(maxLineRate);
    step.labelBaud = LineRateText(boot::kBaseLineRate);

    step.gaugeProgress = 0;
    step.gaugeMaximum = image.packetCount;
    step.label8 = "Pacote 1 de " + std::to_string(image.packetCount);

    inProgress = true;
    identificationReceived = false;
    return step;
}

void UpdateProcess::TimerTimeoutTimer() {
    if (timeoutCounter != 0) {
        --timeoutCounter;
    }
    if (transferWatch != 0) {
        --transferWatch;
    }
    if (verdictWatch != 0) {
        --verdictWatch;
    }
    if (writingWatch != 0) {
        --writingWatch;
    }
}

bool UpdateProcess::TransferEnded() {
    if (state == kTransferring || (state == kStarting && startAccepted)) {
        state = kSendingDone;
        return true;
    }
    if (state == kSendingDone && !verdictInquiry) {
        writingWatch = boot::kTransferEndSilenceSeconds;
        return true;
    }
    return false;
}

void UpdateProcess::ApplicationIdentified(std::uint8_t version) {
    if (inProgress && verdictInquiry) {
        applicationAnswered = true;
        applicationVersion = version;
    }
}

bool UpdateProcess::ImageDelivered(const UpdateImage& image) const {
    return image.packetCount > 0 && answered.size() == image.packetCount &&
           std::all_of(answered.begin(), answered.end(), [](bool taken) { return taken; });
}

UpdateStep UpdateProcess::FinalizaProcesso() {
    inProgress = false;
    state = kInitialising;
    timerMaquinaEnabled = false;
    transferWatch = 0;
    bootloaderEntered = false;
    verdictAwaited = false;
    verdictInquiry = false;
    UpdateStep step;
    step.timerMaquinaEnabled = false;
    step.button3Caption = kButton3Start;
    step.button1Enabled = true;
    step.finalized = true;
    // After the abandon request, if the step carries one: it goes out at the rate the
    // bootloader is at.
    step.lineRate = lineRate.End().lineRate;
    step.labelBaud = "";
    return step;
}

UpdateStep UpdateProcess::TimerMaquinaTimer(const UpdateImage& image) {
    UpdateStep step;
    if (!timerMaquinaEnabled) {
        return step;
    }
    switch (state) {
        case kInitialising:
            if (timeoutCounter != 0) {
                break;
            }
            step.label3 = Blue(kInitialising);
            timeoutCounter = kIdentifyWait;
            startAccepted = false;
            state = kIdentifying;
            // The tracker restarts into its bootloader during the first wait of state 1.
            step.request = Request(boot::kCmdEnter);
            bootloaderEntered = true;
            break;

        case kIdentifying:
            step.label3 = Blue(kIdentifying);
            if (timeoutCounter != 0) {
                if (!identificationReceived) {
                    break;
                }
                if (deviceModel == image.model) {
                    state = kStarting;
                    attemptCounter = kStartRequestAttempts;
                    timeoutCounter = 1;
                    startAccepted = false;
                    // Before the start: the request window this tool can take. A bootloader
                    // that does not know it ignores it and asks one packet at a time.
                    BootRequest offer = Request(boot::kCmdWindow);
                    offer.payload[0] = boot::kRequestWindow;
                    offer.length = boot::kWindowLength;
                    step.request = offer;
                } else {
                    const StatusText label3 = *step.label3;
                    step = FinalizaAbandoning(*this);
                    step.label3 = label3;
                    step.message = Error(kModelMismatch);
                }
            } else if (attemptCounter != 0) {
                --attemptCounter;
                timeoutCounter = kIdentifyWait;
                identificationReceived = false;
                step.request = Request(boot::kCmdIdentify);
            } else {
                step = FinalizaAbandoning(*this);
                step.label3 = Blue(kIdentifying);
                step.message = Error(kIdentificationFailed);
            }
            break;

        case kStarting:
            step.label3 = Blue(kStarting);
            if (timeoutCounter != 0) {
                if (startAccepted) {
                    state = kTransferring;
                    attemptCounter = 3;
                    timeoutCounter = 0;
                    RenewTransferWatch();
                }
            } else if (attemptCounter != 0) {
                --attemptCounter;
                BootRequest request = Request(boot::kCmdStart);
                const auto payload =
                    boot::EncodeStart({image.version, image.packetCount, image.firmwareId});
                std::copy(payload.begin(), payload.end(), request.payload.begin());
                request.length = boot::kStartLength;
                step.request = request;
                timeoutCounter = kStartWait;
                startAccepted = false;
            } else {
                step = FinalizaAbandoning(*this);
                step.label3 = Blue(kStarting);
                step.message = Error(kStartFailed);
            }
            break;

        case kTransferring:
            step.label3 = Blue(kTransferring);
            ShowProgress(*this, step, image.packetCount);
            // The tracker has stopped asking for packets: the link timed out. With every
            // packet delivered, the transfer ends and the verdict may all have been lost.
            if (transferWatch == 0) {
                if (ImageDelivered(image)) {
                    BeginVerdictInquiry(*this, step);
                } else {
                    state = kTimedOut;
                }
            }
            break;

        case kSendingDone:
            if (verdictInquiry) {
                step = AskWhatBecameOfTheImage(*this, image);
                break;
            }
            step.label3 = Blue(kSendingDone);
            // The last packets may have gone out between two evaluations: the transfer ends
            // showing the packet it reached.
            ShowProgress(*this, step, image.packetCount);
            if (!verdictAwaited) {
                verdictAwaited = true;
                verdictWatch = boot::kVerdictWaitSeconds;
                writingWatch = boot::kTransferEndSilenceSeconds;
            } else if (verdictWatch == 0 || writingWatch == 0) {
                // The bootloader has stopped repeating the transfer end, or writes longer than
                // it can: its verdict was lost.
                BeginVerdictInquiry(*this, step);
            }
            break;

        case 5:
        case 6:
        case 7:
        case 9:
        case kTimedOut:
        case 12: {
            const std::uint8_t failed = state;
            step = FinalizaAbandoning(*this);
            step.label3 = StatusText{kStateTexts[failed], StatusColour::Red};
            ShowProgress(*this, step, image.packetCount);
            step.message = Error(kStateMessages[failed]);
            break;
        }

        case 8:
            step = Succeeded(*this, image);
            break;

        case kCancelling:
            step.label3 = Blue(kCancelling);
            if (timeoutCounter != 0) {
                if (cancelAccepted) {
                    step = FinalizaProcesso();
                    ShowCancelled(step);
                }
            } else if (attemptCounter != 0) {
                --attemptCounter;
                timeoutCounter = kCancelWait;
                cancelAccepted = false;
                step.request = Request(boot::kCmdCancel);
            } else if (ImageDelivered(image)) {
                // The whole image went out: the new firmware, which knows no cancellation, may
                // run. The tracker is asked what it runs.
                BeginVerdictInquiry(*this, step);
            } else {
                step = FinalizaProcesso();
                step.label3 = Blue(kCancelling);
                step.message = Error(kNoAnswer);
            }
            break;

        default:
            state = kInitialising;
            break;
    }
    if (inProgress) {
        const bool transferring = state == kTransferring || (state == kStarting && startAccepted);
        ApplyLineRate(lineRate.Tick(transferring, linkFaults, step.request.has_value()), step);
    }
    return step;
}

std::optional<UpdateMessage> UpdateProcess::CloseRefusal() const {
    if (inProgress && state != kSendingDone) {
        return Error(kCloseRefused);
    }
    return std::nullopt;
}

std::optional<BootRequest> UpdateProcess::WindowClosed() {
    const bool abandon = inProgress && bootloaderEntered;
    timerMaquinaEnabled = false;
    inProgress = false;
    transferWatch = 0;
    bootloaderEntered = false;
    verdictAwaited = false;
    verdictInquiry = false;
    lineRate.End();
    if (abandon) {
        // Closed while the tracker writes: refused then, but harmless, and the bootloader's idle
        // time-out brings the old application back after a failing verdict all the same.
        return Request(boot::kCmdCancel);
    }
    return std::nullopt;
}

}  // namespace travo
