// travo-cli history over a history of 100 000 entries: the whole listing as JSON lines into a
// pipe and into a file, the table on a terminal (a pseudo-terminal read as fast as it comes; on a
// raw one too, where the kernel does no output processing, to tell its share from the
// program's), and the entries of one serial number. Each is the whole program, from its start
// to its end; the CPU time is the program's own.
//   bench_history_cli                   fills a history in a temporary folder first
//   bench_history_cli --history FILE    uses FILE, filled first if it has fewer entries
//   bench_history_cli --runs N          N runs of each listing (5), the median is the figure
//
// Target: each listing under 200 ms.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "config/ConfigRecords.h"
#include "diagnostics/InstallCheck.h"
#include "history/HistoryDatabase.h"

namespace {

using namespace travo;

constexpr int kEntries = 100'000;
constexpr int kSerials = 500;  // trackers in the history: 200 entries each
constexpr double kTargetMs = 200;

// What the jobs put in the details, at their real sizes: the nine records of a read, a write
// or a compare; an update's image; a check's seven items and its report files.
QJsonObject Details(const char* kind, int n) {
    const std::string_view name(kind);
    if (name == "read" || name == "write" || name == "compare") {
        QJsonArray records;
        for (const ConfigRecordDescriptor& record : ConfigRecordTable()) {
            records.append(QJsonObject{
                {"record", record.identifier},
                {"title", QString::fromUtf8(record.statusTitle)},
                {"result", name == "read" ? "lido" : "gravado e verificado"},
            });
        }
        return {{"records", records}};
    }
    if (name == "update") {
        return {{"image_model", "TRAVO-MICRO"},
                {"image_version", "V1.04 - (oficial)"},
                {"packets", 2614},
                {"line_rate", 921600},
                {"duration_ms", 18'400 + n % 1000}};
    }
    if (name == "check") {
        QJsonArray items;
        for (const CheckItemInfo& info : CheckItemTable()) {
            items.append(QJsonObject{
                {"caption", QString::fromUtf8(info.caption)},
                {"value", "Registrado"},
                {"limit",
                 QString::fromStdString(CheckLimitText(info.item, VehicleSystem::Volts12))},
                {"result", "aprovado"},
            });
        }
        const QString plate = QStringLiteral("ABC-%1").arg(n % 10000, 4, 10, QLatin1Char('0'));
        return {
            {"items", items},
            {"verdict", "APROVADO"},
            {"vehicle", plate},
            {"technician", "José Ñúñez"},
            {"files", QJsonArray{"relatorios/" + plate + ".pdf", "relatorios/" + plate + ".json"}}};
    }
    return {};
}

// A history as a bench of trackers leaves it over a few years: every kind, most jobs
// successful, some failed with their message, an update now and then.
bool Fill(const QString& path) {
    static const char* const kKinds[] = {"identify", "read",    "write",  "identify", "status",
                                         "write",    "compare", "update", "check",    "read"};
    history::Database database;
    if (!database.Open(path, false)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path),
                     qPrintable(database.error()));
        return false;
    }
    const qint64 first = 1'700'000'000'000;  // November 2023
    for (int n = 0; n < kEntries; ++n) {
        const char* kind = kKinds[n % 10];
        history::Entry entry;
        entry.uid = QStringLiteral("bench-%1").arg(n, 6, 10, QLatin1Char('0'));
        entry.kind = QString::fromLatin1(kind);
        entry.startedMs = first + qint64{n} * 900'000;  // one every 15 minutes
        entry.endedMs = entry.startedMs + 5'000 + (n % 40) * 1000;
        entry.serial = 1'000'000 + n % kSerials;
        entry.model = 0x3D;
        entry.firmware = 0x12;
        entry.newFirmware = std::string_view(kind) == "update" ? 0x14 : -1;
        entry.port = QStringLiteral("COM%1").arg(200 + n % 8);
        entry.place = n % 3 == 0 ? QStringLiteral("station") : QStringLiteral("cli");
        entry.computer = QStringLiteral("bancada-1");
        entry.user = QStringLiteral("tecnico");
        entry.pid = 10'000 + n / 50;
        if (n % 17 == 0) {
            entry.outcome = QStringLiteral("no-tracker");
            entry.message = QStringLiteral("Nenhum rastreador respondeu à identificação.");
        } else if (n % 23 == 0) {
            entry.outcome = QStringLiteral("rejected");
            entry.message = QStringLiteral("O equipamento recusou o registro 4.");
        } else {
            entry.outcome = QStringLiteral("success");
        }
        entry.details = Details(kind, n);
        if (!database.Store(entry)) {
            std::fprintf(stderr, "cannot store: %s\n", qPrintable(database.error()));
            return false;
        }
    }
    return true;
}

enum class Sink {
    Pipe,
    File,
    Terminal,     // the kernel's line settings, as a person's terminal has them
    RawTerminal,  // no output processing: the terminal layer's own share shows
};

struct Timing {
    bool ok = false;
    double ms = 0;     // wall, from the start of the program to its end
    double cpuMs = 0;  // the program's own, user and system
    long long bytes = 0;
};

// One run of travo-cli with `arguments`, its standard output into `sink`, read to the end.
Timing RunCli(const std::vector<std::string>& arguments, Sink sink, const std::string& file) {
    Timing timing;
    int reader = -1;
    int writer = -1;
    if (sink == Sink::Pipe) {
        int ends[2];
        if (::pipe(ends) != 0) {
            return timing;
        }
        reader = ends[0];
        writer = ends[1];
    } else if (sink == Sink::Terminal || sink == Sink::RawTerminal) {
        if (::openpty(&reader, &writer, nullptr, nullptr, nullptr) != 0) {
            return timing;
        }
        if (sink == Sink::RawTerminal) {
            termios settings{};
            ::tcgetattr(writer, &settings);
            ::cfmakeraw(&settings);
            ::tcsetattr(writer, TCSANOW, &settings);
        }
    } else {
        writer = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TRAVO_CLI_PATH));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(writer, STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        if (reader >= 0) {
            ::close(reader);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(writer);
    if (reader >= 0) {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) {
                timing.bytes += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // end of the pipe; EIO once the terminal's other end is closed
            }
        }
        ::close(reader);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    timing.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    timing.cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    timing.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (sink == Sink::File) {
        timing.bytes = QFileInfo(QString::fromStdString(file)).size();
    }
    return timing;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString path;
    int runs = 5;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype k = 1; k < arguments.size(); ++k) {
        if (arguments[k] == QLatin1String("--history") && k + 1 < arguments.size()) {
            path = arguments[++k];
        } else if (arguments[k] == QLatin1String("--runs") && k + 1 < arguments.size()) {
            runs = std::max(1, arguments[++k].toInt());
        } else {
            std::fprintf(stderr, "usage: bench_history_cli [--history FILE] [--runs N]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("historico.sqlite"));
    }
    int have = 0;
    {
        history::Database database;
        if (database.Open(path, false)) {
            have = database.Count({}).value_or(0);
        }
    }
    if (have < kEntries) {
        QElapsedTimer fill;
        fill.start();
        if (!Fill(path)) {
            return 1;
        }
        std::printf("history filled: %d entries in %.1f s\n", kEntries,
                    static_cast<double>(fill.elapsed()) / 1000.0);
    }
    ::setenv("TRAVO_HISTORY_FILE", path.toLocal8Bit().constData(), 1);
    const std::string output = dir.filePath(QStringLiteral("historico.jsonl")).toStdString();

    struct Listing {
        const char* name;
        std::vector<std::string> arguments;
        Sink sink;
    };
    const Listing listings[] = {
        {"--json into a pipe", {"history", "--json"}, Sink::Pipe},
        {"--json into a file", {"history", "--json"}, Sink::File},
        {"table on a terminal", {"history"}, Sink::Terminal},
        {"table on a raw terminal", {"history"}, Sink::RawTerminal},
        {"--serial, --json into a pipe", {"history", "--serial", "1000007", "--json"}, Sink::Pipe},
        {"--serial, table on a terminal", {"history", "--serial", "1000007"}, Sink::Terminal},
    };
    std::printf("%d entries, %d runs each; median (best) wall time, median CPU time\n", kEntries,
                runs);
    bool allMet = true;
    for (const Listing& listing : listings) {
        std::vector<double> wall;
        std::vector<double> cpu;
        long long bytes = 0;
        for (int run = 0; run < runs; ++run) {
            const Timing timing = RunCli(listing.arguments, listing.sink, output);
            if (!timing.ok) {
                std::fprintf(stderr, "%s: travo-cli failed\n", listing.name);
                return 1;
            }
            wall.push_back(timing.ms);
            cpu.push_back(timing.cpuMs);
            bytes = timing.bytes;
        }
        const double median = Median(wall);
        const bool met = median < kTargetMs;
        allMet = allMet && met;
        std::printf("  %-30s %7.1f ms (%6.1f)  CPU %6.1f ms  %6.1f MB  target < %.0f ms: %s\n",
                    listing.name, median, *std::min_element(wall.begin(), wall.end()), Median(cpu),
                    static_cast<double>(bytes) / 1e6, kTargetMs, met ? "ok" : "OVER");
    }
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return allMet ? 0 : 1;
}
