#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "jobs/JobRequest.h"
#include "jobs/StationRun.h"
#include "platform/PortScan.h"
#include "ui/station/StationPorts.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace travo {

class LinkService;
class Prompts;

// The station window ("Estação"): many trackers at once, one per COM port. It lists the ports
// with the tracker found on each (serial number, model, version), and writes a profile, updates
// the firmware or reads every setting into a folder on the ports ticked, each row with its
// progress and result, then a summary line and a report to save as CSV.
//
// The work is travo-cli's station (jobs::StationRun): every port has a link and a command of its
// own, so the main window's link is never touched. The port the main window has open is shown
// as busy and left alone. Not modal: the main window stays usable beside it.
class TFormEstacao : public QWidget {
    Q_OBJECT
public:
    // `link` is the main window's: its port is the busy one.
    TFormEstacao(LinkService& link, Prompts& prompts, PortLister portLister,
                 QWidget* parent = nullptr);
    ~TFormEstacao() override;

    // Handlers.
    void BtnProcurarClick();
    void BtnGravarPerfilClick();
    void BtnAtualizarFirmwareClick();
    void BtnLerTudoClick();
    void BtnPararClick();
    void BtnSalvarRelatorioClick();

    const std::vector<StationPort>& ports() const { return ports_; }
    // A search or a job is under way.
    bool searching() const { return activity_ == Activity::Searching; }
    bool jobRunning() const { return activity_ == Activity::Job; }
    // What the batch under way is doing ("Atualizando o firmware de 3 rastreador(es)…"); empty
    // while none runs.
    QString jobText() const;
    // The run under way or the last one; null before the first search.
    jobs::StationRun* run() const { return run_.get(); }

signals:
    // A search or a job has ended (the table shows its result).
    void activityEnded();

protected:
    // Opening the window searches the ports again, unless a job is under way.
    void showEvent(QShowEvent* event) override;
    // Closing it during a job asks first; agreed, the job stops as an interrupt stops it.
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Activity { Idle, Searching, Job };

    QWidget* BuildButtons();
    void BuildTable();
    // Starts `options` on the ticked ports.
    void StartJob(const jobs::JobRequest& options, const QString& statusText);
    void StartRun(const jobs::JobRequest& options, const std::vector<int>& comNumbers);
    std::vector<int> TickedPorts() const;
    void OnRowChanged(int row, jobs::StationRun::Event event);
    void OnRunFinished();
    void MainPortChanged();

    void ShowRow(int index);
    void ShowAll();
    void EnableControls();

    LinkService& link_;
    Prompts& prompts_;
    PortLister portLister_;

    std::vector<StationPort> ports_;
    std::unique_ptr<jobs::StationRun> run_;
    std::vector<int> runPorts_;  // the index in ports_ of each row of the run
    Activity activity_ = Activity::Idle;
    jobs::JobKind jobCommand_ = jobs::JobKind::Identify;
    bool stopAsked_ = false;
    std::uint8_t imageVersion_ = 0;  // the firmware version of the image an update sends
    bool showingRows_ = false;       // the table is being filled: its item changes are not ticks

    QPushButton* btnProcurar_ = nullptr;
    QPushButton* btnGravarPerfil_ = nullptr;
    QPushButton* btnAtualizarFirmware_ = nullptr;
    QPushButton* btnLerTudo_ = nullptr;
    QPushButton* btnParar_ = nullptr;
    QPushButton* btnSalvarRelatorio_ = nullptr;
    QTableWidget* tabelaPortas_ = nullptr;
    QLabel* labelStatusEstacao_ = nullptr;
    QLabel* labelResumo_ = nullptr;
};

}  // namespace travo
