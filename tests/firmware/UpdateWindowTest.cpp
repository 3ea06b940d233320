#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "ImageVectors.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageWriter.h"
#include "link/FrameCodec.h"
#include "link/Protocol.h"
#include "serial/FirmwareUpdater.h"
#include "serial/LinkService.h"
#include "support/Frames.h"
#include "support_qt/EventWait.h"
#include "support_qt/FakePrompts.h"
#include "support_qt/PtyPeer.h"
#include "ui/Application.h"
#include "ui/uAtualizacao.h"
#include "ui/uDebug.h"
#include "ui/uPrincipal.h"
#include "ui/widgets/GaugeProg.h"

namespace travo::test {
namespace {

std::vector<ShownPrompt> Boxes(ShownPrompt box) {
    return {std::move(box)};
}

using Bytes = std::vector<std::uint8_t>;

const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// A frame the tool wrote, taken back out of its "AT+BIN:<hex>:\r" line.
using ToolFrame = RawFrame;

// Every frame line in what the tool wrote, in order.
std::vector<ToolFrame> ToolFrames(const std::string& text) {
    std::vector<ToolFrame> frames;
    std::size_t at = 0;
    while ((at = text.find("AT+BIN:", at)) != std::string::npos) {
        const std::size_t end = text.find(":\r", at + 7);
        if (end == std::string::npos) {
            break;
        }
        if (const auto frame = ParseFrameLine(text.substr(at, end + 2 - at))) {
            frames.push_back(*frame);
        }
        at = end;
    }
    return frames;
}

// Three packets of 192, 192 and 10 bytes; version 0x12, identifier 0xBEEF, model 37.
Bytes Firmware() {
    Bytes firmware(394);
    for (std::size_t i = 0; i < firmware.size(); ++i) {
        firmware[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return firmware;
}

Bytes GoodImage() {
    return *BuildImage({37, 0x12, 0xBEEF, 0x60000000}, Firmware());
}

// The answer the tool must send for packet n of Firmware(): number, length, the plain data.
Bytes PacketAnswer(std::uint16_t n) {
    const Bytes firmware = Firmware();
    const std::size_t from = (n - 1u) * 192u;
    const std::size_t count = std::min<std::size_t>(192, firmware.size() - from);
    Bytes answer = {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n),
                    static_cast<std::uint8_t>(count)};
    answer.insert(answer.end(), firmware.begin() + static_cast<std::ptrdiff_t>(from),
                  firmware.begin() + static_cast<std::ptrdiff_t>(from + count));
    return answer;
}

Bytes Number(std::uint16_t n) {
    return {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

// The window on a link whose other end is a pty held by the test, which plays the tracker's
// bootloader. Both update timers are stopped: the tests step time by calling the handlers.
class UpdateWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<TFormAtualizacao>(link, prompts);
        updater().timerTimeout()->stop();
        // The scripted bootloader plays the exchange at 115200 bit/s throughout; the tests of
        // the line rate change below set their own maximum.
        updater().SetMaxLineRate(boot::kBaseLineRate);
        ASSERT_TRUE(link.Open(200, QString::fromStdString(peer.path())));
        window->show();
    }
    void TearDown() override {
        QCoreApplication::processEvents();
        prompts.CheckNothingLeft();
    }

    FirmwareUpdater& updater() { return window->updater(); }
    const UpdateProcess& process() { return updater().process(); }
    template <typename T>
    T* find(const char* name) {
        T* child = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QString text(const char* name) { return find<QLabel>(name)->text(); }
    QColor colour(const char* name) {
        return find<QLabel>(name)->palette().color(QPalette::WindowText);
    }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    GaugeProg* gauge() { return find<GaugeProg>("GaugeProg"); }

    QString WriteFile(const QString& name, const Bytes& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }
    // "Abrir Arquivo", the dialog answering `path`.
    void Open(const QString& path) {
        prompts.answers.push_back(path);
        window->Button4Click();
    }
    void LoadGoodImage(const Bytes& image = GoodImage()) {
        Open(WriteFile(QStringLiteral("good.bin"), image));
        ASSERT_TRUE(button("Button3")->isEnabled());
    }

    // "Iniciar" or "Cancelar"; the 50-ms timer it starts is stepped by hand.
    void Press3() {
        window->Button3Click();
        updater().timerMaquina()->stop();
    }
    void Tick() { window->TimerMaquinaTimer(); }
    void Seconds(int n) {
        for (int i = 0; i < n; ++i) {
            window->TimerTimeoutTimer();
        }
    }
    void Reply(std::uint8_t code, const Bytes& payload = {}) {
        peer.Write(TrackerFrame(code, payload));
    }
    // The frames the tool has written, once at least `count` of them are there.
    std::vector<ToolFrame> Sent(std::size_t count) {
        peer.ReadUntil([count](const std::string& s) { return ToolFrames(s).size() >= count; },
                       3000);
        return ToolFrames(peer.Take());
    }
    std::vector<ToolFrame> SentNothing() {
        QCoreApplication::processEvents();
        return ToolFrames(peer.Take());
    }

    // From "Iniciar" to the transfer (state 3): enter, identification, start accepted.
    void StartTransfer(const Bytes& image = GoodImage()) {
        LoadGoodImage(image);
        Press3();
        Seconds(1);
        Tick();  // 0xB0
        Seconds(3);
        Tick();  // 0xB1
        ASSERT_EQ(Sent(2).size(), 2u);
        Reply(boot::kReplyIdentification, {37});
        ASSERT_TRUE(WaitFor([&] { return process().identificationReceived; }));
        Tick();  // state 2, the request window offered
        Seconds(1);
        Tick();  // 0xB2
        const std::vector<ToolFrame> sent = Sent(2);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].code, boot::kCmdWindow);
        EXPECT_EQ(sent[1].code, boot::kCmdStart);
        Reply(boot::kReplyAck, {boot::kCmdStart});
        ASSERT_TRUE(WaitFor([&] { return process().startAccepted; }));
        Tick();  // state 3
        ASSERT_EQ(process().state, UpdateProcess::kTransferring);
    }
    // The tracker asks for packet n; the tool's answer, which comes without any tick.
    ToolFrame Request(std::uint16_t n) {
        Reply(boot::kReplyPacketRequest, Number(n));
        const std::vector<ToolFrame> sent = Sent(1);
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? ToolFrame{} : sent.front();
    }

    PtyPeer peer;
    QTemporaryDir dir;
    FakePrompts prompts;
    LinkService link;
    std::unique_ptr<TFormAtualizacao> window;
};

TEST_F(UpdateWindowTest, FirstShownWithoutAnImage) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Atualização de firmware"));
    EXPECT_EQ(window->size(), QSize(530, 371));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);

