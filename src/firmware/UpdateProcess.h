#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/BootloaderProtocol.h"
#include "firmware/LineRateNegotiation.h"

// The firmware update process: the state machine behind the update window's "Iniciar" /
// "Cancelar" button and its two timers. Each handler takes plain inputs and returns what the
// window must apply; the process fields are the single state of the update, alive as long as
// the window.
namespace travo {

class FirmwareImage;

enum class StatusColour : std::uint8_t {
    Blue,   // RGB(0, 0, 255): running, neutral
    Green,  // RGB(0, 128, 0): success
    Red,    // RGB(255, 0, 0): failure
};

enum class MessageKind : std::uint8_t {
    Error,        // caption "Erro", error icon
    Information,  // caption "Informação", information icon
};

inline constexpr std::string_view kCaptionError = "Erro";
inline constexpr std::string_view kCaptionInformation = "Informação";

struct UpdateMessage {
    std::string_view text;
    MessageKind kind = MessageKind::Error;

    std::string_view caption() const {
        return kind == MessageKind::Error ? kCaptionError : kCaptionInformation;
    }
    bool operator==(const UpdateMessage&) const = default;
};

struct StatusText {
    std::string_view text;
    StatusColour colour = StatusColour::Blue;
    bool operator==(const StatusText&) const = default;
};

// What the process reads of the loaded image.
struct UpdateImage {
    bool fileValid = false;
    std::uint8_t model = 0;
    std::uint8_t version = 0;
    std::uint16_t packetCount = 0;
    std::uint16_t firmwareId = 0;
};

UpdateImage UpdateImageOf(const FirmwareImage& image);

// What one handler asks the window to do. The window applies the fields in this order and
// shows the message box last; every unset field leaves its control as it is.
struct UpdateStep {
    std::optional<StatusText> label3;
    std::optional<std::string> label8;
    std::optional<std::string_view> label9;
    std::optional<std::int32_t> gaugeProgress;  // set before the maximum
    std::optional<std::int32_t> gaugeMaximum;
    std::optional<std::string_view> button3Caption;
    std::optional<bool> button1Enabled;  // "Sair"
    std::optional<bool> button4Enabled;  // "Abrir Arquivo"
    std::optional<bool> timerMaquinaEnabled;
    bool finalized = false;  // FinalizaProcesso ran
    std::optional<UpdateMessage> message;
    std::optional<BootRequest> request;
    // The port's new line rate, taken after `request` (if any) and everything written before
    // it has left the line.
    std::optional<std::uint32_t> lineRate;
    // LabelBaud: the rate in force while an update runs ("921600 bit/s"), empty otherwise.
    std::optional<std::string> labelBaud;
};

// Texts of the update.
inline constexpr std::string_view kButton3Start = "Iniciar";
inline constexpr std::string_view kButton3Cancel = "Cancelar";
inline constexpr std::string_view kPortNotOpen = "Porta serial não está aberta.";
inline constexpr std::string_view kImageNotValid =
    "Arquivo de atualização não é valido, tente abrir novamente.";
inline constexpr std::string_view kModelMismatch =
    "Modelo de equipamento diferente da versão de firmware.";
inline constexpr std::string_view kIdentificationFailed =
    "Erro ao enviar o comando de identificação.";
inline constexpr std::string_view kStartFailed = "Erro ao enviar o comando de iniciar atualização.";
inline constexpr std::string_view kNoAnswer = "Erro sem resposta do equipamento.";
inline constexpr std::string_view kCancelledStatus = "Atualização cancelada";
inline constexpr std::string_view kCancelledMessage = "Atualização cancelada.";
inline constexpr std::string_view kCloseRefused = "Atualização em progresso, cancelar para sair.";
inline constexpr std::string_view kFoundInBootloader = "Equipamento encontrado no bootloader.";
// What an update shows when the port goes away under it.
inline constexpr std::string_view kLinkLostStatus = "Porta serial fechada";
inline constexpr std::string_view kLinkLostMessage =
    "A porta serial foi fechada durante a atualização.";
// The verdict lost: the tracker is asked what became of the image.
inline constexpr std::string_view kVerdictLostAsking =
    "Confirmação da atualização não recebida; consultando o equipamento.";
inline constexpr std::string_view kVerdictLostStatus = "Atualização não confirmada";
inline constexpr std::string_view kVerdictLostOldVersion =
    "Confirmação da atualização não recebida: o equipamento continua com a versão anterior.";
inline constexpr std::string_view kVerdictLostUnknown =
    "Confirmação da atualização não recebida e o equipamento não respondeu: não se sabe se a "
    "versão nova foi gravada.";

// Status text of each state, 0 to 12.
std::string_view UpdateStateText(std::uint8_t state);
// The message of a final state (5 to 10, 12): its status text with a full stop; empty otherwise.
std::string_view UpdateStateMessage(std::uint8_t state);

struct UpdateProcess {
    // States.
    static constexpr std::uint8_t kInitialising = 0;
    static constexpr std::uint8_t kIdentifying = 1;
    static constexpr std::uint8_t kStarting = 2;
    static constexpr std::uint8_t kTransferring = 3;
    static constexpr std::uint8_t kSendingDone = 4;
    static constexpr std::uint8_t kTimedOut = 10;
    static constexpr std::uint8_t kCancelling = 11;
    static constexpr std::uint8_t kLastState = 12;

