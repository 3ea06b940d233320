// Opening the history window over a history of 100 000 entries (years of a busy workshop),
// with no filter and with each filter: the count and the first page read, and the whole window
// until its first page is drawn. The goal is under 200 ms for each.
//   bench_history_window [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>

#include "diagnostics/InstallCheck.h"
#include "history/HistoryDatabase.h"
#include "jobs/JobHistory.h"
#include "ui/SilentPrompts.h"
#include "ui/history/HistoryTableModel.h"
#include "ui/uHistorico.h"

namespace {

// Counts that fix the size and spread of the shared history; the entry count and tracker count set
// how many entries each filter finds, for example 100 000 / 4000 = 25 entries for any one serial.
constexpr int kEntries = 100'000;
constexpr int kTrackers = 4000;
constexpr qint64 kFirstMs = 1735725600000;  // Wednesday 1 January 2025, 10:00:00 UTC
constexpr qint64 kMinute = 60'000;
constexpr qint64 kSerialBase = 1'200'000;

// One of each filter the window offers, as its widgets set them.
enum FilterCase { kNone, kSerial, kPeriod, kKind, kOutcome };
// Indexed by FilterCase, so its order must follow the enum's; each benchmark sets one of these as
// its label from its range argument.
const char* const kCaseNames[] = {"sem filtro", "serial", "periodo de uma semana",
                                  "tipo verificacao", "resultado interrompido"};

// The moment of entry k: one every six minutes or so, a little over a year in all.
qint64 StartOf(int k) {
    // Six minutes apart plus a jitter of 0 to 96 s, which is less than the six-minute step, so
    // start times keep rising with k; for k = 1 the jitter is 7919 % 97 = 62, giving 6 min 62 s
    // after the first. The product k * 7919 stays within int up to k = 99 999, and 100 000 steps
    // of six minutes span about 417 days.
    return kFirstMs + static_cast<qint64>(k) * 6 * kMinute + (k * 7919 % 97) * 1000;
}

// The temporary folder is declared before the path so that it exists when the constructor's
// initializer reads it; swapping the two members would build the path from an uninitialized
// folder.
struct History {
    QTemporaryDir dir;
    QString path;

    History() : path(dir.filePath(QStringLiteral("historico.sqlite"))) {
        QElapsedTimer filling;
        filling.start();
        travo::history::Database database;
        if (!database.Open(path, false)) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
            std::exit(1);
        }
        // What each kind adds, as the jobs write it.
        std::vector<travo::ConfigBatch::RecordResult> records;
        // One verified result per record, so a write's details hold every record as the jobs would
        // store them.
        for (const std::uint8_t id : travo::ConfigBatch::AllRecords()) {
            travo::ConfigBatch::RecordResult result;
            result.identifier = id;
            result.outcome = travo::ConfigBatch::Outcome::Verified;
            records.push_back(result);
        }
        // The write, update and check details are built once and copied into each entry of that
        // kind; every other kind gets no details.
        QJsonObject write{{QStringLiteral("file"), QStringLiteral("/home/tecnico/perfil.json")},
                          {QStringLiteral("records"), travo::jobs::HistoryRecords(records)}};
        const QJsonObject update = travo::jobs::HistoryUpdate(61, 0x13, 412, 921600, 17800);
        const QJsonObject check = travo::jobs::HistoryCheck(
            travo::InstallCheckResult{}, QStringLiteral("ABC1D23"), QStringLiteral("João"),
            {QStringLiteral("/home/tecnico/relatorio.pdf")});
        // Twenty slots repeated by k % 20: check sits in 3 of them, so the kind filter finds 15
        // 000 entries.
        const char* kinds[] = {"write",    "write",   "write",  "write",  "read",
                               "read",     "update",  "update", "check",  "check",
                               "identify", "compare", "status", "update", "read",
                               "write",    "check",   "write",  "read",   "write"};
        for (int k = 0; k < kEntries; ++k) {
            travo::history::Entry entry;
            entry.uid = QStringLiteral("entry-%1").arg(k, 6, 10, QLatin1Char('0'));
            entry.kind = QString::fromLatin1(kinds[k % 20]);
            entry.startedMs = StartOf(k);
            entry.endedMs = entry.startedMs + 15'000;
            // Since 7919 and 4000 have no common factor, each of the 4000 serials is hit exactly
            // once in every 4000 consecutive k.
            entry.serial = kSerialBase + (k * 7919) % kTrackers;
            entry.model = 61;
            entry.firmware = 0x12;
            entry.port = QStringLiteral("COM%1").arg(3 + k % 8);
            entry.place =
                QString::fromLatin1(k % 3 == 0 ? "station" : (k % 3 == 1 ? "window" : "cli"));
            entry.computer = QStringLiteral("OFICINA-01");
            entry.user = QStringLiteral("tecnico");
            entry.pid = 4242;
            // Most jobs succeed; one in a hundred is interrupted.
            entry.outcome = QString::fromLatin1(k % 100 == 7  ? "interrupted"
                                                : k % 20 == 3 ? "rejected"
                                                              : "success");
            entry.message = QStringLiteral("Perfil gravado e verificado: 9 de 9 registros.");
            if (entry.kind == QLatin1String("write")) {
                entry.details = write;
            } else if (entry.kind == QLatin1String("update")) {
                entry.details = update;
                // Only updates carry a new firmware value, matching the update details.
                entry.newFirmware = 0x13;
            } else if (entry.kind == QLatin1String("check")) {
                entry.details = check;
            }
            if (!database.Store(entry)) {
                std::fprintf(stderr, "cannot store: %s\n", qPrintable(database.error()));
                std::exit(1);
            }
        }
        std::fprintf(stderr, "%d entries stored in %.1f s\n", kEntries,
                     static_cast<double>(filling.elapsed()) / 1000.0);
    }
};

