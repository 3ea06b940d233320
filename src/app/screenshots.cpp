// Renders every window of the tool, and every tab of the main window, to PNG files:
//   travo-screenshots OUTPUT_DIRECTORY
// Run it with QT_QPA_PLATFORM=offscreen on a machine without a display.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics/InstallCheck.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/ImageWriter.h"
#include "history/HistoryDatabase.h"
#include "history/ServerAddress.h"
#include "jobs/JobHistory.h"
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
#include "ui/history/HistoryTableModel.h"
#include "ui/uAtualizacao.h"
#include "ui/uDebug.h"
#include "ui/history/HistoryServerDialog.h"
#include "ui/uHistorico.h"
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

// An installation check's result as the check leaves it: every item passed, or the GPRS and
// the server never registered before the time ran out.
travo::InstallCheckResult CheckResult(bool passed) {
    travo::InstallCheckResult result;
    result.end = passed ? travo::CheckEnd::AllPassed : travo::CheckEnd::TimedOut;
    const char* values[] = {"Sim, HDOP 9",         "Registrado", "Registrado",
                            "Conectado",           "13.62 V",    "classe 4 de 5 (rssi 22)",
                            "3 m (permitido 25 m)"};
    for (std::size_t k = 0; k < result.items.size(); ++k) {
        result.items[k].state = travo::CheckItemState::Passed;
        result.items[k].value = values[k];
    }
    if (!passed) {
        result.items[2] = {travo::CheckItemState::Failed, "Não registrado"};
        result.items[3] = {travo::CheckItemState::Failed, "Não conectado"};
    }
    return result;
}