    EXPECT_EQ(text("Label4"), QStringLiteral("Arquivo nova versão (.bin):"));
    EXPECT_EQ(text("Label5"), QStringLiteral("Dados da versão:"));
    for (const char* data : {"Label6", "Label7", "Label10", "Label11"}) {
        EXPECT_EQ(text(data), QStringLiteral("Sem informação")) << data;
        EXPECT_EQ(colour(data), kBlue) << data;
        EXPECT_TRUE(find<QLabel>(data)->font().bold()) << data;
    }
    EXPECT_EQ(text("Label2"), QStringLiteral("Status:"));
    EXPECT_EQ(text("Label1"), QStringLiteral("Progresso:"));
    for (const char* empty : {"Label3", "Label8", "Label9"}) {
        EXPECT_TRUE(text(empty).isEmpty()) << empty;
    }
    EXPECT_EQ(colour("Label9"), kRed);
    EXPECT_EQ(colour("Label8"), kBlue);
    EXPECT_TRUE(find<QLineEdit>("Edit1")->text().isEmpty());
    EXPECT_TRUE(find<QLineEdit>("Edit1")->isReadOnly());

    EXPECT_EQ(button("Button4")->text(), QStringLiteral("Abrir Arquivo"));
    EXPECT_EQ(button("Button3")->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(button("Button1")->text(), QStringLiteral("Sair"));
    EXPECT_TRUE(button("Button4")->isEnabled());
    EXPECT_FALSE(button("Button3")->isEnabled());
    EXPECT_TRUE(button("Button1")->isEnabled());

    EXPECT_EQ(gauge()->text(), QStringLiteral("0%"));
    EXPECT_EQ(gauge()->maxValue(), 100);
    EXPECT_EQ(gauge()->size(), QSize(465, 25));
    EXPECT_TRUE(updater().timerTimeout()->interval() == 1000);
    EXPECT_FALSE(updater().timerMaquina()->isActive());

    // Every text fits its control.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
    }
}

TEST_F(UpdateWindowTest, AcceptedImageShowsItsHeaderAndEnablesIniciar) {
    const QString path = WriteFile(QStringLiteral("good.bin"), GoodImage());
    Open(path);
    EXPECT_EQ(find<QLineEdit>("Edit1")->text(), path);
    EXPECT_EQ(text("Label6"), QStringLiteral("TRAVO-VAN"));
    EXPECT_EQ(text("Label7"), QStringLiteral("V1.02 - (oficial)"));
    EXPECT_EQ(text("Label10"), QString::fromStdString(TextoDataVersao(0x60000000)).trimmed());
    EXPECT_EQ(text("Label11"), QStringLiteral("Pacotes: 3"));
    EXPECT_TRUE(button("Button3")->isEnabled());
    EXPECT_TRUE(updater().image().fileValid());

    // Cancelling the dialog changes nothing.
    prompts.answers.push_back(QString());
    window->Button4Click();
    EXPECT_EQ(find<QLineEdit>("Edit1")->text(), path);
    EXPECT_TRUE(updater().image().fileValid());
}

