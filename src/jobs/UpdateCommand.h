#pragma once

#include <QString>
#include <cstdint>

#include "jobs/TrackerCommand.h"

namespace travo {
class FirmwareUpdater;
struct UpdateStep;
}  // namespace travo

namespace travo::jobs {

// The update job (an image file): the update window's process (FirmwareUpdater) without the window.
// The image is loaded and checked before the port is opened. The status, the packet count and
// the line rate in use go to standard error as one progress line when it is a terminal; the
// bootloader's complaints and the final message always do. Only "Versão nova OK" ends with
// status 0.
//
// The tracker is asked to identify itself first and, once updated, again, so the history names
// the tracker and the version it now runs. The update does not need the answer: one left in its
// bootloader by an earlier update does not answer, and the update reaches it all the same after
// the identification's wait.
class UpdateCommand final : public TrackerCommand {
    Q_OBJECT
public:
    // On a station, the new firmware is asked for its version for up to this many seconds
    // after "Versão nova OK" (it starts a few seconds after the verdict).
    static constexpr int kNewVersionAttempts = 10;

    using TrackerCommand::TrackerCommand;

    // The first interrupt asks the tracker to cancel, as "Cancelar" does; a second one ends the
    // program at once, saying that the tracker may be left in its bootloader and that another
    // update recovers it.
    void Interrupt() override;

protected:
    Outcome Prepare() override;
    bool needsIdentification() const override { return false; }
    // The tracker is asked who it is before the update and again once its new firmware runs,
    // alone as on a station: its history entry names the tracker and the version it got.
    bool identificationWanted() const override { return true; }
    void Run() override;
    void HistoryDetails(QJsonObject& details) const override;

private:
    void Apply(const UpdateStep& step);
    // What a tracker left in its bootloader means, and how to bring it back.
    QString StrandedInBootloaderText() const;
    // "Erro ao tentar abrir o arquivo "PATH" (why)."
    static QString ImageOpenFailure(const QString& path);

    FirmwareUpdater* updater_ = nullptr;
    QString status_;
    QString packets_;
    QString rate_;
    bool cancelAsked_ = false;
    bool awaitingNewVersion_ = false;  // updated; waiting for the new firmware's answer
    std::int32_t gaugeProgress_ = 0;
    std::int32_t gaugeMaximum_ = 0;
    QElapsedTimer clock_;  // from Run
};

// How an update ended, from the updater's end and the port: the new version in place, the port
// gone (before the restart request: the tracker is still on its old firmware), or a failed
// update (the bootloader's refusal or time-out, or the port gone with the tracker perhaps left
// in its bootloader).
Outcome UpdateOutcome(bool updated, bool linkLost, bool lostInBootloader);

}  // namespace travo::jobs
