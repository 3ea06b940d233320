// The real travo-cli against the real emulator program: every job leaves its entry whole, a
// program killed mid-job leaves one that the next start marks interrupted, eight programs
// recording at once lose nothing, and a history that cannot be written changes nothing of a
// job's result.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <set>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HistoryFixtures.h"
#include "connection/DisplayTexts.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "support/EmulatorProcess.h"
#include "support_qt/EventWait.h"

namespace travo::history {
namespace {

using travo::test::EmulatorProcess;
using travo::test::WaitFor;

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class HistoryProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        historyPath = runtime.filePath(QStringLiteral("dados/historico.sqlite"));
    }

    void StartEmulator(std::vector<std::string> args) {
        args.push_back("--quiet");
        emulator = std::make_unique<EmulatorProcess>(runtime.path().toStdString(), args);
        ASSERT_TRUE(emulator->ReadBanner());
        port = QStringLiteral("COM%1").arg(emulator->com().value_or(0));
    }

    void Launch(QProcess& process, const QStringList& arguments,
                const QString& history = QString()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("TRAVO_HISTORY_FILE"), history.isEmpty() ? historyPath : history);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TRAVO_CLI_PATH), arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
    }
    static CliRun Finish(QProcess& process) {
        WaitFor([&] { return process.state() == QProcess::NotRunning; }, 90000);
        CliRun run;
        if (process.state() == QProcess::NotRunning &&
            process.exitStatus() == QProcess::NormalExit) {
            run.exitCode = process.exitCode();
        }
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    CliRun Cli(const QStringList& arguments, const QString& history = QString()) {
        QProcess process;
        Launch(process, arguments, history);
        return Finish(process);
    }

    std::vector<Entry> Entries() {
        Database db;
        EXPECT_TRUE(db.Open(historyPath, false)) << db.error().toStdString();
        return db.List({}, true).value_or(std::vector<Entry>{});
    }
    QString Path(const char* name) const { return runtime.filePath(QString::fromLatin1(name)); }

    // A firmware image for the emulator's bootloader (model 37), version 0x25.
    QString MakeImage() {
        QByteArray firmware;
        for (int k = 0; k < 40 * 192; ++k) {
            firmware.append(static_cast<char>(k * 7));
        }
        test::WriteBytes(Path("firmware.bin"), firmware);
        QProcess tool;
        tool.start(QStringLiteral(TRAVO_IMAGE_PATH),
                   {"make", "--model", "37", "--version", "0x25", "--id", "7", "--time",
                    "1700000000", Path("firmware.bin"), "-o", Path("image.bin")});
        EXPECT_TRUE(tool.waitForFinished(10000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return Path("image.bin");
    }

    QTemporaryDir runtime;
    QString historyPath;
    std::unique_ptr<EmulatorProcess> emulator;
    QString port;
};

// Read, write, check and update, one after another on one tracker: four entries, newest first,
// each with the tracker as identified, where and by whom it ran, and what its kind adds.
TEST_F(HistoryProcessTest, EveryJobOfTravoCliLeavesItsWholeEntry) {
    // Paced as a cable: the transfer is still at its start when the raised rate is agreed.
    StartEmulator({"--serial", "3100421", "--bootloader", "37", "--bl-write-time", "0",
                   "--line-rate", "115200"});
    const QString image = MakeImage();
    CliRun run = Cli({"--port", port, "read", "-o", Path("a.json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = Cli({"--port", port, "write", Path("a.json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = Cli({"--port", port, "check", "--vehicle", "ABC1D23", "--technician", "Ana Souza",
               "--json", Path("r.json"), "--pdf", Path("r.pdf"), "--timeout", "60"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = Cli({"--port", port, "update", image});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // A profile refused before the port is touched is a job too, on no tracker.
    test::WriteBytes(Path("ruim.json"), "{ isto não é um perfil");
    run = Cli({"--port", port, "write", Path("ruim.json")});
    ASSERT_EQ(run.exitCode, 4) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("histórico"))) << run.err.toStdString();

    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 5u);
    const QStringList kinds = {"write", "update", "check", "write", "read"};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& entry = entries[k];
        SCOPED_TRACE(entry.kind.toStdString());
        EXPECT_EQ(entry.kind, kinds[static_cast<qsizetype>(k)]);
        EXPECT_EQ(entry.place, "cli");
        EXPECT_EQ(entry.port, port);
        EXPECT_EQ(entry.computer, Recorder::ComputerName());
        EXPECT_EQ(entry.user, Recorder::UserName());
        EXPECT_FALSE(entry.user.isEmpty());
        EXPECT_GT(entry.pid, 0);
        EXPECT_GE(entry.endedMs, entry.startedMs);
        if (k > 0) {
            EXPECT_EQ(entry.outcome, "success") << entry.message.toStdString();
            EXPECT_EQ(entry.serial, 3100421);
            EXPECT_GE(entry.startedMs, entries[k + 1 < entries.size() ? k + 1 : k].startedMs);
        }
    }
    const Entry& refused = entries[0];
    EXPECT_EQ(refused.outcome, "validation");
    EXPECT_EQ(refused.serial, -1);
    EXPECT_FALSE(refused.message.isEmpty());

    const Entry& update = entries[1];
    EXPECT_EQ(update.details["image_version"].toString().toStdString(), TextoVersao(0x25));
    // Asked for once the new firmware runs (the emulator takes the image's version).
    EXPECT_EQ(update.newFirmware, 0x25);
    EXPECT_EQ(update.details["packets"].toInt(), 40);
    EXPECT_EQ(update.details["line_rate"].toInteger(), 921600);
    EXPECT_GT(update.details["duration_ms"].toInteger(), 0);
    EXPECT_EQ(update.details["file"].toString(), image);
    EXPECT_EQ(update.message, "Versão nova OK.");

    const Entry& check = entries[2];
    EXPECT_EQ(check.message, "Resultado: APROVADO");
    EXPECT_EQ(check.details["verdict"].toString(), "APROVADO");
    EXPECT_EQ(check.details["vehicle"].toString(), "ABC1D23");
    EXPECT_EQ(check.details["technician"].toString(), "Ana Souza");
    EXPECT_EQ(check.details["files"].toArray(), (QJsonArray{Path("r.pdf"), Path("r.json")}));
    const QJsonArray items = check.details["items"].toArray();
    EXPECT_EQ(items.size(), 7);
    for (const QJsonValue& item : items) {
        EXPECT_EQ(item["result"].toString(), "aprovado")
            << item["caption"].toString().toStdString();
    }

    for (const Entry* entry : {&entries[3], &entries[4]}) {
        const QJsonArray records = entry->details["records"].toArray();
        ASSERT_EQ(records.size(), 9);
        for (const QJsonValue& record : records) {
            EXPECT_EQ(record["result"].toString(),
                      entry->kind == "write" ? "gravado e verificado" : "lido");
        }
        EXPECT_EQ(entry->details["file"].toString(), Path("a.json"));
        EXPECT_EQ(entry->message, entry->kind == "write"
                                      ? "9 de 9 registros gravados e verificados."
                                      : "9 de 9 registros lidos.");
    }
}

// A file named relative to where travo-cli ran is in its entry as a whole path: the history
// window opens it from anywhere.
TEST_F(HistoryProcessTest, AFileNamedFromTheWorkingFolderIsKeptAsAWholePath) {
    StartEmulator({"--serial", "3100421"});
    QProcess cli;
    cli.setWorkingDirectory(runtime.path());
    Launch(cli, {"--port", port, "read", "-o", "perfil.json"});
    ASSERT_EQ(Finish(cli).exitCode, 0);
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].details["file"].toString(), Path("perfil.json"));
}

// SIGKILL halfway through a write leaves its entry running; the next start of any travo-cli
// command marks it interrupted, with the tracker it was writing.
TEST_F(HistoryProcessTest, AProgramKilledMidWriteLeavesAnEntryTheNextStartMarksInterrupted) {
    StartEmulator({"--serial", "3100421", "--line-rate", "1200"});
    ASSERT_EQ(Cli({"--port", port, "read", "-o", Path("p.json")}).exitCode, 0);
    QProcess writer;
    Launch(writer, {"--port", port, "write", "--no-verify", Path("p.json")});
    ASSERT_TRUE(WaitFor([&] { return emulator->stored().size() >= 2; }, 30000));
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return writer.state() == QProcess::NotRunning; }, 10000));

    std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, "write");
    EXPECT_TRUE(entries[0].running());
    EXPECT_EQ(entries[0].serial, 3100421);

    ASSERT_EQ(Cli({"--port", port, "identify"}).exitCode, 0);
    entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].kind, "identify");
    const Entry& killed = entries[1];
    EXPECT_EQ(killed.kind, "write");
    EXPECT_EQ(killed.outcome, QLatin1String(kInterrupted));
    EXPECT_EQ(killed.message, "O programa terminou antes do fim do trabalho.");
    EXPECT_EQ(killed.serial, 3100421);
    EXPECT_EQ(killed.endedMs, 0);
}

