#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace travo {

namespace history {
class ServerWorker;
}

// "Servidor do histórico": the team's PostgreSQL server the history is also kept on, as a URL
// (postgresql://USUÁRIO@SERVIDOR:PORTA/BANCO), saved in the tool's settings file. "Testar
// conexão" connects in the background and says what it found (the schema made or brought up to
// date, TLS or not) or why not. The password is never asked here: it comes from PGPASSWORD or
// PostgreSQL's pgpass file. When TRAVO_HISTORY_URL sets the server, that is shown and cannot be
// changed here. Empty: the history stays on this computer alone.
class HistoryServerDialog : public QDialog {
    Q_OBJECT
public:
    explicit HistoryServerDialog(QWidget* parent = nullptr);
    ~HistoryServerDialog() override;
    HistoryServerDialog(const HistoryServerDialog&) = delete;
    HistoryServerDialog& operator=(const HistoryServerDialog&) = delete;

    // Handlers.
    void BtnTestarClick();
    // Saves the URL (refused, with why, when it is not one) and closes.
    void BtnSalvarClick();

    // The test's outcome, once it has one.
    QString testResult() const;
    bool testing() const { return tester_ != nullptr; }
    // The explanation at the top, for the tests: it must never be cut.
    QLabel* explanation() const { return intro_; }

signals:
    void tested();

private:
    QLineEdit* editServidor_ = nullptr;
    QLabel* labelTeste_ = nullptr;
    QPushButton* btnTestar_ = nullptr;
    QPushButton* btnSalvar_ = nullptr;
    QLabel* intro_ = nullptr;
    // The test under way, on a thread of its own; closing the dialog leaves it, never waits.
    std::unique_ptr<history::ServerWorker> tester_;
    // The dialog grows to show the test's result whole, the explanation above it too.
    void FitText();
};

}  // namespace travo
