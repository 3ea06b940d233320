/*
 * Builds the tool's windows around the fixture's own LinkService and plays the tracker against
 * them. SetUp offers the pty peer as COM200 and calls CreateWindows, which stops both polling
 * timers and gives the windows the fixture's clocks. The open helpers build on one another: Open,
 * then taking the identification request, then answering it. Reply, Deliver and NextLine exchange
 * frames through the peer.
 */
#include "support_qt/AppFixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace travo::test {

void AppFixture::SetUp() {
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(runtime.ok());
    // Set before any window exists, so the windows see the test's directory from the start.
    qputenv("XDG_RUNTIME_DIR", runtime.path().c_str());
    ports = {{200, peer.path(), "link:" + peer.path(), "", true}};
    CreateWindows([this] { return ports; });
}

void AppFixture::CreateWindows(PortLister portLister) {
    windows = AppWindows{};  // the old windows leave the link before the new ones take it
    windows = CreateAppWindows(link, prompts, std::move(portLister));
    // Read before the stops below, so it records whether the diagnostics window's timer had
    // started on its own.
    pollingRanFromStart = debug().pollingTimer()->isActive();
    main().pollingTimer()->stop();
    debug().pollingTimer()->stop();
    // The clocks read the fixture's fields at each call, so a test that changes mainNow or nowMs
    // changes what the windows see at once.
    main().SetClock([this] { return mainNow; });
    debug().SetClock([this] { return nowMs; });
}

void AppFixture::TearDown() {
    QCoreApplication::processEvents();
    prompts.CheckNothingLeft();
}

void AppFixture::Open() {
    main().OpenPort();
    // The open ends through the event loop, opened or said to have failed.
    QElapsedTimer clock;
    clock.start();
    // Waits at most 5 s, handling events for up to 10 ms per pass. The polling timer stopped
    // afterwards is the one the open starts.
    while (link.isOpening() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    main().pollingTimer()->stop();
}

void AppFixture::OpenAndTakeRequest() {
    Open();
    ASSERT_TRUE(link.port().isOpen());
    ASSERT_EQ(NextLine(), kIdentificationLine);
}

void AppFixture::OpenAndIdentify() {
    OpenAndTakeRequest();
    Reply(0x03, {0x3D, 0x12, 0x00, 0x01, 0xE2, 0x40});
    ASSERT_TRUE(
        WaitFor([&] { return link.IsDeviceConnected() && !main().StatusPanelText(1).isEmpty(); }));
}

void AppFixture::OpenEmulator(std::vector<std::string> options) {
    options.push_back("--quiet");
    emulator = std::make_unique<EmulatorProcess>(runtime.path(), options);
    // It has registered itself once it says it is ready.
    ASSERT_TRUE(emulator->ReadBanner(Millis(5000))) << emulator->StderrText();
    ASSERT_GT(emulator->com().value_or(0), 0);
    CreateWindows(ListComPorts);
    // The emulator's port is found as the action named COM<n>, and triggering it selects that port
    // for Open().
    auto* item = main().findChild<QAction*>(QStringLiteral("COM%1").arg(*emulator->com()));
    ASSERT_NE(item, nullptr) << "the emulator's port is not offered";
    item->trigger();
    Open();
    ASSERT_TRUE(link.port().isOpen());
}

void AppFixture::Reply(std::uint8_t code, const Bytes& payload) {
    ASSERT_TRUE(peer.Write(TrackerFrame(code, payload)));
}

void AppFixture::Deliver(std::uint8_t code, const Bytes& payload) {
    // The counter is read before sending, so the wait ends only after a dispatch that follows this
    // write.
    const std::uint64_t before = link.counters().framesDispatched;
    Reply(code, payload);
    ASSERT_TRUE(WaitFor([&] { return link.counters().framesDispatched > before; }));
}

std::string AppFixture::NextLine() {
    for (;;) {
        const std::string line = peer.NextLine();
        const auto frame = ParseFrameLine(line);
        // An empty line (the read timed out) or one that is not a frame is returned as is. Frames
        // with code 0x83 are skipped and the next line is read.
        if (line.empty() || !frame || frame->code != 0x83) {
            return line;
        }
    }
}

}  // namespace travo::test
