#pragma once

#include "jobs/TrackerCommand.h"
#include "link/ReplyHandlers.h"

class QTimer;

namespace travo::jobs {

// The status and monitor jobs: status records decoded as the Debug window shows them.
//
// - status: one record; the request is repeated every second, three times in all.
// - monitor: a request twice a second, each record printed as it comes, until SIGINT or
//   SIGTERM (exit 0). A tracker that stops answering is said once on standard error; the
//   monitor keeps asking.
class StatusCommand final : public TrackerCommand, private StatusReplyHandler {
    Q_OBJECT
public:
    static constexpr int kMonitorIntervalMs = 500;
    static constexpr int kStatusIntervalMs = 1000;
    static constexpr int kStatusAttempts = 3;
    // Unanswered monitor requests in a row before the silence is reported.
    static constexpr int kSilentRequests = 6;

    StatusCommand(LinkService& link, const JobRequest& options, CommandOutput& output,
                  QObject* parent = nullptr);
    ~StatusCommand() override;

    void Interrupt() override;

protected:
    void Run() override;

private:
    void Ask();
    void OnStatusReply(const std::uint8_t* payload, std::uint16_t length) override;

    QTimer* timer_ = nullptr;
    int unanswered_ = 0;
    bool silenceReported_ = false;
};

}  // namespace travo::jobs
