// travo-cli history as a person or a script uses it: the real program in its own process, over a
// real history database in a temporary folder, filled through history::Database as the tool
// fills it; the table read from a real pseudo-terminal, the JSON lines from a pipe.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "history/HistoryDatabase.h"
#include "history/HistoryEntry.h"
#include "history/HistoryRecorder.h"
#include "jobs/JobText.h"
#include "support/PtyEnd.h"
#include "support_qt/EventWait.h"

namespace travo {
namespace {

using history::Entry;
using test::WaitFor;

qint64 Utc(const char* iso) {
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    EXPECT_TRUE(at.isValid()) << iso;
    return at.toMSecsSinceEpoch();
}

// An entry as the tool writes one, ended with success unless the test says otherwise.
Entry MakeEntry(const char* uid, const char* kind, const char* started, qint64 serial) {
    Entry entry;
    entry.uid = QString::fromLatin1(uid);
    entry.kind = QString::fromLatin1(kind);
    entry.startedMs = Utc(started);
    entry.endedMs = entry.startedMs + 31'000;
    entry.serial = serial;
    entry.model = serial >= 0 ? 0x3D : -1;
    entry.firmware = serial >= 0 ? 0x12 : -1;
    entry.port = QStringLiteral("COM200");
    entry.place = QStringLiteral("cli");
    entry.computer = QStringLiteral("bancada-1");
    entry.user = QStringLiteral("tecnico");
    entry.pid = 4321;
    entry.outcome = QStringLiteral("success");
    return entry;
}

struct Listing {
    int exitCode = -1;  // -1: it did not end by itself
    QString out;
    QString err;
};

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        historyPath = dir.filePath(QStringLiteral("historico.sqlite"));
    }

    void Store(const std::vector<Entry>& entries) {
        history::Database database;
        ASSERT_TRUE(database.Open(historyPath, false)) << database.error().toStdString();
        for (const Entry& entry : entries) {
            ASSERT_TRUE(database.Store(entry)) << database.error().toStdString();
        }
    }

    // Where the program runs: its standard output, zone and history.
    struct Where {
        bool terminal = false;
        QString zone = QStringLiteral("UTC");  // TZ
        QString historyFile;                   // TRAVO_HISTORY_FILE; empty: historyPath
        QString stdoutFile;                    // standard output a file instead of a pipe

        Where& Terminal() {
            terminal = true;
            return *this;
        }
        Where& Zone(const QString& name) {
            zone = name;
            return *this;
        }
        Where& HistoryFile(const QString& path) {
            historyFile = path;
            return *this;
        }
        Where& StandardOutput(const QString& path) {
            stdoutFile = path;
            return *this;
        }
    };

    // travo-cli history with `arguments`. On a terminal (a pseudo-terminal's other end as its
    // standard output, as a technician runs it), what the terminal showed.
    Listing History(const QStringList& arguments, const Where& where) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TRAVO_HISTORY_FILE"),
                   where.historyFile.isEmpty() ? historyPath : where.historyFile);
        env.insert(QStringLiteral("TZ"), where.zone);
        QProcess process;
        process.setProcessEnvironment(env);
        test::PtyEnd terminal;
        if (where.terminal) {
            EXPECT_TRUE(terminal.ok());
            process.setChildProcessModifier([device = terminal.path()] {
                const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
                ::dup2(fd, STDOUT_FILENO);
                ::close(fd);
            });
        } else if (!where.stdoutFile.isEmpty()) {
            process.setStandardOutputFile(where.stdoutFile);
        }
        process.start(QStringLiteral(TRAVO_CLI_PATH), QStringList{"history"} + arguments);
        EXPECT_TRUE(process.waitForStarted(5000));
        // The terminal is read while the program writes, as a terminal would be.
        WaitFor(
            [&] {
                terminal.Drain();
                return process.state() == QProcess::NotRunning;
            },
            30000);
        Listing run;
        if (process.state() == QProcess::NotRunning &&
            process.exitStatus() == QProcess::NormalExit) {
            run.exitCode = process.exitCode();
        }
        run.out = where.terminal ? QString::fromStdString(terminal.Take())
                                 : QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    // Standard output a pipe: the JSON lines.
    Listing Piped(const QStringList& arguments, const QString& zone = QStringLiteral("UTC")) {
        return History(arguments, Where().Zone(zone));
    }
    // Standard output a terminal: the table.
    Listing OnTerminal(const QStringList& arguments, const QString& zone = QStringLiteral("UTC")) {
        return History(arguments, Where().Terminal().Zone(zone));
    }

    QTemporaryDir dir;
    QString historyPath;
};

