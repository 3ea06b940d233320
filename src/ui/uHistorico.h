#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "history/HistoryEntry.h"
#include "ui/history/HistoryDetails.h"
#include "ui/history/HistoryServerDialog.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace travo {

class HistoryTableModel;
class Prompts;

// The history window ("Histórico"): the jobs done on trackers from every place of this computer
// (the windows, the Estação, travo-cli), or of the whole team when a server is set ("Servidor do
// histórico…"), newest first, narrowed by serial number, period, kind and outcome. With a server,
// the window says how many of this computer's entries wait to be sent to it, and a server out of
// reach leaves this computer's own history on screen. A double click shows an entry in full;
// "Exportar…" saves the entries the filters take as a spreadsheet. It reads the history and never
// writes to it: a history that cannot be read is said in place of the table. Not modal.
class TFormHistorico : public QWidget {
    Q_OBJECT
public:
    // `databasePath` empty: the history's own file (history::DefaultHistoryPath()), looked up
    // when the window is shown.
    explicit TFormHistorico(Prompts& prompts, const QString& databasePath = QString(),
                            QWidget* parent = nullptr);
    ~TFormHistorico() override;

    // Wide enough for every column at its width.
    QSize sizeHint() const override;

    // Another file: read at once if the window is on screen, else when it is shown.
    void SetDatabasePath(const QString& path);
    QString databasePath() const;
    // How the files of an entry are opened (QDesktopServices::openUrl unless told otherwise).
    void SetFileOpener(FileOpener opener);

    // Handlers.
    // Opens the history again and lists what the filters take (entries stored since included).
    void BtnAtualizarClick();
    void BtnExportarClick();
    // A filter changed: the table is listed again.
    void FiltroAlterado();
    // A double click on a row: the entry in full.
    void TabelaHistoricoDblClick(int row);
    // "Servidor do histórico…": the team's server, set or changed (HistoryServerDialog).
    void BtnServidorClick();

    // The filters as they are set.
    history::Filter CurrentFilter() const;
    HistoryTableModel& model() const { return *model_; }
    // The details dialog on screen, if any.
    QWidget* detailsDialog() const { return details_; }
    // The server dialog on screen, if any.
    HistoryServerDialog* serverDialog() const { return serverDialog_; }

protected:
    // Every showing lists the history afresh.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildFilters();
    void BuildTable();
    void ShowCount();
    void ShowTable();
    void ShowFailure(const QString& why);
    // The team's server answered the last query: its entries are listed, or why not is said.
    void ServerAnswered(const QString& error);
    // Where the entries come from, and how many of this computer's wait for the server.
    void ShowSource();

    Prompts& prompts_;
    QString databasePath_;
    FileOpener opener_;
    HistoryTableModel* model_ = nullptr;
    QPointer<QWidget> details_;
    QPointer<HistoryServerDialog> serverDialog_;
    QString source_;         // what is listed: the file's path or the server's URL
    QString serverUrl_;      // where the server set is (never its URL), when there is one
    QString serverProblem_;  // why the server set could not be read, if so
    bool askingServer_ = false;  // the server's first answer is awaited
    int waiting_ = -1;       // this computer's entries waiting for the server (-1: unknown)
    bool listed_ = false;  // the history has been read since the window was made

    QLineEdit* editSerial_ = nullptr;
    QCheckBox* checkDe_ = nullptr;
    QDateEdit* dataDe_ = nullptr;
    QCheckBox* checkAte_ = nullptr;
    QDateEdit* dataAte_ = nullptr;
    QComboBox* comboTipo_ = nullptr;
    QComboBox* comboResultado_ = nullptr;
    QPushButton* btnAtualizar_ = nullptr;
    QPushButton* btnExportar_ = nullptr;
    QStackedWidget* pilha_ = nullptr;
    QTableView* tabelaHistorico_ = nullptr;
    QLabel* labelErro_ = nullptr;
    QLabel* labelEntradas_ = nullptr;
    QLabel* labelServidor_ = nullptr;
    QPushButton* btnServidor_ = nullptr;
};

}  // namespace travo
