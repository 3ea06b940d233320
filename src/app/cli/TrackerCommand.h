#pragma once

#include <QObject>
#include <QString>

#include "app/cli/CliOptions.h"
#include "link/ReplyHandlers.h"

class QTimer;

namespace travo {
class LinkService;
}

namespace travo::cli {

// What every travo-cli command that talks to the tracker shares: opening the port named by
// --port (numbered as in the window), waiting for the tracker's identification, reacting to the
// link failing, and ending the program with one exit status.
//
// A command runs from the event loop: Start() prepares (checks its input files before the port
// is touched), opens the port, asks for the identification and calls Run() once the tracker
// has answered. From there the command waits for signals and calls Finish(), which closes the
// port and ends the event loop with the status.
class TrackerCommand : public QObject, private IdentificationReplyHandler {
    Q_OBJECT
public:
    // The identification request goes out again every second, five times in all.
    static constexpr int kIdentifyIntervalMs = 1000;
    static constexpr int kIdentifyAttempts = 5;

    TrackerCommand(LinkService& link, const CliOptions& options, QObject* parent = nullptr);
    ~TrackerCommand() override;

    void Start();
    // SIGINT or SIGTERM arrived. By default the command stops as interrupted.
    virtual void Interrupt();

    bool finished() const { return finished_; }

protected:
    // Checks the command's input before the port is opened; anything but Success ends the
    // program with that status (the message already printed).
    virtual ExitCode Prepare() { return ExitCode::Success; }
    // False for a command that talks to whatever answers (the firmware update also reaches a
    // tracker left in its bootloader, which does not identify itself).
    virtual bool needsIdentification() const { return true; }
    // The port is open and, if needed, a supported tracker has identified itself.
    virtual void Run() = 0;

    // Closes the port and ends the event loop with `code`. Only the first call counts.
    void Finish(ExitCode code);
    // The link's failure message, when the port failed or went away; empty otherwise.
    const QString& linkFailure() const { return linkFailure_; }
    // "Modelo: …  -  Versão: …  -  Serial: …", once identified.
    const QString& identification() const { return identification_; }

    LinkService& link_;
    const CliOptions options_;
    const bool progressShown_;  // standard error is a terminal

private:
    bool OpenPort();
    void AskIdentification();
    void OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                               std::uint32_t serial) override;
    void LinkFailed(const QString& message);

    QTimer* identifyTimer_ = nullptr;
    int identifyAttempts_ = 0;
    bool identified_ = false;
    bool finished_ = false;
    QString linkFailure_;
    QString identification_;
};

}  // namespace travo::cli