TEST_F(HistoryProcessTest, EightProgramsRecordingAtOnceLoseNothing) {
    constexpr int kPrograms = 8;
    constexpr int kEach = 250;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int k = 0; k < kPrograms; ++k) {
        auto writer = std::make_unique<QProcess>();
        writer->start(QStringLiteral(HISTORY_WRITER_PATH), {historyPath, QString::number(kEach)});
        ASSERT_TRUE(writer->waitForStarted(5000));
        writers.push_back(std::move(writer));
    }
    std::set<qint64> pids;
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(120000));
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardError().toStdString();
        pids.insert(writer->processId());
    }
    const std::vector<Entry> entries = Entries();
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kPrograms * kEach));
    std::map<qint64, int> perProgram;
    for (const Entry& entry : entries) {
        EXPECT_EQ(entry.outcome, "success");
        ++perProgram[entry.pid];
    }
    EXPECT_EQ(perProgram.size(), static_cast<std::size_t>(kPrograms));
    for (const auto& [pid, count] : perProgram) {
        EXPECT_EQ(count, kEach) << pid;
    }
}

// A history that cannot be written: the job's own result and status are as without one, and
// standard error says once why the history was not written.
TEST_F(HistoryProcessTest, AHistoryThatCannotBeWrittenChangesNothingOfTheJob) {
    StartEmulator({"--serial", "3100421"});
    const QString folder = Path("pasta-historico");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/historico.sqlite")));
    const QString newer = Path("novo/historico.sqlite");
    {
        Database db;
        ASSERT_TRUE(db.Open(newer, true));
    }
    test::RawExec(newer, QStringLiteral("UPDATE schema_info SET version = 99"));
    struct Case {
        const char* name;
        QString history;
        QString why;
    };
    const Case cases[] = {
        {"a folder in its place", folder + QStringLiteral("/historico.sqlite"),
         QStringLiteral("o caminho não é um arquivo")},
        {"a newer schema", newer,
         QStringLiteral("o histórico é de uma versão mais nova do programa (esquema 99; este "
                        "programa conhece até o %1)")
             .arg(Database::kSchemaVersion)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Cli({"--port", port, "identify"}, c.history);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.contains(QStringLiteral("3100421"))) << run.out.toStdString();
        const QString said = QStringLiteral("O histórico não pôde ser gravado (%1): %2.")
                                 .arg(QDir::toNativeSeparators(c.history), c.why);
        EXPECT_EQ(run.err.count(said), 1) << run.err.toStdString();
    }
}

