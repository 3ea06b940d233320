/*
 * Carries one command on one port through preparing, opening, identifying, the command's own Run,
 * then finishing and closing. Start runs Prepare, and BeginOpenPort finds the port's device and
 * opens it through the event loop. PortOpened then either runs the command or asks for
 * identification, retried on a single-shot timer, and OnIdentificationReply runs it. Finish closes
 * the history entry once, and CloseWhenSent waits for pending output before closing the port and
 * reporting Finished. Every message passes through RecordingOutput, which keeps the last one for
 * the history entry.
 */
#include "jobs/TrackerCommand.h"

#include <QTimer>
#include <utility>

#include "connection/ConnectionState.h"
#include "history/HistoryRecorder.h"
#include "history/JobEntry.h"
#include "jobs/JobHistory.h"
#include "jobs/JobText.h"
#include "link/Protocol.h"
#include "platform/PortScan.h"
#include "serial/LinkService.h"

namespace travo::jobs {

// Forwards everything unchanged; it only remembers the last message, trimmed, for the history
// entry.
class TrackerCommand::RecordingOutput final : public CommandOutput {
public:
    explicit RecordingOutput(CommandOutput& output) : output_(output) {}

    bool Out(const QString& text) override { return output_.Out(text); }
    bool Out(const QByteArray& utf8) override { return output_.Out(utf8); }
    void Err(const QString& text) override {
        // A progress line drawn in place is no message.
        if (!text.contains(QLatin1Char('\r')) && !text.trimmed().isEmpty()) {
            lastMessage_ = text.trimmed();
        }
        output_.Err(text);
    }
    void Progress(const QString& step, int percent) override { output_.Progress(step, percent); }
    void Identified(std::uint8_t model, std::uint8_t version, std::uint32_t serial) override {
        output_.Identified(model, version, serial);
    }
    QString ClaimFile(const QString& path) override { return output_.ClaimFile(path); }
    void Finished(Outcome code) override { output_.Finished(code); }
    bool terminalProgress() const override { return output_.terminalProgress(); }
    bool alone() const override { return output_.alone(); }

