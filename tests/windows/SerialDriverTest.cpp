// The Windows serial device and port list against drivers as a technician's laptop has them,
// each a row of the scripted driver: what Wine's own serial layer never does.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "EventLoopWait.h"
#include "ScriptedDriver.h"

// After windows.h (through ScriptedDriver.h).
#include <cfgmgr32.h>
#include "platform/PortScan.h"
#include "serial/ComPort.h"
#include "serial/LinkService.h"
#include "serial/SerialDevice.h"

namespace travo::test {
namespace {

// The DCBs a driver was handed by an open at 115200 bit/s and a change to 921600.
std::vector<DCB> LineSettingsOfAnOpenAndARateChange(const DriverBehaviour& behaviour) {
    ScriptedDriver driver(behaviour);
    SerialDevice device;
    QString error;
    EXPECT_EQ(device.open(QStringLiteral("COM7"), 115200, &error), PortOpenFailure::None)
        << error.toStdString();
    EXPECT_TRUE(device.setBaudRate(921600));
    device.close();
    return driver.states;
}

// An adapter pulled out, as each driver tells it: the device fails once, and closing it never
// holds the window for more than about a second, even with a wait the driver never gives back.
TEST(SerialDriver, AnAdapterPulledOutFailsOnceAndClosesWithinASecond) {
    const DriverBehaviour rows[] = {
        {.name = "usbser.sys: the wait fails with 22, then every call with 5",
         .waitErrorOnUnplug = ERROR_BAD_COMMAND,
         .laterError = ERROR_ACCESS_DENIED},
        {.name = "a wait that never completes, not even after CancelIoEx; calls fail with 31",
         .waitErrorOnUnplug = 0,
         .laterError = ERROR_GEN_FAILURE,
         .cancelCompletes = false},
        {.name = "the wait ends with 1167 (device not connected)",
         .waitErrorOnUnplug = ERROR_DEVICE_NOT_CONNECTED,
         .laterError = ERROR_DEVICE_NOT_CONNECTED},
        {.name = "the wait ends with 995 (aborted), then every call fails with 5",
         .waitErrorOnUnplug = ERROR_OPERATION_ABORTED,
         .laterError = ERROR_ACCESS_DENIED,
         .removalNotified = false},
    };
    for (const DriverBehaviour& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedDriver driver(row);
        SerialDevice device;
        int failed = 0;
        QObject::connect(&device, &SerialDevice::failed, [&failed] { ++failed; });
        QString error;
        ASSERT_EQ(device.open(QStringLiteral("COM7"), 115200, &error), PortOpenFailure::None)
            << error.toStdString();
        driver.Feed("abc");
        ASSERT_TRUE(WaitFor([&] { return device.readAll() == "abc"; }));

        driver.Unplug();
        ASSERT_TRUE(WaitFor([&] { return failed > 0; }));
        RunFor(100);
        EXPECT_EQ(failed, 1);
        EXPECT_TRUE(SerialDevice::NodeGone(QStringLiteral("COM7")));

        QElapsedTimer clock;
        clock.start();
        device.close();
        EXPECT_LT(clock.elapsed(), 1500);
        EXPECT_TRUE(driver.closed);
        EXPECT_FALSE(driver.waitedWithoutBound);
        EXPECT_FALSE(device.isOpen());
    }
}

// A driver that says nothing at all when its adapter is pulled out (every call still succeeds):
// the system's removal notification ends the link, with the usual message and the adapter
// named on a second line.
TEST(SerialDriver, AnAdapterPulledOutSilentlyIsToldByTheRemovalNotification) {
    ScriptedDriver driver({.name = "no error at all, only the removal notification"});
    LinkService link;
    QStringList messages;
    QObject::connect(&link, &LinkService::linkFailed,
                     [&messages](const QString& message) { messages << message; });
    QString error;
    ASSERT_TRUE(link.Open(7, QStringLiteral("\\\\.\\COM7"), &error)) << error.toStdString();
    driver.Unplug();
    ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }));
    RunFor(100);
    ASSERT_EQ(messages.size(), 1);
    const QStringList lines = messages[0].split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << messages[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("O adaptador da COM7 (\\\\.\\COM7) foi desconectado."));
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(driver.waitedWithoutBound);
}