// The table's cells, read by the columns the header sets: every cell must start exactly where
// its caption does, after a space, or the columns are not aligned.
std::vector<QStringList> Cells(const QString& table) {
    const QStringList lines = table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_FALSE(lines.isEmpty());
    if (lines.isEmpty()) {
        return {};
    }
    std::vector<qsizetype> starts;
    const QString& header = lines.first();
    for (qsizetype k = 0; k < header.size(); ++k) {
        if (header[k] != QLatin1Char(' ') && (k == 0 || header[k - 1] == QLatin1Char(' '))) {
            starts.push_back(k);
        }
    }
    std::vector<QStringList> rows;
    for (const QString& line : lines) {
        QStringList cells;
        for (std::size_t c = 0; c < starts.size(); ++c) {
            const qsizetype start = starts[c];
            EXPECT_TRUE(start == 0 || line.size() <= start || line[start - 1] == QLatin1Char(' '))
                << "not aligned at column " << c << ": " << line.toStdString();
            const qsizetype end = c + 1 < starts.size() ? starts[c + 1] : line.size();
            cells << line.mid(start, end - start).trimmed();
        }
        rows.push_back(cells);
    }
    return rows;
}

QStringList Uids(const QString& jsonLines) {
    QStringList uids;
    for (const QString& line : jsonLines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        uids << QJsonDocument::fromJson(line.toUtf8()).object().value("uid").toString();
    }
    return uids;
}

