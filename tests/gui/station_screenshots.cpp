// Renders the station window during and after a firmware update of eight trackers and a
// profile write to the same eight, against eight emulator programs; beside them one port open
// in the main window and one where nobody answers:
//   station_screenshots OUTPUT_DIRECTORY
// Run it with QT_QPA_PLATFORM=offscreen on a machine without a display. The image is a small
// one (a few dozen packets), so the update takes seconds instead of minutes.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "config/ConfigCodec.h"
#include "firmware/ImageWriter.h"
#include "platform/PortScan.h"
#include "serial/LinkService.h"
#include "session/ConfigBatch.h"
#include "session/ProfileFile.h"
#include "support/EmulatorProcess.h"
#include "support/TempDir.h"
#include "ui/Application.h"
#include "ui/Prompts.h"
#include "ui/uEstacao.h"
#include "ui/uPrincipal.h"

namespace {

using travo::test::EmulatorProcess;

// File dialogs answer from a list; questions are answered yes.
class ListedPrompts final : public travo::Prompts {
public:
    void ShowMessage(QWidget*, const QString&, const QString& text, travo::PromptIcon) override {
        std::printf("message: %s\n", qPrintable(text));
    }
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return true; }
    QString AskOpenFileName(QWidget*, const QString&) override { return Next(); }
    QString AskSaveFileName(QWidget*, const QString&) override { return Next(); }
    QString AskFolderName(QWidget*) override { return Next(); }
    std::deque<QString> files;

private:
    QString Next() {
        if (files.empty()) {
            return {};
        }
        QString file = files.front();
        files.pop_front();
        return file;
    }
};

std::vector<travo::ComPortEntry> EmulatorPorts() {
    std::vector<travo::ComPortEntry> ports;
    for (const travo::ComPortEntry& port : travo::ListComPorts()) {
        if (port.devicePath.rfind("/dev/pts/", 0) == 0) {
            ports.push_back(port);
        }
    }
    return ports;
}

bool Save(QWidget& widget, const QDir& dir, const QString& name) {
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    QApplication::processEvents();  // the layout follows the texts just set
    const bool ok = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// The mean progress of the rows at work.
int MeanPercent(const travo::TFormEstacao& station) {
    int sum = 0;
    int rows = 0;
    for (const travo::StationPort& port : station.ports()) {
        if (port.inJob) {
            sum += std::max(port.percent, 0);
            ++rows;
        }
    }
    return rows == 0 ? 0 : sum / rows;
}

// Starts a job with `button`, saves the window once `during` holds and again when it ends.
bool RunJob(travo::TFormEstacao& station, const char* button, const QDir& dir, const char* name,
            const std::function<bool()>& during, int timeoutMs) {
    QSignalSpy ended(&station, &travo::TFormEstacao::activityEnded);
    station.findChild<QPushButton*>(QString::fromLatin1(button))->click();
    bool ok = station.jobRunning();
    ok = ok && QTest::qWaitFor([&] { return during() || ended.count() > 0; }, timeoutMs);
    ok = ok && ended.count() == 0 && Save(station, dir, QStringLiteral("%1-durante").arg(name));
    ok = ok && (ended.count() > 0 || ended.wait(timeoutMs));
    return ok && Save(station, dir, QStringLiteral("%1-concluida").arg(name));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: station_screenshots OUTPUT_DIRECTORY\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(travo::kApplicationTitle));
    travo::InstallFrameworkTranslations();
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    travo::test::TempDir runtime;
    if ((!dir.exists() && !QDir().mkpath(dir.path())) || !runtime.ok()) {
        std::fprintf(stderr, "cannot create %s or a temporary folder\n", argv[1]);
        return 1;
    }
    qputenv("XDG_RUNTIME_DIR", runtime.path().c_str());

    // Eight trackers, one of them refusing writes and two on another firmware version; the
    // main window's tracker; a port where nobody answers.
    std::vector<std::unique_ptr<EmulatorProcess>> emulators;
    const auto start = [&](std::vector<std::string> options) {
        options.push_back("--quiet");
        emulators.push_back(std::make_unique<EmulatorProcess>(runtime.path(), options));
        return emulators.back()->ReadBanner();
    };
    bool ok = true;
    for (int k = 0; k < 8; ++k) {
        std::vector<std::string> options{"--serial", std::to_string(3100421 + 7 * k),
                                         "--bootloader", "37"};
        if (k == 5) {
            options.push_back("--reject-writes");
        }
        if (k == 2 || k == 6) {
            options.insert(options.end(), {"--version", "0x14"});
        }
        ok = ok && start(options);
    }
    ok = ok && start({"--serial", "3099001"}) && start({"--silent-after", "0"});
    if (!ok) {
        std::fprintf(stderr, "the emulators did not start\n");
        return 1;
    }

    // The image, and the profile of the emulator's own settings.
    std::vector<std::uint8_t> firmware(48 * 192 - 77);
    for (std::size_t i = 0; i < firmware.size(); ++i) {
        firmware[i] = static_cast<std::uint8_t>(i * 13);
    }
    const auto image = travo::BuildImage({37, 0x21, 0x1234, 1700000000}, firmware);
    const QString imagePath = QString::fromStdString(runtime.File("travo-micro-v2.01.bin"));
    QFile imageFile(imagePath);
    if (!image || !imageFile.open(QIODevice::WriteOnly)) {
        return 1;
    }
    imageFile.write(reinterpret_cast<const char*>(image->data()),
                    static_cast<qint64>(image->size()));
    imageFile.close();
    travo::ProfileDocument profile;
    for (const std::uint8_t id : travo::ConfigBatch::AllRecords()) {
        const auto bytes = emulators.front()->RecordBytes(id);
        const auto decoded = travo::DecodeConfigRecord(bytes.data(), bytes.size());
        if (!decoded) {
            return 1;
        }
        profile.records.push_back({id, decoded->values, bytes});
    }
    const QString profilePath = QString::fromStdString(runtime.File("frota.json"));
    if (!travo::SaveProfile(profilePath, profile, nullptr)) {
        return 1;
    }

    ListedPrompts prompts;
    travo::LinkService link;
    travo::AppWindows windows = travo::CreateAppWindows(link, prompts, EmulatorPorts);
    travo::TFormPrincipal& main = *windows.principal;
    const QString busy = QStringLiteral("COM%1").arg(*emulators[8]->com());
    if (auto* item = main.findChild<QAction*>(busy)) {
        item->trigger();
    }
    main.OpenPort();
    while (link.isOpening()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    travo::TFormEstacao& station = *windows.estacao;
    QSignalSpy searched(&station, &travo::TFormEstacao::activityEnded);
    main.findChild<QAction*>(QStringLiteral("Estacao1"))->trigger();
    if (!searched.wait(20000)) {
        std::fprintf(stderr, "the search did not end\n");
        return 1;
    }
    ok &= Save(station, dir, QStringLiteral("estacao"));

    prompts.files = {imagePath};
    ok &= RunJob(
        station, "BtnAtualizarFirmware", dir, "estacao-atualizacao",
        [&] { return MeanPercent(station) >= 45; }, 300000);
    prompts.files = {profilePath};
    ok &= RunJob(
        station, "BtnGravarPerfil", dir, "estacao-gravacao",
        [&] { return MeanPercent(station) >= 40; }, 60000);
    return ok ? 0 : 1;
}