// Every refusal of the loader, on top of an image accepted before: the messages in order, the
// file information cleared, "Iniciar" disabled only after a packet failure.
struct BadImageCase {
    const char* name;
    Bytes bytes;
    std::vector<const char*> messages;
    bool button3Enabled;
};

Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes Patched(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

TEST_F(UpdateWindowTest, BadImagesAreRefusedWithTheLoadersMessages) {
    const char* kPackets = "Erro ao ler os pacotes de dados.";
    const char* kHardware = "Modelo de Hardware não suportado.";
    Bytes tooMany = test::ImageHeader(2615);
    tooMany.resize(tooMany.size() + 208 * 3, 0);
    Bytes tooLong = test::ImageHeader(1);
    const Bytes record = test::PacketRecord(193, {});
    tooLong.insert(tooLong.end(), record.begin(), record.end());
    const std::vector<BadImageCase> cases = {
        {"empty", {}, {"Erro ao ler os dados do arquivo."}, true},
        {"header cut", Cut(GoodImage(), 27), {"Erro ao ler os dados do arquivo."}, true},
        {"model 0", Patched(GoodImage(), 8, 0), {"Modelo de equipamento não suportado."}, true},
        {"first signature",
         Patched(GoodImage(), 0, 0x46),
         {"Erro na assinatura do arquivo."},
         true},
        {"second signature", Patched(GoodImage(), 27, 0), {"Erro na assinatura do arquivo."}, true},
        {"too many packets", tooMany, {"Erro na quantidade de pacotes do arquivo."}, true},
        {"no packets", test::ImageHeader(0), {kImageNoPackets.data()}, true},
        {"packet cut", Cut(GoodImage(), 28 + 208 + 100), {kPackets, kHardware}, false},
        {"packet signature", Patched(GoodImage(), 28 + 208, 0), {kPackets, kHardware}, false},
        {"data length 193", tooLong, {"Erro no tamanho do pacote de dados.", kHardware}, false},
    };
    for (const BadImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadGoodImage();
        prompts.Take();
        Open(WriteFile(QStringLiteral("bad.bin"), c.bytes));
        std::vector<ShownPrompt> expected;
        for (const char* message : c.messages) {
            expected.push_back(ErrorBox(message));
        }
        EXPECT_EQ(prompts.Take(), expected);
        EXPECT_TRUE(find<QLineEdit>("Edit1")->text().isEmpty());
        for (const char* data : {"Label6", "Label7", "Label10", "Label11"}) {
            EXPECT_TRUE(text(data).isEmpty()) << data;
        }
        EXPECT_FALSE(updater().image().fileValid());
        EXPECT_EQ(button("Button3")->isEnabled(), c.button3Enabled);
    }
    // "Iniciar" left enabled by the earlier image starts nothing.
    window->Button3Click();
    EXPECT_EQ(prompts.Take(),
              std::vector<ShownPrompt>{ErrorBox("Arquivo de atualização não é valido, tente abrir "
                                                "novamente.")});
    EXPECT_FALSE(process().inProgress);
}

TEST_F(UpdateWindowTest, PathsThatAreNotFilesAreNeverOpened) {
    const QString fifo = dir.filePath(QStringLiteral("fifo.bin"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO with no writer would hang the window; it is refused without opening.
    for (const QString& path :
         {fifo, dir.path(), QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("none"))}) {
        SCOPED_TRACE(path.toStdString());
        Open(path);
        EXPECT_EQ(prompts.Take(),
                  std::vector<ShownPrompt>{ErrorBox("Erro ao tentar abrir o arquivo.")});
        EXPECT_TRUE(find<QLineEdit>("Edit1")->text().isEmpty());
    }
}

TEST_F(UpdateWindowTest, AWholeUpdateWithTheTrackerAskingForEveryPacket) {
    LoadGoodImage();
    Press3();
    EXPECT_FALSE(button("Button1")->isEnabled());
    EXPECT_FALSE(button("Button4")->isEnabled());
    EXPECT_TRUE(button("Button3")->isEnabled());
    EXPECT_EQ(button("Button3")->text(), QStringLiteral("Cancelar"));
    EXPECT_EQ(text("Label8"), QStringLiteral("Pacote 1 de 3"));
    EXPECT_EQ(gauge()->maxValue(), 3);
    EXPECT_EQ(gauge()->text(), QStringLiteral("0%"));

    Tick();  // the first second has not passed
    EXPECT_TRUE(SentNothing().empty());
    Seconds(1);
    Tick();
    EXPECT_EQ(text("Label3"), QStringLiteral("Inicializando bootloader"));
    EXPECT_EQ(colour("Label3"), kBlue);
    std::vector<ToolFrame> sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, boot::kCmdEnter);

    Tick();
    EXPECT_EQ(text("Label3"), QStringLiteral("Solicitando informação do equipamento"));
    Seconds(3);
    Tick();
    sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, boot::kCmdIdentify);
    Reply(boot::kReplyIdentification, {37});
    ASSERT_TRUE(WaitFor([&] { return process().identificationReceived; }));
    Tick();
    EXPECT_EQ(text("Label3"), QStringLiteral("Solicitando informação do equipamento"));
    // The model is the image's: the request window this tool takes, offered before the start.
    sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, boot::kCmdWindow);
    EXPECT_EQ(sent[0].payload, (Bytes{boot::kRequestWindow}));
    Seconds(1);
    Tick();
    EXPECT_EQ(text("Label3"), QStringLiteral("Iniciando processo de atualização"));
    sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, boot::kCmdStart);
    // Version, packet count and identifier, high bytes first.
    EXPECT_EQ(sent[0].payload, (Bytes{0x12, 0x00, 0x03, 0xBE, 0xEF}));

    // The acknowledgement and the first request arrive together; the packet goes out while
    // the request is handled, before any evaluation of the state.
    Reply(boot::kReplyAck, {boot::kCmdStart});
    ToolFrame packet = Request(1);
    EXPECT_EQ(packet.code, boot::kCmdPacket);
    EXPECT_EQ(packet.payload, PacketAnswer(1));
    Tick();  // the start is accepted: state 3
    EXPECT_EQ(text("Label3"), QStringLiteral("Iniciando processo de atualização"));
    Tick();
    EXPECT_EQ(text("Label3"), QStringLiteral("Em processo de atualização"));
    EXPECT_EQ(text("Label8"), QStringLiteral("Pacote 1 de 3"));
    EXPECT_EQ(gauge()->text(), QStringLiteral("33%"));

    EXPECT_EQ(Request(2).payload, PacketAnswer(2));
    Tick();
    EXPECT_EQ(text("Label8"), QStringLiteral("Pacote 2 de 3"));
    EXPECT_EQ(gauge()->text(), QStringLiteral("66%"));
    // The same packet asked again: answered again, nothing redrawn.
    const int repaints = gauge()->repaintRequests();
    EXPECT_EQ(Request(2).payload, PacketAnswer(2));
    Tick();
    EXPECT_EQ(gauge()->repaintRequests(), repaints);

    EXPECT_EQ(Request(3).payload, PacketAnswer(3));
    Reply(boot::kReplyTransferEnd);
    ASSERT_TRUE(WaitFor([&] { return process().state == UpdateProcess::kSendingDone; }));
    Tick();
    EXPECT_EQ(text("Label8"), QStringLiteral("Pacote 3 de 3"));
    EXPECT_EQ(gauge()->text(), QStringLiteral("100%"));
    Tick();
    EXPECT_EQ(text("Label3"), QStringLiteral("Término do envio dos pacotes"));

    Reply(boot::kReplyVerdict, {boot::kVerdictOk});
    ASSERT_TRUE(WaitFor([&] { return process().state == 8; }));
    Tick();
    EXPECT_EQ(text("Label3"), QStringLiteral("Versão nova OK"));
    EXPECT_EQ(colour("Label3"), kGreen);
    EXPECT_EQ(prompts.Take(), Boxes(InfoBox("Versão nova OK.")));
    // Ended: "Abrir Arquivo" stays off until the window is closed; the same image can go again.
    EXPECT_FALSE(process().inProgress);
    EXPECT_FALSE(button("Button4")->isEnabled());
    EXPECT_TRUE(button("Button3")->isEnabled());
    EXPECT_EQ(button("Button3")->text(), QStringLiteral("Iniciar"));
    EXPECT_TRUE(button("Button1")->isEnabled());
    EXPECT_EQ(text("Label8"), QStringLiteral("Pacote 3 de 3"));
    EXPECT_FALSE(updater().timerMaquina()->isActive());
    EXPECT_TRUE(SentNothing().empty());
}

