#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigCodec.h"
#include "config/ConfigRecords.h"

// The rules of the settings pages' buttons and of the tracker's answers to them. The window
// gathers what a page shows into PageInputs, asks here what to do, and applies the PageAction.
namespace travo {

// A character of a text field that has no single-byte Latin-1 form.
struct UnencodableChar {
    std::size_t position = 0;  // index of the character (code point) in the field's text
    char32_t code = 0;
};

struct PageInputs {
    bool portOpen = false;
    bool linkReady = false;         // the port-open event has been handled
    bool deviceConnected = false;   // the supported model has identified itself
    bool editMode = false;          // "Gravar Config" is enabled
    bool apnModeConfirmed = false;  // the question about the APN mode has been answered Yes
    const ConfigPageDescriptor* page = nullptr;
    const ConfigRecordDescriptor* record = nullptr;  // the record of the sub-tab shown
    // What the controls hold, in the record's field order: text fields as Latin-1 (a character
    // beyond it as '?'), numbers as typed (UTF-8).
    ConfigValues values;
    // Per field, the first character of a text field that Latin-1 cannot hold.
    std::vector<std::optional<UnencodableChar>> unencodable;
    // Radio pairs: the second button is selected (on reading "not first" also covers neither).
    std::vector<bool> secondSelected;
};

struct PageAction {
    enum class Message : std::uint8_t {
        None,
        Error,         // caption "Erro", error icon
        GeneralError,  // the framework's general error report: the application title as caption
    };
    Message message = Message::None;
    std::string messageText;  // UTF-8
    std::optional<std::size_t> focusField;
    // Ask "Configuração" Yes/No first; on Yes, ask again with apnModeConfirmed set.
    bool askApnModeConfirmation = false;
    bool enterEditMode = false;
    bool leaveEditMode = false;
    // A frame for the tracker: command code and payload.
    std::optional<std::uint8_t> frameCode;
    ConfigRecordBytes framePayload;
    std::optional<std::string> textCommand;  // Latin-1, sent as it stands
};

// The status line's answer to a reply: text (UTF-8) and whether it is good news.
struct PageStatus {
    std::string text;
    bool success = true;  // green; red otherwise
};

inline constexpr const char* kDeviceNotConnectedText = "Equipamento não conectado.";
inline constexpr const char* kPortNotOpenText = "Porta serial não está aberta.";
inline constexpr const char* kOutOfRangeText = "Valor fora da faixa especificada.";
inline constexpr const char* kApnModeQuestionText =
    "Deseja usar somente a APN Configurável?\n\n"
    "Se a APN estiver configurada de forma errada, o rastreador NÃO irá comunicar com o "
    "sistema.";

// The state the pages share: one write may be waiting for its acknowledgement.
class PageWorkflow {
public:
    PageAction Read(const PageInputs& in);
    PageAction Edit(const PageInputs& in) const;
    PageAction Write(const PageInputs& in);

    // Reply 0x07; nothing for a record that is not one of ours.
    std::optional<DecodedConfigRecord> OnConfigurationReply(const std::uint8_t* payload,
                                                            std::size_t length) const;
    // Replies 0x06/0x86: shown only as the answer to a write.
    std::optional<PageStatus> OnAcknowledgement();
    // Replies 0x15/0x95.
    PageStatus OnRejection();

    // From a write handed to the port until its answer is shown or a page is read again.
    bool writePending() const { return writePending_; }

private:
    PageAction WriteApnText(const PageInputs& in);

    bool writePending_ = false;
};

// The reason the APN texts cannot be written as they stand: an empty APN, or a character the
// command cannot carry (',' and '#' separate its fields, control characters would cut the line,
// and only single-byte Latin-1 goes on the wire). Checked in the order APN, user name, password,
// each from its first character.
struct ApnFieldFault {
    std::size_t field = 0;
    std::string message;  // UTF-8, shown with the caption "Erro"
};
std::optional<ApnFieldFault> CheckApnFields(
    const ConfigRecordDescriptor& record, const ConfigValues& values,
    const std::vector<std::optional<UnencodableChar>>& unencodable);

}  // namespace travo