// An outgoing Bluetooth port calls its paired phone for ten seconds and more before it fails
// with 121: the open ends later, the owner's thread keeps running its events, the window is told
// the open takes long, and the failure says why.
TEST(SerialDriver, ABluetoothOpenThatTakesLongNeverBlocksTheWindow) {
    ScriptedDriver driver(
        {.name = "Bluetooth: 10 s, then 121", .openDelayMs = 10000, .openError = ERROR_SEM_TIMEOUT});
    LinkService link;
    int slow = 0;
    QObject::connect(&link, &LinkService::openSlow, [&slow](int comNumber) {
        EXPECT_EQ(comNumber, 4);
        ++slow;
    });
    QStringList failures;
    QObject::connect(&link, &LinkService::openFailed,
                     [&failures](const QString& detail) { failures << detail; });
    int ticks = 0;
    QTimer window;
    QObject::connect(&window, &QTimer::timeout, [&ticks] { ++ticks; });
    window.start(50);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(link.BeginOpen(4, QStringLiteral("\\\\.\\COM4")));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(link.isOpening());
    // A second open meanwhile is refused, not nested.
    EXPECT_FALSE(link.BeginOpen(4, QStringLiteral("\\\\.\\COM4")));
    EXPECT_FALSE(link.Open(4, QStringLiteral("\\\\.\\COM4")));
    ASSERT_TRUE(WaitFor([&] { return !failures.isEmpty(); }, 15000));
    EXPECT_GE(clock.elapsed(), 9900);
    // The window's timer ran all along (some 200 ticks in 10 s).
    EXPECT_GE(ticks, 100);
    EXPECT_EQ(slow, 1);
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(link.lastOpenFailure(), PortOpenFailure::NoAnswer);
    EXPECT_TRUE(PortOpenFailureCause(link.lastOpenFailure(), QStringLiteral("\\\\.\\COM4"), {})
                    .contains(QStringLiteral("não respondeu")));
    EXPECT_FALSE(link.isOpen());
}

// A port closed, or deleted, while its open waits for the driver (the Estação's "Parar", a window
// closed, the program ending): nothing more comes of the open, nothing touches the object gone,
// and the handle the driver gives afterwards is closed as it arrives.
TEST(SerialDriver, APortClosedOrDeletedDuringItsOpenIsLeftAloneAndItsHandleClosed) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "closed");
        ScriptedDriver driver({.name = "an open of 600 ms", .openDelayMs = 600});
        auto link = std::make_unique<LinkService>();
        int opened = 0;
        int failed = 0;
        int closed = 0;
        QObject::connect(link.get(), &LinkService::portOpened, [&opened] { ++opened; });
        QObject::connect(link.get(), &LinkService::openFailed, [&failed] { ++failed; });
        QObject::connect(link.get(), &LinkService::portClosed, [&closed] { ++closed; });
        ASSERT_TRUE(link->BeginOpen(7, QStringLiteral("\\\\.\\COM7")));
        RunFor(100);
        if (deleted) {
            link.reset();
        } else {
            EXPECT_TRUE(link->Close());
            EXPECT_EQ(closed, 1);
            EXPECT_FALSE(link->isOpening());
        }
        EXPECT_FALSE(driver.closed);
        // The driver answers 500 ms later: its handle is closed at once, unused.
        ASSERT_TRUE(WaitFor([&] { return driver.closed; }, 3000));
        RunFor(100);
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(driver.states.size(), 0u);
        if (!deleted) {
            EXPECT_FALSE(link->isOpen());
        }
    }
}

