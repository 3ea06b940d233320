#include "serial/ComPort.h"

#include "support/PortHolder.h"
#include "support/Wait.h"
#include "support_qt/EventWait.h"
#include "support_qt/PtyPeer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <termios.h>

namespace travo {
namespace {

using test::WaitFor;

// The device's end of the line. The other end starts with the kernel's defaults (canonical,
// echo), so whatever the port needs it has to set up itself.
struct Pty : test::PtyPeer {
    Pty() : PtyPeer(Line::AsOpened) {}
};

// Bytes 0..255 over and over, shifted so that runs of the same length differ: control
// characters (CR, LF, ^C, XON/XOFF) that a cooked line would eat or change are all in it.
QByteArray Pattern(qsizetype size, int seed = 0) {
    QByteArray data(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 7 + seed) & 0xff);
    }
    return data;
}

// Counts every signal of a port.
struct Signals {
    explicit Signals(ComPort& port)
        : opened(&port, &ComPort::portOpened),
          closed(&port, &ComPort::portClosed),
          failed(&port, &ComPort::portFailed),
          avail(&port, &ComPort::triggerAvail) {}
    QSignalSpy opened;
    QSignalSpy closed;
    QSignalSpy failed;
    QSignalSpy avail;
};

// Takes every announced byte, as the receive path of the tool does.
struct Collector {
    explicit Collector(ComPort& port) : port(port) {
        QObject::connect(&port, &ComPort::triggerAvail, &port, [this](int count) {
            counts.push_back(count);
            QByteArray block(count, '\0');
            if (this->port.getBlock(block.data(), count)) {
                data.append(block);
            }
        });
    }
    ComPort& port;
    QByteArray data;
    std::vector<int> counts;
};

std::unique_ptr<ComPort> OpenOn(const Pty& pty) {
    auto port = std::make_unique<ComPort>();
    port->setDevicePath(QString::fromStdString(pty.path()));
    QString error;
    EXPECT_TRUE(port->open(&error)) << error.toStdString();
    return port;
}

TEST(ComPort, OpenSetsRawLineAndSignalsOpenAndClose) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ComPort port;
    port.setDevicePath(QString::fromStdString(pty.path()));
    Signals spy(port);
    bool openAtOpened = false;
    bool openAtClosed = true;
    QObject::connect(&port, &ComPort::portOpened, [&] { openAtOpened = port.isOpen(); });
    QObject::connect(&port, &ComPort::portClosed, [&] { openAtClosed = port.isOpen(); });

    QString error;
    ASSERT_TRUE(port.open(&error)) << error.toStdString();
    EXPECT_EQ(spy.opened.count(), 1);
    EXPECT_TRUE(openAtOpened);
    EXPECT_TRUE(port.isOpen());

    // On a pseudo-terminal the master reports the slave's line settings.
    termios tio{};
    ASSERT_EQ(tcgetattr(pty.fd(), &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B115200));
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B115200));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);

    EXPECT_TRUE(port.close());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(spy.closed.count(), 1);
    EXPECT_FALSE(openAtClosed);
    EXPECT_FALSE(port.close());
    EXPECT_EQ(spy.closed.count(), 1);
    EXPECT_EQ(spy.failed.count(), 0);
}

TEST(ComPort, BytesPassUnchangedBothWays) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto port = OpenOn(pty);
    Collector in(*port);

    const QByteArray down = Pattern(3000, 1);
    ASSERT_TRUE(pty.Write(down.toStdString()));
    ASSERT_TRUE(WaitFor([&] { return in.data.size() >= down.size(); }));
    EXPECT_EQ(in.data, down);

    const QByteArray up = Pattern(4096, 5);
    ASSERT_TRUE(port->putBlock(up.constData(), up.size()));
    EXPECT_EQ(pty.Read(up.size()), up.toStdString());
}