// Without permission to write the history's file (another user's): said, and the job unchanged.
// Run as another user when the tests run as root, who may write anything.
TEST_F(HistoryProcessTest, AHistoryWithoutPermissionIsSaidAndTheJobGoesOn) {
    const QString folder = Path("alheio");
    const QString history = folder + QStringLiteral("/historico.sqlite");
    {
        Database db;
        ASSERT_TRUE(db.Open(history, true));
        ASSERT_TRUE(db.Store(test::MakeEntry(1'700'000'000'000, QStringLiteral("read"), 1)));
    }
    // A profile refused before any port is touched: the job needs no device the other user
    // could not open.
    test::WriteBytes(Path("ruim.json"), "{ isto não é um perfil");
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
    ::chmod(QFile::encodeName(Path("ruim.json")).constData(), 0644);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    ::chmod(QFile::encodeName(history).constData(), 0444);
    QProcess cli;
    if (::geteuid() == 0) {
        cli.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(120);
            }
        });
    }
    Launch(cli, {"--port", "COM1", "write", Path("ruim.json")}, history);
    const CliRun run = Finish(cli);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
    const QString said = QStringLiteral(
                             "O histórico não pôde ser gravado (%1): sem permissão para "
                             "gravar no arquivo.")
                             .arg(QDir::toNativeSeparators(history));
    EXPECT_EQ(run.err.count(said), 1) << run.err.toStdString();
}

// Processes of other accounts, as the tests run them: a child that takes the account's ids
// before it runs the program (the tests run as root, who may write anything, or not at all).
void AsAccount(QProcess& process, uid_t account) {
    process.setChildProcessModifier([account] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(account) != 0 || ::setuid(account) != 0) {
            ::_exit(120);
        }
    });
}