// The line rate on the wire: the proposal once the start is accepted, the port switched by the
// bootloader's choice before the check goes out, LabelBaud beside the progress, and 115200
// bit/s again at the end. A bootloader that does not know the proposal ignores it, and the
// update goes on at 115200 bit/s.
TEST_F(UpdateWindowTest, TheLineRateProposalWithABootloaderThatKnowsItAndOneThatDoesNot) {
    const Bytes proposal = {0x00, 0x0E, 0x10, 0x00, 0x00, 0x07, 0x08, 0x00, 0x00, 0x03, 0x84, 0x00};
    const Bytes rate921600 = {0x00, 0x0E, 0x10, 0x00};
    for (const bool knows : {true, false}) {
        SCOPED_TRACE(knows ? "a bootloader that knows it" : "an older bootloader");
        updater().SetMaxLineRate(921600);
        StartTransfer();  // its last evaluation sends the proposal
        EXPECT_EQ(text("LabelBaud"), QStringLiteral("115200 bit/s"));
        std::vector<ToolFrame> sent = Sent(1);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, boot::kCmdLineRate);
        EXPECT_EQ(sent[0].payload, proposal);
        if (knows) {
            Reply(boot::kReplyLineRate, rate921600);
            ASSERT_TRUE(WaitFor([&] { return link.lineRate() == 921600u; }));
            EXPECT_EQ(text("LabelBaud"), QStringLiteral("921600 bit/s"));
            Tick();
            sent = Sent(1);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].code, boot::kCmdLineRateCheck);
            EXPECT_EQ(sent[0].payload, rate921600);
            Reply(boot::kReplyAck, {boot::kCmdLineRateCheck});
            ASSERT_TRUE(WaitFor(
                [&] { return process().lineRate.phase() == LineRateNegotiation::Phase::Raised; }));
        } else {
            // Asked twice more, then never again; meanwhile the packets go on.
            EXPECT_EQ(Request(1).payload, PacketAnswer(1));
            for (int k = 0; k < 7; ++k) {
                Tick();
            }
            EXPECT_EQ(Sent(1).size(), 1u);
            for (int k = 0; k < 7; ++k) {
                Tick();
            }
            EXPECT_EQ(Sent(1).size(), 1u);
            for (int k = 0; k < 20; ++k) {
                Tick();
            }
            EXPECT_TRUE(SentNothing().empty());
            EXPECT_EQ(link.lineRate(), 115200u);
            EXPECT_EQ(text("LabelBaud"), QStringLiteral("115200 bit/s"));
        }
        for (std::uint16_t n = 1; n <= 3; ++n) {
            EXPECT_EQ(Request(n).payload, PacketAnswer(n));
        }
        Reply(boot::kReplyTransferEnd);
        Reply(boot::kReplyVerdict, {boot::kVerdictOk});
        ASSERT_TRUE(WaitFor([&] { return process().state == 8; }));
        Tick();
        EXPECT_EQ(prompts.Take(), Boxes(InfoBox("Versão nova OK.")));
        EXPECT_TRUE(WaitFor([&] { return link.lineRate() == 115200u; }));
        EXPECT_EQ(text("LabelBaud"), QString());
        EXPECT_TRUE(SentNothing().empty());
        window->close();
    }
}

TEST_F(UpdateWindowTest, ClosingIsRefusedWhileRunningExceptWhenWaitingForTheVerdict) {
    StartTransfer();
    Request(1);
    Tick();
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(prompts.Take(),
              std::vector<ShownPrompt>{ErrorBox("Atualização em progresso, cancelar para sair.")});

    Request(2);
    Request(3);
    Reply(boot::kReplyTransferEnd);
    ASSERT_TRUE(WaitFor([&] { return process().state == UpdateProcess::kSendingDone; }));
    Tick();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(process().inProgress);
    EXPECT_FALSE(updater().image().fileValid());
    // The bootloader is told to abandon: refused while it writes, but the window cannot know
    // how the write ends.
    const std::vector<ToolFrame> abandon = Sent(1);
    ASSERT_EQ(abandon.size(), 1u);
    EXPECT_EQ(abandon[0].code, boot::kCmdCancel);
    // Reset for the next opening; the gauge keeps its maximum.
    for (const char* empty : {"Label3", "Label8", "Label9"}) {
        EXPECT_TRUE(text(empty).isEmpty()) << empty;
    }
    for (const char* data : {"Label6", "Label7", "Label10", "Label11"}) {
        EXPECT_EQ(text(data), QStringLiteral("Sem informação")) << data;
    }
    EXPECT_TRUE(find<QLineEdit>("Edit1")->text().isEmpty());
    EXPECT_TRUE(button("Button4")->isEnabled());
    EXPECT_FALSE(button("Button3")->isEnabled());
    EXPECT_EQ(button("Button3")->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(gauge()->progress(), 0);
    EXPECT_EQ(gauge()->maxValue(), 3);
    // The next opening is a first opening: "Sair" enabled.
    window->show();
    EXPECT_TRUE(button("Button1")->isEnabled());
    EXPECT_TRUE(button("Button4")->isEnabled());

    // The verdict arriving afterwards finds no update.
    Reply(boot::kReplyVerdict, {boot::kVerdictOk});
    QCoreApplication::processEvents();
    Tick();
    EXPECT_TRUE(text("Label3").isEmpty());
}

TEST_F(UpdateWindowTest, CancellingInTheTransfer) {
    StartTransfer();
    Request(1);
    Tick();
    Press3();
    EXPECT_EQ(process().state, UpdateProcess::kCancelling);
    Press3();  // a second press changes nothing
    EXPECT_EQ(process().attemptCounter, 5);
    Tick();
    EXPECT_EQ(text("Label3"), QStringLiteral("Cancelando atualização"));
    std::vector<ToolFrame> sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, boot::kCmdCancel);
    // A packet request crossing the cancellation gets no answer.
    Reply(boot::kReplyPacketRequest, Number(2));
    Reply(boot::kReplyAck, {boot::kCmdCancel});
    ASSERT_TRUE(WaitFor([&] { return process().cancelAccepted; }));
    EXPECT_TRUE(SentNothing().empty());
    Tick();
    EXPECT_EQ(text("Label3"), QStringLiteral("Atualização cancelada"));
    EXPECT_EQ(colour("Label3"), kBlue);
    EXPECT_TRUE(text("Label8").isEmpty());
    EXPECT_EQ(gauge()->progress(), 0);
    EXPECT_EQ(prompts.Take(), std::vector<ShownPrompt>{ErrorBox("Atualização cancelada.")});
    EXPECT_TRUE(button("Button1")->isEnabled());
}