// The rate changes on the open port once what was written before has had the time to cross
// the line (plus the margin for an adapter's buffer); what is put meanwhile waits and goes out
// after the change, in order. Every open is at the port's own rate again.
TEST(ComPort, LineRateChangesAfterWhatWasWrittenBeforeHasLeft) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto port = OpenOn(pty);
    QSignalSpy changed(port.get(), &ComPort::lineRateChanged);
    const auto masterSpeed = [&pty] {
        termios tio{};
        return tcgetattr(pty.fd(), &tio) == 0 ? cfgetospeed(&tio) : speed_t(B0);
    };
    const struct {
        qint32 baud;
        speed_t speed;
    } steps[] = {{921600, B921600}, {460800, B460800}, {230400, B230400}, {115200, B115200}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.baud);
        // 413 bytes, a packet answer's line: 36 ms at 115200 bit/s, 4.5 ms at 921600 bit/s.
        const QByteArray before = Pattern(413, 3);
        const QByteArray after = Pattern(57, 9);
        const qint32 old = port->lineRate();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(port->putBlock(before.constData(), before.size()));
        ASSERT_TRUE(port->setLineRate(step.baud));
        ASSERT_TRUE(port->putBlock(after.constData(), after.size()));
        EXPECT_EQ(port->lineRate(), old);  // not before the line has carried `before`
        const int count = changed.count();
        ASSERT_TRUE(WaitFor([&] { return changed.count() > count; }, 2000));
        const qint64 lineMs = before.size() * 10 * 1000 / old;
        EXPECT_GE(clock.elapsed(), lineMs + ComPort::kRateSwitchMarginMs - 1);
        EXPECT_EQ(changed.last().at(0).toInt(), step.baud);
        EXPECT_EQ(port->lineRate(), step.baud);
        EXPECT_EQ(masterSpeed(), step.speed);
        EXPECT_EQ(pty.Read(before.size() + after.size()), (before + after).toStdString());
    }
    // Blocks written faster than the line would carry them, the driver's queue empty at once
    // (as a USB driver's is once its adapter took the bytes; here a far end that reads at once):
    // the adapter may still be sending its buffer's worth, so the change waits for that, but
    // not for the sum of every block.
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < 20; ++k) {
        const QByteArray block = Pattern(413, k);
        ASSERT_TRUE(port->putBlock(block.constData(), block.size()));
        ASSERT_EQ(pty.Read(block.size()), block.toStdString());
    }
    ASSERT_TRUE(port->setLineRate(460800));
    ASSERT_TRUE(WaitFor([&] { return port->lineRate() == 460800; }, 2000));
    const qint64 adapterMs = ComPort::kAdapterBufferBytes * 10 * 1000 / 115200;
    EXPECT_GE(clock.elapsed(), adapterMs);
    EXPECT_LT(clock.elapsed(), 20 * 413 * 10 * 1000 / 115200);
    ASSERT_TRUE(port->setLineRate(115200));
    ASSERT_TRUE(WaitFor([&] { return port->lineRate() == 115200; }, 2000));

    // The same rate again changes nothing.
    const int count = changed.count();
    EXPECT_TRUE(port->setLineRate(115200));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), count);

    ASSERT_TRUE(port->setLineRate(921600));
    ASSERT_TRUE(WaitFor([&] { return port->lineRate() == 921600; }, 2000));
    port->close();
    EXPECT_EQ(port->lineRate(), 115200);
    EXPECT_FALSE(port->setLineRate(460800));
    QString error;
    ASSERT_TRUE(port->open(&error)) << error.toStdString();
    EXPECT_EQ(port->lineRate(), 115200);
    EXPECT_EQ(masterSpeed(), speed_t(B115200));
}