// The history on a folder shared by two accounts, the file its owner's: the other account
// records (and cannot) and lists, and leaves nothing beside the file that stops its owner.
TEST_F(HistoryProcessTest, AnAccountThatCannotWriteTheFileLeavesNothingThatStopsItsOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "two accounts need root to be made";
    }
    constexpr uid_t kOwner = 64101;
    constexpr uid_t kOther = 64102;
    const QString folder = Path("compartilhada");
    const QString history = folder + QStringLiteral("/historico.sqlite");
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    test::WriteBytes(Path("ruim.json"), "{ isto não é um perfil");
    ::chmod(QFile::encodeName(Path("ruim.json")).constData(), 0644);
    const auto ownerWrites = [&] {
        QProcess writer;
        AsAccount(writer, kOwner);
        writer.start(QStringLiteral(HISTORY_WRITER_PATH), {history, QStringLiteral("3")});
        EXPECT_TRUE(writer.waitForFinished(60000));
        EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    };
    ownerWrites();
    ASSERT_TRUE(QFileInfo(history).isFile());

    QProcess job;
    AsAccount(job, kOther);
    Launch(job, {"--port", "COM1", "write", Path("ruim.json")}, history);
    const CliRun refused = Finish(job);
    EXPECT_EQ(refused.exitCode, 4) << refused.err.toStdString();
    const QString said = QStringLiteral(
                             "O histórico não pôde ser gravado (%1): sem permissão para "
                             "gravar no arquivo.")
                             .arg(QDir::toNativeSeparators(history));
    EXPECT_EQ(refused.err.count(said), 1) << refused.err.toStdString();
    QProcess listing;
    AsAccount(listing, kOther);
    Launch(listing, {"history"}, history);
    const CliRun listed = Finish(listing);
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out.count(QLatin1Char('\n')), 3) << listed.out.toStdString();

    for (const QFileInfo& left : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        EXPECT_NE(left.ownerId(), kOther) << left.fileName().toStdString();
    }
    ownerWrites();
    Database db;
    ASSERT_TRUE(db.Open(history, false)) << db.error().toStdString();
    EXPECT_EQ(db.Count({}).value_or(-1), 6);
}

// A disk full before the program starts (a small file system, filled): said as a full disk.
// The file system is the program's own, in a mount namespace that ends with it.
TEST_F(HistoryProcessTest, AFullDiskAtTheStartIsSaidAsAFullDisk) {
    const QStringList unshare =
        ::geteuid() == 0 ? QStringList{"--mount"} : QStringList{"--mount", "--map-root-user"};
    {
        QProcess probe;
        probe.start(QStringLiteral("unshare"),
                    unshare + QStringList{"sh", "-c", "mount -t tmpfs tmpfs /mnt"});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0) {
            GTEST_SKIP() << "no mount namespace for a small file system here";
        }
    }
    const QString seed = Path("semente.sqlite");
    {
        Database db;
        ASSERT_TRUE(db.Open(seed, true));
        ASSERT_TRUE(db.Store(test::MakeEntry(1'700'000'000'000, QStringLiteral("read"), 1)));
    }
    test::WriteBytes(Path("ruim.json"), "{ isto não é um perfil");
    const QString disk = Path("disco");
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString history = disk + QStringLiteral("/historico.sqlite");
    const char* script =
        "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 121\n"
        "cp \"$2\" \"$1/historico.sqlite\" || exit 121\n"
        "dd if=/dev/zero of=\"$1/cheio\" bs=4096 2>/dev/null\n"
        "shift 2\n"
        "exec \"$@\"";
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("TRAVO_HISTORY_FILE"), history);
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral("unshare"),
              unshare + QStringList{"sh", "-c", QString::fromLatin1(script), "sh", disk, seed,
                                    QStringLiteral(TRAVO_CLI_PATH), "--port", "COM1", "write",
                                    Path("ruim.json")});
    ASSERT_TRUE(cli.waitForStarted(5000));
    const CliRun run = Finish(cli);
    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
    const QString said =
        QStringLiteral("O histórico não pôde ser gravado (%1): o disco está cheio.")
            .arg(QDir::toNativeSeparators(history));
    EXPECT_EQ(run.err.count(said), 1) << run.err.toStdString();
}

// A computer whose clock stood before 1970: its jobs' ends are listed, and a date before 1970
// bounds a listing.
TEST_F(HistoryProcessTest, EntriesBefore1970AreListedWholeAndBoundedByADate) {
    constexpr qint64 kDay = 86'400'000;
    {
        Database db;
        ASSERT_TRUE(db.Open(historyPath, true));
        for (const qint64 start : {-3650 * kDay, -400 * kDay, 2000 * kDay}) {
            ASSERT_TRUE(db.Store(test::MakeEntry(start, QStringLiteral("read"), 1)));
        }
    }
    struct Case {
        const char* since;
        int lines;
    };
    const Case cases[] = {{"1960-01-01", 3}, {"1965-01-01", 2}, {"1970-01-02", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since);
        const CliRun run = Cli({"history", "--since", QString::fromLatin1(c.since)});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), c.lines) << run.out.toStdString();
        for (const QString& line : lines) {
            EXPECT_FALSE(line.contains(QStringLiteral("\"ended\":null"))) << line.toStdString();
        }
    }
}

}  // namespace
}  // namespace travo::history
