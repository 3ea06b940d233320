// Reading and writing every record in a row against the real emulator program.
#include "session/ConfigBatch.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>

#include <signal.h>

#include "support/EmulatorProcess.h"
#include "support/TempDir.h"
#include "support_qt/EventWait.h"
#include "serial/LinkService.h"

namespace travo {
namespace {

using Outcome = ConfigBatch::Outcome;
using test::EmulatorProcess;

class ConfigBatchTest : public ::testing::Test {
protected:
    // Appends --quiet, starts the emulator, reads its banner, then opens the link on the device it
    // reports; 0 is used when it reports no COM number.
    void Start(std::vector<std::string> options) {
        ASSERT_TRUE(runtime.ok());
        options.push_back("--quiet");
        emulator = std::make_unique<EmulatorProcess>(runtime.path(), options);
        ASSERT_TRUE(emulator->ReadBanner());
        ASSERT_TRUE(link.Open(emulator->com().value_or(0),
                              QString::fromStdString(emulator->device())));
    }
    // Runs until the batch has finished, stepping its time-out when the tracker is silent.
    void WaitFinished(ConfigBatch& batch, bool stepTimeouts = false) {
        QSignalSpy finished(&batch, &ConfigBatch::finished);
        // At most 200 rounds: with stepTimeouts each round lasts 200 ms (about 40 s in all),
        // otherwise up to 5 s.
        for (int round = 0; round < 200 && finished.isEmpty(); ++round) {
            // When nothing finished within the short wait and the batch is still running, the
            // response time-out is fired directly, so the test does not depend on the batch's own
            // timer.
            if (!finished.wait(stepTimeouts ? 200 : 5000) && stepTimeouts && batch.running()) {
                batch.TimerRespostaTimer();
            }
        }
        // Fails the test if the batch never emitted finished.
        ASSERT_FALSE(finished.isEmpty());
    }
    std::vector<Outcome> Outcomes(const ConfigBatch& batch) {
        std::vector<Outcome> outcomes;
        for (const auto& result : batch.results()) {
            outcomes.push_back(result.outcome);
        }
        return outcomes;
    }
    // Every record as the emulator holds it, changed where a value allows it.
    std::vector<ProfileRecord> Changed() {
        // Starts from the emulator's current bytes for each of ConfigBatch::AllRecords(), decodes
        // them, edits two values and encodes again, so the record bytes match the edited values.
        std::vector<ProfileRecord> records;
        for (const std::uint8_t id : ConfigBatch::AllRecords()) {
            const auto bytes = emulator->RecordBytes(id);
            const auto decoded = DecodeConfigRecord(bytes.data(), bytes.size());
            EXPECT_TRUE(decoded.has_value()) << int(id);
            ProfileRecord record{id, decoded->values, bytes};
            if (id == 13) {
                record.values[1].text = "45";  // curve angle
            }
            if (id == kApnRecord) {
                record.values[0].text = "frota.apn";
            }
            const auto encoded = EncodeRecordBytes(*decoded->record, record.values);
            EXPECT_TRUE(encoded.has_value()) << int(id);
            record.bytes.assign(encoded->data(), encoded->data() + encoded->length);
            records.push_back(record);
        }
        return records;
    }

    test::TempDir runtime;
    std::unique_ptr<EmulatorProcess> emulator;
    LinkService link;
};

TEST_F(ConfigBatchTest, ReadsEveryRecordOneAfterTheOther) {
    Start({});
    ConfigBatch batch(link);
    QSignalSpy progress(&batch, &ConfigBatch::progress);
    ASSERT_TRUE(batch.ReadAll());
    EXPECT_FALSE(batch.ReadAll());  // one batch at a time
    WaitFinished(batch);
    // Nine records, each read in turn; each result's bytes must equal what the emulator holds.
    EXPECT_EQ(Outcomes(batch), std::vector<Outcome>(9, Outcome::Read));
    for (const auto& result : batch.results()) {
        EXPECT_EQ(result.bytes, emulator->RecordBytes(result.identifier)) << int(result.identifier);
    }
    // One progress emission per record.
    EXPECT_EQ(progress.count(), 9);
    EXPECT_TRUE(batch.succeeded());
    // Once finished, the batch no longer holds the dispatcher's config handler.
    EXPECT_EQ(link.dispatcher().configHandler(), nullptr);  // handed back
}

TEST_F(ConfigBatchTest, WritesVerifiesAndTheTrackerHoldsTheBytes) {
    Start({});
    ConfigBatch batch(link);
    const auto records = Changed();
    ASSERT_TRUE(batch.WriteAll(records, true));
    WaitFinished(batch);
    // Writing with verification on: every record comes back Verified, and afterward the emulator
    // holds exactly the written bytes.
    EXPECT_EQ(Outcomes(batch), std::vector<Outcome>(9, Outcome::Verified));
    for (const ProfileRecord& record : records) {
        EXPECT_EQ(emulator->RecordBytes(record.identifier), record.bytes) << int(record.identifier);
    }
}

TEST_F(ConfigBatchTest, RejectedWritesAreReportedAsSuch) {
    // The emulator is started with --reject-writes, so every record is expected to be Rejected.
    Start({"--reject-writes"});
    ConfigBatch batch(link);
    ASSERT_TRUE(batch.WriteAll(Changed(), true));
    WaitFinished(batch);
    EXPECT_EQ(Outcomes(batch), std::vector<Outcome>(9, Outcome::Rejected));
    EXPECT_FALSE(batch.succeeded());
}

// The tracker goes silent part of the way: what was written is reported as written, the rest
// as not done, and nothing claims success.
TEST_F(ConfigBatchTest, ATrackerThatStopsAnsweringStopsTheWrite) {
    Start({});
    ConfigBatch batch(link);
    // The tracker freezes as the fourth record goes out.
    QObject::connect(&batch, &ConfigBatch::progress, [this](int done, int, int) {
        // progress reports done == 3 after the third record, so SIGSTOP freezes the emulator just
        // as the fourth goes out.
        if (done == 3) {
            emulator->Signal(SIGSTOP);
        }
    });
    ASSERT_TRUE(batch.WriteAll(Changed(), true));
    // Time-outs are stepped by the test, so the silent record ends in NoAnswer or Written instead
    // of waiting on the batch's own timer.
    WaitFinished(batch, true);
    const auto outcomes = Outcomes(batch);
    const auto silent = std::find_if(outcomes.begin(), outcomes.end(), [](Outcome o) {
        return o == Outcome::NoAnswer || o == Outcome::Written;
    });
    ASSERT_NE(silent, outcomes.end());
    for (auto it = outcomes.begin(); it != silent; ++it) {
        EXPECT_EQ(*it, Outcome::Verified);
    }
    for (auto it = silent + 1; it != outcomes.end(); ++it) {
        EXPECT_EQ(*it, Outcome::NotDone);
    }
    // The silent record is at index 3: the three before it are Verified and the five after it are
    // NotDone.
    EXPECT_EQ(silent - outcomes.begin(), 3);
    EXPECT_FALSE(batch.succeeded());
    // Lets the stopped emulator run again before the fixture is torn down.
    emulator->Signal(SIGCONT);
}

TEST_F(ConfigBatchTest, NothingStartsWithThePortClosed) {
    // Start is never called here, so the link is not open.
    ConfigBatch batch(link);
    EXPECT_FALSE(batch.ReadAll());
    EXPECT_FALSE(batch.running());
}

}  // namespace
}  // namespace travo