TEST(ComPort, OpenFailsCleanlyOnUnusableDevices) {
    QTemporaryFile regular;
    ASSERT_TRUE(regular.open());
    const QString paths[] = {QStringLiteral("/dev/no-such-tty-here"), QString(),
                             QStringLiteral("/dev/null"), regular.fileName()};

    ComPort port;
    Signals spy(port);
    for (const QString& path : paths) {
        port.setDevicePath(path);
        QString error;
        EXPECT_FALSE(port.open(&error)) << path.toStdString();
        EXPECT_FALSE(port.isOpen()) << path.toStdString();
        EXPECT_FALSE(error.isEmpty()) << path.toStdString();
        EXPECT_FALSE(port.open()) << path.toStdString();
    }
    EXPECT_EQ(spy.opened.count(), 0);
    EXPECT_EQ(spy.closed.count(), 0);
    EXPECT_EQ(spy.failed.count(), 0);

    // The same object still opens a good device afterwards.
    Pty pty;
    ASSERT_TRUE(pty.ok());
    port.setDevicePath(QString::fromStdString(pty.path()));
    QString error;
    EXPECT_TRUE(port.open(&error)) << error.toStdString();
    EXPECT_EQ(spy.opened.count(), 1);
}

TEST(ComPort, SecondOpenInSameProcessIsRefused) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto first = OpenOn(pty);
    Collector firstIn(*first);

    ComPort second;
    second.setDevicePath(QString::fromStdString(pty.path()));
    Signals secondSpy(second);
    QString error;
    EXPECT_FALSE(second.open(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(secondSpy.opened.count() + secondSpy.closed.count(), 0);

    // The refused attempt left the first one working.
    ASSERT_TRUE(first->isOpen());
    ASSERT_TRUE(pty.Write("still here"));
    ASSERT_TRUE(WaitFor([&] { return firstIn.data.size() >= 10; }));
    EXPECT_EQ(firstIn.data, QByteArray("still here"));

    first->close();
    EXPECT_TRUE(second.open(&error)) << error.toStdString();
    EXPECT_EQ(secondSpy.opened.count(), 1);
}

// An open that ends later: nothing is reported before beginOpen() returns, a second open meanwhile
// is refused (never nested), and a close or a delete meanwhile abandons it, leaving the device
// free for the next opener.
TEST(ComPort, AnOpenEndsLaterAndAnOpenCloseOrDeleteMeanwhileIsWellDefined) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const QString path = QString::fromStdString(pty.path());
    const auto freeForOthers = [&path] {
        ComPort other;
        other.setDevicePath(path);
        return other.open();
    };

    {
        ComPort port;
        port.setDevicePath(path);
        Signals spy(port);
        QSignalSpy openFailed(&port, &ComPort::openFailed);
        ASSERT_TRUE(port.beginOpen());
        EXPECT_TRUE(port.isOpening());
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(spy.opened.count(), 0);
        EXPECT_FALSE(port.beginOpen());
        EXPECT_EQ(port.lastOpenFailure(), PortOpenFailure::Busy);
        EXPECT_FALSE(port.open());
        ASSERT_TRUE(WaitFor([&] { return spy.opened.count() > 0; }));
        WaitFor([] { return false; }, 50);
        EXPECT_EQ(spy.opened.count(), 1);
        EXPECT_EQ(openFailed.count(), 0);
        EXPECT_TRUE(port.isOpen());
        EXPECT_FALSE(port.isOpening());
        EXPECT_FALSE(freeForOthers());
    }

    {
        ComPort port;
        port.setDevicePath(path);
        Signals spy(port);
        ASSERT_TRUE(port.beginOpen());
        EXPECT_TRUE(port.close());
        EXPECT_FALSE(port.isOpening());
        EXPECT_EQ(spy.closed.count(), 1);
        WaitFor([] { return false; }, 50);
        EXPECT_EQ(spy.opened.count(), 0);
        EXPECT_FALSE(port.isOpen());
        EXPECT_TRUE(freeForOthers());
        // And it opens again afterwards.
        ASSERT_TRUE(port.beginOpen());
        ASSERT_TRUE(WaitFor([&] { return port.isOpen(); }));
    }

    {
        auto port = std::make_unique<ComPort>();
        port->setDevicePath(path);
        ASSERT_TRUE(port->beginOpen());
        port.reset();
        WaitFor([] { return false; }, 50);
        EXPECT_TRUE(freeForOthers());
    }

    {
        ComPort port;
        port.setDevicePath(QStringLiteral("/dev/no-such-tty-here"));
        Signals spy(port);
        QSignalSpy openFailed(&port, &ComPort::openFailed);
        ASSERT_TRUE(port.beginOpen());
        EXPECT_EQ(openFailed.count(), 0);
        ASSERT_TRUE(WaitFor([&] { return openFailed.count() > 0; }));
        EXPECT_EQ(port.lastOpenFailure(), PortOpenFailure::DeviceGone);
        EXPECT_FALSE(port.lastOpenError().isEmpty());
        EXPECT_EQ(spy.opened.count(), 0);
        EXPECT_FALSE(port.isOpening());
    }
}

