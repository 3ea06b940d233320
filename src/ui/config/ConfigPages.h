#pragma once

#include <QObject>
#include <cstdint>
#include <vector>

class QColor;
class QLabel;
class QTabWidget;
class QWidget;

namespace travo {

class ConfigPageWidget;
class Prompts;
class TFormPrincipal;

// The eight settings pages of the main window and their common workflow: read ("Ler Config"),
// edit ("Editar Config"), validate and write ("Gravar Config"), clear ("Limpar Campos"), and
// the tracker's answers shown in LabelStatusCmd. One handler of each kind serves every page,
// by page number (2, 3, 4, 5, 6, 9, 10, 11).
class ConfigPages : public QObject {
    Q_OBJECT
public:
    // Adds the pages to `tabs`, in tab order; `status` is the window's LabelStatusCmd.
    ConfigPages(TFormPrincipal& window, Prompts& prompts, QTabWidget* tabs, QLabel* status);

    void BtnLerClick(int page);
    void BtnEditarClick(int page);
    void BtnGravarClick(int page);
    void BtnLimparClick(int page);

    // The tracker's answers, routed here by reply code.
    void OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length);
    void OnAcknowledgement();
    void OnRejection();

    // From a write handed to the port until its answer is shown or a page is read again.
    bool writePending() const { return writePending_; }

    ConfigPageWidget* Page(int number) const;

private:
    bool PortOpen() const;
    bool LinkOpen() const;
    void ShowStatus(const QString& text, const QColor& colour);
    void WriteApnText(ConfigPageWidget& page);

    TFormPrincipal& window_;
    Prompts& prompts_;
    QLabel* status_;
    std::vector<ConfigPageWidget*> pages_;
    bool writePending_ = false;
};

}  // namespace travo
