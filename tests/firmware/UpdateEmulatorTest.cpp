#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support_qt/FakePrompts.h"
#include "support_qt/EventWait.h"
#include "support_qt/PtyPeer.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageWriter.h"
#include "firmware/LineRateNegotiation.h"
#include "link/Protocol.h"
#include "link/ReplyHandlers.h"
#include "serial/FirmwareUpdater.h"
#include "serial/LinkService.h"
#include "ui/uAtualizacao.h"

// Updates against the real emulator program over its pseudo-terminal, with the window's real
// timers: what the emulator received is compared with what the image holds.
namespace travo::test {
namespace {

std::vector<ShownPrompt> Boxes(ShownPrompt box) {
    return {std::move(box)};
}

// The emulator program, its standard output read line by line: "device <path>", "ready",
// and the line that ends each update ("firmware ..." or "firmware-end ..."). With `log`, its
// log of requests on standard error is kept as well.
class Emulator {
public:
    explicit Emulator(const QStringList& options, bool log = false) {
        process_.setProcessChannelMode(log ? QProcess::SeparateChannels
                                           : QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(TRAVO_EMULATOR_PATH),
                       options + QStringList{QStringLiteral("--no-register")} +
                           (log ? QStringList{} : QStringList{QStringLiteral("--quiet")}));
        process_.waitForStarted(5000);
        WaitFor(
            [this] {
                ReadLines();
                return ready_ || process_.state() == QProcess::NotRunning;
            },
            5000);
    }
    ~Emulator() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    bool ready() const { return ready_; }
    QString device() const { return device_; }
    // The line that ended the update, once there is one.
    QString EndLine(int timeoutMs = 5000) {
        WaitFor(
            [this] {
                ReadLines();
                return !endLine_.isEmpty();
            },
            timeoutMs);
        return endLine_;
    }
    // Lines of the log that start with `prefix`.
    QString Log() {
        ReadLines();
        return log_;
    }
    int LogLines(const QString& prefix) {
        ReadLines();
        int count = 0;
        for (const QString& line : log_.split(QLatin1Char('\n'))) {
            count += line.startsWith(prefix) ? 1 : 0;
        }
        return count;
    }
    // The line rates the emulator changed to ("line rate <n> bit/s"), in order.
    std::vector<int> RateChanges() {
        ReadLines();
        std::vector<int> rates;
        for (const QString& line : log_.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("line rate "))) {
                rates.push_back(line.section(QLatin1Char(' '), 2, 2).toInt());
            }
        }
        return rates;
    }
    // Packet answers taken at each rate in force: the 0xB4 lines of the log between its rate
    // lines, starting at 115200.
    std::map<int, int> PacketsByRate() {
        ReadLines();
        std::map<int, int> packets;
        int rate = 115200;
        for (const QString& line : log_.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("line rate "))) {
                rate = line.section(QLatin1Char(' '), 2, 2).toInt();
            } else if (line.startsWith(QLatin1String("<- 0xB4")) &&
                       (line.contains(QLatin1String("-> 0x34")) ||
                        line.contains(QLatin1String("-> 0x35")) ||
                        line.endsWith(QLatin1String(", kept")))) {
                ++packets[rate];
            }
        }
        return packets;
    }
    // The rate in force at the emulator now, once the log has settled on it.
    int RateNow() {
        const std::vector<int> rates = RateChanges();
        return rates.empty() ? 115200 : rates.back();
    }

private:
    void ReadLines() {
        log_ += QString::fromLocal8Bit(process_.readAllStandardError());
        while (process_.canReadLine()) {
            const QString line = QString::fromLocal8Bit(process_.readLine()).trimmed();
            if (line.startsWith(QLatin1String("device "))) {
                device_ = line.mid(7);
            } else if (line == QLatin1String("ready")) {
                ready_ = true;
            } else if (line.startsWith(QLatin1String("firmware"))) {
                endLine_ = line;
            }
        }
    }

    QProcess process_;
    QString device_;
    QString endLine_;
    QString log_;
    bool ready_ = false;
};