TEST_F(UpdateWindowTest, PacketsAreAnsweredByTheNumberAskedAndNothingPastTheImage) {
    StartTransfer();
    // Out of order: each answer carries the packet asked for; the progress is the highest
    // packet delivered in order, so packet 2 alone shows nothing new.
    EXPECT_EQ(Request(2).payload, PacketAnswer(2));
    Tick();
    EXPECT_EQ(text("Label8"), QStringLiteral("Pacote 1 de 3"));
    EXPECT_EQ(gauge()->text(), QStringLiteral("0%"));
    EXPECT_EQ(Request(1).payload, PacketAnswer(1));
    // Past the end and packet 0: refused with the number, no data.
    for (std::uint16_t beyond : {std::uint16_t{4}, std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
        const ToolFrame refusal = Request(beyond);
        EXPECT_EQ(refusal.code, boot::kCmdPacketRefused);
        EXPECT_EQ(refusal.payload, Number(beyond));
    }
    Tick();
    EXPECT_EQ(text("Label8"), QStringLiteral("Pacote 2 de 3"));
    // The tracker gives up on the refused packet.
    Reply(boot::kReplyVerdict, {boot::kVerdictPacketWriteError});
    ASSERT_TRUE(WaitFor([&] { return process().state == 5; }));
    Tick();
    EXPECT_EQ(text("Label3"), QStringLiteral("Erro gravação pacote recebido"));
    EXPECT_EQ(colour("Label3"), kRed);
    EXPECT_EQ(prompts.Take(), std::vector<ShownPrompt>{ErrorBox("Erro gravação pacote recebido.")});
}

// A bootloader with a request window asks for many packets at once, and again for those it has
// not got: more answers than the port's 4-KiB transmit buffer takes at once (an answer line is
// 411 bytes). Those that do not fit wait, in order, and go out as the buffer empties; one
// already waiting is not queued twice; the link stays up.
TEST_F(UpdateWindowTest, ABurstOfRequestsLargerThanTheTransmitBufferIsAnsweredInFull) {
    Bytes firmware(20 * 192);
    for (std::size_t i = 0; i < firmware.size(); ++i) {
        firmware[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    const auto image = BuildImage({37, 0x12, 0xBEEF, 0x60000000}, firmware);
    ASSERT_TRUE(image);
    StartTransfer(*image);
    Bytes burst;
    for (int round = 0; round < 2; ++round) {
        for (std::uint16_t n = 1; n <= 16; ++n) {
            const Bytes request = TrackerFrame(boot::kReplyPacketRequest, Number(n));
            burst.insert(burst.end(), request.begin(), request.end());
        }
    }
    ASSERT_TRUE(peer.Write(burst));
    peer.ReadUntil([](const std::string& s) { return ToolFrames(s).size() >= 16; }, 5000);
    peer.ReadUntil([](const std::string&) { return false; }, 300);  // and what comes after
    const std::vector<ToolFrame> sent = ToolFrames(peer.Take());

    EXPECT_TRUE(link.isOpen());
    EXPECT_TRUE(process().inProgress);
    std::vector<std::uint16_t> first;  // each packet's first answer, in order
    for (const ToolFrame& frame : sent) {
        ASSERT_EQ(frame.code, boot::kCmdPacket);
        const auto packet = boot::DecodePacket(frame.payload.data(),
                                               static_cast<std::uint16_t>(frame.payload.size()));
        ASSERT_TRUE(packet);
        ASSERT_GE(packet->number, 1);
        ASSERT_LE(packet->number, 16);  // nothing nobody asked for
        EXPECT_EQ(Bytes(packet->data, packet->data + packet->dataLength),
                  Bytes(firmware.begin() + (packet->number - 1) * 192,
                        firmware.begin() + packet->number * 192));
        if (std::find(first.begin(), first.end(), packet->number) == first.end()) {
            first.push_back(packet->number);
        }
    }
    std::vector<std::uint16_t> all(16);
    std::iota(all.begin(), all.end(), std::uint16_t{1});
    EXPECT_EQ(first, all);
    EXPECT_LE(sent.size(), 32u);
    Tick();
    EXPECT_EQ(text("Label8"), QStringLiteral("Pacote 16 de 20"));
}

// The watchdog (25 s) outlasts the tracker's longest write of the new firmware.
TEST_F(UpdateWindowTest, ATrackerThatFallsSilentInTheTransferTimesOut) {
    StartTransfer();
    Request(1);
    Seconds(24);
    Tick();
    EXPECT_EQ(process().state, UpdateProcess::kTransferring);
    Request(2);  // a request renews the watch
    Seconds(24);
    Tick();
    EXPECT_EQ(process().state, UpdateProcess::kTransferring);
    Seconds(1);
    Tick();
    Tick();
    EXPECT_EQ(text("Label3"), QStringLiteral("Erro de timeout serial"));
    EXPECT_EQ(colour("Label3"), kRed);
    EXPECT_EQ(prompts.Take(), std::vector<ShownPrompt>{ErrorBox("Erro de timeout serial.")});
    EXPECT_FALSE(process().inProgress);
    // The tracker, which may still sit in its bootloader, is told to abandon.
    const std::vector<ToolFrame> abandon = Sent(1);
    ASSERT_EQ(abandon.size(), 1u);
    EXPECT_EQ(abandon[0].code, boot::kCmdCancel);
}

TEST_F(UpdateWindowTest, ATrackerOfAnotherModelIsRefused) {
    LoadGoodImage();
    Press3();
    Seconds(1);
    Tick();
    Seconds(3);
    Tick();
    Sent(2);
    Reply(boot::kReplyIdentification, {51});
    ASSERT_TRUE(WaitFor([&] { return process().identificationReceived; }));
    Tick();
    EXPECT_EQ(text("Label3"), QStringLiteral("Solicitando informação do equipamento"));
    EXPECT_EQ(colour("Label3"), kBlue);
    EXPECT_EQ(prompts.Take(), std::vector<ShownPrompt>{ErrorBox(
                                  "Modelo de equipamento diferente da versão de firmware.")});
    EXPECT_FALSE(process().inProgress);
    // The bootloader is told to abandon, once, and nothing else goes out.
    const std::vector<ToolFrame> abandon = Sent(1);
    ASSERT_EQ(abandon.size(), 1u);
    EXPECT_EQ(abandon[0].code, boot::kCmdCancel);
    EXPECT_TRUE(abandon[0].payload.empty());
    Tick();
    Seconds(5);
    Tick();
    EXPECT_TRUE(SentNothing().empty());
}

TEST_F(UpdateWindowTest, RefusalsOfTheBootloaderShowInTheSecondStatusLine) {
    StartTransfer();
    Request(1);
    Reply(boot::kReplyNack, {boot::kCmdPacket, boot::kReasonPacketData, 0x00, 0x01});
    ASSERT_TRUE(WaitFor([&] { return !text("Label9").isEmpty(); }));
    EXPECT_EQ(text("Label9"), QStringLiteral("Erro no pacote de dados."));
    EXPECT_EQ(colour("Label9"), kRed);
    // The tracker asks again and the update goes on; the refusal stays on screen until the
    // tracker moves on to the next packet.
    EXPECT_EQ(Request(1).payload, PacketAnswer(1));
    EXPECT_TRUE(process().inProgress);
    QCoreApplication::processEvents();
    EXPECT_EQ(text("Label9"), QStringLiteral("Erro no pacote de dados."));
    EXPECT_EQ(Request(2).payload, PacketAnswer(2));
    ASSERT_TRUE(WaitFor([&] { return text("Label9").isEmpty(); }));
}

// Restoring the window from minimised delivers a show event too; only a real show is FormShow.
TEST_F(UpdateWindowTest, RestoringFromMinimisedKeepsTheUpdateOnScreen) {
    StartTransfer();
    Request(1);
    Tick();
    Reply(boot::kReplyNack, {boot::kCmdPacket, boot::kReasonPacketData, 0x00, 0x01});
    ASSERT_TRUE(WaitFor([&] { return !text("Label9").isEmpty(); }));
    const QStringList shown = {text("Label3"), text("Label8"), text("Label9")};
    ASSERT_EQ(shown, (QStringList{QStringLiteral("Em processo de atualização"),
                                  QStringLiteral("Pacote 1 de 3"),
                                  QStringLiteral("Erro no pacote de dados.")}));

    window->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isMinimized());
    window->showNormal();
    QCoreApplication::processEvents();
    ASSERT_FALSE(window->isMinimized());
    EXPECT_EQ((QStringList{text("Label3"), text("Label8"), text("Label9")}), shown);
    EXPECT_TRUE(process().inProgress);

    // Hidden and shown again, the window starts with empty status lines.
    window->hide();
    window->show();
    for (const char* empty : {"Label3", "Label8", "Label9"}) {
        EXPECT_TRUE(text(empty).isEmpty()) << empty;
    }
}

// The transfer end (0x35) lost on the way: the tracker's repeat moves the update on, and with
// every copy lost, the verdict, which comes within the longest write time, still ends it.
TEST_F(UpdateWindowTest, ALostTransferEndIsNotAFailure) {
    struct Case {
        const char* what;
        std::optional<int> repeatAt;  // second at which a repeated transfer end arrives
        int verdictAt;
    };
    const Case cases[] = {
        {"a repeat arrives", 1, 4},
        {"every copy lost", std::nullopt, boot::kLongestWriteSeconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartTransfer();
        Request(1);
        Request(2);
        Request(3);
        for (int second = 1; second <= c.verdictAt; ++second) {
            Seconds(1);
            Tick();
            if (c.repeatAt == second) {
                Reply(boot::kReplyTransferEnd);
                ASSERT_TRUE(
                    WaitFor([&] { return process().state == UpdateProcess::kSendingDone; }));
                Tick();
                EXPECT_EQ(text("Label3"), QStringLiteral("Término do envio dos pacotes"));
            }
            ASSERT_TRUE(process().inProgress) << second;
        }
        Reply(boot::kReplyVerdict, {boot::kVerdictOk});
        ASSERT_TRUE(WaitFor([&] { return process().state == 8; }));
        Tick();
        EXPECT_EQ(text("Label3"), QStringLiteral("Versão nova OK"));
        EXPECT_EQ(prompts.Take(), Boxes(InfoBox("Versão nova OK.")));
        EXPECT_TRUE(SentNothing().empty());
        window->close();
        window->show();
    }
}

TEST_F(UpdateWindowTest, ThePortFailingStopsTheUpdateAndTheWindowCanClose) {
    StartTransfer();
    Request(1);
    peer.HangUp();
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }));
    EXPECT_EQ(prompts.Take(), std::vector<ShownPrompt>{
                                  ErrorBox("A porta serial foi fechada durante a atualização.")});
    EXPECT_EQ(text("Label3"), QStringLiteral("Porta serial fechada"));
    EXPECT_EQ(colour("Label3"), kRed);
    EXPECT_FALSE(process().inProgress);
    EXPECT_FALSE(updater().timerMaquina()->isActive());
    EXPECT_TRUE(button("Button1")->isEnabled());
    EXPECT_EQ(button("Button3")->text(), QStringLiteral("Iniciar"));
    window->Button1Click();
    EXPECT_FALSE(window->isVisible());
    // Starting again needs an open port.
    window->show();
    LoadGoodImage();
    window->Button3Click();
    EXPECT_EQ(prompts.Take(), std::vector<ShownPrompt>{ErrorBox("Porta serial não está aberta.")});
}

