// Renders every window of the tool, and every tab of the main window, to PNG files:
//   travo-screenshots OUTPUT_DIRECTORY
// Run it with QT_QPA_PLATFORM=offscreen on a machine without a display.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/BootloaderProtocol.h"
#include "firmware/ImageWriter.h"
#include "link/FrameCodec.h"
#include "link/Protocol.h"
#include "serial/FirmwareUpdater.h"
#include "session/ConfigBatch.h"
#include "session/InstallCheckRun.h"

#include "config/ConfigRecords.h"
#include "serial/LinkService.h"
#include "ui/Application.h"
#include "ui/ProfileActions.h"
#include "ui/SilentPrompts.h"
#include "ui/uAtualizacao.h"
#include "ui/uDebug.h"
#include "ui/uPrincipal.h"
#include "ui/uVerificacao.h"

namespace {

using NoPrompts = travo::SilentPrompts;

bool Save(QWidget& widget, const QDir& dir, const QString& name) {
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    const bool ok = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// The tracker's end of a pseudo-terminal, playing the bootloader for the update window and
// the status and configuration replies for the installation check window.
class BootloaderPty {
public:
    BootloaderPty() {
        int slave = -1;
        char name[128] = {};
        if (openpty(&master_, &slave, name, nullptr, nullptr) == 0) {
            termios tio{};
            tcgetattr(slave, &tio);
            cfmakeraw(&tio);
            tcsetattr(slave, TCSANOW, &tio);
            ::close(slave);
            path_ = QString::fromLocal8Bit(name);
            fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~BootloaderPty() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    BootloaderPty(const BootloaderPty&) = delete;
    BootloaderPty& operator=(const BootloaderPty&) = delete;

    QString path() const { return path_; }

    // Sends one reply and lets the tool handle it, taking whatever it writes back.
    void Reply(std::uint8_t code, std::vector<std::uint8_t> payload = {}) {
        travo::OutgoingFrame frame;
        travo::BuildFrame(payload.data(), static_cast<std::uint16_t>(payload.size()), code, frame);
        if (::write(master_, frame.bytes.data(), frame.length) < 0) {
            return;
        }
        for (int round = 0; round < 20; ++round) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            Drain();
        }
    }
    void Drain() {
        char buffer[4096];
        while (::read(master_, buffer, sizeof buffer) > 0) {
        }
    }

private:
    int master_ = -1;
    QString path_;
};

class ScreenshotPrompts final : public travo::Prompts {
public:
    void ShowMessage(QWidget*, const QString&, const QString&, travo::PromptIcon) override {}
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
    QString AskOpenFileName(QWidget*, const QString&) override { return openFile; }
    QString AskSaveFileName(QWidget*, const QString&) override { return {}; }
    QString openFile;
};

// The update window before an image is chosen, with an image, during an update and after it,
// the tracker's bootloader played over a pseudo-terminal.
bool SaveUpdateWindow(const QDir& dir) {
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/firmware-XXXXXX"));
    BootloaderPty pty;
    std::vector<std::uint8_t> firmware(40 * 192 - 77);
    for (std::size_t i = 0; i < firmware.size(); ++i) {
        firmware[i] = static_cast<std::uint8_t>(i * 13);
    }
    const auto image = travo::BuildImage({37, 0x21, 0x1234, 1700000000}, firmware);
    // Images are named after the firmware they carry; the path field shows it whole.
    const QString path = work.filePath(QStringLiteral("travo-van-v2.01.bin"));
    QFile file(path);
    if (!work.isValid() || !image || pty.path().isEmpty() || !file.open(QIODevice::WriteOnly)) {
        std::printf("FAILED to prepare the update window\n");
        return false;
    }
    file.write(reinterpret_cast<const char*>(image->data()), static_cast<qint64>(image->size()));
    file.close();

    ScreenshotPrompts prompts;
    prompts.openFile = path;
    travo::LinkService link;
    travo::TFormAtualizacao window(link, prompts);
    travo::FirmwareUpdater& updater = window.updater();
    updater.timerTimeout()->stop();
    link.Open(200, pty.path());
    window.show();
    QApplication::processEvents();
    bool ok = Save(window, dir, QStringLiteral("atualizacao"));

    window.Button4Click();
    QApplication::processEvents();
    ok &= Save(window, dir, QStringLiteral("atualizacao-carregado"));

    auto step = [&](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            window.TimerTimeoutTimer();
        }
        window.TimerMaquinaTimer();
        pty.Drain();
    };
    window.Button3Click();
    updater.timerMaquina()->stop();
    step(1);  // enter the bootloader
    step(3);  // identification
    pty.Reply(travo::boot::kReplyIdentification, {37});
    step(0);
    step(1);  // start
    pty.Reply(travo::boot::kReplyAck, {travo::boot::kCmdStart});
    step(0);  // state 3: the line rate proposal
    pty.Reply(travo::boot::kReplyLineRate, {0x00, 0x0E, 0x10, 0x00});  // 921600 bit/s taken
    // The port changes once the answer to packet 1 has crossed the line at 115200 bit/s.
    QElapsedTimer switching;
    switching.start();
    while (link.lineRate() != 921600 && switching.elapsed() < 2000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    step(0);  // the check at the new rate
    pty.Reply(travo::boot::kReplyAck, {travo::boot::kCmdLineRateCheck});
    for (std::uint8_t packet = 1; packet <= 17; ++packet) {
        pty.Reply(travo::boot::kReplyPacketRequest, {0, packet});
    }
    step(0);
    step(0);
    QApplication::processEvents();
    ok &= Save(window, dir, QStringLiteral("atualizacao-durante"));

    for (std::uint8_t packet = 18; packet <= 40; ++packet) {
        pty.Reply(travo::boot::kReplyPacketRequest, {0, packet});
    }
    pty.Reply(travo::boot::kReplyTransferEnd);
    pty.Reply(travo::boot::kReplyVerdict, {travo::boot::kVerdictOk});
    step(0);
    QApplication::processEvents();
    ok &= Save(window, dir, QStringLiteral("atualizacao-concluida"));
    window.hide();
    return ok;
}

// A status record of a tracker fitted in a 12 V vehicle: GSM and GPRS registered at home,
// four signal bars, 13.62 V; the server and the GPS fix as asked.
std::vector<std::uint8_t> StatusRecord(bool server, bool fix) {
    std::vector<std::uint8_t> r(160);
    auto put = [&r](std::size_t offset, std::initializer_list<int> bytes) {
        for (int b : bytes) {
            r[offset++] = static_cast<std::uint8_t>(b);
        }
    };
    put(0, {0x3D, 0x12, 0x00, 0x12, 0xD6, 0x87});  // TRAVO-MICRO V1.02, serial 1234567
    put(10, {1});                                  // connected
    put(11, {22});                                 // RSSI
    put(36, {1, 1});                               // GSM and GPRS registered, home network
    put(69, {server ? 1 : 0});
    put(100, {4, fix ? 1 : 0, 0, 9});             // GPS module on, the fix, HDOP 9
    put(104, {0x6A, 0x1B, 0x2C, 0x00});           // GPS time
    put(108, {0x81, 0x67, 0x5A, 0x38});           // latitude -23.550520
    put(112, {0x82, 0xC7, 0x91, 0x5C});           // longitude -46.633308
    put(130, {1, 0, 1, 0x05, 0x52, 0x01, 0x95});  // ignition on, 13.62 V, 4.05 V
    return r;
}

// The installation check window during a check (a few items passed, the server not yet
// connected, the GPS fix late) and after a passed check, its report ready to be saved. The
// tracker is played over a pseudo-terminal; time is stepped, not waited for.
bool SaveCheckWindow(const QDir& dir) {
    BootloaderPty pty;
    if (pty.path().isEmpty()) {
        std::printf("FAILED to prepare the check window\n");
        return false;
    }
    ScreenshotPrompts prompts;
    travo::LinkService link;
    travo::TFormVerificacao window(link, prompts);
    travo::InstallCheckRun& run = window.run();
    std::int64_t now = 1796642435000;  // Monday 7 December 2026, 11:20:35 UTC
    run.SetClock([&now] { return now; });
    link.Open(200, pty.path());
    window.show();
    QApplication::processEvents();

    auto check = [&](const std::vector<std::uint8_t>& record) {
        pty.Reply(travo::kReplyStatus, record);
        now += travo::InstallCheckRun::kRequestIntervalMs;
        run.Poll();
        pty.Drain();
    };
    window.BtnIniciarClick();
    run.findChild<QTimer*>(QStringLiteral("TimerVerificacao"))->stop();
    for (int step = 0; step < 22; ++step) {
        check(StatusRecord(false, step >= 10));
    }
    QApplication::processEvents();
    bool ok = Save(window, dir, QStringLiteral("verificacao-andamento"));

    run.Abort();
    window.BtnIniciarClick();
    run.findChild<QTimer*>(QStringLiteral("TimerVerificacao"))->stop();
    for (int step = 0; step < 30 && run.phase() == travo::InstallCheckRun::Phase::Checking;
         ++step) {
        check(StatusRecord(true, true));
    }
    // The configuration, record by record as it is asked for.
    for (const std::uint8_t id : travo::ConfigBatch::AllRecords()) {
        const travo::ConfigRecordDescriptor* record = travo::FindConfigRecord(id);
        std::vector<std::uint8_t> bytes(record != nullptr ? record->length : 1);
        bytes[0] = id;
        pty.Reply(travo::kReplyConfiguration, bytes);
    }
    window.findChild<QLineEdit*>(QStringLiteral("EditVeiculo"))
        ->setText(QStringLiteral("ABC1D23 - frota 117"));
    window.findChild<QLineEdit*>(QStringLiteral("EditTecnico"))
        ->setText(QStringLiteral("João Conceição"));
    QApplication::processEvents();
    ok &= run.phase() == travo::InstallCheckRun::Phase::Done;
    ok &= Save(window, dir, QStringLiteral("verificacao-resultado"));
    window.hide();
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: travo-screenshots OUTPUT_DIRECTORY\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(travo::kApplicationTitle));
    travo::InstallFrameworkTranslations();
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    NoPrompts prompts;
    travo::LinkService link;
    travo::AppWindows windows = travo::CreateAppWindows(link, prompts, [] {
        return std::vector<travo::ComPortEntry>{{200, "/dev/pts/3", "link:/dev/pts/3", "", true}};
    });
    travo::TFormPrincipal& main = *windows.principal;
    main.show();
    main.TimerPollingTimer();
    bool ok = true;

    auto* pages = main.findChild<QTabWidget*>(QStringLiteral("PageControlPrincipal"));
    for (int index = 0; pages != nullptr && index < pages->count(); ++index) {
        pages->setCurrentIndex(index);
        QApplication::processEvents();
        ok &= Save(main, dir, QStringLiteral("principal-") + pages->widget(index)->objectName());
    }
    // The SIM card page's second sub-tab.
    auto* simcard = main.findChild<QTabWidget*>(QStringLiteral("TabSimcard"));
    if (pages != nullptr && simcard != nullptr) {
        pages->setCurrentIndex(1);
        simcard->setCurrentIndex(1);
        QApplication::processEvents();
        ok &= Save(main, dir, QStringLiteral("principal-TabSheet3-Configuracao"));
        simcard->setCurrentIndex(0);
    }
    if (pages != nullptr) {
        pages->setCurrentIndex(0);
    }
    // The "Perfil" menu and a result table as "Gravar todas as configurações" leaves it.
    if (auto* perfil = main.findChild<QMenu*>(QStringLiteral("Perfil1"))) {
        perfil->adjustSize();
        ok &= Save(*perfil, dir, QStringLiteral("principal-menu-perfil"));
    }
    std::vector<QStringList> rows;
    for (const travo::ConfigRecordDescriptor& record : travo::ConfigRecordTable()) {
        rows.push_back({QString::fromUtf8(record.statusTitle),
                        record.identifier == 12 ? QStringLiteral("recusado pelo equipamento")
                                                : QStringLiteral("gravado e verificado")});
    }
    main.profileActions().ShowTable(QStringLiteral("Gravar todas as configurações"),
                                    {QStringLiteral("Registro"), QStringLiteral("Resultado")}, rows,
                                    QStringLiteral("8 de 9 registros gravados e verificados."));
    QApplication::processEvents();
    ok &= Save(*main.profileActions().resultWindow(), dir, QStringLiteral("perfil-resultado"));
    main.profileActions().resultWindow()->hide();

    windows.debug->show();
    QApplication::processEvents();
    ok &= Save(*windows.debug, dir, QStringLiteral("debug"));
    windows.debug->hide();
    ok &= SaveUpdateWindow(dir);
    ok &= SaveCheckWindow(dir);
    return ok ? 0 : 1;
}
