#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "jobs/CommandOutput.h"
#include "jobs/JobRequest.h"
#include "link/ReplyHandlers.h"

class QTimer;

namespace travo {
class LinkService;
}

namespace travo::history {
class JobEntry;
}

namespace travo::jobs {

// What every job that talks to the tracker shares: opening the port named by
// --port (numbered as in the window), waiting for the tracker's identification, reacting to the
// link failing, and ending the program with one exit status.
//
// A command runs from the event loop: Start() prepares (checks its input files before the port
// is touched), opens the port, asks for the identification and calls Run() once the tracker
// has answered. From there the command waits for signals and calls Finish(), which closes the
// port and hands the status to its output (alone, that ends the program).
//
// Everything the command says goes through its CommandOutput: the console when it runs alone,
// its own row when it is one of a station's ports.
//
// Every command but monitor leaves an entry in the history (history::Recorder::Current()):
// begun once the tracker has identified itself (or the command reaches it without), ended with
// the outcome, the last message the command gave and what its kind adds (HistoryDetails).
class TrackerCommand : public QObject, private IdentificationReplyHandler {
    Q_OBJECT

    // Ahead of output_, which is this: what the command says passes through it to the output
    // it was given, keeping the last message for the history.
    class RecordingOutput;
    std::unique_ptr<RecordingOutput> recording_;

public:
    // The identification request goes out again every second, five times in all.
    static constexpr int kIdentifyIntervalMs = 1000;
    static constexpr int kIdentifyAttempts = 5;
    static constexpr int kDrainMarginMs = 500;

    TrackerCommand(LinkService& link, const JobRequest& options, CommandOutput& output,
                   QObject* parent = nullptr);
    ~TrackerCommand() override;

    void Start();
    // SIGINT or SIGTERM arrived. By default the command stops as interrupted.
    virtual void Interrupt();

    bool finished() const { return finished_; }

protected:
    // Checks the command's input before the port is opened; anything but Success ends the
    // program with that status (the message already printed).
    virtual Outcome Prepare() { return Outcome::Success; }
    // False for a command that talks to whatever answers (the firmware update also reaches a
    // tracker left in its bootloader, which does not identify itself).
    virtual bool needsIdentification() const { return true; }
    // Whether a command that does not need the identification asks for it all the same before
    // Run(), going on without it when no answer comes (a station shows whom it updates).
    virtual bool identificationWanted() const { return options_.identifyFirst; }
    // The port is open and, if needed, a supported tracker has identified itself.
    virtual void Run() = 0;
    // What the command's kind adds to its history entry, once it has ended.
    virtual void HistoryDetails(QJsonObject& details) const { (void)details; }
    // The entry's message, when the last one the command gave is not what sums it up (an
    // update's verdict, printed as the result).
    void SetEntryMessage(const QString& text);

    // Closes the port and hands `code` to the output. Only the first call counts. What the last
    // step sent (an abandon request, a cancellation) leaves the line first: the port closes
    // once the line is quiet, waiting at most that line time and kDrainMarginMs.
    void Finish(Outcome code);
    // Asks the tracker to identify itself again, up to `attempts` times a second apart (after a
    // restart into a new firmware): an answer goes to the output as the first one did, so a
    // station's row shows the version the tracker runs now. `done` is called once, answered
    // or not.
    void IdentifyAgain(int attempts, std::function<void()> done);
    // The link's failure message, when the port failed or went away; empty otherwise.
    const QString& linkFailure() const { return linkFailure_; }
    // "Modelo: …  -  Versão: …  -  Serial: …", once identified.
    const QString& identification() const { return identification_; }

    LinkService& link_;
    const JobRequest options_;
    CommandOutput& output_;
    const bool progressShown_;  // progress drawn in place on a terminal line

private:
    void BeginOpenPort();
    void PortOpened();
    void OpenFailed(const QString& detail);
    void AskIdentification();
    void OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                               std::uint32_t serial) override;
    void LinkFailed(const QString& message);
    // Closes once the line is quiet or `deadlineMs` (on drainClock_) has passed, then ends.
    void CloseWhenSent(Outcome code, qint64 deadlineMs);

    void BeginEntry();

    std::unique_ptr<history::JobEntry> entry_;
    QTimer* identifyTimer_ = nullptr;
    int identifyAttempts_ = 0;
    int identifyAttemptLimit_ = kIdentifyAttempts;
    std::function<void()> identifiedAgain_;  // while IdentifyAgain waits
    bool identified_ = false;
    bool finished_ = false;
    bool opening_ = false;  // the port's open under way
    QString devicePath_;
    QString linkFailure_;
    QElapsedTimer drainClock_;
    QString identification_;
};

}  // namespace travo::jobs
