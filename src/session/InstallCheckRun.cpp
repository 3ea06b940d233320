/*
 * Drives an InstallCheck from the link. Start takes the status replies and a repeating 500 ms
 * timer sends a status request on each tick. Each decoded reply is fed to the check with the
 * clock's time. When the check stops running, by a tick, a reply, Stop or the port closing,
 * EndCheck gives the status replies back and, if the tracker was answering, reads every record
 * through a ConfigBatch. Phase goes Idle, Checking, ReadingConfiguration, Done; Abort jumps to
 * Done without reading.
 */
#include "session/InstallCheckRun.h"

#include <QDateTime>
#include <QTimer>

#include "link/Protocol.h"
#include "serial/LinkService.h"

namespace travo {

InstallCheckRun::InstallCheckRun(LinkService& link, QObject* parent)
    : QObject(parent), link_(link), clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("TimerVerificacao"));
    timer_->setInterval(kRequestIntervalMs);
    connect(timer_, &QTimer::timeout, this, &InstallCheckRun::Poll);
    connect(&link_, &LinkService::portClosed, this, &InstallCheckRun::LinkClosed);
}

InstallCheckRun::~InstallCheckRun() {
    // Release comes first so the dispatcher no longer points here; a batch still running restores
    // the configuration handler in its own destructor.
    Release();
    delete batch_;
}

const InstallCheckResult& InstallCheckRun::result() const {
    // Before any Start there is no check, so an empty result is returned.
    static const InstallCheckResult none;
    return check_ ? check_->result() : none;
}

std::int64_t InstallCheckRun::RemainingMs() const {
    return check_ ? check_->RemainingMs(clock_()) : 0;
}

bool InstallCheckRun::Start(VehicleSystem system, std::int64_t durationMs) {
    // Only the port's being open is checked here; ConfigBatch also needs the link to be ready.
    if (running() || !link_.isOpen()) {
        return false;
    }
    // Cleared so that configuration() stays empty until this run's read ends.
    configuration_.clear();
    check_ = std::make_unique<InstallCheck>(system, clock_(), durationMs);
    phase_ = Phase::Checking;
    previous_ = link_.dispatcher().statusHandler();
    link_.dispatcher().SetStatusHandler(this);
    holdingStatus_ = true;
    timer_->start();
    // The first request goes out at once instead of after the first 500 ms tick.
    link_.SendFrame(kCmdStatusRequest);
    emit updated();
    return true;
}

void InstallCheckRun::Poll() {
    if (phase_ != Phase::Checking) {
        return;
    }
    // Ticking with the current time lets the check end by time even when no records arrive.
    check_->Tick(clock_());
    if (!check_->running()) {
        EndCheck();
        return;
    }
    link_.SendFrame(kCmdStatusRequest);
    emit updated();
}

void InstallCheckRun::OnStatusReply(const std::uint8_t* payload, std::uint16_t length) {
    // Every reply is handed on first, whatever the phase, so the previous handler keeps seeing
    // each record.
    if (previous_ != nullptr) {
        previous_->OnStatusReply(payload, length);
    }
    if (phase_ != Phase::Checking) {
        return;
    }
    const auto view = DecodeDebugStatus(payload, length);
    // Payloads that do not decode as a status record are ignored.
    if (!view) {
        return;
    }
    check_->Add(view->readings, clock_());
    if (!check_->running()) {
        EndCheck();
        return;
    }
    emit updated();
}

void InstallCheckRun::Stop() {
    if (phase_ == Phase::Checking) {
        check_->Stop(CheckEnd::Stopped, clock_());
        EndCheck();
    }
}

void InstallCheckRun::Abort() {
    if (phase_ == Phase::Checking) {
        check_->Stop(CheckEnd::Stopped, clock_());
    }
    Release();
    DropBatch();
    // check_ is kept so result() stays readable after an abort.
    phase_ = check_ ? Phase::Done : Phase::Idle;
}

// The verdict is in: the status records are given back, and the configuration is read while
// the tracker is known to answer.
void InstallCheckRun::EndCheck() {
    // Stopped before the signals are emitted, so no Poll runs while listeners react.
    timer_->stop();
    Release();
    emit updated();
    emit checkEnded();
    const CheckEnd end = check_->result().end;
    // A check that ended Silent or PortClosed skips the configuration read entirely.
    const bool answering = end != CheckEnd::Silent && end != CheckEnd::PortClosed;
    // Set before ReadAll, because the batch may emit finished synchronously and the lambda only
    // accepts it in this phase.
    phase_ = Phase::ReadingConfiguration;
    DropBatch();
    batch_ = new ConfigBatch(link_, this);
    connect(batch_, &ConfigBatch::progress, this,
            [this](int done, int total, int) { emit configurationProgress(done, total); });
    connect(batch_, &ConfigBatch::finished, this, [this] {
        if (phase_ == Phase::ReadingConfiguration) {
            configuration_ = batch_->results();
            phase_ = Phase::Done;
            emit finished();
        }
    });
    // ReadAll is refused when the port is closed or the link is not ready; the run then ends Done
    // with no configuration.
    if (!answering || !batch_->ReadAll()) {
        phase_ = Phase::Done;
        emit finished();
    }
}

void InstallCheckRun::LinkClosed() {
    // The batch is connected to portClosed itself and abandons its own read.
    if (phase_ == Phase::Checking) {
        check_->Stop(CheckEnd::PortClosed, clock_());
        EndCheck();
    }
    // A configuration read under way ends by itself: the batch marks the rest not done.
}

// A running batch gives the configuration replies back to the pages when it is deleted, so it
// goes at once; an ended one may be inside its own signal and goes later.
void InstallCheckRun::DropBatch() {
    if (batch_ != nullptr && batch_->running()) {
        delete batch_;
    } else if (batch_ != nullptr) {
        batch_->deleteLater();
    }
    batch_ = nullptr;
}

void InstallCheckRun::Release() {
    timer_->stop();
    if (holdingStatus_) {
        holdingStatus_ = false;
        // Restored only when still the dispatcher's handler, so a handler someone else set in
        // between is not overwritten.
        if (link_.dispatcher().statusHandler() == this) {
            link_.dispatcher().SetStatusHandler(previous_);
        }
        previous_ = nullptr;
    }
}

}  // namespace travo
