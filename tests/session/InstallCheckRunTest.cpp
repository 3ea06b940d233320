// The installation check on a real link, against the real emulator program. The check's clock
// runs four times faster than the wall clock, so ten seconds of holding take two and a half.
#include "session/InstallCheckRun.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>

#include "serial/LinkService.h"
#include "support/EmulatorProcess.h"
#include "support/TempDir.h"
#include "support_qt/EventWait.h"

namespace travo {
namespace {

using test::EmulatorProcess;
using test::WaitFor;

// Whoever had the status replies before the check (the Debug window, in the tool).
struct CountingHandler final : StatusReplyHandler {
    void OnStatusReply(const std::uint8_t*, std::uint16_t) override { ++records; }
    int records = 0;
};

class InstallCheckRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        elapsed.start();
        run.SetClock([this] { return kStart + 4 * elapsed.elapsed(); });
        link.dispatcher().SetStatusHandler(&debugWindow);
    }
    void Start(std::vector<std::string> options) {
        ASSERT_TRUE(runtime.ok());
        options.push_back("--quiet");
        emulator = std::make_unique<EmulatorProcess>(runtime.path(), options);
        ASSERT_TRUE(emulator->ReadBanner());
        ASSERT_TRUE(
            link.Open(emulator->com().value_or(0), QString::fromStdString(emulator->device())));
    }
    bool WaitFinished(QSignalSpy& finished) {
        return WaitFor([&] { return !finished.isEmpty(); }, 30'000);
    }

    static constexpr std::int64_t kStart = 1'796'642'435'000;
    test::TempDir runtime;
    std::unique_ptr<EmulatorProcess> emulator;
    LinkService link;
    CountingHandler debugWindow;
    InstallCheckRun run{link};
    QElapsedTimer elapsed;
};

TEST_F(InstallCheckRunTest, AHealthyTrackerPassesAndItsConfigurationIsRead) {
    Start({});
    QSignalSpy ended(&run, &InstallCheckRun::checkEnded);
    QSignalSpy finished(&run, &InstallCheckRun::finished);
    ASSERT_TRUE(run.Start(VehicleSystem::Volts12));
    EXPECT_FALSE(run.Start(VehicleSystem::Volts12));  // one at a time
    ASSERT_TRUE(WaitFinished(finished));
    EXPECT_EQ(ended.size(), 1);
    EXPECT_TRUE(run.result().passed());
    EXPECT_EQ(run.phase(), InstallCheckRun::Phase::Done);
    ASSERT_EQ(run.configuration().size(), 9u);
    for (const ConfigBatch::RecordResult& record : run.configuration()) {
        EXPECT_EQ(record.outcome, ConfigBatch::Outcome::Read) << int(record.identifier);
    }
    // The Debug window kept getting the records and has them back.
    EXPECT_GE(debugWindow.records, static_cast<int>(run.result().records));
    EXPECT_EQ(link.dispatcher().statusHandler(), &debugWindow);
    ASSERT_TRUE(run.result().lastPosition);
}

TEST_F(InstallCheckRunTest, ATrackerGoingSilentFailsTheCheckWithoutWaitingForIt) {
    Start({"--silent-after", "1"});
    QSignalSpy finished(&run, &InstallCheckRun::finished);
    ASSERT_TRUE(run.Start(VehicleSystem::Volts12));
    ASSERT_TRUE(WaitFinished(finished));
    EXPECT_EQ(run.result().end, CheckEnd::Silent);
    EXPECT_GT(run.result().records, 0u);
    for (const CheckItemStatus& item : run.result().items) {
        EXPECT_EQ(item.state, CheckItemState::Failed);
        EXPECT_EQ(item.value, "sem resposta");
    }
    // A silent tracker is not asked for its configuration.
    EXPECT_TRUE(run.configuration().empty());
    EXPECT_EQ(link.dispatcher().statusHandler(), &debugWindow);
}

TEST_F(InstallCheckRunTest, ThePortClosingEndsTheCheck) {
    Start({});
    QSignalSpy updated(&run, &InstallCheckRun::updated);
    QSignalSpy finished(&run, &InstallCheckRun::finished);
    ASSERT_TRUE(run.Start(VehicleSystem::Volts24));
    ASSERT_TRUE(WaitFor([&] { return run.result().records > 0; }));
    link.Close();
    ASSERT_TRUE(WaitFinished(finished));
    EXPECT_EQ(run.result().end, CheckEnd::PortClosed);
    EXPECT_EQ(run.result()[CheckItem::ExtVoltage].value, "sem resposta");
    EXPECT_TRUE(run.configuration().empty());
    EXPECT_FALSE(run.Start(VehicleSystem::Volts12));  // no port
}

// Stopped by the technician, the check fails but the configuration is still read; a window
// closing during that read gives the configuration replies back at once.
TEST_F(InstallCheckRunTest, StoppingStillReadsTheConfigurationAndAbortingGivesTheRepliesBack) {
    Start({});
    QSignalSpy finished(&run, &InstallCheckRun::finished);
    ASSERT_TRUE(run.Start(VehicleSystem::Volts12));
    ASSERT_TRUE(WaitFor([&] { return run.result().records > 0; }));
    run.Stop();
    EXPECT_EQ(run.result().end, CheckEnd::Stopped);
    ASSERT_TRUE(WaitFinished(finished));
    EXPECT_EQ(run.configuration().size(), 9u);

    ASSERT_TRUE(run.Start(VehicleSystem::Volts12));
    ASSERT_TRUE(WaitFor([&] { return run.result().records > 0; }));
    run.Stop();
    ASSERT_EQ(run.phase(), InstallCheckRun::Phase::ReadingConfiguration);
    EXPECT_NE(link.dispatcher().configHandler(), nullptr);
    run.Abort();
    EXPECT_EQ(link.dispatcher().configHandler(), nullptr);
    EXPECT_FALSE(run.running());
    EXPECT_TRUE(run.configuration().empty());
}

}  // namespace
}  // namespace travo
