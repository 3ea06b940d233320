#pragma once

#include <vector>

#include "config/ProfileRules.h"
#include "jobs/TrackerCommand.h"
#include "session/ConfigBatch.h"

namespace travo {
class ConfigBatch;
}

namespace travo::jobs {

// The read, write and compare jobs: the nine settings records in a row (ConfigBatch), against
// a profile file.
//
// - read: every record into a profile (stdout, or -o FILE); nothing is saved unless every
//   record was read.
// - write: the whole profile is checked before the port is opened; nothing is written unless
//   every record passes. Each record is written and read back; the table says what became of
//   each. The APN mode "only the configurable APN" needs --confirm-apn-mode.
// - compare: every record read and compared field by field with the profile.
class ConfigCommand final : public TrackerCommand {
    Q_OBJECT
public:
    using TrackerCommand::TrackerCommand;

    void Interrupt() override;

protected:
    Outcome Prepare() override;
    void Run() override;
    void HistoryDetails(QJsonObject& details) const override;

private:
    void Report();
    void ReportRead();
    void ReportCompare();

    ConfigBatch* batch_ = nullptr;
    std::vector<ProfileRecord> profile_;  // write, compare: the profile's records in table order
};

// How a batch of records ended: a record refused by the tracker outranks the rest; a record
// not done, not answered, read back different (or, with `verify`, not read back) leaves the
// batch not verified.
Outcome BatchOutcome(const std::vector<ConfigBatch::RecordResult>& results, bool verify);

// Whether a profile's APN mode record chooses "only the configurable APN", which the window
// asks to confirm.
bool ChoosesOnlyConfigurableApn(const std::vector<ProfileRecord>& records);

}  // namespace travo::jobs