// The history window over a day of a workshop: profile writes, an update from 1.2 to 1.3 at
// 921600 bit/s on the Estação, a passed and a failed installation check, a write interrupted
// when its program ended, and its details dialog for the passed check.
bool SaveHistoryWindow(const QDir& dir) {
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/historico-XXXXXX"));
    const QString path = work.filePath(QStringLiteral("historico.sqlite"));
    travo::history::Database database;
    if (!work.isValid() || !database.Open(path, false)) {
        std::printf("FAILED to prepare the history window\n");
        return false;
    }
    // The passed check's report is still there; the failed one's was never saved.
    const QString pdf = work.filePath(QStringLiteral("Relatorio_1234567_ABC1D23.pdf"));
    const QString json = work.filePath(QStringLiteral("Relatorio_1234567_ABC1D23.json"));
    for (const QString& file : {pdf, json}) {
        QFile report(file);
        if (report.open(QIODevice::WriteOnly)) {
            report.write("-");
        }
    }
    const qint64 morning = 1796634000000;  // Monday 7 December 2026, 09:00:00 UTC
    const qint64 minute = 60'000;
    const auto entry = [&](const char* uid, const char* kind, qint64 startMinutes, qint64 seconds,
                           qint64 serial, const char* port, const char* place, const char* outcome,
                           const char* message) {
        travo::history::Entry e;
        // Identities as the jobs make them (UUIDs), fixed so the picture never changes.
        e.uid = QStringLiteral("5b1f0c7e-2d4a-4e8b-9a31-") +
                QString::fromLatin1(
                    QCryptographicHash::hash(uid, QCryptographicHash::Md5).toHex().left(12));
        e.kind = QString::fromLatin1(kind);
        e.startedMs = morning + startMinutes * minute;
        e.endedMs = seconds < 0 ? 0 : e.startedMs + seconds * 1000;
        e.serial = serial;
        e.model = serial < 0 ? -1 : 61;
        e.firmware = serial < 0 ? -1 : 0x12;
        e.port = QString::fromLatin1(port);
        e.place = QString::fromLatin1(place);
        e.computer = QStringLiteral("OFICINA-01");
        e.user = QString::fromLatin1(e.place == QLatin1String("cli") ? "bancada" : "joao.silva");
        e.pid = 4242;
        e.outcome = QString::fromLatin1(outcome);
        e.message = QString::fromUtf8(message);
        return e;
    };
    std::vector<travo::ConfigBatch::RecordResult> verified;
    for (const std::uint8_t id : travo::ConfigBatch::AllRecords()) {
        travo::ConfigBatch::RecordResult r;
        r.identifier = id;
        r.outcome = travo::ConfigBatch::Outcome::Verified;
        verified.push_back(r);
    }
    std::vector<travo::ConfigBatch::RecordResult> halfway = verified;
    for (std::size_t k = 3; k < halfway.size(); ++k) {
        halfway[k].outcome =
            k == 3 ? travo::ConfigBatch::Outcome::NoAnswer : travo::ConfigBatch::Outcome::NotDone;
    }
    const QString profile = QStringLiteral("/home/joao.silva/Documentos/Perfil_frota_sul.json");
    std::vector<travo::history::Entry> entries;
    auto write = entry("w1", "write", 0, 14, 1234561, "COM3", "window", "success",
                       "Perfil gravado e verificado: 9 de 9 registros.");
    write.details.insert(QStringLiteral("file"), profile);
    write.details.insert(QStringLiteral("records"), travo::jobs::HistoryRecords(verified));
    entries.push_back(write);
    for (int k = 0; k < 3; ++k) {
        auto station = entry(qPrintable(QStringLiteral("w%1").arg(k + 2)), "write", 12, 15,
                             1234562 + k, qPrintable(QStringLiteral("COM%1").arg(4 + k)), "station",
                             k == 1 ? "rejected" : "success",
                             k == 1 ? "O rastreador recusou algum registro."
                                    : "Perfil gravado e verificado: 9 de 9 registros.");
        station.startedMs += k * 1000;  // the station starts its ports one after the other
        station.endedMs += k * 1000;
        station.details.insert(QStringLiteral("file"), profile);
        entries.push_back(station);
    }
    auto update =
        entry("u1", "update", 47, 18, 1234565, "COM5", "station", "success", "Versão nova OK");
    update.newFirmware = 0x13;
    update.details = travo::jobs::HistoryUpdate(61, 0x13, 412, 921600, 17800);
    update.details.insert(QStringLiteral("file"),
                          QStringLiteral("/home/joao.silva/Firmware/travo-micro-v1.03.bin"));
    entries.push_back(update);
    auto passed = entry("c1", "check", 95, 64, 1234567, "COM3", "window", "success", "APROVADO");
    passed.details = travo::jobs::HistoryCheck(CheckResult(true), QStringLiteral("ABC1D23"),
                                               QStringLiteral("João Conceição"), {pdf, json});
    entries.push_back(passed);
    auto failed = entry("c2", "check", 131, 120, 1234568, "COM200", "cli", "check-failed",
                        "REPROVADO: Tempo esgotado");
    failed.details = travo::jobs::HistoryCheck(CheckResult(false), QStringLiteral("DEF4G56"),
                                               QStringLiteral("Maria Souza"), {});
    entries.push_back(failed);
    auto interrupted = entry("w5", "write", 158, -1, 1234569, "COM6", "station", "interrupted",
                             "O programa terminou antes do fim do trabalho.");
    interrupted.details.insert(QStringLiteral("file"), profile);
    interrupted.details.insert(QStringLiteral("records"), travo::jobs::HistoryRecords(halfway));
    entries.push_back(interrupted);
    entries.push_back(entry("i1", "identify", 171, 3, -1, "COM8", "station", "no-tracker",
                            "Nenhum rastreador respondeu."));
    auto read = entry("r1", "read", 186, 9, 1234570, "COM200", "cli", "success",
                      "Configuração lida: 9 de 9 registros.");
    read.details.insert(QStringLiteral("file"),
                        QStringLiteral("/home/bancada/perfis/1234570.json"));
    entries.push_back(read);
    for (const travo::history::Entry& e : entries) {
        if (!database.Store(e)) {
            std::printf("FAILED to fill the history: %s\n", qPrintable(database.error()));
            return false;
        }
    }

    ScreenshotPrompts prompts;
    travo::TFormHistorico window(prompts, path);
    // As on a desktop wide enough for every column.
    window.resize(window.sizeHint());
    window.show();
    QApplication::processEvents();
    bool ok = Save(window, dir, QStringLiteral("historico"));
    for (int row = 0; row < window.model().rowCount(); ++row) {
        if (window.model().entry(row).kind == QLatin1String("check") &&
            window.model().entry(row).outcome == QLatin1String("success")) {
            window.TabelaHistoricoDblClick(row);
        }
    }
    QWidget* details = window.detailsDialog();
    QApplication::processEvents();
    ok &= details != nullptr && Save(*details, dir, QStringLiteral("historico-detalhes"));
    if (details != nullptr) {
        details->close();
    }

    // The team's server, as a technician would set it: its URL in the settings file.
    qunsetenv("TRAVO_HISTORY_URL");
    qputenv("TRAVO_SETTINGS_FILE", work.filePath(QStringLiteral("configurador.ini")).toUtf8());
    QString why;
    ok &= travo::history::StoreServerUrl(
        QStringLiteral("postgresql://tecnico@historico.empresa.com.br/travo?sslmode=verify-full"),
        &why);
    window.BtnServidorClick();
    travo::HistoryServerDialog* server = window.serverDialog();
    QApplication::processEvents();
    ok &= server != nullptr && Save(*server, dir, QStringLiteral("historico-servidor"));
    if (server != nullptr) {
        // A test of a server that cannot be reached: the result below, the dialog grown for it.
        server->BtnTestarClick();
        QDeadlineTimer tested(15000);
        while (server->testing() && !tested.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        ok &= Save(*server, dir, QStringLiteral("historico-servidor-teste"));
        server->close();
    }
    // The window as it opens with that server set: this computer's history at once, while the
    // server is asked in the background.
    window.BtnAtualizarClick();
    ok &= Save(window, dir, QStringLiteral("historico-aguardando"));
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
    ok &= SaveHistoryWindow(dir);
    return ok ? 0 : 1;
}
