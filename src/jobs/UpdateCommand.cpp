/*
 * Runs a firmware update from the command line by driving a FirmwareUpdater and turning each step
 * it reports into console or row output. Prepare creates the updater and loads the image before
 * the port opens, and returns Validation when the image is refused. Run starts the clock, connects
 * the updater's stepTaken signal to Apply and starts the process. Apply keeps the latest status,
 * packet and rate texts and redraws progress only when they change. On the final step it either
 * reports the new version or prints an error and picks the outcome through UpdateOutcome.
 */
#include "jobs/UpdateCommand.h"

#include <QFileInfo>

#include "jobs/JobHistory.h"
#include "jobs/JobText.h"
#include "serial/FirmwareUpdater.h"
#include "serial/Utf8Text.h"

namespace travo::jobs {
Outcome UpdateCommand::Prepare() {
    // The updater is parented to this command and created even when the image is refused, so
    // HistoryDetails and Interrupt can still look at it.
    updater_ = new FirmwareUpdater(link_, this);
    updater_->SetMaxLineRate(options_.maxBaud);
    const ImageLoadResult load = updater_->LoadImage(options_.file);
    // Every message the load produced is printed, whether or not the image was accepted.
    for (const std::string_view message : load.messageList()) {
        // The window's message names no file; here the name and the reason are what help.
        output_.Err(
            (message == kImageOpenFailed ? ImageOpenFailure(options_.file) : Utf8(message)) +
            QLatin1Char('\n'));
    }
    if (!load.accepted) {
        // A refused image that produced no message of its own still gets a generic one, so the
        // status never comes without a reason.
        if (load.messageCount == 0) {
            output_.Err(Utf8(kImageNotValid) + QLatin1Char('\n'));
        }
        return Outcome::Validation;
    }
    // The image's model, version, date and packet texts are shown only when progress is drawn on a
    // terminal.
    if (progressShown_ && load.textsShown) {
        output_.Err(QStringLiteral("%1, %2, %3, %4\n")
                        .arg(QString::fromStdString(load.texts.model),
                             QString::fromStdString(load.texts.version),
                             QString::fromStdString(load.texts.date).trimmed(),
                             QString::fromStdString(load.texts.packets)));
    }
    return Outcome::Success;
}

void UpdateCommand::HistoryDetails(QJsonObject& details) const {
    // Without an updater or a valid image, only the file path is recorded. Otherwise the image's
    // details replace the object's contents, the path is added afterwards, and the elapsed time is
    // 0 if Run never started the clock.
    if (updater_ == nullptr || !updater_->image().fileValid()) {
        details.insert(QStringLiteral("file"), HistoryFilePath(options_.file));
        return;
    }
    const FirmwareImage& image = updater_->image();
    details = HistoryUpdate(image.model(), image.version(), image.packetCount(),
                            updater_->highestLineRate(), clock_.isValid() ? clock_.elapsed() : 0);
    details.insert(QStringLiteral("file"), HistoryFilePath(options_.file));
}

void UpdateCommand::Run() {
    clock_.start();
    // Steps reach Apply only from here on. Interrupt uses the same updater call to cancel a
    // running update.
    connect(updater_, &FirmwareUpdater::stepTaken, this, &UpdateCommand::Apply);
    updater_->Button3Click();
}

void UpdateCommand::Apply(const UpdateStep& step) {
    // Steps arriving after Finish are dropped.
    if (finished()) {
        return;
    }
    // The joined texts from before this step let both progress outputs below be redrawn only when
    // something changed.
    const QString before = status_ + packets_ + rate_;
    if (step.labelBaud) {
        rate_ = QString::fromStdString(*step.labelBaud);
    }
    if (step.label3) {
        status_ = Utf8(step.label3->text);
    }
    if (step.label8) {
        packets_ = QString::fromStdString(*step.label8);
    }
    // A zero or negative maximum is ignored, so the percentage below never divides by zero.
    if (step.gaugeMaximum && *step.gaugeMaximum > 0) {
        gaugeMaximum_ = *step.gaugeMaximum;
    }
    if (step.gaugeProgress) {
        gaugeProgress_ = *step.gaugeProgress;
    }
    if (step.label9 && !step.label9->empty()) {
        // On a terminal, the in-place progress line is cleared first so the message gets a line of
        // its own.
        output_.Err((progressShown_ ? QStringLiteral("\r\033[K") : QString()) + Utf8(*step.label9) +
                    QLatin1Char('\n'));
    }
    if (status_ + packets_ + rate_ != before && !status_.isEmpty()) {
        // A station's row: the step and the line's rate ("… - 921600 bit/s").
        output_.Progress(
            rate_.isEmpty() || status_.isEmpty() ? status_
                                                 : status_ + QStringLiteral(" - ") + rate_,
            gaugeMaximum_ > 0 ? static_cast<int>(100LL * gaugeProgress_ / gaugeMaximum_) : -1);
    }
    if (progressShown_ && status_ + packets_ + rate_ != before) {
        // Empty texts are left out. For example, a status and a rate with no packet count give
        // "status - rate", redrawn in place with no newline.
        QStringList parts;
        for (const QString& part : {status_, packets_, rate_}) {
            if (!part.isEmpty()) {
                parts << part;
            }
        }
        output_.Err(QStringLiteral("\r\033[K") + parts.join(QStringLiteral(" - ")));
    }
    if (!step.finalized) {
        return;
    }
    if (progressShown_) {
        // Ends the in-place progress line before the final message.
        output_.Err(QStringLiteral("\n"));
    }
    // The final message is the step's own when it has one, else the last status.
    const QString message = step.message ? Utf8(step.message->text) : status_;
    // Success is decided by the status text alone.
    if (status_ == Utf8(UpdateStateText(8))) {
        output_.Out(message + QLatin1Char('\n'));
        SetEntryMessage(message);
        if (!identificationWanted()) {
            Finish(Outcome::Success);
            return;
        }
        // The version the tracker runs now, once its new firmware has started and answers: on
        // a station's row and in the history.
        awaitingNewVersion_ = true;
        output_.Progress(QStringLiteral("Aguardando a versão nova"), 100);
        // The attempts run a second apart. Finish is called with Success whether or not the new
        // firmware answers.
        IdentifyAgain(kNewVersionAttempts, [this] { Finish(Outcome::Success); });
        return;
    }
    // The link failure text is set only when the port failed or went away, so a non-empty text
    // means the link was lost.
    const bool linkLost = !linkFailure().isEmpty();
    if (linkLost && updater_->linkLostInBootloader()) {
        output_.Err(message + QLatin1Char(' ') + StrandedInBootloaderText() + QLatin1Char('\n'));
    } else {
        output_.Err(message + QLatin1Char('\n'));
    }
    Finish(UpdateOutcome(false, linkLost, updater_->linkLostInBootloader()));
}

// Apply always passes updated as false. For example, (false, true, false) gives Port, (false,
// true, true) gives UpdateFailed, and (false, false, either) gives UpdateFailed.
Outcome UpdateOutcome(bool updated, bool linkLost, bool lostInBootloader) {
    if (updated) {
        return Outcome::Success;
    }
    // After the restart request the tracker may be waiting in its bootloader: a failed update,
    // whatever took the port away.
    return linkLost && !lostInBootloader ? Outcome::Port : Outcome::UpdateFailed;
}

QString UpdateCommand::StrandedInBootloaderText() const {
    // A command running alone points to rerunning the tool, while a station's row asks for another
    // update.
    return output_.alone()
               ? QStringLiteral(
                     "O rastreador pode ter ficado no bootloader, sem o firmware em "
                     "funcionamento; sem novos pedidos de atualização, ele volta ao firmware em "
                     "até 60 s. Execute travo-cli update de novo (com esta ou outra imagem) para "
                     "recuperá-lo já.")
               : QStringLiteral(
                     "O rastreador pode ter ficado no bootloader, sem o firmware em "
                     "funcionamento: atualize-o de novo para recuperá-lo já; sem novos pedidos "
                     "de atualização, ele volta ao firmware em até 60 s.");
}

QString UpdateCommand::ImageOpenFailure(const QString& path) {
    const QFileInfo file(path);
    QString cause;
    // Checks run from the most basic outward: missing, folder, not a regular file, then
    // unreadable. A readable regular file gets no cause, leaving just the quoted path.
    if (!file.exists()) {
        cause = QStringLiteral(" (arquivo não encontrado)");
    } else if (file.isDir()) {
        cause = QStringLiteral(" (é uma pasta)");
    } else if (!file.isFile()) {
        cause = QStringLiteral(" (não é um arquivo comum)");
    } else if (!file.isReadable()) {
        cause = QStringLiteral(" (sem permissão de leitura)");
    }
    return QStringLiteral("Erro ao tentar abrir o arquivo \"%1\"%2.").arg(path, cause);
}

void UpdateCommand::Interrupt() {
    if (awaitingNewVersion_) {
        // Updated already: only the new version's answer is cut short.
        Finish(Outcome::Success);
        return;
    }
    // Before Run, or once the updater's process has ended, an interrupt ends the command at once.
    const bool running = updater_ != nullptr && updater_->process().inProgress;
    // A second interrupt does not wait for the cancellation to be answered.
    if (!running || cancelAsked_) {
        output_.Err(QStringLiteral("\nInterrompido.\n"));
        if (running) {
            // The restart request may have gone out: the tracker may now wait in its
            // bootloader, which leaves it by itself once no update request has come for a
            // minute, or at once for another update.
            output_.Err(StrandedInBootloaderText() + QLatin1Char('\n'));
        }
        Finish(Outcome::UpdateFailed);
        return;
    }
    // On the first interrupt, the cancel request goes through the updater and the command waits
    // for its final step, which Apply turns into the outcome.
    cancelAsked_ = true;
    output_.Err(QStringLiteral("\nCancelando a atualização (Ctrl+C de novo encerra já).\n"));
    updater_->Button3Click();
}

}  // namespace travo::jobs