    bool inProgress = false;
    std::uint8_t state = 0;
    std::uint8_t timeoutCounter = 0;  // seconds left of the current wait
    std::uint8_t attemptCounter = 0;  // attempts left of the current request
    // Inputs from the bootloader exchange.
    std::uint8_t deviceModel = 0;
    bool identificationReceived = false;
    bool startAccepted = false;
    bool cancelAccepted = false;
    // The progress: the highest packet delivered in order (every packet up to it answered at
    // least once), what "Pacote n de N" and the gauge show. A bootloader with a request window
    // asks ahead of it, and out of order when it likes; the progress never goes backwards.
    std::int32_t currentPacket = 0;
    std::int32_t shownPacket = 0;
    std::vector<bool> answered;     // by packet number - 1
    std::int32_t lastAnswered = 0;  // the packet number of the last request answered
    // The request window the bootloader took (0x38); 1 for one that asks one packet at a time.
    std::uint8_t requestWindow = 1;
    // Seconds left for the tracker's next packet request in the transfer; 0 ends it.
    std::uint8_t transferWatch = 0;
    bool timerMaquinaEnabled = false;
    // The restart request (0xB0) has gone out: from then on every way out of the update that
    // does not end in the new firmware tells the bootloader to abandon (0xB3).
    bool bootloaderEntered = false;
    // Input, read at the start: the tracker's application was not answering identification, so
    // a bootloader that answers was found sitting in it.
    bool applicationSilent = false;
    // Label9 shows a refusal of the bootloader, to be cleared once packets flow again: for a
    // refused packet, once it has been asked for again and then another one is; for any other
    // refusal, at a request for another packet than the last one answered.
    bool refusalShown = false;
    std::uint16_t refusedPacket = 0;  // 0: not a packet's refusal
    bool refusedAskedAgain = false;
    // The line rate: the highest rate proposed to the bootloader (the base rate: none), the
    // negotiation, and its input, the frames the link has thrown away so far.
    std::uint32_t maxLineRate = boot::kRaisedLineRates[0];
    LineRateNegotiation lineRate;
    std::uint64_t linkFaults = 0;
    // The wait for the verdict (state 4), armed at its first evaluation: seconds left for the
    // verdict, and for the next transfer end the bootloader repeats while it writes.
    bool verdictAwaited = false;
    std::uint8_t verdictWatch = 0;
    std::uint8_t writingWatch = 0;
    // The verdict is taken as lost (still state 4): the tracker is asked what became of the
    // image, with `attemptCounter` requests a second. Inputs: the application's
    // identification, and `cancelAccepted` for the abandon acknowledged by the bootloader.
    bool verdictInquiry = false;
    bool applicationAnswered = false;
    std::uint8_t applicationVersion = 0;

    // "Iniciar" while no update runs, "Cancelar" while one does.
    UpdateStep Button3Click(bool portOpen, const UpdateImage& image);
    // One evaluation of the current state (every 50 ms while enabled).
    UpdateStep TimerMaquinaTimer(const UpdateImage& image);
    // Every second, whether or not an update runs.
    void TimerTimeoutTimer();
    // Stops the process; the line goes back to the base rate.
    UpdateStep FinalizaProcesso();
    // A packet request of the tracker was answered: the transfer is alive.
    void RenewTransferWatch() { transferWatch = boot::kTransferSilenceSeconds; }
    // A transfer end (0x35): the transfer is over, or, in state 4, the bootloader still writes.
    // False when it is not awaited.
    bool TransferEnded();
    // The tracker's application identified itself (0x03) while the verdict is asked for.
    void ApplicationIdentified(std::uint8_t version);
    // Every packet of the image has been answered at least once: the bootloader may have it.
    bool ImageDelivered(const UpdateImage& image) const;

    // The window may close unless an update runs in a state other than 4.
    std::optional<UpdateMessage> CloseRefusal() const;
    // The window closed: the process stops without a message. The window also clears the
    // image's file-valid flag, so an image must be loaded again after every opening. Closed
    // while the bootloader runs, the abandon request to send is returned.
    std::optional<BootRequest> WindowClosed();
};

}  // namespace travo
