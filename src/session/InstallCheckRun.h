#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "diagnostics/InstallCheck.h"
#include "link/ReplyHandlers.h"
#include "session/ConfigBatch.h"

class QTimer;

namespace travo {

class LinkService;

// Runs the installation check on the link: asks for a status record twice a second, feeds each
// one to the check, and once the check has ended reads the whole configuration for the report
// (not when the tracker stopped answering or the port closed). For the window and travo-cli.
//
// While it runs it takes the status replies and hands each one on to whoever had them before
// (the Debug window keeps showing them).
class InstallCheckRun : public QObject, private StatusReplyHandler {
    Q_OBJECT
public:
    static constexpr int kRequestIntervalMs = 500;

    enum class Phase : std::uint8_t {
        Idle,
        Checking,  // watching status records
        ReadingConfiguration,
        Done,  // result() and configuration() are final
    };

    explicit InstallCheckRun(LinkService& link, QObject* parent = nullptr);
    ~InstallCheckRun() override;

    // Milliseconds since 1970-01-01 00:00:00 UTC; tests step their own.
    void SetClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

    // False while a run is going on or the port is not open.
    bool Start(VehicleSystem system, std::int64_t durationMs = kInstallLimits.defaultDurationMs);
    // The technician stops: the check ends as stopped and the configuration is still read.
    void Stop();
    // Ends a run at once, without reading the configuration (the window closing).
    void Abort();

    Phase phase() const { return phase_; }
    bool running() const {
        return phase_ == Phase::Checking || phase_ == Phase::ReadingConfiguration;
    }
    // Valid from Start() on.
    const InstallCheckResult& result() const;
    std::int64_t RemainingMs() const;
    // The configuration read at the end: empty when it was not read. A record may be missing
    // (outcome other than Read) when the tracker did not answer for it.
    const std::vector<ConfigBatch::RecordResult>& configuration() const { return configuration_; }

    // The request timer's handler; tests call it to step time.
    void Poll();

signals:
    // The check's items changed (a record arrived or time passed).
    void updated();
    // The verdict is known; the configuration is being read, unless it cannot be.
    void checkEnded();
    // Before each configuration record: how many are done, of how many.
    void configurationProgress(int done, int total);
    // Everything is in: the report can be made.
    void finished();

private:
    void OnStatusReply(const std::uint8_t* payload, std::uint16_t length) override;
    void EndCheck();
    void LinkClosed();
    void Release();
    void DropBatch();

    LinkService& link_;
    QTimer* timer_ = nullptr;
    ConfigBatch* batch_ = nullptr;
    std::function<std::int64_t()> clock_;
    std::unique_ptr<InstallCheck> check_;
    StatusReplyHandler* previous_ = nullptr;
    bool holdingStatus_ = false;
    Phase phase_ = Phase::Idle;
    std::vector<ConfigBatch::RecordResult> configuration_;
};

}  // namespace travo
