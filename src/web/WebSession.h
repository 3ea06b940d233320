#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/BatchProcess.h"
#include "config/PageWorkflow.h"
#include "config/ProfileFormat.h"
#include "connection/ConnectionState.h"
#include "diagnostics/DebugStatus.h"
#include "diagnostics/LogReplay.h"
#include "link/FrameAssembler.h"
#include "link/FrameDispatcher.h"
#include "link/LinkCounters.h"
#include "link/ReplyHandlers.h"
#include "web/WebUpdate.h"

// The configurator's session for the page in the browser: the same connection rules, settings
// pages, diagnostics and log as the desktop's windows, behind plain values.
//
// The page tells the session what happened (bytes received, the port opened, closed or lost, a
// button pressed, the time) and takes back, as one JSON object, what to do: bytes to write,
// texts to show, messages, the moment it wants to be woken. The session never waits and never
// calls out; time only passes through the moments it is given.
namespace travo::web {

class WebSession final : private StatusReplyHandler,
                         private IdentificationReplyHandler,
                         private ConfigReplyHandler,
                         private BootloaderReplyHandler {
public:
    WebSession();

    // A command from the page, a JSON object with "cmd" (see docs/web.md). Bad JSON, an
    // unknown command or a field of the wrong type is answered with an "error" in the next
    // output. Nothing here throws: the module is built without exceptions.
    void Command(std::string_view json, double nowMs);
    // Bytes received from the port.
    void Received(const std::uint8_t* data, std::size_t count, double nowMs);
    // Time has passed: runs every timer that is due.
    void Tick(double nowMs);
    // What changed since the last call, as JSON; always holds "wake", the moment (ms since 1970)
    // the page should call Tick next.
    std::string Take();

    // Room for bytes the page hands over: received bytes, a log file to play back.
    std::uint8_t* Buffer(std::size_t count);

    const LinkCounters& counters() const { return assembler_.counters(); }

private:
    using Json = nlohmann::json;

    void OnStatusReply(const std::uint8_t* payload, std::uint16_t length) override;
    void OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                               std::uint32_t serial) override;
    void OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) override;
    void OnAcknowledgement() override;
    void OnRejection() override;
    void OnBootloaderReply(std::uint8_t code, const std::uint8_t* payload,
                           std::uint16_t length) override;

    void Run(const Json& command);
    void Tables();
    void Opened(const std::string& port);
    void OpenFailed(const std::string& name, const std::string& detail);
    void Closed();
    void Lost(bool duringWrite);
    void PageCommand(const std::string& what, const Json& command);
    // The whole configuration ("Perfil").
    bool BatchReady();
    void ReadAll(bool compare);
    void WriteAll(const Json& command);
    void SaveProfile(const Json& command);
    void OpenProfile();
    // What the pages hold, one record per page form that holds any value, each checked with
    // the pages' own rules; on a fault, nothing, and `error` says which record and field.
    std::optional<std::vector<ProfileRecord>> Collect(const Json& command, std::string& error);
    void ApplyBatch(const BatchStep& step);
    void FinishBatch();
    void Apply(int page, std::size_t sub, const PageAction& action);
    void ApplyReply(const PageAction& action);
    void ShowRecord(std::uint8_t identifier, const ConfigValues& values);
    void ShowDebug(const DebugStatusView& view, std::uint64_t receivedMs);
    void StartRecording();
    void StopRecording(const std::string& message);
    void OpenReplay();
    void StopReplayWithMessage(const std::string& message);
    void ReplayTimer();
    void PollingTimer();
    void SendFrame(std::uint8_t code, const std::uint8_t* payload = nullptr,
                   std::uint16_t length = 0);
    void SendText(std::string_view text);
    void SetPanel(int panel, const std::string& text);
    void Message(const std::string& caption, const std::string& text);
    void Wake();

    std::int64_t nowMs_ = 0;
    ConnectionState connection_;
    FrameAssembler assembler_;
    FrameDispatcher dispatcher_;
    PageWorkflow workflow_;
    BatchProcess batch_;
    enum class BatchJob : std::uint8_t { None, Read, Write, Compare };
    BatchJob batchJob_ = BatchJob::None;
    std::optional<ProfileContent> opened_;  // the profile opened last, for comparing
    WebUpdate update_;
    std::map<int, bool> editMode_;
    bool linkReady_ = false;
    std::string port_;
    bool debugShown_ = false;
    DebugMonitorState monitor_;
    std::uint64_t logSize_ = 0;

    // The timers, as the moments they run out; none while stopped.
    std::int64_t pollingDue_ = 0;
    std::optional<std::int64_t> replyDue_;
    std::optional<std::int64_t> statusDue_;
    std::optional<std::int64_t> replayDue_;
    std::optional<std::int64_t> batchDue_;
    std::optional<std::int64_t> maquinaDue_;  // the update's 50-ms evaluation
    std::int64_t updateSecondDue_ = 0;        // its 1-s count-down

    std::array<std::optional<std::string>, 3> panels_;  // the status bar's new texts
    std::string toWrite_;   // bytes for the port
    std::string logBytes_;  // the recording's new bytes
    Json out_ = Json::object();
    std::vector<std::uint8_t> buffer_;
};

// The timers' periods.
inline constexpr int kPollingPeriodMs = 1000;
inline constexpr int kStatusPeriodMs = 500;
inline constexpr int kMaquinaPeriodMs = 50;

}  // namespace travo::web