// The gauge draws what its model says and repaints only when the percentage changes.
TEST(GaugeProgTest, DrawsTheFloorOfThePercentageAndRepaintsOnlyWhenItChanges) {
    GaugeProg gauge;
    gauge.resize(465, 25);
    struct Step {
        std::int32_t maximum;  // 0: left as it is
        std::int32_t progress;
        const char* text;
        bool repaint;
    };
    const Step steps[] = {
        {0, 0, "0%", false},      // a maximum of 0 is ignored: still 100
        {3, 1, "33%", true},      // floor(100 / 3)
        {0, 1, "33%", false},     // the same packet again
        {0, 2, "66%", true},      // floor(200 / 3)
        {0, 7, "100%", true},     // clamped to the maximum
        {0, -5, "0%", true},      // clamped to the minimum
        {2614, 26, "0%", false},  // floor(2600 / 2614): the percentage did not change
        {0, 27, "1%", true},      //
        {10, 27, "100%", true},   // a lower maximum brings the progress down to it
    };
    for (const Step& step : steps) {
        const int before = gauge.repaintRequests();
        if (step.maximum != 0) {
            gauge.SetMaxValue(step.maximum);
        }
        gauge.SetProgress(step.progress);
        EXPECT_EQ(gauge.text(), QString::fromLatin1(step.text)) << step.progress;
        EXPECT_EQ(gauge.repaintRequests() != before, step.repaint) << step.progress;
    }
    EXPECT_FALSE(gauge.SetMaxValue(-1));
    EXPECT_EQ(gauge.maxValue(), 10);

    // Half full: blue up to the middle of the inner width, white after it; the text between.
    gauge.SetMaxValue(100);
    gauge.SetProgress(50);
    const QImage picture = gauge.grab().toImage();
    const int middle = 1 + 463 / 2;
    EXPECT_EQ(QColor(picture.pixel(10, 5)), kBlue);
    EXPECT_EQ(QColor(picture.pixel(middle - 40, 20)), kBlue);
    EXPECT_EQ(QColor(picture.pixel(middle + 40, 20)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(picture.pixel(455, 5)), QColor(255, 255, 255));
}

// The window reached from the main window, among the other windows of the tool.
class UpdateFromMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ports = {{200, peer.path(), "link:" + peer.path(), "", true}};
        windows = CreateAppWindows(link, prompts, [this] { return ports; });
    }
    void TearDown() override {
        QCoreApplication::processEvents();
        prompts.CheckNothingLeft();
    }
    TFormPrincipal& main() { return *windows.principal; }
    // The image the update windows load, in a folder of the test's own; empty if unwritable.
    QString WriteGoodImage() {
        const QString path = imageDir.filePath(QStringLiteral("good.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        const Bytes image = GoodImage();
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
        return path;
    }

    // Opens the update window from the main window, loads `path` and presses "Iniciar"; the
    // timers are stepped by hand, four seconds so far: 0xB0 and the first 0xB1 have gone out.
    TFormAtualizacao& StartUpdate(const QString& path) {
        main().Atualizaodefirmware1Click();
        TFormAtualizacao& update = *windows.atualizacao;
        FirmwareUpdater& updater = update.updater();
        updater.timerTimeout()->stop();
        prompts.answers.push_back(path);
        update.Button4Click();
        update.Button3Click();
        updater.timerMaquina()->stop();
        for (int second = 0; second < 4; ++second) {
            update.TimerTimeoutTimer();
            update.TimerMaquinaTimer();
        }
        return update;
    }

    QTemporaryDir imageDir;
    PtyPeer peer;
    std::vector<ComPortEntry> ports;
    FakePrompts prompts;
    LinkService link;
    AppWindows windows;
};

TEST_F(UpdateFromMainWindowTest, CtrlShiftAOpensItModallyOnlyWhileThePortIsOpen) {
    main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main()));
    auto* item = main().findChild<QAction*>(QStringLiteral("Atualizaodefirmware1"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isVisible());

    auto press = [&] {
        QApplication::setActiveWindow(&main());
        QTest::keyClick(&main(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::processEvents();
    };
    press();
    main().Atualizaodefirmware1Click();
    EXPECT_FALSE(windows.atualizacao->isVisible());

    main().OpenPort();
    ASSERT_TRUE(WaitFor([&] { return link.isOpen(); }));
    press();
    EXPECT_TRUE(windows.atualizacao->isVisible());
    EXPECT_EQ(windows.atualizacao->windowModality(), Qt::ApplicationModal);
    windows.atualizacao->close();
    EXPECT_FALSE(windows.atualizacao->isVisible());

    main().ClosePort();
    press();
    EXPECT_FALSE(windows.atualizacao->isVisible());
}

// A tracker whose application does not answer identification but whose bootloader answers the
// update: the window says where it found it. One whose application answers: nothing said.
TEST_F(UpdateFromMainWindowTest, AnUpdateSaysWhenItFindsTheTrackerInItsBootloader) {
    const QString path = WriteGoodImage();
    ASSERT_FALSE(path.isEmpty());
    struct Case {
        const char* what;
        bool applicationAnswers;
        const char* label9;
    };
    const Case cases[] = {
        {"application silent", false, "Equipamento encontrado no bootloader."},
        {"application answering", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main().OpenPort();
        ASSERT_TRUE(WaitFor([&] { return link.isOpen(); }));
        if (c.applicationAnswers) {
            peer.Write(TrackerFrame(0x03, {0x3D, 0x12, 0x00, 0x01, 0xE2, 0x40}));
            ASSERT_TRUE(WaitFor([&] { return !main().StatusPanelText(1).isEmpty(); }));
        }
        TFormAtualizacao& update = StartUpdate(path);
        FirmwareUpdater& updater = update.updater();
        // 0xB0, then 0xB1, among the main window's identification requests.
        const auto identify = [](const std::string& s) {
            for (const ToolFrame& frame : ToolFrames(s)) {
                if (frame.code == boot::kCmdIdentify) {
                    return true;
                }
            }
            return false;
        };
        ASSERT_TRUE(identify(peer.ReadUntil(identify, 3000)));
        peer.Take();
        peer.Write(TrackerFrame(boot::kReplyIdentification, {37}));
        ASSERT_TRUE(WaitFor([&] { return updater.process().identificationReceived; }));
        QCoreApplication::processEvents();
        const QLabel* label9 = update.findChild<QLabel*>(QStringLiteral("Label9"));
        EXPECT_EQ(label9->text(), QString::fromUtf8(c.label9));
        EXPECT_GE(label9->width(), label9->sizeHint().width());  // the text fits

        update.Button3Click();  // cancel
        updater.timerMaquina()->stop();
        update.TimerMaquinaTimer();
        peer.Write(TrackerFrame(boot::kReplyAck, {boot::kCmdCancel}));
        ASSERT_TRUE(WaitFor([&] { return updater.process().cancelAccepted; }));
        update.TimerMaquinaTimer();
        EXPECT_EQ(prompts.Take(), Boxes(ErrorBox("Atualização cancelada.")));
        update.close();
        main().ClosePort();
        peer.Take();
    }
}

TEST_F(UpdateFromMainWindowTest, IdentificationAndStatusRequestsGoOnDuringAnUpdate) {
    const QString path = WriteGoodImage();
    ASSERT_FALSE(path.isEmpty());
    main().OpenPort();
    ASSERT_TRUE(WaitFor([&] { return link.isOpen(); }));
    main().Debug1Click();
    main().Atualizaodefirmware1Click();
    TFormAtualizacao& update = *windows.atualizacao;
    ASSERT_TRUE(update.isVisible());
    prompts.answers.push_back(path);
    update.Button4Click();
    update.Button3Click();
    ASSERT_TRUE(update.updater().process().inProgress);

    // The other windows keep their timers and their requests.
    EXPECT_TRUE(main().pollingTimer()->isActive());
    EXPECT_TRUE(windows.debug->pollingTimer()->isActive());
    peer.Take();
    windows.debug->TimerPollingTimer();
    link.SendFrame(kCmdIdentificationRequest);
    std::vector<ToolFrame> sent;
    peer.ReadUntil([](const std::string& s) { return ToolFrames(s).size() >= 2; }, 3000);
    sent = ToolFrames(peer.Take());
    ASSERT_GE(sent.size(), 2u);
    std::vector<std::uint8_t> codes;
    for (const ToolFrame& frame : sent) {
        codes.push_back(frame.code);
    }
    EXPECT_NE(std::find(codes.begin(), codes.end(), kCmdStatusRequest), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), kCmdIdentificationRequest), codes.end());

    // The identification reply still reaches the main window's status bar.
    peer.Write(TrackerFrame(0x03, {0x3D, 0x12, 0x00, 0x01, 0xE2, 0x40}));
    ASSERT_TRUE(WaitFor([&] { return !main().StatusPanelText(1).isEmpty(); }));
    EXPECT_TRUE(update.updater().process().inProgress);

    // Cancelled before the restart request went out: it ends at once.
    update.Button3Click();
    EXPECT_EQ(prompts.Take(), Boxes(ErrorBox("Atualização cancelada.")));
    EXPECT_FALSE(update.updater().process().inProgress);
}

// The desktop session ending in the middle of the transfer (SIGTERM, a logoff on Windows): the
// window's refusal to close is not asked, the tracker is told to abandon (0xB3) and that has
// left the line before the tool quits.
TEST_F(UpdateFromMainWindowTest, TheSessionEndingAbandonsTheUpdateWithTheTracker) {
    const QString path = WriteGoodImage();
    ASSERT_FALSE(path.isEmpty());
    main().show();
    main().OpenPort();
    ASSERT_TRUE(WaitFor([&] { return link.isOpen(); }));
    TFormAtualizacao& update = StartUpdate(path);
    FirmwareUpdater& updater = update.updater();
    const auto has = [](std::uint8_t code) {
        return [code](const std::string& s) {
            for (const ToolFrame& frame : ToolFrames(s)) {
                if (frame.code == code) {
                    return true;
                }
            }
            return false;
        };
    };
    ASSERT_TRUE(has(boot::kCmdIdentify)(peer.ReadUntil(has(boot::kCmdIdentify), 3000)));
    peer.Take();
    peer.Write(TrackerFrame(boot::kReplyIdentification, {37}));
    ASSERT_TRUE(WaitFor([&] { return updater.process().identificationReceived; }));
    for (int second = 0; second < 2; ++second) {
        update.TimerMaquinaTimer();
        update.TimerTimeoutTimer();
        update.TimerMaquinaTimer();
    }
    ASSERT_TRUE(has(boot::kCmdStart)(peer.ReadUntil(has(boot::kCmdStart), 3000)));
    peer.Write(TrackerFrame(boot::kReplyAck, {boot::kCmdStart}));
    peer.Write(TrackerFrame(boot::kReplyPacketRequest, {0x00, 0x01}));
    ASSERT_TRUE(has(boot::kCmdPacket)(peer.ReadUntil(has(boot::kCmdPacket), 3000)));
    peer.Take();
    ASSERT_EQ(main().WorkUnderWay(), "Atualização de firmware em andamento");

    bool quit = false;
    EndSession(windows, link, [&quit] { quit = true; });
    EXPECT_TRUE(quit);
    EXPECT_FALSE(updater.process().inProgress);
    EXPECT_FALSE(main().isVisible());
    EXPECT_EQ(main().WorkUnderWay(), "");
    // Already on the line when the ending returns: nothing waits in the tool's buffers.
    EXPECT_TRUE(has(boot::kCmdCancel)(peer.ReadUntil(has(boot::kCmdCancel), 200)));
    EXPECT_TRUE(prompts.Take().empty());
}

}  // namespace
}  // namespace travo::test