    const QString& lastMessage() const { return lastMessage_; }
    // Lets a command set the entry's message itself, replacing what Err recorded.
    void SetLastMessage(const QString& text) { lastMessage_ = text.trimmed(); }

private:
    CommandOutput& output_;
    QString lastMessage_;
};

TrackerCommand::TrackerCommand(LinkService& link, const JobRequest& options, CommandOutput& output,
                               QObject* parent)
    : QObject(parent),
      recording_(std::make_unique<RecordingOutput>(output)),
      link_(link),
      options_(options),
      output_(*recording_),
      progressShown_(output.terminalProgress()) {
    // A history entry exists only for recorded jobs other than the monitor; a port that parses to
    // a positive number is named "COMn", and any other is kept as given.
    if (options_.kind != JobKind::Monitor && options_.recorded) {
        const int number = ParseComNumber(options_.port).value_or(0);
        entry_ = std::make_unique<history::JobEntry>(
            HistoryKind(options_.kind), HistoryPlace(options_.place),
            number > 0 ? QStringLiteral("COM%1").arg(number) : options_.port,
            history::Recorder::Current());
    }
    identifyTimer_ = new QTimer(this);
    identifyTimer_->setSingleShot(true);
    identifyTimer_->setInterval(kIdentifyIntervalMs);
    connect(identifyTimer_, &QTimer::timeout, this, &TrackerCommand::AskIdentification);
    connect(&link_, &LinkService::linkFailed, this, &TrackerCommand::LinkFailed);
    connect(&link_, &LinkService::portOpened, this, &TrackerCommand::PortOpened);
    // An open failure counts only while this command is opening the port.
    connect(&link_, &LinkService::openFailed, this, [this](const QString& detail) {
        if (opening_) {
            OpenFailed(detail);
        }
    });
}

TrackerCommand::~TrackerCommand() {
    link_.dispatcher().SetIdentificationHandler(nullptr);
}

void TrackerCommand::Start() {
    // Ended before it began (a station stopped while others opened): nothing is touched.
    if (finished_ || opening_) {
        return;
    }
    const Outcome prepared = Prepare();
    // A refused preparation ends the command without touching the port.
    if (prepared != Outcome::Success) {
        Finish(prepared);
        return;
    }
    BeginOpenPort();
}

void TrackerCommand::BeginOpenPort() {
    const int number = ParseComNumber(options_.port).value_or(0);
    QString devicePath;
    for (const ComPortEntry& port : ListComPorts()) {
        // If several entries share the number, the last one listed is used.
        if (port.number == number) {
            devicePath = QString::fromStdString(port.devicePath);
        }
    }
    if (devicePath.isEmpty()) {
        // The pointer to "travo-cli ports" is for someone at the command line, not for a
        // station's row (the window has its own list).
        output_.Err(QStringLiteral("Erro ao tentar abrir a porta.\n") +
                    QStringLiteral("A porta COM%1 não existe%2.\n")
                        .arg(number)
                        .arg(output_.alone()
                                 ? QStringLiteral(" (travo-cli ports lista as portas)")
                                 : QString()));
        Finish(Outcome::Port);
        return;
    }
    // The open ends later, through the event loop (a Bluetooth port may take seconds): an
    // interruption meanwhile abandons it.
    opening_ = true;
    devicePath_ = devicePath;
    // An open that cannot even begin fails at once, reported the same way as a failure that comes
    // later.
    if (!link_.BeginOpen(number, devicePath)) {
        opening_ = false;
        OpenFailed(link_.lastOpenError());
    }
}

void TrackerCommand::PortOpened() {
    if (!opening_) {
        return;
    }
    opening_ = false;
    // A command that finished while the port was opening does nothing more.
    if (finished_) {
        return;
    }
    // The command runs at once when it neither needs nor wants the tracker's identity.
    if (!needsIdentification() && !identificationWanted()) {
        BeginEntry();
        Run();
        return;
    }
    link_.dispatcher().SetIdentificationHandler(this);
    output_.Progress(QStringLiteral("Identificando"), -1);
    AskIdentification();
}

void TrackerCommand::OpenFailed(const QString& detail) {
    opening_ = false;
    if (finished_) {
        return;
    }
    // A cause worked out from the kind of failure, the device path and its group is preferred over
    // the link's own detail.
    const QString cause =
        PortOpenFailureCause(link_.lastOpenFailure(), devicePath_, link_.deviceGroup());
    output_.Err(QStringLiteral("Erro ao tentar abrir a porta.\n") +
                (cause.isEmpty() ? detail : cause) + QLatin1Char('\n'));
    Finish(Outcome::Port);
}

void TrackerCommand::AskIdentification() {
    if (finished_ || identified_) {
        return;
    }
    // Once the attempts are used up, a pending IdentifyAgain gets its callback, an optional
    // identification lets the command run unidentified, and otherwise the port has no tracker.
    if (identifyAttempts_ == identifyAttemptLimit_) {
        if (identifiedAgain_) {
            std::exchange(identifiedAgain_, nullptr)();
            return;
        }
        if (!needsIdentification() && !options_.requireIdentification) {
            // Perhaps a tracker in its bootloader: the command reaches it all the same.
            identified_ = true;
            BeginEntry();
            Run();
            return;
        }
        output_.Err(QStringLiteral("Nenhum rastreador respondeu à identificação na porta COM%1.\n")
                        .arg(link_.comNumber()));
        Finish(Outcome::NoTracker);
        return;
    }
    ++identifyAttempts_;
    link_.SendFrame(kCmdIdentificationRequest);
    // Each request restarts the single-shot timer; a reply stops it before the next attempt.
    identifyTimer_->start();
}

void TrackerCommand::OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                                           std::uint32_t serial) {
    // Replies after the first one, or after the end, are ignored.
    if (finished_ || identified_) {
        return;
    }
    identified_ = true;
    identifyTimer_->stop();
    identification_ =
        QString::fromStdString(ApplyIdentification(link_.connection(), model, version, serial));
    output_.Identified(model, version, serial);
    // When identifying again, only the new firmware version is recorded and the callback runs
    // instead of Run.
    if (identifiedAgain_) {
        if (entry_) {
            entry_->NewFirmware(version);
        }
        std::exchange(identifiedAgain_, nullptr)();
        return;
    }
    if (entry_) {
        entry_->Identified(model, version, serial);
    }
    BeginEntry();
    // The entry has already begun here, so an unsupported tracker is recorded as a job that ended
    // in NoTracker.
    if (!link_.IsDeviceConnected()) {
        output_.Err(QStringLiteral("Equipamento não suportado: %1\n").arg(identification_));
        Finish(Outcome::NoTracker);
        return;
    }
    Run();
}