// On a terminal: a table with aligned columns, newest first, in the local time of the machine
// (São Paulo, three hours behind UTC: the first entry moves back a day); a message of two lines
// on one; an update's version with the one it went to.
TEST_F(HistoryTest, TheTableOnATerminalIsAlignedAndNewestFirst) {
    Entry update = MakeEntry("u", "update", "2026-03-01T10:00:00Z", 1234567);
    update.newFirmware = 0x14;
    update.place = QStringLiteral("window");
    update.port = QStringLiteral("COM3");
    update.message = QStringLiteral("Versão nova OK");
    Entry refused = MakeEntry("w", "write", "2026-03-02T08:30:15Z", 1001);
    refused.place = QStringLiteral("station");
    refused.outcome = QStringLiteral("rejected");
    refused.message = QStringLiteral("Registro 4 recusado.\nVerifique o perfil.");
    Entry silent = MakeEntry("i", "identify", "2026-03-01T02:59:59Z", -1);
    silent.outcome = QStringLiteral("no-tracker");
    silent.message = QStringLiteral("Nenhum rastreador respondeu.");
    Entry high = MakeEntry("h", "read", "2026-02-27T12:00:00Z", 3'000'000'000);
    Store({update, silent, high, refused});

    const Listing run = OnTerminal({}, QStringLiteral("America/Sao_Paulo"));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::vector<QStringList> rows = Cells(run.out);
    const std::vector<QStringList> expected = {
        {"Início", "Tipo", "Serial", "Modelo", "Versão", "Porta", "Onde", "Resultado", "Mensagem"},
        {"02/03/2026 05:30:15", "Gravação", "1001", "TRAVO-MICRO", "V1.02 - (oficial)", "COM200",
         "Estação", "registro recusado", "Registro 4 recusado. Verifique o perfil."},
        {"01/03/2026 07:00:00", "Atualização", "1234567", "TRAVO-MICRO",
         "V1.02 - (oficial) → V1.04 - (oficial)", "COM3", "Janela", "sucesso", "Versão nova OK"},
        {"28/02/2026 23:59:59", "Identificação", "", "", "", "COM200", "travo-cli",
         "sem rastreador", "Nenhum rastreador respondeu."},
        // The serial number as the rest of travo-cli shows it.
        {"27/02/2026 09:00:00", "Leitura", jobs::SerialText(3'000'000'000u), "TRAVO-MICRO",
         "V1.02 - (oficial)", "COM200", "travo-cli", "sucesso", ""},
    };
    ASSERT_EQ(rows.size(), expected.size()) << run.out.toStdString();
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(rows[k], expected[k]) << run.out.toStdString();
    }

    // Nothing matching: no table, and the person is told.
    const Listing none = OnTerminal({"--serial", "999"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, QString());
    EXPECT_EQ(none.err, QStringLiteral("Nenhuma entrada.\n"));
    // --json on a terminal too.
    const Listing json = OnTerminal({"--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(Uids(json.out), (QStringList{"w", "u", "i", "h"})) << json.out.toStdString();
}

// Every text of an entry came from some computer or a team's server and may hold anything: on
// a terminal the table shows it, and nothing in it reaches the terminal as a command (clearing
// the screen, recolouring it, setting its title, moving the cursor, reordering the line).
TEST_F(HistoryTest, TheTableShowsTerminalCommandsInATextAsTextOnly) {
    struct Case {
        const char* field;
        QString stored;
        QString shown;  // the cell, trimmed as the columns are read
    };
    const std::vector<Case> cases = {
        {"port", QStringLiteral("COM3\x1b[2J\x1b[31mFALSO\x1b[0m"),
         QStringLiteral("COM3 [2J [31mFALSO [0m")},
        {"kind", QStringLiteral("x\x1b]0;titulo\u0007fim"), QStringLiteral("x ]0;titulo fim")},
        {"place", QStringLiteral("a\u009b31mb\u0085c"), QStringLiteral("a 31mb c")},
        {"outcome", QStringLiteral("ok\u202egol\u2066x"), QStringLiteral("ok gol x")},
        {"message", QStringLiteral("linha\r\x1b[1A\x1b[2Kapagada\x7f\x08!"),
         QStringLiteral("linha  [1A [2Kapagada  !")},
    };
    std::vector<Entry> entries;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        Entry entry = MakeEntry(qPrintable(QStringLiteral("e%1").arg(k)), "read",
                                "2026-03-01T10:00:00Z", 1000 + static_cast<qint64>(k));
        entry.startedMs -= static_cast<qint64>(k) * 1000;  // listed in the table's order
        const QString field = QString::fromLatin1(cases[k].field);
        QString& text = field == "port"      ? entry.port
                        : field == "kind"    ? entry.kind
                        : field == "place"   ? entry.place
                        : field == "outcome" ? entry.outcome
                                             : entry.message;
        text = cases[k].stored;
        entries.push_back(entry);
    }
    Store(entries);

    const Listing run = OnTerminal({});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const QChar c : run.out) {
        const char16_t u = c.unicode();
        EXPECT_FALSE((u < 0x20 && u != u'\n') || (u >= 0x7F && u <= 0x9F) ||
                     (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            << "U+" << std::hex << static_cast<int>(u) << " reached the terminal";
    }
    const std::vector<QStringList> rows = Cells(run.out);
    ASSERT_EQ(rows.size(), cases.size() + 1) << run.out.toStdString();
    const QStringList header = rows.front();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const QString field = QString::fromLatin1(cases[k].field);
        const qsizetype column = header.indexOf(field == "port"      ? "Porta"
                                                : field == "kind"    ? "Tipo"
                                                : field == "place"   ? "Onde"
                                                : field == "outcome" ? "Resultado"
                                                                     : "Mensagem");
        EXPECT_EQ(rows[k + 1].value(column), cases[k].shown) << cases[k].field;
    }
}

// Each filter alone and together, in the local time of the zone given: --since takes the entries
// started at or after its moment. Entries started in the same millisecond (a station's ports)
// come in the order the history's window lists them.
TEST_F(HistoryTest, FiltersTakeOnlyTheirEntries) {
    Entry high = MakeEntry("high-serial", "read", "2026-03-01T12:00:00Z", 3'000'000'000);
    Store({
        MakeEntry("a", "write", "2026-03-01T23:59:59Z", 1001),
        MakeEntry("b", "write", "2026-03-02T00:00:00Z", 1001),
        MakeEntry("c", "read", "2026-03-02T02:59:59Z", 1001),
        MakeEntry("d", "update", "2026-03-02T03:00:00Z", 1002),
        MakeEntry("e", "write", "2026-03-02T08:30:00Z", 1002),
        MakeEntry("f", "check", "2026-03-02T08:29:59Z", 1001),
        high,
        MakeEntry("t1", "identify", "2026-03-01T18:00:00Z", 1003),
        MakeEntry("t3", "identify", "2026-03-01T18:00:00Z", 1004),
        MakeEntry("t2", "identify", "2026-03-01T18:00:00Z", 1005),
    });
    struct Case {
        QStringList arguments;
        const char* zone;
        QStringList uids;  // newest first
    };
    const Case cases[] = {
        {{}, "UTC", {"e", "f", "d", "c", "b", "a", "t3", "t2", "t1", "high-serial"}},
        {{"--serial", "1001"}, "UTC", {"f", "c", "b", "a"}},
        {{"--serial=1002"}, "UTC", {"e", "d"}},
        // Shown as travo-cli shows it (from 2^31 up, negative), or as stored.
        {{"--serial", "-1294967296"}, "UTC", {"high-serial"}},
        {{"--serial", "3000000000"}, "UTC", {"high-serial"}},
        {{"--serial", "7"}, "UTC", {}},
        {{"--since", "2026-03-02"}, "UTC", {"e", "f", "d", "c", "b"}},
        {{"--since", "2026-03-02T08:30"}, "UTC", {"e"}},
        // Midnight in São Paulo is 03:00 UTC.
        {{"--since", "2026-03-02"}, "America/Sao_Paulo", {"e", "f", "d"}},
        {{"--since=2026-03-02T05:30"}, "America/Sao_Paulo", {"e"}},
        {{"--since", "2027-01-01"}, "UTC", {}},
        {{"--kind", "write"}, "UTC", {"e", "b", "a"}},
        {{"--kind", "check"}, "UTC", {"f"}},
        {{"--kind", "compare"}, "UTC", {}},
        {{"--kind", "identify"}, "UTC", {"t3", "t2", "t1"}},
        {{"--serial", "1001", "--kind", "write", "--since", "2026-03-02"}, "UTC", {"b"}},
        {{"--kind=read", "--json", "--serial", "1001"}, "UTC", {"c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.arguments.join(' ') + " TZ=" + c.zone).toStdString());
        const Listing run = Piped(c.arguments, QString::fromLatin1(c.zone));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(Uids(run.out), c.uids) << run.out.toStdString();
        // Nothing matching is no failure, and the JSON form says nothing of it.
        EXPECT_EQ(run.err, QString());
    }

    // The whole listing in the order of history::Database::List.
    history::Database database;
    ASSERT_TRUE(database.Open(historyPath, false));
    const std::optional<std::vector<Entry>> entries = database.List({});
    ASSERT_TRUE(entries.has_value());
    QStringList listed;
    for (const Entry& entry : *entries) {
        listed << entry.uid;
    }
    EXPECT_EQ(Uids(Piped({}).out), listed);
}

// Every field of an entry, as JSON lines on a pipe: times in ISO 8601 with the zone's offset
// at that moment (the summer's one in July, the winter's in January, a zone of 45 minutes),
// unknown values as null, the outcome as its key and its words, the details as stored, and a
// message of any characters kept whole.
TEST_F(HistoryTest, JsonLinesCarryEveryField) {
    Entry update = MakeEntry("upd-1", "update", "2026-07-15T12:00:00.250Z", 1234567);
    update.endedMs = Utc("2026-07-15T12:00:31.500Z");
    update.newFirmware = 0x13;
    update.place = QStringLiteral("window");
    update.port = QStringLiteral("COM3");
    update.computer = QStringLiteral("oficina");
    update.user = QStringLiteral("José Ñúñez");
    update.pid = 98765;
    update.message = QStringLiteral("Linha 1\nLinha \"2\"\t\\ fim\x01.");
    update.details = QJsonObject{
        {"image_model", "TRAVO-MICRO"},
        {"image_version", "V1.03 - (teste)"},
        {"packets", 2614},
        {"files", QJsonArray{"a.pdf", "b.json"}},
    };
    // Still running on another computer (its program is not this computer's to judge): it
    // stays running, and nothing of it is known yet.
    Entry running = MakeEntry("run-1", "read", "2026-01-10T09:05:00Z", -1);
    running.endedMs = 0;
    running.outcome = QString::fromLatin1(history::kRunning);
    running.computer = QStringLiteral("outra-maquina");
    Store({running, update});

    struct Case {
        const char* zone;
        const char* started;
        const char* ended;
        const char* runningStarted;
    };
    const Case cases[] = {
        {"UTC", "2026-07-15T12:00:00.250+00:00", "2026-07-15T12:00:31.500+00:00",
         "2026-01-10T09:05:00.000+00:00"},
        {"Europe/Lisbon", "2026-07-15T13:00:00.250+01:00", "2026-07-15T13:00:31.500+01:00",
         "2026-01-10T09:05:00.000+00:00"},
        {"America/Sao_Paulo", "2026-07-15T09:00:00.250-03:00", "2026-07-15T09:00:31.500-03:00",
         "2026-01-10T06:05:00.000-03:00"},
        {"Asia/Kathmandu", "2026-07-15T17:45:00.250+05:45", "2026-07-15T17:45:31.500+05:45",
         "2026-01-10T14:50:00.000+05:45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const Listing run = Piped({}, QString::fromLatin1(c.zone));
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
        QJsonParseError error;
        const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[0].toStdString();
        const QJsonObject expected{
            {"uid", "upd-1"},
            {"kind", "update"},
            {"started", c.started},
            {"ended", c.ended},
            {"serial", 1234567},
            {"model", "TRAVO-MICRO"},
            {"firmware", "V1.02 - (oficial)"},
            {"new_firmware", "V1.03 - (teste)"},
            {"port", "COM3"},
            {"place", "window"},
            {"computer", "oficina"},
            {"user", "José Ñúñez"},
            {"pid", 98765},
            {"outcome", "success"},
            {"outcome_text", "sucesso"},
            {"message", "Linha 1\nLinha \"2\"\t\\ fim\x01."},
            {"details", update.details},
        };
        EXPECT_EQ(first, expected) << lines[0].toStdString();

        const QJsonObject second = QJsonDocument::fromJson(lines[1].toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[1].toStdString();
        EXPECT_EQ(second.value("uid").toString().toStdString(), "run-1");
        EXPECT_EQ(second.value("started").toString().toStdString(), c.runningStarted);
        for (const char* unknown : {"ended", "serial", "model", "firmware", "new_firmware"}) {
            EXPECT_TRUE(second.value(unknown).isNull()) << unknown;
        }
        EXPECT_TRUE(second.value("outcome").isString());
        EXPECT_EQ(second.value("outcome").toString().toStdString(), "");
        EXPECT_EQ(second.value("outcome_text").toString().toStdString(), "em andamento");
        EXPECT_EQ(second.value("details"), QJsonObject());
    }
}

// An entry left running by a program that was killed is interrupted, in the listing and in the
// database, as at the start of any other command; one whose program still runs is left alone.
TEST_F(HistoryTest, AnEntryLeftRunningByAKilledProgramIsInterrupted) {
    QProcess killed;
    killed.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(killed.waitForStarted(5000));
    const qint64 deadPid = killed.processId();
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(5000));

    const auto runningHere = [](const char* uid, const char* started, qint64 pid) {
        Entry entry = MakeEntry(uid, "write", started, 1001);
        entry.endedMs = 0;
        entry.outcome = QString::fromLatin1(history::kRunning);
        entry.computer = history::Recorder::ComputerName();
        entry.pid = pid;
        return entry;
    };
    Entry stopped = runningHere("killed", "2026-03-01T10:00:00Z", deadPid);
    stopped.message = QString();
    Store({stopped,
           runningHere("alive", "2026-03-01T11:00:00Z", QCoreApplication::applicationPid())});

    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "table" : "json");
        const Listing run = terminal ? OnTerminal({}) : Piped({});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        if (terminal) {
            const std::vector<QStringList> rows = Cells(run.out);
            ASSERT_EQ(rows.size(), 3u) << run.out.toStdString();
            EXPECT_EQ(rows[1][7], QStringLiteral("em andamento"));
            EXPECT_EQ(rows[2][7], QStringLiteral("interrompido"));
            EXPECT_EQ(rows[2][8], QStringLiteral("O programa terminou antes do fim do trabalho."));
            continue;
        }
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
        const QJsonObject alive = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        const QJsonObject dead = QJsonDocument::fromJson(lines[1].toUtf8()).object();
        EXPECT_TRUE(alive.value("outcome").isString());
        EXPECT_EQ(alive.value("outcome").toString().toStdString(), "");
        EXPECT_EQ(dead.value("uid").toString().toStdString(), "killed");
        EXPECT_EQ(dead.value("outcome").toString().toStdString(), "interrupted");
        EXPECT_EQ(dead.value("outcome_text").toString().toStdString(), "interrompido");
    }
    history::Database database;
    ASSERT_TRUE(database.Open(historyPath, false));
    const std::optional<Entry> marked = database.Find(QStringLiteral("killed"));
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(marked->outcome, QLatin1String(history::kInterrupted));
    EXPECT_TRUE(database.Find(QStringLiteral("alive"))->running());
}

// A command line that asks for something history does not take is refused with its reason
// before anything is opened: the history file is not even created.
TEST_F(HistoryTest, BadOptionsAreRefusedBeforeTheHistoryIsOpened) {
    const QString kinds =
        QStringLiteral("Os tipos são: identify, read, write, compare, status, update, check.");
    const QString since = QStringLiteral(
        "A data (--since) deve ser uma data válida, AAAA-MM-DD ou AAAA-MM-DDTHH:MM (hora "
        "local), não %1.");
    struct Case {
        QStringList arguments;
        QString message;
    };
    const QString serialRange = QStringLiteral(
        "O número serial (--serial) vai de 0 a 4294967295 (ou de -2147483648 a -1, como "
        "travo-cli mostra os de 2147483648 em diante), não %1.");
    const Case cases[] = {
        {{"--since", "2026-3-1"}, since.arg("2026-3-1")},
        {{"--since", "2026-02-30"}, since.arg("2026-02-30")},
        {{"--since", "2026-03-01T24:00"}, since.arg("2026-03-01T24:00")},
        {{"--since", "2026-03-01T08:30:15"}, since.arg("2026-03-01T08:30:15")},
        {{"--since", "01/03/2026"}, since.arg("01/03/2026")},
        {{"--since="}, since.arg("")},
        {{"--kind", "erase"}, "Tipo de trabalho desconhecido (--kind): erase. " + kinds},
        {{"--kind", "monitor"}, "Tipo de trabalho desconhecido (--kind): monitor. " + kinds},
        {{"--kind", "Write"}, "Tipo de trabalho desconhecido (--kind): Write. " + kinds},
        {{"--serial", "12a"}, "O número serial (--serial) é um número inteiro, não 12a."},
        {{"--serial", "1,5"}, "O número serial (--serial) é um número inteiro, não 1,5."},
        // Integers out of the range: the range is said.
        {{"--serial", "4294967296"}, serialRange.arg("4294967296")},
        {{"--serial", "-2147483649"}, serialRange.arg("-2147483649")},
        {{"--serial", "123456789012345678901234"}, serialRange.arg("123456789012345678901234")},
        {{"--kind", "read", "--kind", "write"}, "A opção --kind foi dada mais de uma vez."},
        {{"--since", "2026-03-01", "--since=2026-03-02"},
         "A opção --since foi dada mais de uma vez."},
        {{"--serial"}, "A opção --serial precisa de um valor."},
        {{"--port", "COM3"}, "O comando history não aceita a opção --port."},
        {{"-o", "h.json"}, "O comando history não aceita a opção -o."},
        {{"--json=h.json"}, "A opção --json não leva valor."},
        {{"velho"}, "Argumento a mais: velho."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Listing run = Piped(c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith(c.message + QLatin1Char('\n'))) << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
    }
    EXPECT_FALSE(QFileInfo::exists(historyPath));

    const Listing help = Piped({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Uso: travo-cli history [--serial N]")))
        << help.out.toStdString();
    EXPECT_FALSE(help.out.contains(QStringLiteral("--port"))) << help.out.toStdString();
}

// A history that cannot be opened ends with the file and the reason, status 9, in either form;
// a history not there yet is begun, and is empty. Standard output that takes nothing is 9 too.
TEST_F(HistoryTest, AHistoryThatCannotBeOpenedOrListedIsStatus9) {
    const QString folder = dir.filePath(QStringLiteral("pasta.sqlite"));
    const QString aFile = dir.filePath(QStringLiteral("arquivo"));
    const QString underAFile = aFile + QStringLiteral("/historico.sqlite");
    const QString newer = dir.filePath(QStringLiteral("novo.sqlite"));
    const QString fresh = dir.filePath(QStringLiteral("novo/pasta/historico.sqlite"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile file(aFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    {
        history::Database database;
        ASSERT_TRUE(database.Open(newer, false));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
        db.setDatabaseName(newer);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("UPDATE schema_info SET version = 9")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    Store({MakeEntry("a", "read", "2026-03-01T10:00:00Z", 1001)});

    const auto cannot = [](const QString& path, const QString& why) {
        return QStringLiteral("Erro ao tentar abrir o histórico (%1): %2.\n").arg(path, why);
    };
    struct Case {
        const char* name;
        Where where;
        int exitCode;
        QString err;
    };
    const Case cases[] = {
        {"a folder in its place", Where().HistoryFile(folder), 9,
         cannot(folder, "o caminho não é um arquivo")},
        {"a folder in its place, on a terminal", Where().Terminal().HistoryFile(folder), 9,
         cannot(folder, "o caminho não é um arquivo")},
        {"its folder is a file", Where().HistoryFile(underAFile), 9,
         cannot(underAFile, "não foi possível criar a pasta " + aFile)},
        {"of a newer program", Where().HistoryFile(newer), 9,
         cannot(newer,
                QStringLiteral("o histórico é de uma versão mais nova do programa (esquema 9; "
                               "este programa conhece até o %1)")
                    .arg(history::Database::kSchemaVersion))},
        {"not there yet", Where().Terminal().HistoryFile(fresh), 0, "Nenhuma entrada.\n"},
        {"standard output takes nothing", Where().StandardOutput(QStringLiteral("/dev/full")), 9,
         "Erro ao tentar escrever na saída padrão (disco cheio).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Listing run = History({}, c.where);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, QString());
    }
    EXPECT_TRUE(QFileInfo(fresh).isFile());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// A damaged history is moved aside, as any command moves it, the person is told where, and the
// listing goes on with a new, empty one.
TEST_F(HistoryTest, ADamagedHistoryIsMovedAsideAndANewOneBegun) {
    const QString folder = dir.filePath(QStringLiteral("danificado"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString damaged = folder + QStringLiteral("/historico.sqlite");
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
    }
    const Listing run = History({}, Where().Terminal().HistoryFile(damaged));
    EXPECT_EQ(run.exitCode, 0);
    const QStringList aside =
        QDir(folder).entryList({QStringLiteral("historico-danificado-*.sqlite")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << QDir(folder).entryList().join(' ').toStdString();
    EXPECT_EQ(run.err, QStringLiteral("O histórico estava danificado e foi guardado em %1; um novo "
                                      "foi começado.\nNenhuma entrada.\n")
                           .arg(QDir(folder).filePath(aside.first())));
    QFile moved(QDir(folder).filePath(aside.first()));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray(8192, 'x'));
    EXPECT_EQ(run.out, QString());
}

}  // namespace
}  // namespace travo