// A half-dead driver completes every wait at once with nothing while it still answers the
// queue check: a dead device after a few, reported once, and no loop running on.
TEST(SerialDriver, WaitsThatBringNothingForEverAreADeadDevice) {
    ScriptedDriver driver({.name = "mask 0 for ever", .maskZeroForever = true});
    SerialDevice device;
    int failed = 0;
    QObject::connect(&device, &SerialDevice::failed, [&failed] { ++failed; });
    ASSERT_EQ(device.open(QStringLiteral("COM7"), 115200, nullptr), PortOpenFailure::None);
    ASSERT_TRUE(WaitFor([&] { return failed > 0; }));
    const int waits = driver.waitCalls;
    EXPECT_LE(waits, 10);
    RunFor(200);
    EXPECT_EQ(driver.waitCalls, waits);
    EXPECT_EQ(failed, 1);
    device.close();
}

// Drivers that report XonChar and XoffChar 0 (and leave reserved fields set) refuse their own
// settings back: the line is opened all the same, every field of the DCB set, and a change of
// rate keeps them.
TEST(SerialDriver, LineSettingsEveryDriverTakes) {
    const std::vector<DCB> states = LineSettingsOfAnOpenAndARateChange(
        {.name = "Xon and Xoff 0, equal characters refused", .zeroXonXoff = true});
    ASSERT_EQ(states.size(), 2u);
    for (const DCB& dcb : states) {
        EXPECT_EQ(dcb.XonChar, 0x11);
        EXPECT_EQ(dcb.XoffChar, 0x13);
        EXPECT_EQ(dcb.wReserved, 0);
        EXPECT_EQ(dcb.ByteSize, 8);
        EXPECT_EQ(dcb.Parity, NOPARITY);
        EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
        EXPECT_EQ(dcb.fOutX, 0u);
        EXPECT_EQ(dcb.fInX, 0u);
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
        EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    }
    EXPECT_EQ(states[0].BaudRate, 115200u);
    EXPECT_EQ(states[1].BaudRate, 921600u);
}

// The flow-control limits fit the receive queue the driver really has, whether SetupComm got its
// 32 KiB or the driver kept a smaller queue (and refused the call, saying its size or not):
// drivers refuse limits beyond their queue, and the port would not open.
TEST(SerialDriver, FlowControlLimitsFitTheQueueTheDriverHas) {
    struct Row {
        DriverBehaviour driver;
        WORD xonLimit;
        WORD xoffLimit;
    };
    const Row rows[] = {
        {{.name = "SetupComm takes 32 KiB"}, 2048, 512},
        {{.name = "a 1 KiB queue kept, SetupComm refused", .driverQueue = 1024}, 512, 128},
        {{.name = "a 1 KiB queue kept, SetupComm refused, the size not said",
          .driverQueue = 1024,
          .reportsQueue = false},
         256, 256},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.driver.name);
        const std::vector<DCB> states = LineSettingsOfAnOpenAndARateChange(row.driver);
        ASSERT_EQ(states.size(), 2u);
        for (const DCB& dcb : states) {
            EXPECT_EQ(dcb.XonLim, row.xonLimit);
            EXPECT_EQ(dcb.XoffLim, row.xoffLimit);
        }
    }
}

// Counts come from GetOverlappedResult only: a driver that puts 0 in the count argument of an
// overlapped write or read neither gets a block twice nor loses what it read.
TEST(SerialDriver, ByteCountsComeFromTheOverlappedResult) {
    ScriptedDriver driver({.name = "count argument 0", .countArgumentZero = true});
    SerialDevice device;
    ASSERT_EQ(device.open(QStringLiteral("COM7"), 115200, nullptr), PortOpenFailure::None);
    const QByteArray block(300, 'x');
    ASSERT_TRUE(device.write(block.constData(), block.size()));
    ASSERT_TRUE(WaitFor([&] { return device.bytesToWrite() == 0; }));
    RunFor(50);
    EXPECT_EQ(driver.written, block.toStdString());
    driver.Feed("resposta");
    QByteArray read;
    ASSERT_TRUE(WaitFor([&] {
        read += device.readAll();
        return read.size() >= 8;
    }));
    EXPECT_EQ(read, "resposta");
    device.close();
}

