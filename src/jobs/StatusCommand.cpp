/*
 * Asks a tracker for status records on a timer and prints each decoded record as text or as one
 * JSON line. Run registers as the dispatcher's status handler, starts the timer and asks at once.
 * Ask counts the requests without an answer, and OnStatusReply sets that count back to zero. A
 * status job ends on its first printed record or after kStatusAttempts unanswered requests; a
 * monitor goes on until Interrupt.
 */
#include "jobs/StatusCommand.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "diagnostics/DebugStatus.h"
#include "jobs/JobText.h"
#include "link/Protocol.h"
#include "serial/LinkService.h"

namespace travo::jobs {

StatusCommand::StatusCommand(LinkService& link, const JobRequest& options, CommandOutput& output,
                             QObject* parent)
    : TrackerCommand(link, options, output, parent) {
    timer_ = new QTimer(this);
    timer_->setInterval(options_.kind == JobKind::Monitor ? kMonitorIntervalMs : kStatusIntervalMs);
    connect(timer_, &QTimer::timeout, this, &StatusCommand::Ask);
}

StatusCommand::~StatusCommand() {
    // The handler is cleared so the dispatcher does not call into a destroyed command.
    link_.dispatcher().SetStatusHandler(nullptr);
}

void StatusCommand::Run() {
    link_.dispatcher().SetStatusHandler(this);
    timer_->start();
    Ask();
}

void StatusCommand::Ask() {
    if (finished()) {
        return;
    }
    // Checked before sending: Run sends the first request and two ticks send two more, so the
    // third tick after that ends the job, one interval after the last request.
    if (options_.kind == JobKind::Status && unanswered_ == kStatusAttempts) {
        output_.Err(QStringLiteral("O equipamento não respondeu ao pedido de status.\n"));
        Finish(Outcome::NotVerified);
        return;
    }
    // At 500 ms per request, six unanswered requests make about 3 s of silence; a reply clears
    // silenceReported_, so a later silence is reported again.
    if (options_.kind == JobKind::Monitor && unanswered_ == kSilentRequests && !silenceReported_) {
        silenceReported_ = true;
        output_.Err(QStringLiteral("O equipamento não está respondendo.\n"));
    }
    ++unanswered_;
    link_.SendFrame(kCmdStatusRequest);
}

void StatusCommand::OnStatusReply(const std::uint8_t* payload, std::uint16_t length) {
    const auto view = DecodeDebugStatus(payload, length);
    // A payload that does not decode is ignored and does not count as an answer.
    if (finished() || !view) {
        return;
    }
    unanswered_ = 0;
    silenceReported_ = false;
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    bool printed = false;
    if (options_.json) {
        QByteArray line = StatusJson(*view);
        if (options_.kind == JobKind::Monitor) {
            // The monitor's JSON line is parsed again to add a "time" field with the UTC time in
            // ISO format.
            QJsonObject object = QJsonDocument::fromJson(line).object();
            object[QStringLiteral("time")] = now;
            line = QJsonDocument(object).toJson(QJsonDocument::Compact);
        }
        printed = output_.Out(line + '\n');
    } else {
        // A monitor text record gets a "# time" header and a trailing blank line to set it apart
        // from the next one.
        const QString header =
            options_.kind == JobKind::Monitor ? QStringLiteral("# %1\n").arg(now) : QString();
        printed = output_.Out(header + StatusText(*view) +
                              (header.isEmpty() ? QString() : QStringLiteral("\n")));
    }
    // Output that cannot be written ends the command; a monitor would go on for nobody.
    if (!printed) {
        Finish(Outcome::OutputFile);
        return;
    }
    if (options_.kind == JobKind::Status) {
        Finish(Outcome::Success);
    }
}

// The monitor's normal end.
void StatusCommand::Interrupt() {
    if (options_.kind == JobKind::Monitor) {
        timer_->stop();
        Finish(Outcome::Success);
        return;
    }
    // A status job ends as any interrupted command: "Interrompido." and NotVerified.
    TrackerCommand::Interrupt();
}

}  // namespace travo::jobs
