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

// What LabelStatusCmd shows: text (UTF-8) and colour.
struct PageStatus {
    enum class Colour : std::uint8_t { Green, Red, Blue };
    std::string text;
    Colour colour = Colour::Green;
    bool operator==(const PageStatus&) const = default;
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
    std::optional<PageStatus> status;        // LabelStatusCmd
    // The reply time-out: started with every request, stopped by its answer.
    enum class ReplyTimer : std::uint8_t { Keep, Start, Stop };
    ReplyTimer replyTimer = ReplyTimer::Keep;
};

// A configuration reply: the record to show on its page, if it is one of ours.
struct ConfigReplyAction {
    PageAction action;
    std::optional<DecodedConfigRecord> record;
};

inline constexpr const char* kDeviceNotConnectedText = "Equipamento não conectado.";
inline constexpr const char* kPortNotOpenText = "Porta serial não está aberta.";
inline constexpr const char* kOutOfRangeText = "Valor fora da faixa especificada.";
inline constexpr const char* kWaitingText = "AGUARDANDO RESPOSTA DO EQUIPAMENTO...";
inline constexpr const char* kNoAnswerText = "O EQUIPAMENTO NÃO RESPONDEU AO COMANDO";
inline constexpr const char* kWriteAckText = "COMANDO RECEBIDO COM SUCESSO";
inline constexpr const char* kWriteRejectedText = "ERRO AO GRAVAR OS DADOS";
inline constexpr const char* kReadRejectedText = "ERRO AO LER A CONFIGURAÇÃO";
// How long a request of the pages waits for its answer: two frames at line rate take
// milliseconds, so three seconds only runs out when the answer is lost.
inline constexpr int kReplyTimeoutMs = 3000;
inline constexpr const char* kApnModeQuestionText =
    "Deseja usar somente a APN Configurável?\n\n"
    "Se a APN estiver configurada de forma errada, o rastreador NÃO irá comunicar com o "
    "sistema.";

// The state the pages share: the request waiting for its answer, and whether it is a write.
//
// Every read and write shows a waiting text until its answer comes, so no earlier result stays
// on screen; a request without an answer within kReplyTimeoutMs says so in red. A write that
// was rejected or not answered reads its record back once, so the page shows what the tracker
// holds. Closing the port forgets the request: an acknowledgement or rejection that arrives
// while no request has been sent since the port opened is counted, not shown.
class PageWorkflow {
public:
    PageAction Read(const PageInputs& in);
    PageAction Edit(const PageInputs& in) const;
    PageAction Write(const PageInputs& in);

    // Reply 0x07; no record for one that is not ours.
    ConfigReplyAction OnConfigurationReply(const std::uint8_t* payload, std::size_t length);
    // Replies 0x06/0x86: shown only as the answer to a write.
    PageAction OnAcknowledgement();
    // Replies 0x15/0x95.
    PageAction OnRejection();
    // The reply time-out ran out.
    PageAction OnReplyTimeout();
    // The port opened, closed or failed.
    void OnLinkChanged();

    // From a write handed to the port until its answer is shown, its time-out runs out, a page
    // is read again or the port closes.
    bool writePending() const { return writePending_; }
    bool awaitingReply() const { return awaiting_ != Awaiting::None; }
    // Acknowledgements and rejections that answered no request of the pages.
    std::uint64_t unsolicitedAnswers() const { return unsolicited_; }
    // Requests whose answer did not come in time.
    std::uint64_t unansweredRequests() const { return unanswered_; }

private:
    enum class Awaiting : std::uint8_t { None, Read, Write };

    PageAction WriteApnText(const PageInputs& in);
    void Sent(PageAction& action, Awaiting what, std::uint8_t record);
    // Asks for the record just written; the failure's red text stays until it comes.
    void ReadBack(PageAction& action);

    bool writePending_ = false;
    Awaiting awaiting_ = Awaiting::None;
    bool readingBack_ = false;
    bool sentSinceLinkChange_ = false;
    std::uint8_t lastRecord_ = 0;
    std::uint64_t unsolicited_ = 0;
    std::uint64_t unanswered_ = 0;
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
