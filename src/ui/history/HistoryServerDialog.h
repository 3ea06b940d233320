#pragma once

#include <QDialog>
#include <QPointer>
#include <QThread>

class QLabel;
class QLineEdit;
class QPushButton;

namespace travo {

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

    // Handlers.
    void BtnTestarClick();
    // Saves the URL (refused, with why, when it is not one) and closes.
    void BtnSalvarClick();

    // The test's outcome, once it has one.
    QString testResult() const;
    bool testing() const { return tester_ != nullptr; }

signals:
    void tested();

private:
    QLineEdit* editServidor_ = nullptr;
    QLabel* labelTeste_ = nullptr;
    QPushButton* btnTestar_ = nullptr;
    QPushButton* btnSalvar_ = nullptr;
    QPointer<QThread> tester_;
};

}  // namespace travo