// The tracker's application answers identification (0x84); its bootloader ignores it.
class IdentificationProbe final : public IdentificationReplyHandler {
public:
    explicit IdentificationProbe(LinkService& link) : link_(link) {
        link_.dispatcher().SetIdentificationHandler(this);
    }
    ~IdentificationProbe() { link_.dispatcher().SetIdentificationHandler(nullptr); }
    IdentificationProbe(const IdentificationProbe&) = delete;
    IdentificationProbe& operator=(const IdentificationProbe&) = delete;

    // Asks once a second until the application answers; false when it has not within
    // `timeoutMs`.
    bool ApplicationAnswers(int timeoutMs) {
        answered_ = false;
        QElapsedTimer clock;
        clock.start();
        while (!answered_ && clock.elapsed() < timeoutMs) {
            link_.SendFrame(kCmdIdentificationRequest);
            WaitFor([this] { return answered_; }, 1000);
        }
        return answered_;
    }

private:
    void OnIdentificationReply(std::uint8_t, std::uint8_t, std::uint32_t) override {
        answered_ = true;
    }

    LinkService& link_;
    bool answered_ = false;
};

class UpdateEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override {
        QCoreApplication::processEvents();
        prompts.CheckNothingLeft();
    }

    // Starts the emulator (its bootloader of model 37 unless the options say otherwise), opens
    // its pty and loads an image of `packets` packets of pseudo-random firmware for model 37
    // made with the image writer.
    void Connect(const QStringList& options, std::size_t packets, bool log = false) {
        const QStringList bootloader =
            options.contains(QStringLiteral("--bootloader"))
                ? QStringList{}
                : QStringList{QStringLiteral("--bootloader"), QStringLiteral("37")};
        emulator = std::make_unique<Emulator>(bootloader + options, log);
        ASSERT_TRUE(emulator->ready());
        OpenWindow(packets);
    }

    // Opens the emulator's pty and the window, and loads an image of `packets` packets.
    void OpenWindow(std::size_t packets) {
        ASSERT_TRUE(link.Open(200, emulator->device()));
        window = std::make_unique<TFormAtualizacao>(link, prompts);
        window->show();

        std::mt19937 random(7);
        std::vector<std::uint8_t> firmware(packets * 192 - 61);
        for (auto& byte : firmware) {
            byte = static_cast<std::uint8_t>(random());
        }
        const auto image = BuildImage({37, 0x21, 0x1234, 0x60000000}, firmware);
        ASSERT_TRUE(image);
        const QString path = dir.filePath(QStringLiteral("image.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image->data()),
                   static_cast<qint64>(image->size()));
        file.close();
        prompts.answers.push_back(path);
        window->Button4Click();
        ASSERT_TRUE(window->updater().image().fileValid());
    }

    // The packet count, data bytes and SHA-256 of the image's descrambled data, as the
    // emulator's "firmware" line gives them.
    QString ImageLine() {
        const FirmwareImage& image = window->updater().image();
        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < image.packetCount(); ++i) {
            const auto data = image.packetData(i);
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(data.data()),
                                        static_cast<qsizetype>(data.size())));
            bytes += data.size();
        }
        return QStringLiteral("firmware %1 %2 %3")
            .arg(image.packetCount())
            .arg(bytes)
            .arg(QString::fromLatin1(hash.result().toHex()));
    }

    QString label(const char* name) {
        return window->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    bool WaitForMessage(int timeoutMs) {
        return WaitFor([&] { return !prompts.shown.empty(); }, timeoutMs);
    }

    QTemporaryDir dir;
    FakePrompts prompts;
    LinkService link;
    std::unique_ptr<Emulator> emulator;
    std::unique_ptr<TFormAtualizacao> window;
};