TEST(ComPort, PortHeldByAnotherProcessIsRefused) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    test::PortHolder holder(pty.path());
    ASSERT_TRUE(holder.holding());

    ComPort port;
    port.setDevicePath(QString::fromStdString(pty.path()));
    Signals spy(port);
    QString error;
    EXPECT_FALSE(port.open(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(spy.opened.count() + spy.closed.count(), 0);

    holder.release();
    EXPECT_TRUE(port.open(&error)) << error.toStdString();
    EXPECT_EQ(spy.opened.count(), 1);
}

TEST(ComPort, PutBlockQueuesWholeBlockOrNothing) {
    struct Case {
        qint64 queuedFirst;  // sent right before, not yet handed to the driver
        qint64 block;
        bool accepted;
    };
    const Case cases[] = {
        {0, 4096, true},     {0, 4097, false}, {1000, 3096, true},
        {1000, 3097, false}, {4096, 1, false}, {1, 4095, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "queued " << c.queuedFirst << ", block " << c.block);
        Pty pty;
        ASSERT_TRUE(pty.ok());
        auto port = OpenOn(pty);
        ASSERT_EQ(port->freeTransmitSpace(), ComPort::kTransmitLimit);

        QByteArray expected;
        if (c.queuedFirst > 0) {
            const QByteArray first = Pattern(c.queuedFirst, 3);
            ASSERT_TRUE(port->putBlock(first.constData(), first.size()));
            EXPECT_EQ(port->freeTransmitSpace(), ComPort::kTransmitLimit - c.queuedFirst);
            expected += first;
        }
        const QByteArray block = Pattern(c.block, 9);
        EXPECT_EQ(port->putBlock(block.constData(), block.size()), c.accepted);
        if (c.accepted) {
            expected += block;
        }

        // Once the queue has drained, a marker goes out; nothing of a refused block may
        // show up before it.
        ASSERT_TRUE(WaitFor([&] { return port->freeTransmitSpace() >= 3; }));
        ASSERT_TRUE(port->putBlock("END", 3));
        expected += "END";
        const QByteArray got = QByteArray::fromStdString(pty.Read(expected.size()));
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

TEST(ComPort, PutBlockFailsWhileClosed) {
    ComPort port;
    EXPECT_EQ(port.freeTransmitSpace(), 0);
    EXPECT_FALSE(port.putBlock("x", 1));

    Pty pty;
    ASSERT_TRUE(pty.ok());
    port.setDevicePath(QString::fromStdString(pty.path()));
    ASSERT_TRUE(port.open());
    port.close();
    EXPECT_EQ(port.freeTransmitSpace(), 0);
    EXPECT_FALSE(port.putBlock("x", 1));
}

TEST(ComPort, BurstArrivesCompleteInOrderInPiecesUpTo8192) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto port = OpenOn(pty);
    Collector in(*port);

    const QByteArray burst = Pattern(20000, 11);
    ASSERT_TRUE(pty.Write(burst.toStdString()));
    ASSERT_TRUE(WaitFor([&] { return in.data.size() >= burst.size(); }));
    EXPECT_TRUE(in.data == burst);
    for (int count : in.counts) {
        EXPECT_GE(count, 1);
        EXPECT_LE(count, ComPort::kMaxAnnounce);
    }
}

TEST(ComPort, DeclinedBytesStayAndComeAgainInPiecesOf8192) {
    // A handler that only takes full pieces lets the unread bytes grow past 8192; they are
    // announced again with later arrivals and then handed over 8192 at a time.
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto port = OpenOn(pty);
    const QByteArray burst = Pattern(20000, 13);
    QByteArray got;
    std::vector<int> counts;
    QObject::connect(port.get(), &ComPort::triggerAvail, [&](int count) {
        counts.push_back(count);
        if (count != ComPort::kMaxAnnounce && got.size() + count != burst.size()) {
            return;
        }
        QByteArray block(count, '\0');
        ASSERT_TRUE(port->getBlock(block.data(), count));
        got += block;
    });

    ASSERT_TRUE(pty.Write(burst.toStdString()));
    ASSERT_TRUE(WaitFor([&] { return got.size() >= burst.size(); }));
    EXPECT_TRUE(got == burst);
    EXPECT_GE(std::count(counts.begin(), counts.end(), ComPort::kMaxAnnounce), 2);
    for (int count : counts) {
        EXPECT_GE(count, 1);
        EXPECT_LE(count, ComPort::kMaxAnnounce);
    }
    EXPECT_EQ(port->unreadCount(), 0);
}

TEST(ComPort, GetBlockRefusesMoreThanWaiting) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto port = OpenOn(pty);
    QByteArray got;
    bool refusedTooMany = true;
    QObject::connect(port.get(), &ComPort::triggerAvail, [&](int count) {
        QByteArray block(count + 1, '\0');
        refusedTooMany = refusedTooMany && !port->getBlock(block.data(), count + 1);
        // The refused call took nothing: the exact count still yields the next bytes.
        ASSERT_TRUE(port->getBlock(block.data(), count));
        got += block.left(count);
    });

    ASSERT_TRUE(pty.Write("abcdefgh"));
    ASSERT_TRUE(WaitFor([&] { return got.size() >= 8; }));
    EXPECT_TRUE(refusedTooMany);
    EXPECT_EQ(got, QByteArray("abcdefgh"));

    char byte;
    EXPECT_FALSE(port->getBlock(&byte, 1));
}

TEST(ComPort, CloseInsideTriggerAvailStopsAndDropsTheRest) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto port = OpenOn(pty);
    Signals spy(*port);
    QByteArray firstTaken;
    bool closeNow = true;
    QObject::connect(port.get(), &ComPort::triggerAvail, [&](int count) {
        if (!closeNow) {
            return;
        }
        char block[4];
        const int take = std::min(count, 4);
        ASSERT_TRUE(port->getBlock(block, take));
        firstTaken = QByteArray(block, take);
        EXPECT_TRUE(port->close());
    });

    ASSERT_TRUE(pty.Write(Pattern(100, 17).toStdString()));
    ASSERT_TRUE(WaitFor([&] { return spy.closed.count() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.avail.count(), 1);
    EXPECT_EQ(spy.closed.count(), 1);
    EXPECT_EQ(spy.failed.count(), 0);
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(port->unreadCount(), 0);
    EXPECT_EQ(firstTaken, Pattern(firstTaken.size(), 17));
    EXPECT_FALSE(firstTaken.isEmpty());

    // Opened again, the port hands over only what arrives from now on.
    closeNow = false;
    Collector in(*port);
    ASSERT_TRUE(port->open());
    ASSERT_TRUE(pty.Write("fresh"));
    ASSERT_TRUE(WaitFor([&] { return in.data.size() >= 5; }));
    EXPECT_EQ(in.data, QByteArray("fresh"));
}

// What the failure slot does. The main window closes the port there, possibly after a
// message box has run the event loop for a while.
enum class OnFailure { SlotCloses, SlotDoesNothing, SlotRunsEventLoopThenCloses };

TEST(ComPort, HangupFailsOnceClosesAndGoesQuiet) {
    struct Case {
        const char* name;
        OnFailure onFailure;
        qint64 queuedAtHangup;  // bytes still to be sent when the other end goes away
    };
    const Case cases[] = {
        {"idle, slot closes", OnFailure::SlotCloses, 0},
        {"idle, slot does nothing", OnFailure::SlotDoesNothing, 0},
        {"sending, slot closes", OnFailure::SlotCloses, 4096},
        {"sending, slot does nothing", OnFailure::SlotDoesNothing, 4096},
        {"idle, slot runs the event loop", OnFailure::SlotRunsEventLoopThenCloses, 0},
        {"sending, slot runs the event loop", OnFailure::SlotRunsEventLoopThenCloses, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        ASSERT_TRUE(pty.ok());
        auto port = OpenOn(pty);
        Signals spy(*port);
        int openAtFailure = -1;
        QObject::connect(port.get(), &ComPort::portFailed, [&] {
            openAtFailure = port->isOpen() ? 1 : 0;
            if (c.onFailure == OnFailure::SlotRunsEventLoopThenCloses) {
                // Qt keeps reporting the dead device meanwhile.
                for (int i = 0; i < 200; ++i) {
                    QCoreApplication::processEvents();
                }
            }
            if (c.onFailure != OnFailure::SlotDoesNothing) {
                port->close();
            }
        });

        if (c.queuedAtHangup > 0) {
            const QByteArray block = Pattern(c.queuedAtHangup);
            ASSERT_TRUE(port->putBlock(block.constData(), block.size()));
        }
        pty.HangUp();

        ASSERT_TRUE(WaitFor([&] { return spy.failed.count() > 0; }));
        EXPECT_EQ(openAtFailure, 1);
        EXPECT_FALSE(port->isOpen());
        EXPECT_EQ(spy.failed.count(), 1);
        EXPECT_EQ(spy.closed.count(), 1);

        // A second of idling afterwards: no more signals and no busy loop.
        const double cpuBefore = test::ProcessCpuSeconds();
        QEventLoop idle;
        QTimer::singleShot(1000, &idle, &QEventLoop::quit);
        idle.exec();
        const double cpuUsed = test::ProcessCpuSeconds() - cpuBefore;
        EXPECT_LT(cpuUsed, 0.2);
        EXPECT_EQ(spy.failed.count(), 1);
        EXPECT_EQ(spy.closed.count(), 1);
        EXPECT_EQ(spy.opened.count(), 0);
        EXPECT_EQ(spy.avail.count(), 0);
        EXPECT_FALSE(port->isOpen());
    }
}

TEST(ComPort, ReopensOnNewDeviceAfterFailure) {
    ComPort port;
    Signals spy(port);
    Collector in(port);

    // Two rounds: every open gets its own single failure.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Pty pty;
        ASSERT_TRUE(pty.ok());
        port.setDevicePath(QString::fromStdString(pty.path()));
        QString error;
        ASSERT_TRUE(port.open(&error)) << error.toStdString();
        EXPECT_EQ(spy.opened.count(), round);

        in.data.clear();
        ASSERT_TRUE(pty.Write("ping"));
        ASSERT_TRUE(WaitFor([&] { return in.data.size() >= 4; }));
        EXPECT_EQ(in.data, QByteArray("ping"));
        ASSERT_TRUE(port.putBlock("pong", 4));
        EXPECT_EQ(pty.Read(4), "pong");

        pty.HangUp();
        ASSERT_TRUE(WaitFor([&] { return spy.failed.count() == round; }));
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(spy.closed.count(), round);
    }
}

TEST(ComPort, ComNumberStaysInRange) {
    ComPort port;
    const std::pair<int, int> cases[] = {{7, 7}, {255, 255}, {1, 1}, {0, 1}, {256, 1}, {-3, 1}};
    for (const auto& [set, expected] : cases) {
        port.setComNumber(1);
        port.setComNumber(set);
        EXPECT_EQ(port.comNumber(), expected) << set;
    }
}

}  // namespace
}  // namespace travo