void TrackerCommand::IdentifyAgain(int attempts, std::function<void()> done) {
    // The callback runs once, on a reply or when `attempts` requests go unanswered; std::exchange
    // clears it before the call, so the callback may start another identification.
    identifiedAgain_ = std::move(done);
    identified_ = false;
    identifyAttempts_ = 0;
    identifyAttemptLimit_ = attempts;
    link_.dispatcher().SetIdentificationHandler(this);
    AskIdentification();
}

void TrackerCommand::LinkFailed(const QString& message) {
    // Kept so the deferred report below shows it; if the command finishes first, nothing is
    // reported.
    linkFailure_ = message;
    // The command's own reaction to the port closing (a result table) comes first.
    QTimer::singleShot(0, this, [this] {
        if (!finished_) {
            output_.Err(linkFailure_ + QLatin1Char('\n'));
            Finish(Outcome::Port);
        }
    });
}

void TrackerCommand::Interrupt() {
    output_.Err(QStringLiteral("Interrompido.\n"));
    // Commands such as StatusCommand override this; here an interruption ends the job unverified.
    Finish(Outcome::NotVerified);
}

void TrackerCommand::SetEntryMessage(const QString& text) {
    recording_->SetLastMessage(text);
}

void TrackerCommand::BeginEntry() {
    if (entry_) {
        entry_->Begin();
    }
}

void TrackerCommand::Finish(Outcome code) {
    // Only the first call counts; later ones, such as a deferred link failure, change nothing.
    if (finished_) {
        return;
    }
    finished_ = true;
    if (entry_) {
        if (!entry_->begun() && code == Outcome::NoTracker && options_.requireIdentification) {
            // A port of a search where no tracker answered: no job was done there.
            entry_->Discard();
        } else {
            // The details are filled in before End, so they go into the entry with the outcome and
            // the last message.
            HistoryDetails(entry_->details());
            entry_->End(HistoryOutcome(code), recording_->lastMessage());
        }
    }
    identifyTimer_->stop();
    // Closing drops what the port still holds: the abandon request of an update refused, say,
    // would never reach the tracker, left silent in its bootloader.
    drainClock_.start();
    // The deadline is the time the pending bytes still need plus kDrainMarginMs, or 0 when the
    // port is closed, which closes at once.
    CloseWhenSent(code, link_.isOpen() ? link_.PendingLineMs() + kDrainMarginMs : 0);
}

void TrackerCommand::CloseWhenSent(Outcome code, qint64 deadlineMs) {
    // Polls every 2 ms until nothing is pending or the deadline has passed, whichever comes first.
    if (link_.isOpen() && link_.PendingLineMs() > 0 && drainClock_.elapsed() < deadlineMs) {
        QTimer::singleShot(2, this, [this, code, deadlineMs] { CloseWhenSent(code, deadlineMs); });
        return;
    }
    // An open still under way is abandoned: the port is not left held.
    if (link_.isOpen() || link_.isOpening()) {
        link_.Close();
    }
    opening_ = false;
    // Finished is reported only after the port is closed or abandoned.
    output_.Finished(code);
}

}  // namespace travo::jobs