TEST_F(UpdateEmulatorTest, TheTrackerReceivesExactlyTheImagesData) {
    Connect({QStringLiteral("--bl-write-time"), QStringLiteral("0")}, 40);
    window->Button3Click();
    ASSERT_TRUE(WaitForMessage(30000));
    EXPECT_EQ(prompts.Take(), Boxes(InfoBox("Versão nova OK.")));
    EXPECT_EQ(label("Label3"), QStringLiteral("Versão nova OK"));
    EXPECT_EQ(label("Label8"), QStringLiteral("Pacote 40 de 40"));
    EXPECT_EQ(emulator->EndLine(), ImageLine());
}

TEST_F(UpdateEmulatorTest, CancellingInTheTransfer) {
    // At 9600 bit/s each packet takes some 0.4 s on the line: time to cancel in the middle. The
    // bootloader takes no faster line, so it stays that slow.
    Connect({QStringLiteral("--line-rate"), QStringLiteral("9600"), QStringLiteral("--max-baud"),
             QStringLiteral("115200")},
            30);
    window->Button3Click();
    ASSERT_TRUE(WaitFor([&] { return window->updater().process().currentPacket >= 2; }, 30000));
    window->findChild<QPushButton*>(QStringLiteral("Button3"))->click();
    ASSERT_TRUE(WaitForMessage(15000));
    EXPECT_EQ(prompts.Take(), std::vector<ShownPrompt>{ErrorBox("Atualização cancelada.")});
    EXPECT_EQ(label("Label3"), QStringLiteral("Atualização cancelada"));
    EXPECT_TRUE(emulator->EndLine().startsWith(QLatin1String("firmware-end cancelled ")))
        << emulator->EndLine().toStdString();
}

TEST_F(UpdateEmulatorTest, AFailedWriteOfTheNewVersionIsReported) {
    Connect({QStringLiteral("--bl-verdict"), QStringLiteral("7"), QStringLiteral("--bl-write-time"),
             QStringLiteral("0")},
            5);
    window->Button3Click();
    ASSERT_TRUE(WaitForMessage(30000));
    EXPECT_EQ(prompts.Take(),
              std::vector<ShownPrompt>{ErrorBox("Erro gravação versão nova (CRC).")});
    EXPECT_EQ(label("Label3"), QStringLiteral("Erro gravação versão nova (CRC)"));
    EXPECT_TRUE(emulator->EndLine().startsWith(QLatin1String("firmware-end verdict-7 5 ")))
        << emulator->EndLine().toStdString();
}

// A refused update leaves the link working: the bootloader is told to abandon, and the old
// application answers identification again within a few seconds.
TEST_F(UpdateEmulatorTest, ARefusedUpdateLeavesTheTrackerInItsApplication) {
    Connect({QStringLiteral("--bootloader"), QStringLiteral("51")}, 3);
    window->Button3Click();
    ASSERT_TRUE(WaitForMessage(15000));
    EXPECT_EQ(prompts.Take(),
              Boxes(ErrorBox("Modelo de equipamento diferente da versão de firmware.")));
    IdentificationProbe probe(link);
    EXPECT_TRUE(probe.ApplicationAnswers(8000));
}

// A tracker found in its bootloader (an earlier tool went away mid-update) takes the update
// like one whose application runs.
TEST_F(UpdateEmulatorTest, ATrackerAlreadyInItsBootloaderIsUpdated) {
    Connect({QStringLiteral("--bl-write-time"), QStringLiteral("0")}, 5, true);
    link.SendFrame(boot::kCmdEnter);
    window->Button3Click();
    ASSERT_TRUE(WaitForMessage(30000));
    EXPECT_EQ(prompts.Take(), Boxes(InfoBox("Versão nova OK.")));
    EXPECT_EQ(emulator->EndLine(), ImageLine());
    // Only the test's request restarted the application: the update's own found the bootloader.
    EXPECT_EQ(emulator->LogLines(QStringLiteral("<- 0xB0")), 2);
    EXPECT_EQ(emulator->LogLines(QStringLiteral("<- 0xB0 enter bootloader (0 payload bytes), the "
                                                "application restarts")),
              1);
}

