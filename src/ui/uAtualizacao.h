#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <memory>

#include "firmware/UpdateProcess.h"
#include "history/JobEntry.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace travo {

class FirmwareUpdater;
class GaugeProg;
class LinkService;
class Prompts;
struct ImageLoadResult;

// The firmware update window: pick an image, see its header, start, follow and cancel the
// update. The update itself runs in FirmwareUpdater; the window applies its steps. Created at
// start-up and alive until the tool ends; closing it only hides it and resets it, so an image
// must be loaded again at every opening.
class TFormAtualizacao : public QWidget {
    Q_OBJECT
public:
    TFormAtualizacao(LinkService& link, Prompts& prompts, QWidget* parent = nullptr);
    ~TFormAtualizacao() override;

    // Handlers.
    void Button4Click();  // "Abrir Arquivo"
    void Button3Click();  // "Iniciar" / "Cancelar"
    void Button1Click();  // "Sair"
    void TimerMaquinaTimer();
    void TimerTimeoutTimer();
    void LimpaDadosArquivo();

    FirmwareUpdater& updater() const { return *updater_; }

protected:
    void showEvent(QShowEvent* event) override;    // FormShow
    void closeEvent(QCloseEvent* event) override;  // FormCloseQuery, then FormClose

private:
    void BuildControls();
    void ApplyStep(const UpdateStep& step);
    void ApplyLoad(const ImageLoadResult& result);
    void FormClose();
    // The update's history entry: begun when an update starts, ended by its end.
    void RecordStep(const UpdateStep& step);

    LinkService& link_;
    Prompts& prompts_;
    std::unique_ptr<history::JobEntry> entry_;
    QElapsedTimer entryClock_;
    QString lastStatus_;
    FirmwareUpdater* updater_ = nullptr;

    QLineEdit* edit1_ = nullptr;
    QLabel* label3_ = nullptr;
    QLabel* label6_ = nullptr;
    QLabel* label7_ = nullptr;
    QLabel* label8_ = nullptr;
    QLabel* label9_ = nullptr;
    QLabel* label10_ = nullptr;
    QLabel* label11_ = nullptr;
    QLabel* labelBaud_ = nullptr;  // the line rate in force, beside the progress
    GaugeProg* gaugeProg_ = nullptr;
    QPushButton* button1_ = nullptr;
    QPushButton* button3_ = nullptr;
    QPushButton* button4_ = nullptr;
};

}  // namespace travo
