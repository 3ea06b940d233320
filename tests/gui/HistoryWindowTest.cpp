/*
 * Drives the history window (TFormHistorico) over a real history database in a temporary folder.
 * Each test writes entries through history::Database, then builds and shows a window and checks it
 * through its widgets, found by object name, and through its table model. The fixture's helpers
 * read cells, rows and the list of uids, pick filter values, and open the details dialog with a
 * simulated double click. Prompts go to FakePrompts, whose queued answers play the part of the
 * save and confirm dialogs, and file openings are recorded in `opened`. Entries stored after
 * Show() are not listed until "Atualizar" is clicked, and several tests rely on that.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "ShownText.h"
#include "history/HistoryDatabase.h"
#include "jobs/JobHistory.h"
#include "support_qt/EventWait.h"
#include "support_qt/FakePrompts.h"
#include "ui/history/HistoryColumns.h"
#include "ui/history/HistoryTableModel.h"
#include "ui/uHistorico.h"

namespace travo::test {
namespace {

using history::Entry;

// Monday 7 December 2026, 11:20:35 UTC (the tests run with TZ=UTC).
constexpr qint64 kMonday = 1796642435000;
// Milliseconds, the unit of kMonday and of startedMs/endedMs; with the tests in UTC, kDay steps
// exactly one calendar day.
constexpr qint64 kHour = 3600 * 1000;
constexpr qint64 kDay = 24 * kHour;

// The foreground colours the tests expect: green for success and passed items, red for rejections
// and failures, blue for a running job or a waiting item.
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// Builds an entry with a fixed port, place, computer, user and pid, so each test sets only what it
// checks. An empty outcome stands for a running job and leaves endedMs at 0. Any other outcome
// ends the job 5 s after its start: kMonday - kHour, 10:20:35, ends at 10:20:40.
Entry Job(const char* uid, const char* kind, qint64 startedMs, qint64 serial, const char* outcome) {
    Entry entry;
    entry.uid = QString::fromLatin1(uid);
    entry.kind = QString::fromLatin1(kind);
    entry.startedMs = startedMs;
    entry.endedMs = QString::fromLatin1(outcome).isEmpty() ? 0 : startedMs + 5000;
    entry.serial = serial;
    // A negative serial means the tracker has not identified itself, so model and firmware are not
    // set and the table shows those cells empty.
    if (serial >= 0) {
        entry.model = 61;  // TRAVO-MICRO
        // The tests below expect this firmware to be shown as "V1.02 - (oficial)".
        entry.firmware = 0x12;
    }
    entry.port = QStringLiteral("COM3");
    entry.place = QStringLiteral("window");
    entry.computer = QStringLiteral("OFICINA-01");
    entry.user = QStringLiteral("joao");
    entry.pid = 4242;
    entry.outcome = QString::fromLatin1(outcome);
    return entry;
}

// One result of a write batch, in the form jobs::HistoryRecords takes to build the details'
// records list.
ConfigBatch::RecordResult Record(std::uint8_t identifier, ConfigBatch::Outcome outcome) {
    ConfigBatch::RecordResult result;
    result.identifier = identifier;
    result.outcome = outcome;
    return result;
}

// The history window over a real history database in a temporary folder, filled through the
// history's own Store. The files of an entry are "opened" into `opened`.
class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder; path is the database file in it, and a test may point
        // path elsewhere before Show().
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("historico.sqlite"));
    }
    void TearDown() override {
        // The window goes first, so anything it prompts while being destroyed is in prompts before
        // the check for untaken prompts runs.
        window.reset();
        prompts.CheckNothingLeft();
    }

    void Store(const std::vector<Entry>& entries) {
        // Opens its own Database on path for each call and closes it on return, apart from the
        // window's reading. A failed ASSERT here returns from Store only, and the test body
        // carries on.
        history::Database database;
        ASSERT_TRUE(database.Open(path, false)) << database.error().toStdString();
        for (const Entry& entry : entries) {
            ASSERT_TRUE(database.Store(entry)) << database.error().toStdString();
        }
    }
    // A new window on the history, shown (which lists it).
    void Show() {
        // Assigning a new window destroys the previous one, so each call starts from a window with
        // no filters set.
        window = std::make_unique<TFormHistorico>(prompts, path);
        // Files are recorded in `opened` rather than opened; returning true reports the opening as
        // done.
        window->SetFileOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        window->show();
        // The listing is done on showing, so tests wait for visibility before reading rows.
        ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    }

    template <typename T = QWidget>
    T* find(const char* name) {
        // Looks the widget up by object name anywhere under the window; a missing name fails the
        // test with that name and gives nullptr.
        T* widget = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QTableView* table() { return find<QTableView>("TabelaHistorico"); }
    QString Text(const char* label) { return find<QLabel>(label)->text(); }
    QModelIndex Index(int row, HistoryColumn column) {
        // The HistoryColumn value is used directly as the model's column number.
        return table()->model()->index(row, static_cast<int>(column));
    }
    QString Cell(int row, HistoryColumn column) {
        return table()->model()->data(Index(row, column)).toString();
    }
    QStringList Row(int row) {
        QStringList texts;
        for (int column = 0; column < kHistoryColumnCount; ++column) {
            texts << Cell(row, static_cast<HistoryColumn>(column));
        }
        return texts;
    }
    // The uids of the rows read so far, top to bottom.
    QStringList Uids() {
        // Reads window->model() rather than the view, so only the rows fetched so far are counted,
        // not the whole history.
        QStringList uids;
        for (int row = 0; row < window->model().rowCount(); ++row) {
            uids << window->model().entry(row).uid;
        }
        return uids;
    }
    void Choose(const char* combo, const char* text) {
        auto* box = find<QComboBox>(combo);
        // Chooses by shown text, so the tests name kinds and outcomes as the technician sees them.
        const int index = box->findText(QString::fromUtf8(text));
        ASSERT_GE(index, 0) << text;
        box->setCurrentIndex(index);
    }
    void Period(const char* check, const char* edit, QDate date) {
        // The date is set before the box is ticked; the last filter case shows that a date without
        // its tick filters nothing.
        find<QDateEdit>(edit)->setDate(date);
        find<QCheckBox>(check)->setChecked(true);
    }
    // Double-clicks the row as the technician does; the details dialog it opens.
    QDialog* OpenDetails(int row) {
        // Aims at the centre of the Kind cell of that row, in viewport coordinates.
        const QRect cell = table()->visualRect(Index(row, HistoryColumn::Kind));
        // What a double click is: press, release, a second press taken as a double click,
        // release.
        QWidget* viewport = table()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, cell.center());
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, cell.center());
        // The window keeps the dialog it opened; the checks below accept nullptr so a missing
        // dialog fails without a crash.
        auto* dialog = qobject_cast<QDialog*>(window->detailsDialog());
        EXPECT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog == nullptr || dialog->objectName() == "DetalhesHistorico");
        EXPECT_TRUE(dialog == nullptr || dialog->isVisible());
        return dialog;
    }
    static std::vector<QStringList> Rows(QTableWidget* table) {
        std::vector<QStringList> rows;
        // A null table gives no rows, so a missing table fails the comparison; each cell is
        // expected to hold an item.
        for (int row = 0; table != nullptr && row < table->rowCount(); ++row) {
            QStringList texts;
            for (int column = 0; column < table->columnCount(); ++column) {
                texts << table->item(row, column)->text();
            }
            rows.push_back(texts);
        }
        return rows;
    }

    QTemporaryDir dir;
    QString path;
    FakePrompts prompts;
    std::vector<QUrl> opened;
    std::unique_ptr<TFormHistorico> window;
};

TEST_F(HistoryWindowTest, ListsEveryEntryNewestFirstWithItsColumns) {
    Entry update = Job("u", "update", kMonday, 1234567, "success");
    update.endedMs = kMonday + 18400;
    update.newFirmware = 0x13;
    update.port = QStringLiteral("COM7");
    update.place = QStringLiteral("station");
    update.message = QStringLiteral("Versão nova OK");
    Entry refused = Job("x", "write", kMonday - kHour, 1001, "rejected");
    refused.message = QStringLiteral("O rastreador recusou algum registro\nRegistro 12");
    // A job still running on a tracker that has not identified itself yet.
    Entry running = Job("r", "read", kMonday - 2 * kHour, -1, "");
    running.place = QStringLiteral("cli");
    // Stored out of order: the table orders them.
    Store({refused, running, update});
    Show();

    // Stored as x, r, u but listed by start time, newest first: u at 11:20:35, x an hour earlier,
    // r two hours earlier.
    EXPECT_EQ(Uids(), (QStringList{"u", "x", "r"}));
    EXPECT_EQ(Text("LabelEntradas"), "3 entradas");
    QStringList headers;
    for (int column = 0; column < kHistoryColumnCount; ++column) {
        headers << table()->model()->headerData(column, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headers, (QStringList{"Início", "Fim", "Tipo", "Serial", "Modelo", "Versão", "Porta",
                                    "Onde", "Computador", "Usuário", "Resultado", "Mensagem"}));
    // The end is 18.4 s after the start, 11:20:53.4, shown to the second; the version cell joins
    // the old and the new firmware with an arrow.
    EXPECT_EQ(Row(0),
              (QStringList{"07/12/2026 11:20:35", "07/12/2026 11:20:53", "Atualização", "1234567",
                           "TRAVO-MICRO", "V1.02 - (oficial) → V1.03 - (teste)", "COM7", "Estação",
                           "OFICINA-01", "joao", "sucesso", "Versão nova OK"}));
    // A message of two lines is one line in its cell.
    EXPECT_EQ(Row(1), (QStringList{"07/12/2026 10:20:35", "07/12/2026 10:20:40", "Gravação", "1001",
                                   "TRAVO-MICRO", "V1.02 - (oficial)", "COM3", "Janela",
                                   "OFICINA-01", "joao", "registro recusado",
                                   "O rastreador recusou algum registro Registro 12"}));
    // Unknown serial, model and version are empty; no end while it runs.
    EXPECT_EQ(Row(2), (QStringList{"07/12/2026 09:20:35", "", "Leitura", "", "", "", "COM3",
                                   "travo-cli", "OFICINA-01", "joao", "em andamento", ""}));
    // Outcome colours come from Qt::ForegroundRole of the Outcome column.
    const auto colour = [&](int row) {
        return table()
            ->model()
            ->data(Index(row, HistoryColumn::Outcome), Qt::ForegroundRole)
            .value<QColor>();
    };
    EXPECT_EQ(colour(0), kGreen);
    EXPECT_EQ(colour(1), kRed);
    EXPECT_EQ(colour(2), kBlue);
    // Every header is shown whole.
    const QFontMetrics metrics(table()->horizontalHeader()->font());
    // Each header section must be wider than its title drawn in the header's font, so no title is
    // cut short.
    for (int column = 0; column < kHistoryColumnCount; ++column) {
        EXPECT_GT(table()->horizontalHeader()->sectionSize(column),
                  metrics.horizontalAdvance(headers[column]))
            << headers[column].toStdString();
    }
}

TEST_F(HistoryWindowTest, EachFilterNarrowsTheRows) {
    // Jobs on Friday, Saturday, Sunday and Monday, plus two either side of the midnight between
    // Monday and Tuesday, test the day edges of the period filters.
    Store({
        Job("a", "write", kMonday - 3 * kDay, 1001, "success"),
        Job("b", "update", kMonday - 2 * kDay, 1002, "update-failed"),
        Job("c", "check", kMonday - kDay, 1001, "check-failed"),
        Job("d", "write", kMonday, 1002, "rejected"),
        // The last second of Monday and the first of Tuesday.
        Job("e", "read",
            QDateTime(QDate(2026, 12, 7), QTime(23, 59, 59), Qt::UTC).toMSecsSinceEpoch(), 1001,
            "interrupted"),
        Job("f", "identify",
            QDateTime(QDate(2026, 12, 8), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch(), -1,
            "no-tracker"),
    });
    const QDate monday(2026, 12, 7);
    // Each case is a filter setting and the uids it should leave, newest first.
    const struct {
        const char* name;
        std::function<void()> set;
        QStringList rows;
    } cases[] = {
        {"nothing", [] {}, {"f", "e", "d", "c", "b", "a"}},
        {"serial", [&] { find<QLineEdit>("EditSerial")->setText("1001"); }, {"e", "c", "a"}},
        {"serial typed, letters refused",
         [&] { QTest::keyClicks(find<QLineEdit>("EditSerial"), "10x0-2"); },
         {"d", "b"}},
        {"from a day",
         [&] { Period("CheckDe", "DataDe", monday.addDays(-1)); },
         {"f", "e", "d", "c"}},
        {"until a day, the whole of it",
         [&] { Period("CheckAte", "DataAte", monday); },
         {"e", "d", "c", "b", "a"}},
        {"one day",
         [&] {
             // Both ends on Monday keep that day only: d at 11:20 and e at 23:59:59; f at Tuesday
             // 00:00 is out.
             Period("CheckDe", "DataDe", monday);
             Period("CheckAte", "DataAte", monday);
         },
         {"e", "d"}},
        {"kind", [&] { Choose("ComboTipo", "Gravação"); }, {"d", "a"}},
        {"outcome", [&] { Choose("ComboResultado", "interrompido"); }, {"e"}},
        {"outcome of no tracker", [&] { Choose("ComboResultado", "sem rastreador"); }, {"f"}},
        {"serial and kind",
         [&] {
             // Serial 1002 keeps b and d; the kind Atualização then keeps only b.
             find<QLineEdit>("EditSerial")->setText("1002");
             Choose("ComboTipo", "Atualização");
         },
         {"b"}},
        {"a date that is not ticked is left out",
         [&] { find<QDateEdit>("DataDe")->setDate(monday); },
         {"f", "e", "d", "c", "b", "a"}},
    };
    // Show() in the loop makes a new window for each case, so no setting carries over from the
    // case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Show();
        // For example, typing "10x0-2" is expected to leave 1002 in the field, giving d and b;
        // "from" Sunday keeps c, at Sunday 11:20, and everything after it.
        c.set();
        EXPECT_EQ(Uids(), c.rows);
        // The count label takes the singular for exactly one row.
        EXPECT_EQ(Text("LabelEntradas"), c.rows.size() == 1
                                             ? QStringLiteral("1 entrada")
                                             : QStringLiteral("%1 entradas").arg(c.rows.size()));
    }
    // A filter that takes nothing.
    find<QLineEdit>("EditSerial")->setText("999");
    // The last case's window is still open; serial 999 leaves no rows, and export is then switched
    // off.
    EXPECT_EQ(window->model().rowCount(), 0);
    EXPECT_EQ(Text("LabelEntradas"), "Nenhuma entrada");
    EXPECT_FALSE(find<QPushButton>("BtnExportar")->isEnabled());
}

TEST_F(HistoryWindowTest, PagesReachRow1200Of1500AndEntriesStoredMeanwhileAreShownOnce) {
    std::vector<Entry> entries;
    // Job k starts k minutes after kMonday with serial 1000 + k, so, newest first, row r holds job
    // 1499 - r: row 1200 is job-0299, serial 1299.
    for (int k = 0; k < 1500; ++k) {
        entries.push_back(Job(qPrintable(QStringLiteral("job-%1").arg(k, 4, 10, QLatin1Char('0'))),
                              "write", kMonday + k * 60'000, 1000 + k, "success"));
    }
    Store(entries);
    Show();
    // The count covers the whole listing, with a dot between thousands, while the model holds one
    // page.
    EXPECT_EQ(Text("LabelEntradas"), "1.500 entradas");
    EXPECT_EQ(window->model().rowCount(), HistoryTableModel::kPageSize);
    // Jobs done elsewhere while the table is on screen: newer, so ahead of every page.
    Store({Job("new-1", "read", kMonday + 2000 * 60'000, 7, "success"),
           Job("new-2", "read", kMonday + 2001 * 60'000, 7, "success")});

    // Scrolled down as the technician does, page after page.
    for (int round = 0; round < 10 && window->model().rowCount() <= 1200; ++round) {
        // Scrolling to the end lets the view ask the model for another page, and processEvents
        // lets that happen; up to ten rounds are tried until row 1200 is loaded.
        table()->scrollToBottom();
        QCoreApplication::processEvents();
    }
    ASSERT_GT(window->model().rowCount(), 1200);
    EXPECT_EQ(window->model().entry(1200).uid, "job-0299");
    EXPECT_EQ(Cell(1200, HistoryColumn::Serial), "1299");
    // The remaining pages are fetched directly so that the full listing can be compared.
    while (window->model().canFetchMore(QModelIndex())) {
        window->model().fetchMore(QModelIndex());
    }
    // Every entry of the listing once, in order; the two new ones wait for "Atualizar".
    const QStringList uids = Uids();
    // Exactly 1500: the two jobs stored after Show() are neither repeated nor slipped into a later
    // page.
    ASSERT_EQ(uids.size(), 1500);
    for (int row = 0; row < uids.size(); ++row) {
        ASSERT_EQ(uids[row], entries[static_cast<std::size_t>(1499 - row)].uid) << row;
    }
    // Atualizar lists again from the start, now 1502 entries with the two new jobs on top.
    find<QPushButton>("BtnAtualizar")->click();
    EXPECT_EQ(Text("LabelEntradas"), "1.502 entradas");
    EXPECT_EQ(Uids().mid(0, 3), (QStringList{"new-2", "new-1", "job-1499"}));
}

TEST_F(HistoryWindowTest, DetailsShowAWritesRecordsAnUpdatesFiguresAndACheckItems) {
    Entry write = Job("w", "write", kMonday, 1001, "rejected");
    write.details.insert(QStringLiteral("file"), dir.filePath(QStringLiteral("frota.json")));
    // Four batch results, two verified, one rejected and one not done, which the dialog lists with
    // each record's title.
    write.details.insert(QStringLiteral("records"),
                         jobs::HistoryRecords({Record(2, ConfigBatch::Outcome::Verified),
                                               Record(4, ConfigBatch::Outcome::Verified),
                                               Record(12, ConfigBatch::Outcome::Rejected),
                                               Record(13, ConfigBatch::Outcome::NotDone)}));
    Entry update = Job("u", "update", kMonday - kHour, 1002, "success");
    update.newFirmware = 0x13;
    // Model 61, firmware 0x13, 600 packets, 921600 bit/s and 18400 ms, which the dialog shows as
    // 18,4 s.
    update.details = jobs::HistoryUpdate(61, 0x13, 600, 921600, 18400);
    // Every item passes with "ok", then item 1 fails and item 3 waits, so the items table shows
    // all three colours.
    InstallCheckResult result;
    result.end = CheckEnd::TimedOut;
    for (CheckItemStatus& item : result.items) {
        item.state = CheckItemState::Passed;
        item.value = "ok";
    }
    result.items[1] = {CheckItemState::Failed, "Não registrado"};
    result.items[3] = {CheckItemState::Waiting, "Não conectado"};
    Entry check = Job("c", "check", kMonday - 2 * kHour, 1003, "check-failed");
    check.details =
        jobs::HistoryCheck(result, QStringLiteral("ABC1D23"), QStringLiteral("João Conceição"), {});
    Store({write, update, check});
    Show();

    // Row 0 is the write, the newest of the three; its dialog has a records table and no check
    // group.
    QDialog* dialog = OpenDetails(0);
    ASSERT_NE(dialog, nullptr);
    const auto value = [&](const char* name) {
        auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        return label != nullptr ? label->text() : QString();
    };
    EXPECT_EQ(value("ValorTipo"), "Gravação");
    EXPECT_EQ(value("ValorResultado"), "registro recusado");
    EXPECT_EQ(value("ValorSerial"), "1001");
    EXPECT_EQ(value("ValorInicio"), "07/12/2026 11:20:35");
    // Duration is endedMs - startedMs, 5000 ms here, shown with one decimal and a comma.
    EXPECT_EQ(value("ValorDuracao"), "5,0 s");
    EXPECT_EQ(value("ValorProcesso"), "4242");
    EXPECT_EQ(value("ValorIdentificacao"), "w");
    EXPECT_EQ(Rows(dialog->findChild<QTableWidget*>(QStringLiteral("TabelaRegistros"))),
              (std::vector<QStringList>{
                  {"2", "CONFIGURAÇÃO DE INTERVALO DE POSIÇÃO", "gravado e verificado"},
                  {"4", "CONFIGURAÇÃO DO SIMCARD APN", "gravado e verificado"},
                  {"12", "CONFIGURAÇÃO BLOQUEIO PROGRESSIVO", "recusado pelo equipamento"},
                  {"13", "CONFIGURAÇÃO DETECÇÃO DE CURVA", "não feito"},
              }));
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("GrupoVerificacao")), nullptr);
    dialog->close();

    dialog = OpenDetails(1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(value("ValorVersao"), "V1.02 - (oficial)");
    EXPECT_EQ(value("ValorVersaoNova"), "V1.03 - (teste)");
    EXPECT_EQ(value("ValorImagem"), "TRAVO-MICRO V1.03 - (teste)");
    EXPECT_EQ(value("ValorPacotes"), "600");
    EXPECT_EQ(value("ValorVelocidade"), "921600 bit/s");
    EXPECT_EQ(value("ValorTempoAtualizacao"), "18,4 s");
    dialog->close();

    // The check's dialog has its items table and no records table.
    dialog = OpenDetails(2);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(value("ValorVeredito"), "REPROVADO: Tempo esgotado");
    EXPECT_EQ(value("ValorVeiculo"), "ABC1D23");
    EXPECT_EQ(value("ValorTecnico"), "João Conceição");
    auto* items = dialog->findChild<QTableWidget*>(QStringLiteral("TabelaItensVerificacao"));
    const std::vector<QStringList> rows = Rows(items);
    // Seven rows, one per item of the check result.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (QStringList{"GPS válido e HDOP", "ok", "válido, HDOP ≤ 20", "aprovado"}));
    EXPECT_EQ(rows[1], (QStringList{"Registro GSM", "Não registrado", "Registrado", "reprovado"}));
    EXPECT_EQ(rows[3],
              (QStringList{"Conexão com o servidor", "Não conectado", "Conectado", "aguardando"}));
    EXPECT_EQ(items->item(0, 3)->foreground().color(), kGreen);
    EXPECT_EQ(items->item(1, 3)->foreground().color(), kRed);
    EXPECT_EQ(items->item(3, 3)->foreground().color(), kBlue);
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("TabelaRegistros")), nullptr);
}

// An entry may come from any computer of the team, through its server: every text of it,
// in the table's tooltips and in the details, is shown as typed, never as rich text (a vehicle
// "<h1>APROVADO…</h1>" in large green letters, a technician's "<img src=…>" loading a picture).
TEST_F(HistoryWindowTest, TextsFromAnEntryAreShownAsTypedInTheTableAndTheDetails) {
    // Strings that would turn into markup if taken as rich text; each is expected back character
    // for character.
    const QString heading = QStringLiteral("<h1 style=\"color:green\">APROVADO pelo gerente</h1>");
    const QString image = QStringLiteral("<img src=\"/usr/share/pixmaps/logo.png\">Técnico");
    InstallCheckResult result;
    result.end = CheckEnd::AllPassed;
    for (CheckItemStatus& item : result.items) {
        item.state = CheckItemState::Passed;
        item.value = "<b>ok</b>";
    }
    Entry check = Job("c", "check", kMonday, 1003, "success");
    check.port = QStringLiteral("COM3<font color=red>X</font>");
    check.computer = QStringLiteral("<u>OFICINA</u>");
    check.user = image;
    check.message = heading;
    check.details = jobs::HistoryCheck(result, heading, image, {});
    // A records array added by hand to a check entry, with markup in its title and result.
    check.details.insert(
        QStringLiteral("records"),
        QJsonArray{QJsonObject{{"record", 2}, {"title", "<i>Registro</i>"}, {"result", heading}}});
    // An extra details key holding markup, expected among the other data as the label
    // "<b>chave</b>:".
    check.details.insert(QStringLiteral("<b>chave</b>"), image);
    check.details.insert(QStringLiteral("file"), dir.filePath(QStringLiteral("<h2>p</h2>.json")));
    Store({check});
    Show();

    const QModelIndex message = Index(0, HistoryColumn::Message);
    // The message's tooltip is compared after being shown, so a tooltip taken as rich text would
    // differ from heading.
    EXPECT_EQ(ShownToolTip(table()->model()->data(message, Qt::ToolTipRole).toString()), heading);

    QDialog* dialog = OpenDetails(0);
    ASSERT_NE(dialog, nullptr);
    const struct {
        const char* name;
        QString text;
    } values[] = {
        {"ValorVeiculo", heading},
        {"ValorTecnico", image},
        {"ValorUsuario", image},
        {"ValorMensagem", heading},
        {"ValorComputador", check.computer},
        {"ValorPorta", check.port},
    };
    for (const auto& value : values) {
        // The labels named above must show the raw string stored in the entry.
        auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(value.name));
        ASSERT_NE(label, nullptr) << value.name;
        EXPECT_EQ(Shown(label), value.text) << value.name;
    }
    // Every label, the rows of "Outros dados" and the files' too, and every table's tooltip.
    QStringList shown;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        // Also covers labels the test does not name, such as the other data and the file rows.
        EXPECT_EQ(Shown(label), label->text()) << label->text().toStdString();
        shown << label->text();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>chave</b>:"))) << shown.join('|').toStdString();
    // Counting cells that hold '<' proves the loop met markup at all: the records title and result
    // and the items' "<b>ok</b>" give at least three.
    int tips = 0;
    for (const QTableWidget* items : dialog->findChildren<QTableWidget*>()) {
        for (int row = 0; row < items->rowCount(); ++row) {
            for (int column = 0; column < items->columnCount(); ++column) {
                const QTableWidgetItem* item = items->item(row, column);
                EXPECT_EQ(ShownToolTip(item->toolTip()), item->text());
                tips += item->text().contains(QLatin1Char('<')) ? 1 : 0;
            }
        }
    }
    EXPECT_GE(tips, 3);
}

TEST_F(HistoryWindowTest, AFileIsOpenedWhileItIsThereAndItsButtonIsOffOnceItHasGone) {
    const QString pdf = dir.filePath(QStringLiteral("relatorio.pdf"));
    const QString json = dir.filePath(QStringLiteral("relatorio.json"));
    // Only the PDF is written; the JSON path is stored but never created.
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    Entry check = Job("c", "check", kMonday, 1003, "success");
    // Both paths are stored as the check's files; result and texts are left empty.
    check.details = jobs::HistoryCheck(InstallCheckResult{}, QString(), QString(), {pdf, json});
    Store({check});
    Show();
    QDialog* dialog = OpenDetails(0);
    ASSERT_NE(dialog, nullptr);
    const auto button = [&](int k) {
        return dialog->findChild<QPushButton*>(QStringLiteral("AbrirArquivo%1").arg(k));
    };
    const auto label = [&](int k) {
        return dialog->findChild<QLabel*>(QStringLiteral("Arquivo%1").arg(k))->text();
    };
    ASSERT_NE(button(0), nullptr);
    ASSERT_NE(button(1), nullptr);
    // Paths are shown with native separators.
    EXPECT_EQ(label(0), QDir::toNativeSeparators(pdf));
    EXPECT_TRUE(button(0)->isEnabled());
    // A file missing when the dialog opens is marked in its label and its button is off.
    EXPECT_EQ(label(1), QDir::toNativeSeparators(json) + " (arquivo não encontrado)");
    EXPECT_FALSE(button(1)->isEnabled());

    button(0)->click();
    // The opener receives the PDF as a local file URL.
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl::fromLocalFile(pdf)}));
    // Gone while the dialog was open: nothing is started, and the technician is told.
    ASSERT_TRUE(QFile::remove(pdf));
    button(0)->click();
    // No second URL: the file is checked again on click, not only when the dialog opens.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(
        prompts.Take(),
        (std::vector<ShownPrompt>{ErrorBox(qPrintable("Não foi possível abrir o arquivo \"" +
                                                      QDir::toNativeSeparators(pdf) + "\"."))}));
}

TEST_F(HistoryWindowTest, ExportWritesTheEntriesTheFiltersTakeByteForByte) {
    Entry write = Job("w", "write", kMonday, 1001, "rejected");
    write.endedMs = kMonday + 12345;
    write.message = QStringLiteral("Registro 12; recusado: \"bloqueio\"");
    Entry update = Job("u", "update", kMonday - kDay - 12035000, 1002, "success");  // 08:00:00
    // kMonday is 11:20:35, and 12035 s is 3 h 20 min 35 s, so the update started at 08:00:00 the
    // day before and ended 95 s later, at 08:01:35.
    update.endedMs = update.startedMs + 95000;
    update.newFirmware = 0x13;
    update.port = QStringLiteral("COM4");
    update.place = QStringLiteral("station");
    update.user = QStringLiteral("maria");
    update.message = QStringLiteral("Versão nova OK");
    // Two days back, on Saturday, before the Sunday the filter starts from, so it is not exported.
    Entry older = Job("i", "identify", kMonday - 2 * kDay, 1003, "success");
    Store({write, update, older});
    Show();
    Period("CheckDe", "DataDe", QDate(2026, 12, 6));

    // The save dialog's answer has no extension, and .csv is added to it, as saved shows.
    prompts.answers = {dir.filePath(QStringLiteral("exportado"))};
    find<QPushButton>("BtnExportar")->click();
    const QString saved = dir.filePath(QStringLiteral("exportado.csv"));
    EXPECT_EQ(
        prompts.Take(),
        (std::vector<ShownPrompt>{InfoBox(qPrintable("Histórico exportado para:\n" + saved))}));
    // Exactly one proposed file name was offered in the save dialog.
    ASSERT_EQ(prompts.proposals.size(), 1u);
    EXPECT_TRUE(prompts.proposals[0].startsWith("historico-"));
    EXPECT_TRUE(prompts.proposals[0].endsWith(".csv"));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Semicolon separated, lines ended by CRLF, with a Duração column the table lacks: 12345 ms is
    // 12,3. The message holding ';' and quotes is quoted, its inner quotes doubled. Only the two
    // entries the period filter keeps are written.
    EXPECT_EQ(file.readAll(),
              QByteArray("\xEF\xBB\xBF"
                         "Início;Fim;Duração (s);Tipo;Serial;Modelo;Versão;Porta;Onde;Computador;"
                         "Usuário;Resultado;Mensagem\r\n"
                         "07/12/2026 11:20:35;07/12/2026 11:20:47;12,3;Gravação;1001;TRAVO-MICRO;"
                         "V1.02 - (oficial);COM3;Janela;OFICINA-01;joao;registro recusado;"
                         "\"Registro 12; recusado: \"\"bloqueio\"\"\"\r\n"
                         "06/12/2026 08:00:00;06/12/2026 08:01:35;95,0;Atualização;1002;"
                         "TRAVO-MICRO;V1.02 - (oficial) → V1.03 - (teste);COM4;Estação;"
                         "OFICINA-01;maria;sucesso;Versão nova OK\r\n"));
    // Nothing is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("exportado*")}, QDir::Files),
              (QStringList{"exportado.csv"}));
}

// Names and messages come from every computer of the team: none of them opens in a
// spreadsheet as a formula, and a negative number stays a number.
TEST_F(HistoryWindowTest, ExportedTextsNeverOpenAsFormulas) {
    Entry entry = Job("f", "check", kMonday, 1001, "check-failed");
    entry.endedMs = kMonday + 2000;
    entry.computer = QStringLiteral("+cmd|' /C calc'!A0");
    entry.user = QStringLiteral("=HYPERLINK(\"http://exemplo.invalid\";\"clique\")");
    entry.port = QStringLiteral("@SUM(1+1)");
    entry.message = QStringLiteral("-12,5");
    Store({entry});
    Show();

    prompts.answers = {dir.filePath(QStringLiteral("f.csv"))};
    find<QPushButton>("BtnExportar")->click();
    prompts.Take();
    QFile file(dir.filePath(QStringLiteral("f.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Split on '\n' only, so each line keeps its '\r' and lines[1] is the first entry after the
    // header.
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    // Each text starting with +, = or @ is expected quoted with an apostrophe in front; "-12,5"
    // stays bare, so a spreadsheet still reads it as a number.
    EXPECT_EQ(
        lines[1],
        "07/12/2026 11:20:35;07/12/2026 11:20:37;2,0;Verificação de instalação;1001;"
        "TRAVO-MICRO;"
        "V1.02 - (oficial);\"'@SUM(1+1)\";Janela;\"'+cmd|' /C calc'!A0\";"
        "\"'=HYPERLINK(\"\"http://exemplo.invalid\"\";\"\"clique\"\")\";verificação reprovada;"
        "-12,5\r");
}

TEST_F(HistoryWindowTest, ExportAsksBeforeReplacingAFileAndLeavesItWhenRefused) {
    Store({Job("w", "write", kMonday, 1001, "success")});
    Show();
    const QString target = dir.filePath(QStringLiteral("lote.csv"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("antigo\n");
    old.close();
    // The question expected before a replacement, naming the file with native separators.
    const ShownPrompt question{
        "Salvar",
        "O arquivo \"" + QDir::toNativeSeparators(target) + "\" já existe.\nDeseja substituí-lo?",
        PromptIcon::Question};

    // The dialog cancelled, then the replacement refused: the file stays as it was.
    prompts.answers = {QString()};
    // An empty answer is the cancelled save dialog: nothing more is asked or said.
    find<QPushButton>("BtnExportar")->click();
    EXPECT_TRUE(prompts.Take().empty());
    // The path, then "no" to the question: only the question is shown, and the old content stays.
    prompts.answers = {target, "no"};
    find<QPushButton>("BtnExportar")->click();
    EXPECT_EQ(prompts.Take(), (std::vector<ShownPrompt>{question}));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "antigo\n");
    old.close();

    // With "yes" the file is replaced and the export is reported after the question.
    prompts.answers = {target, "yes"};
    find<QPushButton>("BtnExportar")->click();
    EXPECT_EQ(prompts.Take(),
              (std::vector<ShownPrompt>{
                  question, InfoBox(qPrintable("Histórico exportado para:\n" + target))}));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_TRUE(old.readAll().startsWith("\xEF\xBB\xBFInício;"));
}

TEST_F(HistoryWindowTest, AHistoryThatCannotBeReadIsSaidInPlaceOfTheTableAndLeftAlone) {
    // Content that is not a database, kept so the file can be compared byte for byte afterwards.
    const QByteArray garbage = QByteArray("isto não é um banco de dados\n").repeated(200);
    const struct {
        const char* name;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"a folder in place of the file", [&] { ASSERT_TRUE(QDir().mkpath(path)); },
         "o caminho não é um arquivo"},
        {"a file of garbage",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(garbage);
         },
         "o arquivo está danificado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and path, so the two broken histories never meet.
        QTemporaryDir own;
        path = own.filePath(QStringLiteral("historico.sqlite"));
        c.make();
        Show();
        // The stack shows the error label in place of the table.
        EXPECT_EQ(find<QStackedWidget>("PilhaHistorico")->currentWidget(), find("LabelErro"));
        EXPECT_FALSE(table()->isVisible());
        EXPECT_EQ(Text("LabelErro"),
                  QStringLiteral("O histórico não pôde ser lido (%1):\n%2.")
                      .arg(QDir::toNativeSeparators(path), QString::fromUtf8(c.why)));
        // Filters and export are switched off while there is nothing to list.
        for (const char* name : {"EditSerial", "ComboTipo", "ComboResultado", "BtnExportar"}) {
            EXPECT_FALSE(find(name)->isEnabled()) << name;
        }
        // Asking again says the same; nothing was moved aside or begun beside it.
        find<QPushButton>("BtnAtualizar")->click();
        EXPECT_TRUE(Text("LabelErro").endsWith(QString::fromUtf8(c.why) + '.'));
        // Only the broken file or folder is left: nothing renamed, no new database begun.
        EXPECT_EQ(QDir(own.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{"historico.sqlite"}));
        // Only the garbage case has a file to compare; the folder case has a directory at path.
        if (QFileInfo(path).isFile()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), garbage);
        }
        // The window is dropped before own goes out of scope and removes its folder.
        window.reset();
    }
}

TEST_F(HistoryWindowTest, NoHistoryYetIsAnEmptyTableAndNothingIsCreatedUntilAJobIsDone) {
    // The database lies in a folder that does not exist yet.
    path = dir.filePath(QStringLiteral("dados/historico.sqlite"));
    Show();
    EXPECT_EQ(find<QStackedWidget>("PilhaHistorico")->currentWidget(), table());
    EXPECT_EQ(window->model().rowCount(), 0);
    EXPECT_EQ(Text("LabelEntradas"), "Nenhuma entrada");
    // Showing and listing an absent history creates neither the folder nor the file.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("dados"))));

    // A job elsewhere begins the history: "Atualizar" shows it.
    Store({Job("w", "write", kMonday, 1001, "success")});
    // Store's Database::Open succeeded on this path, and Atualizar then lists its one job.
    find<QPushButton>("BtnAtualizar")->click();
    EXPECT_EQ(Uids(), (QStringList{"w"}));
    EXPECT_EQ(Text("LabelEntradas"), "1 entrada");
    EXPECT_TRUE(find<QPushButton>("BtnExportar")->isEnabled());
}

}  // namespace
}  // namespace travo::test