// Replies lost on the way cost waiting, not packets; an answer that arrives late (the
// bootloader has repeated its request, and the tool answers the repeat too) costs one packet:
// the late copy is ignored instead of refused, which would have the tool answer every later
// packet twice. At the speed of a cable the transfer is still running when the copy comes.
TEST_F(UpdateEmulatorTest, LostRepliesAndALateAnswerCostFewExtraPackets) {
    constexpr int kPackets = 60;
    const QStringList common = {QStringLiteral("--bl-late-answer"), QStringLiteral("5"),
                                QStringLiteral("--line-rate"),      QStringLiteral("115200"),
                                QStringLiteral("--bl-write-time"),  QStringLiteral("0")};
    struct Case {
        const char* what;
        QStringList options;
    };
    const Case cases[] = {
        {"a late answer", {}},
        {"and 5 % of the replies lost",
         {QStringLiteral("--drop"), QStringLiteral("0.05"), QStringLiteral("--seed"),
          QStringLiteral("11")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connect(common + c.options, kPackets, true);
        window->Button3Click();
        ASSERT_TRUE(WaitForMessage(120000));
        EXPECT_EQ(prompts.Take(), Boxes(InfoBox("Versão nova OK.")));
        EXPECT_EQ(emulator->EndLine(), ImageLine());
        const int sent = emulator->LogLines(QStringLiteral("<- 0xB4"));
        EXPECT_GE(sent, kPackets);
        EXPECT_LE(sent * 100, kPackets * 115) << sent << " packets for " << kPackets;
        window.reset();
        link.Close();
    }
}

// The request window against the emulator's bootloader, through a 16-ms USB adapter: with a
// bootloader that takes the offer (W = 8) and one that knows nothing of it (W = 1), and the
// bootloader's faults. The update ends as it should, the tool answers only what was asked
// for, and the gauge never goes backwards.
TEST_F(UpdateEmulatorTest, TheRequestWindowWithTheBootloadersFaults) {
    constexpr int kPackets = 20;
    struct Case {
        const char* what;
        int window;
        QStringList options;
        const char* failure;  // the message; none: "Versão nova OK."
    };
    const Case cases[] = {
        {"W = 8", 8, {}, nullptr},
        {"W = 8, a refused packet",
         8,
         {QStringLiteral("--bl-refuse-packet"), QStringLiteral("5")},
         nullptr},
        {"W = 8, a late answer",
         8,
         {QStringLiteral("--bl-late-answer"), QStringLiteral("5")},
         nullptr},
        {"W = 8, out of order", 8, {QStringLiteral("--bl-request-out-of-order")}, nullptr},
        {"W = 8, 5 % of the replies lost",
         8,
         {QStringLiteral("--drop"), QStringLiteral("0.05"), QStringLiteral("--seed"),
          QStringLiteral("11")},
         nullptr},
        {"W = 8, a request past the end",
         8,
         {QStringLiteral("--bl-request-past-end")},
         "Erro gravação pacote recebido."},
        {"W = 1", 1, {}, nullptr},
        {"W = 1, a late answer",
         1,
         {QStringLiteral("--bl-late-answer"), QStringLiteral("5")},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connect(QStringList{QStringLiteral("--bl-window"), QString::number(c.window),
                            QStringLiteral("--adapter-latency"), QStringLiteral("16"),
                            QStringLiteral("--line-rate"), QStringLiteral("115200"),
                            QStringLiteral("--bl-write-time"), QStringLiteral("0")} +
                    c.options,
                kPackets, true);
        std::vector<int> gauge;
        QObject::connect(&window->updater(), &FirmwareUpdater::stepTaken, window.get(),
                         [&gauge](const UpdateStep& step) {
                             if (step.gaugeProgress && !step.finalized) {
                                 gauge.push_back(*step.gaugeProgress);
                             }
                         });
        window->Button3Click();
        ASSERT_TRUE(WaitForMessage(60000));
        if (c.failure == nullptr) {
            EXPECT_EQ(prompts.Take(), Boxes(InfoBox("Versão nova OK.")));
            EXPECT_EQ(emulator->EndLine(), ImageLine());
            EXPECT_EQ(label("Label8"), QStringLiteral("Pacote 20 de 20"));
        } else {
            EXPECT_EQ(prompts.Take(), Boxes(ErrorBox(c.failure)));
        }
        EXPECT_TRUE(std::is_sorted(gauge.begin(), gauge.end()));
        // The agreement: taken by the bootloader that knows it, ignored by the other.
        EXPECT_EQ(emulator->LogLines(
                      QStringLiteral("<- 0xB8 request window offer (1 payload bytes), -> 0x38 08")),
                  c.window == 8 ? 1 : 0);
        EXPECT_EQ(window->updater().process().requestWindow, c.window);
        // Every packet the tool sent had been asked for before it went.
        std::set<int> asked;
        for (const QString& line : emulator->Log().split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("<- 0xB4 packet "))) {
                const int number = line.section(QLatin1Char(' '), 3, 3).toInt();
                EXPECT_TRUE(asked.count(number) == 1) << "packet " << number << " unasked";
            }
            static const QRegularExpression request(
                QStringLiteral("-> 0x34 ([0-9A-F]{2}) ([0-9A-F]{2})"));
            auto found = request.globalMatch(line);
            while (found.hasNext()) {
                const auto match = found.next();
                asked.insert(match.captured(1).toInt(nullptr, 16) * 256 +
                             match.captured(2).toInt(nullptr, 16));
            }
        }
        window.reset();
        link.Close();
    }
}

// The line rate: the tool proposes once the start is accepted, the bootloader takes the highest
// rate it can (or none), the transfer runs at it, and both sides are back at 115200 bit/s once
// the update has ended. A check lost at the new rate, or a raised line that spoils every
// reply, brings both back to 115200 bit/s, where the update ends well all the same.
TEST_F(UpdateEmulatorTest, TheTransferRunsAtTheRateTheBootloaderTakes) {
    constexpr int kPackets = 60;
    struct Case {
        const char* what;
        QStringList options;
        std::uint32_t toolMax;
        int transferRate;                // of nearly every packet
        std::vector<int> emulatorRates;  // the emulator's changes, in order
        int proposals;                   // taken by the emulator; -1: any
    };
    const Case cases[] = {
        {"921600 taken", {}, 921600, 921600, {921600, 115200}, 1},
        {"--max-baud 460800", {QStringLiteral("--max-baud"), QStringLiteral("460800")}, 921600,
         460800, {460800, 115200}, 1},
        {"--max-baud 115200 takes none",
         {QStringLiteral("--max-baud"), QStringLiteral("115200")},
         921600,
         115200,
         {},
         1},
        {"the tool capped at 115200 proposes nothing", {}, 115200, 115200, {}, 0},
        {"the check at the new rate lost", {QStringLiteral("--bl-lose-rate-check")}, 921600,
         115200, {921600, 115200}, 1},
        {"every reply spoiled at the raised rate",
         {QStringLiteral("--bl-raised-corrupt"), QStringLiteral("1")},
         921600,
         115200,
         {921600, 115200},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Paced as a serial line: on a bare pseudo-terminal the request window would take
        // most of the image through before the first evaluation proposes a rate.
        Connect(QStringList{QStringLiteral("--bl-write-time"), QStringLiteral("0"),
                            QStringLiteral("--line-rate"), QStringLiteral("115200")} +
                    c.options,
                kPackets, true);
        window->updater().SetMaxLineRate(c.toolMax);
        std::vector<std::string> shown;  // LabelBaud, as the steps set it
        QObject::connect(&window->updater(), &FirmwareUpdater::stepTaken, window.get(),
                         [&shown](const UpdateStep& step) {
                             if (step.labelBaud) {
                                 shown.push_back(*step.labelBaud);
                             }
                         });
        window->Button3Click();
        ASSERT_TRUE(WaitForMessage(60000));
        EXPECT_EQ(prompts.Take(), Boxes(InfoBox("Versão nova OK.")));
        EXPECT_EQ(emulator->EndLine(), ImageLine());

        const std::map<int, int> packets = emulator->PacketsByRate();
        // The first few go out before the proposal.
        EXPECT_GE(packets.count(c.transferRate) ? packets.at(c.transferRate) : 0,
                  kPackets * 8 / 10)
            << "packets at " << c.transferRate;
        if (c.proposals >= 0) {
            EXPECT_EQ(emulator->LogLines(QStringLiteral("<- 0xB6")), c.proposals);
        }
        if (c.transferRate != 115200) {
            EXPECT_NE(std::find(shown.begin(), shown.end(),
                                LineRateText(static_cast<std::uint32_t>(c.transferRate))),
                      shown.end());
        }
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), "115200 bit/s");
        EXPECT_EQ(shown.back(), "");
        EXPECT_EQ(label("LabelBaud"), QString());
        // Both sides at 115200 bit/s: the tool's port once its last bytes have left, the
        // emulator once its verdict has.
        EXPECT_TRUE(WaitFor([&] { return link.lineRate() == 115200u; }, 1000));
        EXPECT_TRUE(WaitFor([&] { return emulator->RateChanges() == c.emulatorRates; }, 3000))
            << emulator->RateChanges().size() << " changes";
        window.reset();
        link.Close();
    }
}

