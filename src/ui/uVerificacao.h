#pragma once

#include <QDateTime>
#include <QWidget>
#include <memory>

#include "diagnostics/InstallCheck.h"
#include "history/JobEntry.h"
#include "session/InstallReport.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QGroupBox;

namespace travo {

class InstallCheckRun;
class LinkService;
class Prompts;

// The installation check window: the technician picks the vehicle's electrical system and the
// duration, starts the check and watches each item's live value and state; once it has ended
// (and the configuration has been read) they type the vehicle and their name and save the
// report, a PDF with its JSON beside it. The check itself runs in InstallCheckRun; this window
// only shows its result. Built at start-up, shown by the main window while the port is open.
class TFormVerificacao : public QWidget {
    Q_OBJECT
public:
    TFormVerificacao(LinkService& link, Prompts& prompts, QWidget* parent = nullptr);
    ~TFormVerificacao() override;

    // Handlers.
    void BtnIniciarClick();
    void BtnPararClick();
    void BtnSalvarRelatorioClick();

    InstallCheckRun& run() const { return *run_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* BuildSettings();
    QWidget* BuildTable();
    QGroupBox* BuildReport();
    void ShowResult();
    void ShowConfigurationProgress(int done, int total);
    void ShowFinished();
    void ShowStatusLine(const QString& text);
    void EnableControls();
    // The tracker as identified now, kept unless it is no longer known.
    void NoteTracker();
    VehicleSystem ChosenSystem() const;
    // The report's time: when the check ended, in local time with its offset.

    LinkService& link_;
    Prompts& prompts_;
    InstallCheckRun* run_ = nullptr;
    // The tracker checked: the link forgets it when it goes silent or the port closes, the
    // report still names it.
    ReportTracker tracker_;
    // The check's history entry: begun with the check, ended with its verdict, amended when the
    // report is saved (vehicle, technician, files).
    std::unique_ptr<history::JobEntry> entry_;

    QRadioButton* radioVeiculo12V_ = nullptr;
    QRadioButton* radioVeiculo24V_ = nullptr;
    QSpinBox* spinDuracao_ = nullptr;
    QPushButton* btnIniciar_ = nullptr;
    QPushButton* btnParar_ = nullptr;
    QLabel* labelTempoRestante_ = nullptr;
    QTableWidget* tabelaItens_ = nullptr;
    QLabel* labelResultado_ = nullptr;
    QLabel* labelStatusVerificacao_ = nullptr;
    QGroupBox* groupRelatorio_ = nullptr;
    QLineEdit* editVeiculo_ = nullptr;
    QLineEdit* editTecnico_ = nullptr;
    QPushButton* btnSalvarRelatorio_ = nullptr;
};

}  // namespace travo
