#pragma once

#include <array>

#include "diagnostics/InstallCheck.h"
#include "jobs/TrackerCommand.h"

class QTimer;

namespace travo {
class InstallCheckRun;
}

namespace travo::jobs {

// The installation check job ("check"), without a window. The check watches the tracker's
// status records (InstallCheckRun) until every item has passed, the time is up or the tracker
// goes silent; then the result table, the verdict and the last valid position go to standard
// output, and the report to the PDF and JSON files asked for.
//
// While it runs, plain progress lines go to standard error (a log keeps them as well as a
// terminal): every few seconds and whenever an item passes or stops passing.
//
// The first SIGINT or SIGTERM stops the check (the configuration is still read for the
// report); a second one ends the configuration read at once. Either way what was found is
// printed and the status is CheckFailed.
class CheckCommand final : public TrackerCommand {
    Q_OBJECT
public:
    static constexpr int kProgressIntervalMs = 5000;

    CheckCommand(LinkService& link, const JobRequest& options, CommandOutput& output,
                 QObject* parent = nullptr);

    void Interrupt() override;

protected:
    Outcome Prepare() override;
    void Run() override;
    void HistoryDetails(QJsonObject& details) const override;

private:
    void ItemsUpdated();
    void PrintProgress();
    void Report();

    InstallCheckRun* run_ = nullptr;
    QTimer* progressTimer_ = nullptr;
    std::array<CheckItemState, kCheckItemCount> shownStates_{};
    bool interrupted_ = false;
    bool reportQueued_ = false;
    QStringList reportFiles_;  // the report's files written
};

}  // namespace travo::jobs