// However an update ends at a raised rate, both sides are back at 115200 bit/s: the tool's
// port at once, the bootloader after the abandon request or its own silence, and the
// tracker's application answers the main window's identification again.
TEST_F(UpdateEmulatorTest, EveryEndLeavesBothSidesAt115200) {
    struct Case {
        const char* what;
        QStringList options;
        int packets;
        bool cancel;
        ShownPrompt box;
    };
    const Case cases[] = {
        // Paced as a serial line: on a bare pseudo-terminal a short image is through before
        // the first evaluation proposes a rate.
        {"a failing verdict",
         {QStringLiteral("--bl-verdict"), QStringLiteral("7"), QStringLiteral("--bl-write-time"),
          QStringLiteral("0"), QStringLiteral("--line-rate"), QStringLiteral("115200")},
         20,
         false,
         ErrorBox("Erro gravação versão nova (CRC).")},
        {"cancelled",
         {QStringLiteral("--max-baud"), QStringLiteral("230400"), QStringLiteral("--line-rate"),
          QStringLiteral("115200")},
         300,
         true,
         ErrorBox("Atualização cancelada.")},
        {"the transfer timed out",
         {QStringLiteral("--bl-stop-after"), QStringLiteral("10"), QStringLiteral("--line-rate"),
          QStringLiteral("115200")},
         20,
         false,
         ErrorBox("Erro de timeout serial.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connect(c.options, static_cast<std::size_t>(c.packets), true);
        window->Button3Click();
        if (c.cancel) {
            // Cancelled at the raised rate, in the middle of the transfer.
            ASSERT_TRUE(WaitFor(
                [&] {
                    return window->updater().process().lineRate.phase() ==
                               LineRateNegotiation::Phase::Raised &&
                           window->updater().process().currentPacket >= 5;
                },
                30000));
            EXPECT_EQ(label("LabelBaud"), QStringLiteral("230400 bit/s"));
            window->findChild<QPushButton*>(QStringLiteral("Button3"))->click();
        }
        ASSERT_TRUE(WaitForMessage(40000));
        EXPECT_EQ(prompts.Take(), Boxes(c.box));
        EXPECT_TRUE(WaitFor([&] { return link.lineRate() == 115200u; }, 1000));
        EXPECT_EQ(label("LabelBaud"), QString());
        const std::vector<int> raised = emulator->RateChanges();
        ASSERT_FALSE(raised.empty());
        EXPECT_NE(raised.front(), 115200);  // the update did run raised
        EXPECT_TRUE(WaitFor([&] { return emulator->RateNow() == 115200; }, 8000));
        IdentificationProbe probe(link);
        EXPECT_TRUE(probe.ApplicationAnswers(8000));
        window.reset();
        link.Close();
    }
}

// The verdict lost on its way, and the transfer ends as well: the update does not wait for
// ever but asks the tracker, at 115200 bit/s, and says what happened. The new firmware
// answering is the update done; after a failing verdict the bootloader takes the abandon and
// the old firmware answers.
TEST_F(UpdateEmulatorTest, ALostVerdictEndsWithWhatTheTrackerRuns) {
    struct Case {
        const char* what;
        QStringList options;
        bool updated;
    };
    const Case cases[] = {
        {"the verdict lost", {QStringLiteral("--bl-lose-verdict")}, true},
        {"the verdict and every transfer end lost",
         {QStringLiteral("--bl-lose-transfer-end")},
         true},
        {"a failing verdict lost",
         {QStringLiteral("--bl-lose-verdict"), QStringLiteral("--bl-verdict"), QStringLiteral("7")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Paced as a serial line, so that the transfer runs at the raised rate.
        Connect(QStringList{QStringLiteral("--line-rate"), QStringLiteral("115200"),
                            QStringLiteral("--bl-write-time"), QStringLiteral("0")} +
                    c.options,
                20, true);
        window->Button3Click();
        ASSERT_TRUE(WaitForMessage(60000));
        if (c.updated) {
            EXPECT_EQ(prompts.Take(), Boxes(InfoBox("Versão nova OK.")));
            EXPECT_EQ(label("Label3"), QStringLiteral("Versão nova OK"));
            EXPECT_EQ(emulator->EndLine(), ImageLine());
        } else {
            EXPECT_EQ(prompts.Take(), Boxes(ErrorBox(kVerdictLostOldVersion.data())));
            EXPECT_EQ(label("Label3"),
                      QString::fromUtf8(kVerdictLostStatus.data(), kVerdictLostStatus.size()));
            EXPECT_TRUE(emulator->EndLine().startsWith(QLatin1String("firmware-end verdict-7 20 ")))
                << emulator->EndLine().toStdString();
        }
        EXPECT_NE(emulator->RateChanges(), std::vector<int>{});  // the update did run raised
        EXPECT_TRUE(WaitFor([&] { return link.lineRate() == 115200u; }, 1000));
        EXPECT_EQ(label("LabelBaud"), QString());
        IdentificationProbe probe(link);
        EXPECT_TRUE(probe.ApplicationAnswers(8000));
        window.reset();
        link.Close();
    }
}

// A tool that goes away in a transfer at the raised rate (killed, cable pulled) leaves the
// bootloader at that rate; it goes back to 115200 bit/s by itself after 2 s of silence, so the
// next update, at 115200 bit/s from its start, finds it and ends well.
TEST_F(UpdateEmulatorTest, AToolGoneAtTheRaisedRateLeavesATrackerTheNextUpdateFinds) {
    Connect({QStringLiteral("--line-rate"), QStringLiteral("115200"),
             QStringLiteral("--bl-write-time"), QStringLiteral("0")},
            300, true);
    window->Button3Click();
    ASSERT_TRUE(WaitFor(
        [&] {
            return window->updater().process().lineRate.phase() ==
                       LineRateNegotiation::Phase::Raised &&
                   window->updater().process().currentPacket >= 20;
        },
        30000));
    window.reset();
    link.Close();
    ASSERT_EQ(emulator->RateNow(), 921600);
    EXPECT_TRUE(WaitFor([&] { return emulator->RateNow() == 115200; }, 5000));

    OpenWindow(300);
    window->Button3Click();
    ASSERT_TRUE(WaitForMessage(60000));
    EXPECT_EQ(prompts.Take(), Boxes(InfoBox("Versão nova OK.")));
    EXPECT_EQ(emulator->EndLine(), ImageLine());
    EXPECT_EQ(emulator->RateChanges(), (std::vector<int>{921600, 115200, 921600, 115200}));
}

}  // namespace
}  // namespace travo::test
