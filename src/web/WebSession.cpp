/*
 * Runs the configurator behind a web page as a command-and-answer session. The page passes in JSON
 * commands (Command), bytes read from the port (Received) and clock ticks (Tick), each with its
 * current time, and fetches the results with Take. Results build up in out_, bytes for the port in
 * toWrite_, recorded log bytes in logBytes_ and status panels in panels_; Take hex-encodes and
 * clears these and adds the next wake time and a busy flag. Incoming frames go through assembler_
 * to dispatcher_, which calls the On… handlers. Page actions go to workflow_, whole-configuration
 * jobs to batch_ and firmware updates to update_; their timers are due times in milliseconds that
 * Tick checks.
 */
#include "web/WebSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "clock/CalendarTime.h"
#include "config/ConfigCodec.h"
#include "config/ConfigRecords.h"
#include "config/ProfileJob.h"
#include "connection/DisplayTexts.h"
#include "diagnostics/DebugStatus.h"
#include "diagnostics/DebugTabs.h"
#include "diagnostics/LogFormat.h"
#include "diagnostics/LogRecorder.h"
#include "link/FrameCodec.h"
#include "link/Protocol.h"

namespace travo::web {

namespace {

constexpr const char* kApplicationTitle = "Configurador TRAVO-MICRO";
constexpr const char* kErrorCaption = "Erro";
constexpr const char* kReadErrorText = "Erro ao tentar ler da porta.";
constexpr const char* kWriteErrorText = "Erro ao tentar escrever na porta.";

// Latin-1 bytes (the wire's and the records' texts) as UTF-8.
std::string Latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        // ASCII bytes are copied; every other byte becomes two, so 0xE9 becomes 0xC3 0xA9.
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

// One code point of UTF-8 text at `at`; a malformed sequence gives U+FFFD for one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t count = 0;
    char32_t code = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // The lead byte's high bits give how many continuation bytes follow (1 to 3) and the lead's
    // own data bits.
    if ((lead & 0xE0) == 0xC0) {
        count = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 3;
        code = lead & 0x07;
    } else {
        // A lone continuation byte or a lead of 0xF8 and above yields U+FFFD and advances one
        // byte.
        ++at;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text yields U+FFFD for its lead byte only.
    if (at + count >= text.size()) {
        ++at;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k <= count; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        // On a bad continuation only the lead is consumed, so the byte that broke the sequence is
        // read again as a new lead. For C3 A9: the code starts at 0x03, and (0x03 << 6) | 0x29
        // gives 0xE9.
        if ((next & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        code = (code << 6) | (next & 0x3F);
    }
    at += count + 1;
    return code;
}

// A field's text as the pages take it: Latin-1, a character beyond it as '?', and where the
// first such character stands (counted in UTF-16 units, as a text box counts).
struct FieldText {
    std::string latin1;
    std::optional<UnencodableChar> unencodable;
};

FieldText ToLatin1(std::string_view utf8) {
    FieldText field;
    std::size_t at = 0;
    std::size_t units = 0;
    while (at < utf8.size()) {
        const char32_t code = NextCodePoint(utf8, at);
        // Code points up to 0xFF map to one Latin-1 byte; U+FFFD from malformed input is above
        // that and becomes '?' too.
        if (code <= 0xFF) {
            field.latin1.push_back(static_cast<char>(code));
        } else {
            if (!field.unencodable) {
                field.unencodable = UnencodableChar{units, code};
            }
            field.latin1.push_back('?');
        }
        // Characters above 0xFFFF take two UTF-16 units, so in "a😀b😀" the first unencodable one is
        // at unit 1 and the second is not recorded.
        units += code > 0xFFFF ? 2 : 1;
    }
    return field;
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
    return out;
}

// Blue, and any value outside the listed ones, falls through to "blue".
const char* ColourName(PageStatus::Colour colour) {
    switch (colour) {
        case PageStatus::Colour::Green:
            return "green";
        case PageStatus::Colour::Red:
            return "red";
        case PageStatus::Colour::Blue:
            break;
    }
    return "blue";
}

const char* ColourName(TextColour colour) {
    switch (colour) {
        case TextColour::Green:
            return "green";
        case TextColour::Red:
            return "red";
        case TextColour::Blue:
            break;
    }
    return "blue";
}

// RadioPair, and any unlisted value, becomes "radio".
const char* KindName(ConfigFieldKind kind) {
    switch (kind) {
        case ConfigFieldKind::Number:
            return "number";
        case ConfigFieldKind::Text:
            return "text";
        case ConfigFieldKind::CheckBox:
            return "check";
        case ConfigFieldKind::RadioPair:
            break;
    }
    return "radio";
}

// A command's fields, read without exceptions: a missing field or one of another type gives
// the default.
std::string TextOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>()
                                                        : std::string();
}

bool FlagOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::int64_t> NumberOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    // Only integer JSON numbers count, so a field given as 3.0 reads as absent.
    if (found == object.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

// What a form holds, as the pages' rules take it, from its "fields": per field "text", "on"
// and "second" (the second radio button selected).
void ReadFields(const ConfigRecordDescriptor& record, const nlohmann::json& form, PageInputs& in) {
    const std::size_t count = record.fields.size();
    // The three vectors always match the record's field count. Missing entries keep their
    // defaults, and form entries beyond the record's fields are ignored.
    in.values.assign(count, {});
    in.unencodable.assign(count, std::nullopt);
    in.secondSelected.assign(count, false);
    const auto fields = form.find("fields");
    if (fields == form.end() || !fields->is_array()) {
        return;
    }
    for (std::size_t k = 0; k < count && k < fields->size(); ++k) {
        const nlohmann::json& field = (*fields)[k];
        if (!field.is_object()) {
            continue;
        }
        // Numbers are converted from their digits, and the conversion's message quotes the
        // text as typed: they stay UTF-8. Texts go to the tracker in Latin-1.
        const std::string typed = TextOf(field, "text");
        FieldText text = ToLatin1(typed);
        in.values[k].text =
            record.fields[k].kind == ConfigFieldKind::Text ? std::move(text.latin1) : typed;
        in.values[k].on = FlagOf(field, "on");
        in.unencodable[k] = text.unencodable;
        in.secondSelected[k] = FlagOf(field, "second");
    }
}

// "2026-12-14T12:00:00Z".
std::string IsoUtcText(std::int64_t ms) {
    std::tm tm{};
    // Rounds down to whole seconds even for negative times: −1 ms becomes second −1 rather than 0.
    // A time the calendar conversion rejects gives an empty string.
    if (!ToUtcCalendar(ms / 1000 - (ms < 0 && ms % 1000 != 0 ? 1 : 0), tm)) {
        return "";
    }
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::int64_t Moment(double ms) {
    // NaN and infinities become 0; finite values are truncated toward zero.
    return std::isfinite(ms) ? static_cast<std::int64_t>(ms) : 0;
}

}  // namespace

WebSession::WebSession()
    : dispatcher_(connection_.watch, assembler_.counters()),
      update_([this](std::uint8_t code, const std::uint8_t* payload, std::uint16_t length) {
          SendFrame(code, payload, length);
      }) {
    // The session itself receives the four kinds of replies the dispatcher decodes.
    dispatcher_.SetBootloaderHandler(this);
    dispatcher_.SetStatusHandler(this);
    dispatcher_.SetIdentificationHandler(this);
    dispatcher_.SetConfigHandler(this);
}

std::uint8_t* WebSession::Buffer(std::size_t count) {
    // The page writes its bytes through the returned pointer. The "updateLoad", "openProfile" and
    // "replayOpen" commands consume and clear them, so the pointer is good only until the next
    // call here or one of those commands.
    buffer_.resize(count);
    return buffer_.data();
}

void WebSession::Command(std::string_view json, double nowMs) {
    // The time is taken before parsing, so even a rejected command updates nowMs_.
    nowMs_ = Moment(nowMs);
    // Parsing without exceptions: malformed text gives a discarded value instead of throwing.
    const Json command = Json::parse(json, nullptr, false);
    if (command.is_discarded() || !command.is_object() || !command.contains("cmd") ||
        !command["cmd"].is_string()) {
        out_["error"] = "comando inválido";
        return;
    }
    Run(command);
}

void WebSession::Run(const Json& command) {
    const std::string what = command["cmd"].get<std::string>();
    if (what == "tables") {
        Tables();
    } else if (what == "opened") {
        Opened(TextOf(command, "port"));
    } else if (what == "openFailed") {
        OpenFailed(TextOf(command, "name"), TextOf(command, "detail"));
    } else if (what == "closed") {
        Closed();
    } else if (what == "lost") {
        Lost(TextOf(command, "during") == "write");
    } else if (what == "read" || what == "edit" || what == "write") {
        PageCommand(what, command);
    } else if (what == "readAll") {
        ReadAll(false);
    } else if (what == "compare") {
        ReadAll(true);
    } else if (what == "writeAll") {
        WriteAll(command);
    } else if (what == "saveProfile") {
        SaveProfile(command);
    } else if (what == "profileSaved") {
        // The page reports that it stored the file built by "saveProfile".
        out_["cmdStatus"] = {{"text", kProfileSavedText}, {"colour", "green"}};
    } else if (what == "openProfile") {
        OpenProfile();
    } else if (what == "updateShow") {
        update_.Shown(out_);
    } else if (what == "updateLoad") {
        update_.Load(buffer_, out_);
        buffer_.clear();
    } else if (what == "updateStart") {
        // A tracker whose application does not identify itself may be sitting in its bootloader.
        update_.Button3(linkReady_, connection_.deviceModel == 0, out_);
    } else if (what == "updateClose") {
        update_.Close(out_);
    } else if (what == "tab") {
        // One tab's result is never read as another's.
        out_["cmdStatus"] = {{"text", ""}, {"colour", "green"}};
    } else if (what == "debug") {
        debugShown_ = FlagOf(command, "shown");
        if (debugShown_) {
            // The first status request goes out one period after the tab is shown; hiding the tab
            // stops them.
            statusDue_ = nowMs_ + kStatusPeriodMs;
        } else {
            statusDue_.reset();
        }
    } else if (what == "record") {
        if (FlagOf(command, "on")) {
            StartRecording();
        } else {
            StopRecording("");
        }
    } else if (what == "replayOpen") {
        OpenReplay();
    } else if (what == "replayStop") {
        StopReplayWithMessage("");
    } else if (what == "replayPause") {
        // Returns nothing when there is nothing to toggle. The replay timer is restarted or
        // cancelled to match.
        if (const auto change = TogglePause(monitor_)) {
            out_["replay"]["counter"] = change->counterText;
            out_["replay"]["paused"] = monitor_.replayPaused;
            if (change->timerRunning) {
                replayDue_ = nowMs_ + ReplayIntervalMs(monitor_.replaySpeedStep);
            } else {
                replayDue_.reset();
            }
        }
    } else if (what == "replaySpeed") {
        if (monitor_.replayActive) {
            const SpeedChange change = AdvanceSpeed(monitor_);
            out_["replay"]["speed"] = std::string(change.caption);
            // A paused replay has no due time and stays paused; only a running timer takes the new
            // interval.
            if (replayDue_) {
                replayDue_ = nowMs_ + change.intervalMs;
            }
        }
    } else {
        out_["error"] = "comando desconhecido: " + what;
    }
}

// Gives the page everything it needs to build its forms and debug tabs: the pages with their
// sub-pages, every record's fields with their limits and captions, the debug tabs' rows and the
// fixed texts.
void WebSession::Tables() {
    Json pages = Json::array();
    for (const ConfigPageDescriptor& page : ConfigPageTable()) {
        Json subs = Json::array();
        for (const ConfigSubPage& sub : page.subPages) {
            subs.push_back({{"objectName", sub.objectName},
                            {"caption", sub.caption},
                            {"record", sub.record->identifier}});
        }
        pages.push_back({{"number", page.number},
                         {"objectName", page.objectName},
                         {"caption", page.caption},
                         {"subTabsName", page.subTabsName},
                         {"subPages", subs}});
    }
    Json records = Json::array();
    for (const ConfigRecordDescriptor& record : ConfigRecordTable()) {
        Json fields = Json::array();
        for (const ConfigField& field : record.fields) {
            fields.push_back({{"kind", KindName(field.kind)},
                              {"objectName", field.objectName},
                              {"caption", field.caption},
                              {"hint", field.hint},
                              {"minimum", field.minimum},
                              {"maximum", field.maximum},
                              {"typedLimit", field.typedLimit},
                              {"optionText", field.optionText},
                              {"otherName", field.otherName},
                              {"otherText", field.otherText},
                              {"sideBySide", field.sideBySide}});
        }
        records.push_back({{"identifier", record.identifier},
                           {"statusTitle", record.statusTitle},
                           {"fields", fields}});
    }
    Json tabs = Json::array();
    const auto rows = [](std::span<const DebugRow> column) {
        Json list = Json::array();
        for (const DebugRow& row : column) {
            list.push_back(
                {{"caption", std::string(row.caption)},
                 {"value", row.value ? std::string(StatusLabelName(*row.value)) : ""},
                 {"lineBelow", row.lineBelow ? std::string(StatusLabelName(*row.lineBelow)) : ""}});
        }
        return list;
    };
    for (const DebugTab& tab : DebugTabs()) {
        tabs.push_back({{"objectName", std::string(tab.objectName)},
                        {"caption", std::string(tab.caption)},
                        {"left", rows(tab.left)},
                        {"right", rows(tab.right)}});
    }
    out_["tables"] = {{"pages", pages},
                      {"records", records},
                      {"debugTabs", tabs},
                      {"texts",
                       {{"waiting", kWaitingText},
                        {"apnQuestion", kApnModeQuestionText},
                        {"title", kApplicationTitle},
                        {"readAll", kReadAllCaption},
                        {"writeAll", kWriteAllCaption},
                        {"compare", kCompareCaption},
                        {"openProfile", kOpenProfileCaption},
                        {"saveProfile", kSaveProfileCaption}}}};
}

void WebSession::Opened(const std::string& port) {
    port_ = port;
    // The link must be ready before the identification request, or SendFrame would drop it.
    linkReady_ = true;
    // Any previous tracker's identity is forgotten and pending page replies are cancelled, so
    // nothing from the old link is taken for the new one.
    ForgetDevice(connection_);
    workflow_.OnLinkChanged();
    replyDue_.reset();
    SetPanel(2, "Porta: " + port);
    SendFrame(kCmdIdentificationRequest);
    StartPolling(connection_);
    out_["link"] = "open";
}

// The browser names why an open failed with a DOMException's name; its message is in the
// browser's language, so only an unknown cause is shown as the browser gives it.
void WebSession::OpenFailed(const std::string& name, const std::string& detail) {
    std::string cause;
    if (name == "InvalidStateError") {
        cause = "A porta já está aberta.";
    } else if (name == "NetworkError") {
        cause = "A porta está em uso por outro programa, ou o adaptador foi desconectado.";
    } else if (name == "SecurityError" || name == "NotAllowedError") {
        cause = "O navegador não permitiu o acesso à porta.";
    } else {
        cause = detail;
    }
    SetPanel(2, "");
    // The cause goes on its own line and is left out when empty.
    Message(kErrorCaption, "Erro ao tentar abrir a porta." + (cause.empty() ? "" : "\n" + cause));
}

void WebSession::Closed() {
    // Cleared first, so anything the batch or update tries to send while closing is dropped.
    linkReady_ = false;
    workflow_.OnLinkChanged();
    replyDue_.reset();
    if (batch_.running()) {
        // A running batch is told the link closed, which may finish it and report its result
        // table.
        ApplyBatch(batch_.OnLinkClosed());
    }
    update_.LinkClosed(out_);
    SetPanel(1, "");
    SetPanel(2, "");
    out_["link"] = "closed";
}

// The port went away under the page: a read or a write failed because the device is gone.
void WebSession::Lost(bool duringWrite) {
    const std::string port = port_;
    Closed();
    // The message names the port that was open when the link was lost.
    Message(kErrorCaption, std::string(duringWrite ? kWriteErrorText : kReadErrorText) +
                               "\nO adaptador (" + port + ") foi desconectado.");
}

void WebSession::PageCommand(const std::string& what, const Json& command) {
    const std::optional<std::int64_t> wanted = NumberOf(command, "page");
    // Page numbers outside 1 to 99, or given as anything but an integer, become 0 before the
    // lookup.
    const int number = wanted && *wanted > 0 && *wanted < 100 ? static_cast<int>(*wanted) : 0;
    const ConfigPageDescriptor* page = FindConfigPage(number);
    if (page == nullptr) {
        out_["error"] = "página desconhecida";
        return;
    }
    const std::optional<std::int64_t> shown = NumberOf(command, "sub");
    // A missing or out-of-range sub-page falls back to the first one.
    const std::size_t sub =
        shown && *shown > 0 && static_cast<std::size_t>(*shown) < page->subPages.size()
            ? static_cast<std::size_t>(*shown)
            : 0;
    PageInputs in;
    in.portOpen = linkReady_;
    in.linkReady = linkReady_;
    in.deviceConnected = connection_.IsDeviceConnected();
    in.editMode = editMode_[number];
    // Set when the page resends a write after the tracker-APN question below was answered.
    in.apnModeConfirmed = FlagOf(command, "apnConfirmed");
    in.page = page;
    in.record = page->subPages[sub].record;
    ReadFields(*in.record, command, in);
    if (what == "read") {
        Apply(number, sub, workflow_.Read(in));
    } else if (what == "edit") {
        Apply(number, sub, workflow_.Edit(in));
    } else {
        const PageAction action = workflow_.Write(in);
        // Nothing is applied yet. The page gets the question with the page and sub-page, and
        // repeats the write with apnConfirmed set when the user agrees.
        if (action.askApnModeConfirmation) {
            out_["ask"] = {{"caption", "Configuração"},
                           {"text", kApnModeQuestionText},
                           {"page", number},
                           {"sub", sub}};
            return;
        }
        Apply(number, sub, action);
    }
}

void WebSession::Apply(int page, std::size_t sub, const PageAction& action) {
    if (action.focusField) {
        const ConfigPageDescriptor* descriptor = FindConfigPage(page);
        // focusField indexes the fields of the sub-page's record, which the command's own page and
        // sub-page chose.
        const ConfigRecordDescriptor* record = descriptor->subPages[sub].record;
        out_["focus"] = record->fields[*action.focusField].objectName;
    }
    switch (action.message) {
        case PageAction::Message::None:
            break;
        case PageAction::Message::Error:
            Message(kErrorCaption, action.messageText);
            break;
        case PageAction::Message::GeneralError:
            Message(kApplicationTitle, action.messageText);
            break;
    }
    if (action.enterEditMode || action.leaveEditMode) {
        // Entering or leaving edit mode is stored for the page's later inputs and reported under
        // its number.
        editMode_[page] = action.enterEditMode;
        out_["edit"][std::to_string(page)] = action.enterEditMode;
    }
    if (action.textCommand) {
        // Any text command is queued before the frame ApplyReply may add, so the port receives
        // them in that order.
        SendText(*action.textCommand);
    }
    ApplyReply(action);
}

void WebSession::ApplyReply(const PageAction& action) {
    if (action.status) {
        out_["cmdStatus"] = {{"text", action.status->text},
                             {"colour", ColourName(action.status->colour)}};
    }
    switch (action.replyTimer) {
        case PageAction::ReplyTimer::Keep:
            break;
        case PageAction::ReplyTimer::Start:
            // When this comes due, Tick passes the timeout to workflow_.OnReplyTimeout.
            replyDue_ = nowMs_ + kReplyTimeoutMs;
            break;
        case PageAction::ReplyTimer::Stop:
            replyDue_.reset();
            break;
    }
    if (action.frameCode) {
        SendFrame(*action.frameCode, action.framePayload.data(), action.framePayload.length);
    }
}

// The same conditions as a page's "Ler Config": the port open, the tracker identified; and one
// whole-configuration job at a time.
bool WebSession::BatchReady() {
    // A running job refuses silently. Otherwise the tracker check comes before the port check, so
    // only the first failing condition is reported.
    if (batch_.running()) {
        return false;
    }
    if (!connection_.IsDeviceConnected()) {
        Message(kErrorCaption, kDeviceNotConnectedText);
        return false;
    }
    if (!linkReady_) {
        Message(kErrorCaption, kPortNotOpenText);
        return false;
    }
    return true;
}

void WebSession::ReadAll(bool compare) {
    // Comparing needs a profile opened with "openProfile"; its records are what the tracker's are
    // compared with.
    if (compare && !opened_) {
        Message(kErrorCaption, kOpenProfileFirstText);
        return;
    }
    if (!BatchReady()) {
        return;
    }
    if (const auto step = batch_.StartRead(BatchProcess::AllRecords(), linkReady_)) {
        // The job is set before ApplyBatch, since a first step that already finishes runs
        // FinishBatch, which reads it.
        batchJob_ = compare ? BatchJob::Compare : BatchJob::Read;
        ApplyBatch(*step);
    }
}

void WebSession::WriteAll(const Json& command) {
    if (!BatchReady()) {
        return;
    }
    std::string error;
    // Collection stops at the first record with an invalid value, and its message follows the
    // nothing-written text.
    const std::optional<std::vector<ProfileRecord>> records = Collect(command, error);
    if (!records) {
        Message(kErrorCaption, kNothingWrittenText + error);
        return;
    }
    if (records->empty()) {
        Message(kErrorCaption, kNothingToWriteText);
        return;
    }
    // Writing "only the configurable APN" asks first, as its page does.
    for (const ProfileRecord& record : *records) {
        // The first value of the APN mode record being off selects the configurable APN. Without
        // apnConfirmed the whole write waits for the page's answer, and "then" tells it to repeat
        // writeAll.
        if (record.identifier == kApnModeRecord && !record.values.at(0).on &&
            !FlagOf(command, "apnConfirmed")) {
            out_["ask"] = {{"caption", "Configuração"},
                           {"text", kApnModeQuestionText},
                           {"then", "writeAll"}};
            return;
        }
    }
    if (const auto step = batch_.StartWrite(*records, true, linkReady_)) {
        batchJob_ = BatchJob::Write;
        ApplyBatch(*step);
    }
}

void WebSession::SaveProfile(const Json& command) {
    std::string error;
    std::optional<std::vector<ProfileRecord>> records = Collect(command, error);
    if (!records) {
        Message(kErrorCaption, kProfileNotSavedText + error);
        return;
    }
    if (records->empty()) {
        Message(kErrorCaption, kNothingToSaveText);
        return;
    }
    ProfileContent profile;
    profile.records = std::move(*records);
    // The tracker's identity goes into the profile only after an identification reply.
    if (connection_.deviceModel != 0) {
        profile.tracker = TrackerIdentity{connection_.deviceModel, connection_.deviceVersion,
                                          connection_.deviceSerial};
    }
    profile.readAt = IsoUtcText(nowMs_);
    // The file name carries the serial number, which reads 0 when no tracker was identified.
    out_["profileFile"] = {{"name", "Perfil_" + std::to_string(connection_.deviceSerial) + ".json"},
                           {"text", ProfileContentToJson(profile)}};
}

void WebSession::OpenProfile() {
    // The profile text is whatever the page last put through Buffer.
    const std::string text(buffer_.begin(), buffer_.end());
    buffer_.clear();
    ProfileContentLoad load = ProfileContentFromJson(text);
    if (!load.profile) {
        Message(kErrorCaption, kProfileNotOpenedText + load.error);
        return;
    }
    for (const ProfileRecord& record : load.profile->records) {
        ShowRecord(record.identifier, record.values);
        // The pages that show it are put in edit mode, ready to be written.
        for (const ConfigPageDescriptor& page : ConfigPageTable()) {
            for (const ConfigSubPage& sub : page.subPages) {
                if (sub.record->identifier == record.identifier) {
                    // Every page showing a loaded record enters edit mode, here and on the page,
                    // so it can be written at once.
                    editMode_[page.number] = true;
                    out_["edit"][std::to_string(page.number)] = true;
                }
            }
        }
    }
    out_["cmdStatus"] = {{"text", ProfileOpenedText(load.profile->records.size())},
                         {"colour", "green"}};
    // Kept for later comparisons; a new profile replaces the old one.
    opened_ = std::move(load.profile);
}

std::optional<std::vector<ProfileRecord>> WebSession::Collect(const Json& command,
                                                              std::string& error) {
    std::vector<ProfileRecord> records;
    const auto forms = command.find("records");
    // Without a records array the result is empty, not a failure; callers report that there is
    // nothing to write or save.
    if (forms == command.end() || !forms->is_array()) {
        return records;
    }
    // Records come out in the table's order whatever the command's order. The first form with a
    // matching identifier wins, and forms for unknown identifiers are ignored.
    for (const ConfigRecordDescriptor& record : ConfigRecordTable()) {
        const Json* form = nullptr;
        for (const Json& candidate : *forms) {
            if (form == nullptr && candidate.is_object() &&
                NumberOf(candidate, "identifier") == record.identifier) {
                form = &candidate;
            }
        }
        if (form == nullptr) {
            continue;
        }
        PageInputs in;
        ReadFields(record, *form, in);
        // Records whose form holds no value are skipped rather than encoded empty.
        if (!HoldsValue(record, in.values, in.secondSelected)) {
            continue;
        }
        if (const auto fault = CheckRecordValues(record, in.values, in.unencodable)) {
            error = *fault;
            return std::nullopt;
        }
        const auto bytes = EncodeRecordBytes(record, in.values);
        records.push_back({record.identifier, in.values,
                           std::vector<std::uint8_t>(bytes->data(), bytes->data() + bytes->length)});
    }
    return records;
}

void WebSession::ApplyBatch(const BatchStep& step) {
    if (step.progress) {
        out_["cmdStatus"] = {
            {"text", BatchProgressText(batchJob_ == BatchJob::Write, step.progress->done,
                                       step.progress->total, step.progress->identifier)},
            {"colour", "blue"}};
    }
    switch (step.replyTimer) {
        case BatchStep::ReplyTimer::Keep:
            break;
        case BatchStep::ReplyTimer::Start:
            // Batch replies have their own timer, separate from a page's replyDue_; Tick hands its
            // expiry to batch_.OnReplyTimeout.
            batchDue_ = nowMs_ + kReplyTimeoutMs;
            break;
        case BatchStep::ReplyTimer::Stop:
            batchDue_.reset();
            break;
    }
    if (step.frameCode) {
        SendFrame(*step.frameCode, step.framePayload.data(),
                  static_cast<std::uint16_t>(step.framePayload.size()));
    }
    if (step.textCommand) {
        SendText(*step.textCommand);
    }
    if (step.finished) {
        // A finished job cancels its timer even when its last step asked for none.
        batchDue_.reset();
        FinishBatch();
    }
}

void WebSession::FinishBatch() {
    const BatchJob job = batchJob_;
    // Reset before the table is built, so the session is free for a new job by the time the answer
    // goes out.
    batchJob_ = BatchJob::None;
    const bool success = batch_.succeeded();
    ResultTable table;
    if (job == BatchJob::Compare && opened_) {
        table = ComparisonTable(opened_->records, batch_.results(), success);
    } else {
        if (job == BatchJob::Read) {
            // Only a plain read fills the forms, and only with the records actually read; a
            // comparison leaves the forms as they are.
            for (const BatchProcess::RecordResult& result : batch_.results()) {
                if (result.outcome == BatchProcess::Outcome::Read) {
                    ShowRecord(result.identifier, result.values);
                }
            }
        }
        table = BatchResultTable(batch_.results(), job == BatchJob::Write, success);
    }
    out_["cmdStatus"] = {{"text", table.status}, {"colour", table.success ? "green" : "red"}};
    out_["table"] = {{"title", table.title},
                     {"headers", table.headers},
                     {"rows", table.rows},
                     {"summary", table.summary}};
}

void WebSession::ShowRecord(std::uint8_t identifier, const ConfigValues& values) {
    Json list = Json::array();
    for (const ConfigFieldValue& value : values) {
        // Record texts are Latin-1 and are converted for the page. A record shown twice before a
        // Take keeps only the last values.
        list.push_back({{"text", Latin1ToUtf8(value.text)}, {"on", value.on}});
    }
    out_["records"][std::to_string(identifier)] = list;
}

void WebSession::OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) {
    // While a batch runs, the configuration replies are its own.
    if (batch_.running()) {
        ApplyBatch(batch_.OnConfigurationReply(payload, length));
        return;
    }
    const ConfigReplyAction reply = workflow_.OnConfigurationReply(payload, length);
    // Replies the page workflow does not turn into a record are dropped without an answer.
    if (!reply.record) {
        return;
    }
    ApplyReply(reply.action);
    ShowRecord(reply.record->identifier(), reply.record->values);
}

void WebSession::OnAcknowledgement() {
    if (batch_.running()) {
        ApplyBatch(batch_.OnAcknowledgement());
        return;
    }
    ApplyReply(workflow_.OnAcknowledgement());
}

void WebSession::OnRejection() {
    if (batch_.running()) {
        ApplyBatch(batch_.OnRejection());
        return;
    }
    ApplyReply(workflow_.OnRejection());
}

void WebSession::OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                                       std::uint32_t serial) {
    SetPanel(1, ApplyIdentification(connection_, model, version, serial));
    // The update asks the new firmware for its version when the verdict was lost.
    if (update_.takesIdentification()) {
        update_.OnIdentification(version);
    }
}

void WebSession::OnBootloaderReply(std::uint8_t code, const std::uint8_t* payload,
                                   std::uint16_t length) {
    update_.OnBootloaderReply(code, payload, length, out_);
}

void WebSession::OnStatusReply(const std::uint8_t* payload, std::uint16_t length) {
    // The reception time is the time given with the Received call that delivered the bytes.
    const auto receivedMs = static_cast<std::uint64_t>(nowMs_);
    if (monitor_.recordingActive) {
        LogEntryBytes entry{};
        const std::size_t size = EncodeLogEntry(receivedMs, payload, length, entry);
        // An entry that would take the log past kMaxLogFileSize is not appended, and recording
        // stops with the file-full message. logSize_ counts the header and every entry, while
        // logBytes_ holds only what the next Take has not yet sent.
        if (size == 0) {
            // Nothing a status reply can carry; kept out of the log.
        } else if (logSize_ + size > kMaxLogFileSize) {
            StopRecording(RecordingWriteMessage(RecordingWrite::FileFull));
        } else {
            logBytes_.append(reinterpret_cast<const char*>(entry.data()), size);
            logSize_ += size;
        }
    }
    const std::optional<DebugStatusView> view = DecodeDebugStatus(payload, length);
    if (!view) {
        return;
    }
    // The serial number is kept for the name of the next log file.
    monitor_.lastSerialNumber = view->serialNumber;
    // During a playback the tabs show the log, not a mix of the log and the line.
    if (!monitor_.replayActive) {
        ShowDebug(*view, receivedMs);
    }
}

void WebSession::ShowDebug(const DebugStatusView& view, std::uint64_t receivedMs) {
    Json labels = Json::object();
    // Labels are keyed by name, and the colour is sent only for labels that have one.
    for (std::size_t k = 0; k < kStatusLabelCount; ++k) {
        const LabelValue& value = view.labels[k];
        Json label = {{"text", value.text}};
        if (value.colour) {
            label["colour"] = ColourName(*value.colour);
        }
        labels[std::string(StatusLabelName(StatusLabelAt(k)))] = label;
    }
    const StatusReadings& r = view.readings;
    out_["debug"] = {{"labels", labels},
                     {"hint", view.moduleHint},
                     {"signal", view.signalClass},
                     {"readings",
                      {{"t", receivedMs},
                       {"rssi", r.rssi},
                       {"hdop", r.hdop},
                       {"fix", r.gpsFixValid},
                       {"gprs", r.gprsRegistered},
                       {"speed", r.speed},
                       {"ext", r.extBatteryCentivolts},
                       {"int", r.intBatteryCentivolts},
                       {"lat", r.latitude},
                       {"lon", r.longitude}}}};
}

void WebSession::StartRecording() {
    // A playback blocks recording, and the page is told recording stayed off.
    if (monitor_.replayActive) {
        out_["log"]["recording"] = false;
        return;
    }
    const LogHeaderBytes header = EncodeLogHeader();
    monitor_.recordingActive = true;
    logSize_ = header.size();
    // The header is the first chunk the page appends to the new file, and logSize_ starts with its
    // size.
    logBytes_.assign(reinterpret_cast<const char*>(header.data()), header.size());
    monitor_.logFilePath =
        LogFilePathFor(ProposedLogFileName(monitor_.lastSerialNumber, nowMs_));
    out_["log"]["start"] = monitor_.logFilePath;
    out_["log"]["recording"] = true;
}

void WebSession::StopRecording(const std::string& message) {
    // Stopping when not recording does nothing. Bytes already queued in logBytes_ still go out
    // with the next Take.
    if (!monitor_.recordingActive) {
        return;
    }
    monitor_.recordingActive = false;
    out_["log"]["recording"] = false;
    if (!message.empty()) {
        Message(kErrorCaption, message);
    }
}

void WebSession::OpenReplay() {
    // The copy is one byte larger than the data. If the allocation fails, the page gets the
    // no-memory message and buffer_ is kept.
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[buffer_.size() + 1]);
    if (!bytes) {
        Message(kErrorCaption, std::string(LogLoadMessage(LogLoadError::NoMemory)));
        return;
    }
    std::copy(buffer_.begin(), buffer_.end(), bytes.get());
    const std::size_t count = buffer_.size();
    buffer_.clear();
    // The page's buffer is released before loading, so the file is not held twice.
    buffer_.shrink_to_fit();
    LoadedLog log = LoadLogBytes(std::move(bytes), count);
    if (log.error != LogLoadError::None) {
        Message(kErrorCaption, std::string(LogLoadMessage(log.error)));
        return;
    }
    // A running recording ends before the playback starts, without any message.
    StopRecording("");
    StartReplay(monitor_, std::move(log));
    // The first entry plays one interval after opening, at the current speed step.
    replayDue_ = nowMs_ + ReplayIntervalMs(monitor_.replaySpeedStep);
    out_["replay"] = {{"active", true},
                      {"size", monitor_.replaySize},
                      {"offset", 0},
                      {"counter", ReplayCounterText(0)},
                      {"speed", std::string(ReplaySpeedCaption(monitor_.replaySpeedStep))},
                      {"paused", false}};
    out_["debugClear"] = true;
}

void WebSession::StopReplayWithMessage(const std::string& message) {
    if (!monitor_.replayActive) {
        return;
    }
    StopReplay(monitor_);
    replayDue_.reset();
    out_["replay"]["active"] = false;
    if (!message.empty()) {
        Message(kErrorCaption, message);
    }
}

void WebSession::ReplayTimer() {
    const ReplayStep step = StepReplay(monitor_);
    switch (step.kind) {
        case ReplayStepKind::Idle:
            return;
        case ReplayStepKind::Entry:
            // An entry that does not decode is not shown, but the offset and counter still
            // advance.
            if (const std::optional<DebugStatusView> view =
                    DecodeDebugStatus(step.entry.payload, step.entry.length)) {
                ShowDebug(*view, step.entry.receivedMs);
            }
            out_["replay"]["offset"] = monitor_.replayOffset;
            out_["replay"]["counter"] = ReplayCounterText(monitor_.replayMessageCount);
            return;
        case ReplayStepKind::End:
            StopReplayWithMessage("");
            return;
        case ReplayStepKind::Truncated:
        case ReplayStepKind::Corrupt:
            StopReplayWithMessage(ReplayStopMessage(step));
            return;
    }
}

void WebSession::PollingTimer() {
    const PollingTickResult result =
        PollingTick(connection_, {nowMs_ / 1000, linkReady_,
                                  debugShown_});
    std::string clock = result.clockText;
    if (!clock.empty() && clock.back() == '\n') {
        // A clock text ending in a newline loses it before it goes to panel 0.
        clock.pop_back();
    }
    SetPanel(0, clock);
    if (result.clearIdentification) {
        SetPanel(1, "");
    }
    if (result.sendIdentificationRequest) {
        SendFrame(kCmdIdentificationRequest);
    }
}

void WebSession::Received(const std::uint8_t* data, std::size_t count, double nowMs) {
    nowMs_ = Moment(nowMs);
    if (data == nullptr || count == 0) {
        return;
    }
    assembler_.Feed(data, count, dispatcher_);
}

void WebSession::Tick(double nowMs) {
    nowMs_ = Moment(nowMs);
    // A timer late by more than its period (a tab in the background) runs once, not in a burst.
    const auto next = [this](std::int64_t due, int period) {
        // A late timer is rescheduled from now rather than from its old due time. With due 1000
        // and period 500, a tick at 1200 gives 1500, but a tick at 3000 gives 3500 instead of
        // firing for 1500, 2000 and so on.
        return due + period > nowMs_ ? due + period : nowMs_ + period;
    };
    if (pollingDue_ <= nowMs_) {
        // A due time of 0 means never scheduled: polling runs on the first Tick and then once per
        // period.
        pollingDue_ = pollingDue_ == 0 ? nowMs_ + kPollingPeriodMs
                                       : next(pollingDue_, kPollingPeriodMs);
        PollingTimer();
    }
    if (replyDue_ && *replyDue_ <= nowMs_) {
        // Cleared before the handler runs, so a timeout action that starts a new reply timer keeps
        // it.
        replyDue_.reset();
        ApplyReply(workflow_.OnReplyTimeout());
    }
    if (batchDue_ && *batchDue_ <= nowMs_) {
        batchDue_.reset();
        ApplyBatch(batch_.OnReplyTimeout());
    }
    if (statusDue_ && *statusDue_ <= nowMs_) {
        statusDue_ = next(*statusDue_, kStatusPeriodMs);
        SendFrame(kCmdStatusRequest);
    }
    if (updateSecondDue_ <= nowMs_) {
        updateSecondDue_ = updateSecondDue_ == 0 ? nowMs_ + 1000 : next(updateSecondDue_, 1000);
        update_.Timeout();
    }
    if (maquinaDue_ && *maquinaDue_ <= nowMs_) {
        maquinaDue_ = next(*maquinaDue_, kMaquinaPeriodMs);
        update_.Maquina(assembler_.counters(), out_);
    }
    if (replayDue_ && *replayDue_ <= nowMs_) {
        // The interval is read at each step, so a speed change takes effect from the next entry.
        replayDue_ = next(*replayDue_, ReplayIntervalMs(monitor_.replaySpeedStep));
        ReplayTimer();
    }
}

void WebSession::SendFrame(std::uint8_t code, const std::uint8_t* payload,
                           std::uint16_t length) {
    // Frames are dropped, not queued, while no port is open.
    if (!linkReady_) {
        return;
    }
    toWrite_ += BuildFrameLine(payload, length, code);
}

void WebSession::SendText(std::string_view text) {
    if (linkReady_) {
        toWrite_ += text;
    }
}

// Kept as text until the answer is taken: identification replies can come in the thousands
// between two takes (a stream of frames), and only the last one shows.
void WebSession::SetPanel(int panel, const std::string& text) {
    // An empty text is still sent and clears the panel; only panels left unset are omitted. at()
    // throws for a panel number beyond panels_.
    panels_.at(static_cast<std::size_t>(panel)) = text;
}

void WebSession::Message(const std::string& caption, const std::string& text) {
    out_["messages"].push_back({{"caption", caption}, {"text", text}});
}

void WebSession::Wake() {
    // The update's evaluation runs while its process asks for it.
    if (!update_.maquinaEnabled()) {
        maquinaDue_.reset();
    } else if (!maquinaDue_) {
        maquinaDue_ = nowMs_ + kMaquinaPeriodMs;
    }
    // The earliest due time of all timers tells the page when to call Tick next. Polling and the
    // update's one-second timer count as due now until first scheduled.
    std::int64_t wake = pollingDue_ == 0 ? nowMs_ : pollingDue_;
    wake = std::min(wake, updateSecondDue_ == 0 ? nowMs_ : updateSecondDue_);
    for (const auto& due : {replyDue_, statusDue_, replayDue_, batchDue_, maquinaDue_}) {
        if (due) {
            wake = std::min(wake, *due);
        }
    }
    out_["wake"] = wake;
}

std::string WebSession::Take() {
    if (!toWrite_.empty()) {
        out_["write"] = Hex(toWrite_);
        toWrite_.clear();
    }
    if (!logBytes_.empty()) {
        out_["log"]["append"] = Hex(logBytes_);
        logBytes_.clear();
    }
    for (std::size_t panel = 0; panel < panels_.size(); ++panel) {
        if (panels_[panel]) {
            out_["panels"][std::to_string(panel)] = *panels_[panel];
            panels_[panel].reset();
        }
    }
    Wake();
    // Closing the page now would lose work in flight: the page asks first.
    out_["busy"] = workflow_.writePending() ||
                   (batch_.running() && batchJob_ == BatchJob::Write) || update_.inProgress();
    // Replacing invalid UTF-8 instead of throwing keeps any stray byte from breaking the whole
    // answer.
    std::string text = out_.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Each answer holds only what happened since the previous Take.
    out_ = Json::object();
    return text;
}

}  // namespace travo::web