// Built on first call and kept for the whole process, so the fill runs once and every benchmark
// reads the same file.
History& SharedHistory() {
    static History history;
    return history;
}

travo::history::Filter FilterOf(FilterCase which) {
    travo::history::Filter filter;
    switch (which) {
        case kNone:
            break;
        case kSerial:
            filter.serial = kSerialBase + 1234;
            break;
        case kPeriod:
            // A week from the middle entry: at about one entry every six minutes this covers
            // roughly 1680 entries.
            filter.sinceMs = StartOf(kEntries / 2);
            filter.untilMs = *filter.sinceMs + 7 * 24 * 60 * kMinute;
            break;
        case kKind:
            filter.kinds << QStringLiteral("check");
            break;
        case kOutcome:
            // The outcome text comes from the history library's constant, so the filter matches
            // what the library stores as interrupted.
            filter.outcomes << QString::fromLatin1(travo::history::kInterrupted);
            break;
    }
    return filter;
}

// The model alone: the database opened, the entries counted and the first page read.
void BM_ModelFirstPage(benchmark::State& state) {
    History& history = SharedHistory();
    const auto which = static_cast<FilterCase>(state.range(0));
    state.SetLabel(kCaseNames[which]);
    int total = 0;
    // Each iteration makes a fresh model, so the open, the count and the first-page read are all
    // inside the timed loop.
    for (auto _ : state) {
        travo::HistoryTableModel model;
        model.Open(history.path);
        model.Query(FilterOf(which));
        total = model.total();
        benchmark::DoNotOptimize(model.rowCount());
    }
    // The count from the last iteration, reported alongside the time to show how many entries the
    // filter matched.
    state.counters["entradas"] = total;
}
// DenseRange runs each benchmark for cases 0 to 4, one per filter.
BENCHMARK(BM_ModelFirstPage)->DenseRange(kNone, kOutcome)->Unit(benchmark::kMillisecond);

// The whole window as the technician opens it: made, its filter set, shown (which opens the
// history and lists it) and drawn with its first page.
void BM_WindowFirstPageDrawn(benchmark::State& state) {
    History& history = SharedHistory();
    const auto which = static_cast<FilterCase>(state.range(0));
    state.SetLabel(kCaseNames[which]);
    travo::SilentPrompts prompts;
    int total = 0;
    for (auto _ : state) {
        travo::TFormHistorico window(prompts, history.path);
        window.resize(1600, 600);
        const travo::history::Filter filter = FilterOf(which);
        const auto date = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).date(); };
        // Each case drives the window's own widgets by object name, so the filter reaches the
        // query through the same path as a technician's input.
        switch (which) {
            case kNone:
                break;
            case kSerial:
                window.findChild<QLineEdit*>(QStringLiteral("EditSerial"))
                    ->setText(QString::number(*filter.serial));
                break;
            case kPeriod:
                window.findChild<QDateEdit*>(QStringLiteral("DataDe"))
                    ->setDate(date(*filter.sinceMs));
                window.findChild<QCheckBox*>(QStringLiteral("CheckDe"))->setChecked(true);
                // One millisecond before the exclusive end, so the date shown is the last day the
                // week covers.
                window.findChild<QDateEdit*>(QStringLiteral("DataAte"))
                    ->setDate(date(*filter.untilMs - 1));
                window.findChild<QCheckBox*>(QStringLiteral("CheckAte"))->setChecked(true);
                break;
            case kKind:
            case kOutcome: {
                auto* combo = window.findChild<QComboBox*>(
                    QString::fromLatin1(which == kKind ? "ComboTipo" : "ComboResultado"));
                // The combo is set by the item whose data equals the filter's value, the same
                // value the kind and outcome filters use.
                combo->setCurrentIndex(combo->findData(which == kKind ? filter.kinds.front()
                                                                      : filter.outcomes.front()));
                break;
            }
        }
        window.show();
        // Drawing into an image forces the first page to be painted without a visible screen.
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        window.render(&image);
        total = window.model().total();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["entradas"] = total;
}
BENCHMARK(BM_WindowFirstPageDrawn)->DenseRange(kNone, kOutcome)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform must be chosen before the QApplication is built; a value already in
    // the environment is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Filling here keeps the one-time fill out of the first benchmark's timings.
    SharedHistory();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
