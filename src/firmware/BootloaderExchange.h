#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "firmware/BootloaderProtocol.h"
#include "firmware/UpdateProcess.h"

// The tool's side of the bootloader exchange: a reply of the tracker's bootloader updates the
// inputs of the update process and, for a packet request, gives the answer to send at once.
namespace travo {

class FirmwareImage;

// Texts of the second status line (Label9) for the bootloader's refusals.
inline constexpr std::string_view kBootNackText = "Mensagem de nack do equipamento";
inline constexpr std::string_view kBootFirmwareIdError = "Erro no ID de firmware.";
inline constexpr std::string_view kBootPacketNumberError = "Erro no numero do pacote atual.";
inline constexpr std::string_view kBootPacketDataError = "Erro no pacote de dados.";

// Whether a reply code belongs to the bootloader (and so to the update window).
constexpr bool IsBootloaderReply(std::uint8_t code) {
    return code >= boot::kReplyIdentification && code <= boot::kReplyWindow;
}

struct ExchangeResult {
    bool taken = false;                 // the reply was used
    std::optional<BootRequest> answer;  // to send at once, before anything else
    // The second status line, in red: a refusal of the bootloader, a tracker found in its
    // bootloader, or empty once packets flow again after a refusal.
    std::optional<std::string_view> label9;
    // The port's new line rate, taken once everything written before has left the line.
    std::optional<std::uint32_t> lineRate;
};

// Handles one decoded bootloader reply. Replies are taken only while an update runs and in
// the states that wait for them; a reply of the wrong length is ignored.
ExchangeResult HandleBootloaderReply(UpdateProcess& process, const FirmwareImage& image,
                                     std::uint8_t code, const std::uint8_t* payload,
                                     std::uint16_t length);

// The text of a refusal's reason.
std::string_view NackText(std::uint8_t reason);

}  // namespace travo
