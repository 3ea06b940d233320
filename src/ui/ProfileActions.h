#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "history/JobEntry.h"
#include "session/ProfileFile.h"

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QTableWidget;
class QWidget;

namespace travo {

class ConfigBatch;
class ConfigPages;
class LinkService;
class Prompts;
struct ResultTable;

// The "Perfil" menu of the main window: the whole configuration at once. Read every record into
// the pages, save the pages to a profile file, open a profile into the pages, write every page
// with read-back verification, and compare the tracker with the profile opened. Results show in
// a table window ("Resultado"), progress in LabelStatusCmd.
class ProfileActions : public QObject {
    Q_OBJECT
public:
    ProfileActions(LinkService& link, Prompts& prompts, ConfigPages& pages, QWidget* window,
                   QMenu* menu);

    void LerTodasClick();
    void SalvarPerfilClick();
    void AbrirPerfilClick();
    void GravarTodasClick();
    void CompararClick();

    // The result window with a table: its caption, column headers, rows and a summary line.
    void ShowResultTable(const ResultTable& table);
    void ShowTable(const QString& title, const QStringList& headers,
                   const std::vector<QStringList>& rows, const QString& summary);

    // The main window is closing by hand. While every page is being written, asks first (a
    // record on its way may be stored without its acknowledgement) and false when the answer is
    // no; otherwise any job under way is abandoned, its account left on standard error (the
    // desktop session's log), and true.
    bool ConfirmClose();
    // The program must end now (the session ends, SIGTERM): abandons any job under way without
    // asking and leaves its account on standard error, saying `why`.
    void AbandonForExit(const QString& why);

    ConfigBatch& batch() const { return *batch_; }
    // Null until a result has been shown.
    QDialog* resultWindow() const { return resultWindow_; }
    const std::optional<ProfileDocument>& openedProfile() const { return opened_; }

private:
    enum class Job { None, Read, Write, Compare };

    bool Ready();
    void Progress(int done, int total, int identifier);
    void Finished();
    void BuildResultWindow();
    // The job just started gets its history entry, with the tracker as identified.
    void BeginEntry();
    void EndEntry(const QString& outcome, const QString& message);

    LinkService& link_;
    Prompts& prompts_;
    ConfigPages& pages_;
    QWidget* window_;
    ConfigBatch* batch_ = nullptr;
    QDialog* resultWindow_ = nullptr;
    QLabel* resultSummary_ = nullptr;
    QTableWidget* resultTable_ = nullptr;
    std::vector<QAction*> actions_;
    Job job_ = Job::None;
    QString exitReason_;  // set while a job is abandoned because the program ends
    std::optional<ProfileDocument> opened_;
    std::unique_ptr<history::JobEntry> entry_;  // the job under way's
};

}  // namespace travo
