#pragma once

#include <QObject>
#include <cstdint>
#include <vector>

#include "config/PageWorkflow.h"
#include "config/ProfileRules.h"
#include "link/ReplyHandlers.h"

class QColor;
class QLabel;
class QTabWidget;
class QTimer;
class QWidget;

namespace travo {

class ConfigPageWidget;
class LinkService;
class Prompts;

// The eight settings pages of the main window: read ("Ler Config"), edit ("Editar Config"),
// validate and write ("Gravar Config"), clear ("Limpar Campos"), and the tracker's answers
// shown in LabelStatusCmd. One handler of each kind serves every page, by page number (2, 3,
// 4, 5, 6, 9, 10, 11). The rules are PageWorkflow's; this class gathers what a page shows and
// applies what the workflow decides.
class ConfigPages : public QObject, private ConfigReplyHandler {
    Q_OBJECT
public:
    // Adds the pages to `tabs`, in tab order; `status` is the window's LabelStatusCmd and
    // `window` the parent of message boxes. Registers for the configuration replies.
    ConfigPages(LinkService& link, Prompts& prompts, QWidget* window, QTabWidget* tabs,
                QLabel* status);
    ~ConfigPages() override;

    void BtnLerClick(int page);
    void BtnEditarClick(int page);
    void BtnGravarClick(int page);
    void BtnLimparClick(int page);

    bool writePending() const { return workflow_.writePending(); }
    const PageWorkflow& workflow() const { return workflow_; }
    // The reply time-out's handler; tests call it to step time.
    void TimerRespostaTimer();
    QTimer* replyTimer() const { return replyTimer_; }

    ConfigPageWidget* Page(int number) const;

    // For whole-configuration work (the "Perfil" menu).
    // Shows a record on its page, as a read would.
    void ApplyRecord(std::uint8_t identifier, const ConfigValues& values);
    // What the pages hold, one record per page form that holds any value, each checked with
    // the pages' own rules. On a fault: false, and `error` says which record and field.
    bool CollectRecords(std::vector<ProfileRecord>& records, QString& error);
    // Puts a profile's records on their pages, in edit mode.
    void LoadRecords(const std::vector<ProfileRecord>& records);
    // LabelStatusCmd for a whole-configuration step.
    void ShowProgress(const QString& text);
    void ShowResult(const QString& text, bool success);

signals:
    // LabelStatusCmd has been given a text.
    void statusShown(const QString& text);

private:
    PageInputs Inputs(const ConfigPageWidget& page) const;
    void Apply(ConfigPageWidget& page, const PageAction& action);
    void ShowStatus(const PageStatus& status);
    void ApplyReply(const PageAction& action);
    void LinkChanged();

    void OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) override;
    void OnAcknowledgement() override;
    void OnRejection() override;

    LinkService& link_;
    Prompts& prompts_;
    QWidget* window_;
    QLabel* status_;
    QTimer* replyTimer_ = nullptr;
    std::vector<ConfigPageWidget*> pages_;
    PageWorkflow workflow_;
};

}  // namespace travo