// A USB driver reports its queue empty as soon as the adapter took the bytes: a change of
// rate waits for the line to carry what the adapter may still hold.
TEST(SerialDriver, ARateChangeWaitsForWhatTheAdapterStillSends) {
    ScriptedDriver driver({.name = "cbOutQue 0 while the adapter still sends"});
    ComPort port;
    port.setComNumber(7);
    port.setDevicePath(QStringLiteral("COM7"));
    QString error;
    ASSERT_TRUE(port.open(&error)) << error.toStdString();
    const QByteArray block(1000, 'p');
    const auto written = ScriptedDriver::Clock::now();
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(WaitFor([&] { return port.freeTransmitSpace() >= block.size(); }));
        ASSERT_TRUE(port.putBlock(block.constData(), block.size()));
    }
    ASSERT_TRUE(port.setLineRate(921600));
    ASSERT_TRUE(WaitFor([&] { return port.lineRate() == 921600; }));
    ASSERT_GE(driver.rateSetAt.size(), 2u);
    // 4000 bytes at 115200 bit/s: 347 ms on the line after they were handed over.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(driver.rateSetAt.back() - written);
    EXPECT_GE(waited.count(), 4000 * 10 * 1000 / 115200);
    EXPECT_EQ(driver.written.size(), 4000u);
    port.close();
}

// The port list marks what will not do for an automatic search: a port over Bluetooth (which
// calls its paired phone for many seconds) and a device Windows did not start.
TEST(SerialDriver, BluetoothAndNotStartedPortsAreListedAndLeftOutOfSearches) {
    ScriptedDriver driver({.name = "a laptop's ports"});
    driver.devices = {
        {L"COM3", L"USB Serial Port (COM3)", L"FTDI", L"USB\\VID_0403&PID_6001&REV_0600",
         L"FTDIBUS", L"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", 1},
        {L"COM4", L"Porta serial padrão por link Bluetooth (COM4)", L"Microsoft",
         L"BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}", L"BTHENUM",
         L"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0000\\7&1", 2},
        {L"COM5", L"USB-SERIAL CH340 (COM5)", L"wch.cn", L"USB\\VID_1A86&PID_7523", L"USB",
         L"USB\\VID_1A86&PID_7523\\5&1", 3},
        {L"LPT1", L"Printer Port (LPT1)", L"", L"", L"ACPI", L"ACPI\\PNP0401\\1", 4},
    };
    // COM5: "Windows stopped this device because it has reported problems" (code 43).
    driver.devNodeStatus = {{1, {DN_STARTED, 0}}, {2, {DN_STARTED, 0}}, {3, {DN_HAS_PROBLEM, 43}}};
    driver.serialComm = {{L"\\Device\\Serial0", L"COM1"}, {L"\\Device\\BthModem0", L"COM4"}};

    const std::vector<ComPortEntry> ports = ListComPorts();
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].number, 1);
    EXPECT_TRUE(ports[0].searchable());
    EXPECT_EQ(ports[1].number, 3);
    EXPECT_TRUE(ports[1].searchable());
    EXPECT_EQ(ports[1].description, "USB Serial Port — FTDI [0403:6001]");
    EXPECT_EQ(ports[2].number, 4);
    EXPECT_TRUE(ports[2].bluetooth);
    EXPECT_FALSE(ports[2].searchable());
    EXPECT_EQ(ports[2].description, "Porta serial padrão por link Bluetooth — Microsoft");
    EXPECT_EQ(ports[3].number, 5);
    EXPECT_TRUE(ports[3].notStarted);
    EXPECT_FALSE(ports[3].searchable());
    EXPECT_EQ(ports[3].description, "USB-SERIAL CH340 — wch.cn [1A86:7523] (não iniciado)");
}

}  // namespace
}  // namespace travo::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
