/*
 * Runs a configuration page's reads and writes with the tracker: Read, Edit and Write check the
 * page's inputs and return a PageAction naming the frame or text command to send, the status to
 * show and what to do with the reply timer. Replies and timeouts come back through the On...
 * methods, which use the shared awaiting_, writePending_, readingBack_ and lastRecord_ to tell
 * what they answer. A rejected or unanswered write is followed by a read back of the same record,
 * so the page shows what the tracker holds. OnLinkChanged clears that state, and replies arriving
 * before anything is sent again count as unsolicited.
 */
#include "config/PageWorkflow.h"

#include <cstdio>

#include "config/ApnCommand.h"
#include "link/Protocol.h"

namespace travo {
namespace {

// An action that only shows an error: no frame, no timer, no change of edit mode.
PageAction ErrorAction(const char* text) {
    PageAction action;
    action.message = PageAction::Message::Error;
    action.messageText = text;
    return action;
}

// Picks the byte count by range; U+00E9, for instance, gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The character as the user can recognise it: itself in quotes, or its code when invisible.
std::string Describe(char32_t code) {
    // Control characters and DEL show as their code, a tab as "U+0009"; %04X pads to at least four
    // hex digits.
    if (code < 0x20 || code == 0x7F) {
        char text[16];
        std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
        return text;
    }
    std::string quoted = "\"";
    AppendUtf8(quoted, code);
    return quoted + "\"";
}

// A caption ending in ':' loses it, so the name reads inside the message's sentence.
std::string FieldName(const char* caption) {
    std::string name = caption;
    if (!name.empty() && name.back() == ':') {
        name.pop_back();
    }
    return name;
}

}  // namespace

// Gives the first fault, in field order; an empty first field is refused before any character is
// looked at. Within a field the lowest position wins, whether that is the character that did not
// fit Latin-1 or a byte FindRefusedApnByte refuses.
std::optional<ApnFieldFault> CheckApnFields(
    const ConfigRecordDescriptor& record, const ConfigValues& values,
    const std::vector<std::optional<UnencodableChar>>& unencodable) {
    // Fields past the end of values read as empty rather than indexing beyond it.
    auto text = [&](std::size_t field) -> const std::string& {
        static const std::string empty;
        return field < values.size() ? values[field].text : empty;
    };
    if (text(0).empty()) {
        return ApnFieldFault{0, "Campo APN vazio, inválido."};
    }
    for (std::size_t field = 0; field < record.fields.size(); ++field) {
        const std::string& latin1 = text(field);
        const std::optional<UnencodableChar> beyond =
            field < unencodable.size() ? unencodable[field] : std::nullopt;
        std::optional<char32_t> refused;
        for (std::size_t k = 0; k < latin1.size() && !refused; ++k) {
            // The unencodable entry's position is a byte index into the Latin-1 text, so it is
            // checked at that index ahead of the byte stored there.
            if (beyond && beyond->position == k) {
                refused = beyond->code;
            } else if (FindRefusedApnByte(std::string_view(&latin1[k], 1)) !=
                       std::string_view::npos) {
                refused = static_cast<unsigned char>(latin1[k]);
            }
        }
        // A position at or past the text's end is never reached by the loop, yet still refuses the
        // field.
        if (!refused && beyond) {
            refused = beyond->code;
        }
        if (refused) {
            return ApnFieldFault{field,
                                 "Campo " + FieldName(record.fields[field].caption) +
                                     " com caractere não aceito: " + Describe(*refused) +
                                     ".\n\nOs campos APN, Usuário e Senha não aceitam vírgula (,), "
                                     "cerquilha (#), caracteres de controle nem caracteres fora do "
                                     "conjunto Latin-1."};
        }
    }
    return std::nullopt;
}

// Device connection is demanded only when the page says a read needs it. writePending_ is cleared
// before the port check, so a pending write is forgotten even when the port is closed. The payload
// is the single record identifier.
PageAction PageWorkflow::Read(const PageInputs& in) {
    if (in.page->readNeedsDevice && !in.deviceConnected) {
        return ErrorAction(kDeviceNotConnectedText);
    }
    writePending_ = false;
    if (!in.portOpen) {
        return ErrorAction(kPortNotOpenText);
    }
    PageAction action;
    action.frameCode = kCmdReadConfiguration;
    action.framePayload.bytes[0] = in.record->identifier;
    action.framePayload.length = 1;
    readingBack_ = false;
    Sent(action, Awaiting::Read, in.record->identifier);
    return action;
}

// Every frame or command sent goes through here or ReadBack; it records what the next reply
// answers and starts the timer with the blue waiting status.
void PageWorkflow::Sent(PageAction& action, Awaiting what, std::uint8_t record) {
    awaiting_ = what;
    sentSinceLinkChange_ = true;
    lastRecord_ = record;
    action.status = PageStatus{kWaitingText, PageStatus::Colour::Blue};
    action.replyTimer = PageAction::ReplyTimer::Start;
}

// Reads lastRecord_ again and leaves the status alone, so a failure's text stays; readingBack_
// lets a timeout keep that text too.
void PageWorkflow::ReadBack(PageAction& action) {
    action.frameCode = kCmdReadConfiguration;
    action.framePayload = {};
    action.framePayload.bytes[0] = lastRecord_;
    action.framePayload.length = 1;
    action.replyTimer = PageAction::ReplyTimer::Start;
    awaiting_ = Awaiting::Read;
    readingBack_ = true;
}

// Only toggles edit mode; it needs the port open but not the device connected.
PageAction PageWorkflow::Edit(const PageInputs& in) const {
    if (!in.portOpen) {
        return ErrorAction(kPortNotOpenText);
    }
    PageAction action;
    action.enterEditMode = !in.editMode;
    return action;
}

// Checks in order: connection, edit mode (outside it nothing happens), port and link, then the APN
// text path for records not written by frame, then validation.
PageAction PageWorkflow::Write(const PageInputs& in) {
    if (!in.deviceConnected) {
        return ErrorAction(kDeviceNotConnectedText);
    }
    if (!in.editMode) {
        return {};
    }
    // Nothing can reach the tracker: say so and keep the page as it is, instead of leaving edit
    // mode as if the settings had been written.
    if (!in.portOpen || !in.linkReady) {
        return ErrorAction(kPortNotOpenText);
    }
    const ConfigRecordDescriptor& record = *in.record;
    if (!record.writableByFrame) {
        return WriteApnText(in);
    }
    const ConfigValidation check = ValidateConfigPage(record, in.values);
    if (!check.valid()) {
        PageAction action;
        action.focusField = check.field;
        // A non-integer shows the validator's own message as a general error; every other failure
        // shows the out-of-range text.
        if (check.outcome == ConfigValidation::Outcome::NotAnInteger) {
            action.message = PageAction::Message::GeneralError;
            action.messageText = check.message;
        } else {
            action.message = PageAction::Message::Error;
            action.messageText = kOutOfRangeText;
        }
        return action;
    }
    // For the APN mode record with the first second selection set, only the confirmation request
    // comes back until in.apnModeConfirmed is set.
    const bool apnOnlyConfigurable =
        record.identifier == kApnModeRecord && !in.secondSelected.empty() && in.secondSelected[0];
    if (apnOnlyConfigurable && !in.apnModeConfirmed) {
        PageAction action;
        action.askApnModeConfirmation = true;
        return action;
    }
    PageAction action;
    action.leaveEditMode = true;
    if (const auto bytes = EncodeConfigRecord(record, in.values)) {
        action.frameCode = kCmdWriteConfiguration;
        action.framePayload = *bytes;
    }
    writePending_ = true;
    readingBack_ = false;
    Sent(action, Awaiting::Write, record.identifier);
    return action;
}

// APN, user and password are values 0, 1 and 2, sent as one text command; at() throws if fewer
// than three are given.
PageAction PageWorkflow::WriteApnText(const PageInputs& in) {
    if (const auto fault = CheckApnFields(*in.record, in.values, in.unencodable)) {
        PageAction action;
        action.message = PageAction::Message::Error;
        action.messageText = fault->message;
        action.focusField = fault->field;
        return action;
    }
    PageAction action;
    action.leaveEditMode = true;
    action.textCommand =
        BuildApnCommand(in.values.at(0).text, in.values.at(1).text, in.values.at(2).text);
    writePending_ = true;
    readingBack_ = false;
    Sent(action, Awaiting::Write, in.record->identifier);
    return action;
}

// A payload that does not decode returns with no record and changes nothing. Only a reply awaited
// as a read ends the wait and stops the timer; one arriving while a write is awaited updates the
// page but the write's wait goes on.
ConfigReplyAction PageWorkflow::OnConfigurationReply(const std::uint8_t* payload,
                                                     std::size_t length) {
    ConfigReplyAction reply;
    reply.record = DecodeConfigRecord(payload, length);
    if (!reply.record) {
        return reply;
    }
    reply.action.status = PageStatus{reply.record->statusTitle(), PageStatus::Colour::Green};
    if (awaiting_ == Awaiting::Read) {
        awaiting_ = Awaiting::None;
        readingBack_ = false;
        reply.action.replyTimer = PageAction::ReplyTimer::Stop;
    }
    return reply;
}

// An acknowledgement with no write pending counts as unsolicited only when nothing was sent since
// the link changed; otherwise, such as one coming after a timeout, it is ignored.
PageAction PageWorkflow::OnAcknowledgement() {
    PageAction action;
    if (!writePending_) {
        if (!sentSinceLinkChange_) {
            ++unsolicited_;
        }
        return action;
    }
    writePending_ = false;
    awaiting_ = Awaiting::None;
    action.replyTimer = PageAction::ReplyTimer::Stop;
    action.status = PageStatus{kWriteAckText, PageStatus::Colour::Green};
    return action;
}

// A rejected write turns into a read back, so the returned action carries the red text together
// with a read frame and a restarted timer.
PageAction PageWorkflow::OnRejection() {
    PageAction action;
    if (!sentSinceLinkChange_) {
        ++unsolicited_;
        return action;
    }
    const bool wasWrite = writePending_;
    writePending_ = false;
    awaiting_ = Awaiting::None;
    action.replyTimer = PageAction::ReplyTimer::Stop;
    action.status =
        PageStatus{wasWrite ? kWriteRejectedText : kReadRejectedText, PageStatus::Colour::Red};
    if (wasWrite) {
        ReadBack(action);
    } else {
        readingBack_ = false;
    }
    return action;
}

// A timeout with nothing awaited is ignored; otherwise it counts as unanswered, and an unanswered
// write is followed by a read back.
PageAction PageWorkflow::OnReplyTimeout() {
    PageAction action;
    if (awaiting_ == Awaiting::None) {
        return action;
    }
    ++unanswered_;
    const bool wasWrite = awaiting_ == Awaiting::Write;
    const bool wasReadBack = readingBack_;
    writePending_ = false;
    awaiting_ = Awaiting::None;
    readingBack_ = false;
    action.replyTimer = PageAction::ReplyTimer::Stop;
    // The read back after a failed write keeps the failure's text when it, too, goes unanswered.
    if (!wasReadBack) {
        action.status = PageStatus{kNoAnswerText, PageStatus::Colour::Red};
    }
    if (wasWrite) {
        ReadBack(action);
    }
    return action;
}

// Returns no action, so no timer is stopped here; a timeout that follows finds nothing awaited and
// is ignored.
void PageWorkflow::OnLinkChanged() {
    writePending_ = false;
    awaiting_ = Awaiting::None;
    readingBack_ = false;
    sentSinceLinkChange_ = false;
}

}  // namespace travo
