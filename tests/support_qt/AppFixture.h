#pragma once

#include <gtest/gtest.h>

#include <QTimer>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/PortScan.h"
#include "serial/ComPort.h"
#include "serial/LinkService.h"
#include "support/EmulatorProcess.h"
#include "support/Frames.h"
#include "support/TempDir.h"
#include "support_qt/EventWait.h"
#include "support_qt/FakePrompts.h"
#include "support_qt/PtyPeer.h"
#include "ui/Application.h"
#include "ui/uDebug.h"
#include "ui/uPrincipal.h"

namespace travo::test {

// The request the tool sends when it opens a port, and every fifth polling tick after.
inline const std::string kIdentificationLine = "AT+BIN:BF0005840BC6FB:\r";
// Monday 7 December 2026, 11:20:35 UTC (the tests run with TZ=UTC).
inline constexpr std::int64_t k7Dec2026At112035 = 1796642435000;

// The tool's windows as the application creates them, offscreen, on the fixture's own link
// service, with the scripted prompts. The tracker is the test's end of a real pseudo-terminal,
// offered as COM200 by an injected port list (`ports`, which a test may change before a
// rescan), or the real emulator program (OpenEmulator). Both polling timers are stopped, so
// tests step time by calling their handlers, and both windows read their clocks from the
// fixture. XDG_RUNTIME_DIR points into the test's own directory, so no port registration
// outlives the test.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // Creates the windows on `link` with `portLister`, then stops the timers and sets the clocks.
    void CreateWindows(PortLister portLister);
    void TearDown() override;

    TFormPrincipal& main() { return *windows.principal; }
    TFormDebug& debug() { return *windows.debug; }

    // Opens the selected port, as "Abrir" does, and stops the polling timer that starts.
    void Open();
    // Opens COM200 and takes the identification request sent at once.
    void OpenAndTakeRequest();
    // ... and answers it: a TRAVO-MICRO V1.02, serial 123456.
    void OpenAndIdentify();

    // The real emulator program as the tracker: starts it with `options`, lets it register its
    // COM port, builds the windows again on the machine's real port list (the real scan) and
    // opens that port.
    void OpenEmulator(std::vector<std::string> options);

    // Sends a frame from the tracker's end.
    void Reply(std::uint8_t code, const Bytes& payload);
    // Sends a frame from the tracker's end and waits until the tool has dispatched it.
    void Deliver(std::uint8_t code, const Bytes& payload);

    // The next line the tool wrote to the tracker, '\r' included; empty after three seconds.
    // The diagnostics window's status requests are passed over.
    std::string NextLine();

    PtyPeer peer;
    std::vector<ComPortEntry> ports;
    FakePrompts prompts;
    TempDir runtime;
    std::unique_ptr<EmulatorProcess> emulator;
    std::time_t mainNow = 0x60000000;  // Thursday 14 January 2021, 08:25:36 UTC
    std::int64_t nowMs = k7Dec2026At112035;
    // The link outlives the windows, which hold it by reference; the tracker outlives both.
    LinkService link;
    AppWindows windows;
    // The diagnostics window polls from its creation on; SetUp then stops it.
    bool pollingRanFromStart = false;
};

}  // namespace travo::test
