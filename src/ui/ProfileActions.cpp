/*
 * Adds the whole-configuration menu actions to a window and runs them through one ConfigBatch:
 * reading, writing and comparing every record with the tracker, and saving or opening a profile
 * file. A job starts only after Ready; it sets job_ and opens a history entry. The batch's
 * progress goes to the pages' status, and its finished signal lands in Finished, which closes the
 * entry, applies read records and shows a result table in a dialog built on first use. opened_
 * holds the last profile opened for Compare, and exitReason_ marks a batch abandoned on exit.
 */
#include "ui/ProfileActions.h"

#include <QAction>
#include <QDateTime>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config/PageWorkflow.h"
#include "config/ProfileJob.h"
#include "history/HistoryEntry.h"
#include "jobs/ConfigCommand.h"
#include "jobs/JobHistory.h"
#include "serial/LinkService.h"
#include "session/ConfigBatch.h"
#include "ui/Prompts.h"
#include "ui/config/ConfigPages.h"

namespace travo {
namespace {

QString Title(std::uint8_t identifier) {
    return QString::fromStdString(RecordTitle(identifier));
}

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

const QString kProfileFilter = QStringLiteral("Perfil do Configurador (*.json)");

}  // namespace

// Parented to the window, so Qt deletes this object and its batch with it.
ProfileActions::ProfileActions(LinkService& link, Prompts& prompts, ConfigPages& pages,
                               QWidget* window, QMenu* menu)
    : QObject(window), link_(link), prompts_(prompts), pages_(pages), window_(window) {
    setObjectName(QStringLiteral("ProfileActions"));
    batch_ = new ConfigBatch(link_, this);
    connect(batch_, &ConfigBatch::progress, this, &ProfileActions::Progress);
    connect(batch_, &ConfigBatch::finished, this, &ProfileActions::Finished);

    struct Item {
        const char* name;
        const char* caption;
        void (ProfileActions::*handler)();
    };
    // Each action takes its object name and handler from this table; actions_ keeps them in menu
    // order.
    const Item items[] = {
        {"LerTodas", kReadAllCaption, &ProfileActions::LerTodasClick},
        {"GravarTodas", kWriteAllCaption, &ProfileActions::GravarTodasClick},
        {"CompararPerfil", kCompareCaption, &ProfileActions::CompararClick},
        {"AbrirPerfil", kOpenProfileCaption, &ProfileActions::AbrirPerfilClick},
        {"SalvarPerfil", kSaveProfileCaption, &ProfileActions::SalvarPerfilClick},
    };
    for (const Item& item : items) {
        // A separator goes before AbrirPerfil, splitting the three jobs with the tracker from the
        // two profile-file actions.
        if (QString::fromLatin1(item.name) == QLatin1String("AbrirPerfil")) {
            menu->addSeparator();
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        connect(action, &QAction::triggered, this, item.handler);
        actions_.push_back(action);
    }
}

// The same conditions as a page's "Ler Config": the port open, the tracker identified; and one
// whole-configuration job at a time.
bool ProfileActions::Ready() {
    // A running batch refuses a new job silently, with no message.
    if (batch_->running()) {
        return false;
    }
    // Checked in this order, so an absent tracker is reported before a closed port.
    if (!link_.IsDeviceConnected()) {
        prompts_.ShowError(window_, QString::fromUtf8(kDeviceNotConnectedText));
        return false;
    }
    if (!link_.isOpen() || !link_.linkReady()) {
        prompts_.ShowError(window_, QString::fromUtf8(kPortNotOpenText));
        return false;
    }
    return true;
}

void ProfileActions::LerTodasClick() {
    // job_ and the history entry are set only when the batch accepts the start.
    if (Ready() && batch_->ReadAll()) {
        job_ = Job::Read;
        BeginEntry();
    }
}

void ProfileActions::CompararClick() {
    // Comparing needs a profile opened earlier; Finished compares its records with what ReadAll
    // brings back.
    if (!opened_) {
        prompts_.ShowError(window_, Utf8(kOpenProfileFirstText));
        return;
    }
    if (Ready() && batch_->ReadAll()) {
        job_ = Job::Compare;
        BeginEntry();
    }
}

void ProfileActions::GravarTodasClick() {
    if (!Ready()) {
        return;
    }
    std::vector<ProfileRecord> records;
    QString error;
    // What gets written is the pages' current values, not a profile's; a collection that fails
    // stops the write, with its error appended to the message.
    if (!pages_.CollectRecords(records, error)) {
        prompts_.ShowError(window_, Utf8(kNothingWrittenText) + error);
        return;
    }
    // An empty collection is refused rather than started as an empty batch.
    if (records.empty()) {
        prompts_.ShowError(window_, Utf8(kNothingToWriteText));
        return;
    }
    // Writing "only the configurable APN" asks first, as its page does.
    for (const ProfileRecord& record : records) {
        // The question is asked for each such record, and a No cancels the whole write before
        // anything is sent.
        if (record.identifier == kApnModeRecord && !record.values.at(0).on &&
            !prompts_.AskYesNo(window_, QStringLiteral("Configuração"),
                               QString::fromUtf8(kApnModeQuestionText))) {
            return;
        }
    }
    if (batch_->WriteAll(records, true)) {
        job_ = Job::Write;
        BeginEntry();
    }
}

bool ProfileActions::ConfirmClose() {
    // With no batch running, closing is allowed without a question.
    if (!batch_->running()) {
        return true;
    }
    // Only a write asks; reads and comparisons are abandoned without a question. The prompt counts
    // from one, so currentIndex 2 of 9 results reads "registro 3 de 9".
    if (job_ == Job::Write) {
        const QString question =
            QStringLiteral(
                "A gravação de todas as configurações está em andamento (registro %1 "
                "de %2).\nFechar agora interrompe a gravação: o registro que está "
                "sendo enviado pode ficar gravado sem confirmação, e os seguintes não "
                "serão gravados.\n\nFechar mesmo assim?")
                .arg(batch_->currentIndex() + 1)
                .arg(batch_->results().size());
        if (!prompts_.AskYesNo(window_, QStringLiteral("Configuração"), question)) {
            return false;
        }
    }
    AbandonForExit(QStringLiteral("janela fechada"));
    return true;
}

void ProfileActions::AbandonForExit(const QString& why) {
    if (!batch_->running()) {
        return;
    }
    // exitReason_ is set only around Abandon, so if Finished runs within that call it takes the
    // interrupted path; once cleared, later finishes report normally.
    exitReason_ = why;
    batch_->Abandon();  // Finished() leaves the account
    exitReason_.clear();
}

void ProfileActions::SalvarPerfilClick() {
    ProfileDocument profile;
    QString error;
    if (!pages_.CollectRecords(profile.records, error)) {
        prompts_.ShowError(window_, Utf8(kProfileNotSavedText) + error);
        return;
    }
    if (profile.records.empty()) {
        prompts_.ShowError(window_, Utf8(kNothingToSaveText));
        return;
    }
    const ConnectionState& tracker = link_.connection();
    // A zero model is taken as an unidentified tracker, so the profile then carries no tracker
    // identity.
    if (tracker.deviceModel != 0) {
        profile.tracker =
            TrackerIdentity{tracker.deviceModel, tracker.deviceVersion, tracker.deviceSerial};
    }
    // Stored as UTC in ISO form, so the file's time does not depend on this computer's zone.
    profile.readAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // The proposed name carries the serial: serial 41027 gives "Perfil_41027.json".
    const QString path = prompts_.AskSaveFileName(
        window_, QStringLiteral("Perfil_%1.json").arg(tracker.deviceSerial));
    // A cancelled dialog or a refused overwrite ends quietly, with no message.
    if (path.isEmpty() || !prompts_.AskReplaceExisting(window_, {path})) {
        return;
    }
    if (!SaveProfile(path, profile, &error)) {
        prompts_.ShowError(window_, error);
        return;
    }
    pages_.ShowResult(Utf8(kProfileSavedText), true);
}

void ProfileActions::AbrirPerfilClick() {
    const QString path = prompts_.AskOpenFileName(window_, kProfileFilter);
    if (path.isEmpty()) {
        return;
    }
    // On failure opened_ keeps the previous profile, and the pages are left untouched.
    ProfileLoad load = LoadProfile(path);
    if (!load.profile) {
        prompts_.ShowError(window_, Utf8(kProfileNotOpenedText) + load.error);
        return;
    }
    // The pages show the profile's values first; opened_ then takes it over for a later
    // comparison.
    pages_.LoadRecords(load.profile->records);
    opened_ = std::move(load.profile);
    pages_.ShowResult(QString::fromStdString(ProfileOpenedText(opened_->records.size())), true);
}

void ProfileActions::Progress(int done, int total, int identifier) {
    pages_.ShowProgress(QString::fromStdString(BatchProgressText(
        job_ == Job::Write, static_cast<std::size_t>(done), static_cast<std::size_t>(total),
        static_cast<std::uint8_t>(identifier))));
}

void ProfileActions::BeginEntry() {
    // Every caller sets job_ before BeginEntry, so the Read fallback is reached only for
    // Job::Read.
    const jobs::JobKind kind = job_ == Job::Write     ? jobs::JobKind::Write
                               : job_ == Job::Compare ? jobs::JobKind::Compare
                                                      : jobs::JobKind::Read;
    entry_ = jobs::NewJobEntry(kind, jobs::JobPlace::Window, link_.comNumber());
    const ConnectionState& tracker = link_.connection();
    // The tracker's identity is taken at the start of the job, as the link knows it then.
    entry_->Identified(tracker.deviceModel, tracker.deviceVersion, tracker.deviceSerial);
    entry_->Begin();
}

void ProfileActions::EndEntry(const QString& outcome, const QString& message) {
    // entry_ is reset after End, so a second call for the same job does nothing.
    if (entry_) {
        entry_->details().insert(QStringLiteral("records"),
                                 jobs::HistoryRecords(batch_->results()));
        entry_->End(outcome, message);
        entry_.reset();
    }
}

void ProfileActions::Finished() {
    const Job job = job_;
    // Copied, then cleared at once; the rest of this method works from the copy.
    job_ = Job::None;
    // An abandoned batch records the entry as interrupted and logs each record's outcome instead
    // of showing a table; a comparison is labelled as a read here, since only a write is told
    // apart.
    if (!exitReason_.isEmpty()) {
        EndEntry(QString::fromLatin1(history::kInterrupted),
                 QStringLiteral("Interrompido: %1").arg(exitReason_));
        // No window is left to show the table: the account goes where the session keeps the
        // program's messages, one record a line, in the table's words.
        QString account =
            QStringLiteral("%1 interrompido (%2):")
                .arg(job == Job::Write ? QStringLiteral("Gravar todas as configurações")
                                       : QStringLiteral("Ler todas as configurações"),
                     exitReason_);
        for (const auto& result : batch_->results()) {
            account +=
                QStringLiteral("\n  %1: %2")
                    .arg(Title(result.identifier), QString::fromUtf8(OutcomeText(result.outcome)));
        }
        qWarning().noquote() << account;
        return;
    }
    const bool success = batch_->succeeded();
    // opened_ is set here, because CompararClick starts a comparison only with a profile opened.
    if (job == Job::Compare) {
        const ResultTable table = ComparisonTable(opened_->records, batch_->results(), success);
        // A failed batch takes its outcome from the batch results; a complete one is Success with
        // no differences, and Differs otherwise.
        EndEntry(jobs::HistoryOutcome(!success ? jobs::BatchOutcome(batch_->results(), false)
                                      : table.differences == 0 ? jobs::Outcome::Success
                                                               : jobs::Outcome::Differs),
                 QString::fromStdString(table.summary));
        ShowResultTable(table);
        return;
    }
    for (const auto& result : batch_->results()) {
        // Only a read puts values into the pages, and only from records whose outcome is Read; a
        // write leaves the pages as they were.
        if (job == Job::Read && result.outcome == ConfigBatch::Outcome::Read) {
            pages_.ApplyRecord(result.identifier, result.values);
        }
    }
    const ResultTable table = BatchResultTable(batch_->results(), job == Job::Write, success);
    EndEntry(jobs::HistoryOutcome(jobs::BatchOutcome(batch_->results(), job == Job::Write)),
             QString::fromStdString(table.summary));
    ShowResultTable(table);
}

void ProfileActions::ShowResultTable(const ResultTable& table) {
    // The pages' status line gets the table's short status; the dialog gets the title, headers,
    // rows and summary.
    pages_.ShowResult(QString::fromStdString(table.status), table.success);
    QStringList headers;
    for (const std::string& header : table.headers) {
        headers.append(QString::fromStdString(header));
    }
    std::vector<QStringList> rows;
    for (const std::vector<std::string>& row : table.rows) {
        QStringList cells;
        for (const std::string& cell : row) {
            cells.append(QString::fromStdString(cell));
        }
        rows.push_back(cells);
    }
    ShowTable(QString::fromStdString(table.title), headers, rows,
              QString::fromStdString(table.summary));
}

// The result window is made when first needed, so start-up creates only the tool's four
// windows.
void ProfileActions::BuildResultWindow() {
    // Parented to the main window and shown non-modal, so the window stays usable; the dialog is
    // reused for every later table.
    resultWindow_ = new QDialog(window_);
    resultWindow_->setObjectName(QStringLiteral("FormResultadoPerfil"));
    resultWindow_->resize(640, 400);
    auto* layout = new QVBoxLayout(resultWindow_);
    resultSummary_ = new QLabel(resultWindow_);
    resultSummary_->setObjectName(QStringLiteral("LabelResumo"));
    resultSummary_->setTextFormat(Qt::PlainText);  // it names the profile's file
    resultSummary_->setWordWrap(true);
    QFont bold = resultSummary_->font();
    bold.setBold(true);
    resultSummary_->setFont(bold);
    resultTable_ = new QTableWidget(resultWindow_);
    resultTable_->setObjectName(QStringLiteral("TabelaResultado"));
    // Read-only, with no row numbers, and the last column stretched to the width.
    resultTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultTable_->verticalHeader()->hide();
    resultTable_->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, resultWindow_);
    connect(buttons, &QDialogButtonBox::rejected, resultWindow_, &QDialog::reject);
    layout->addWidget(resultSummary_);
    // Stretch 1 gives the table all the extra height when the dialog grows.
    layout->addWidget(resultTable_, 1);
    layout->addWidget(buttons);
}

void ProfileActions::ShowTable(const QString& title, const QStringList& headers,
                               const std::vector<QStringList>& rows, const QString& summary) {
    if (resultWindow_ == nullptr) {
        BuildResultWindow();
    }
    resultWindow_->setWindowTitle(title);
    resultSummary_->setText(summary);
    // clear() removes the previous table's items and headers before the new sizes are set.
    resultTable_->clear();
    resultTable_->setColumnCount(static_cast<int>(headers.size()));
    resultTable_->setHorizontalHeaderLabels(headers);
    resultTable_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        for (int column = 0; column < rows[static_cast<std::size_t>(row)].size(); ++column) {
            resultTable_->setItem(
                row, column, new QTableWidgetItem(rows[static_cast<std::size_t>(row)][column]));
        }
    }
    resultTable_->resizeColumnsToContents();
    // raise brings an already open dialog to the front when a new result replaces its contents.
    resultWindow_->show();
    resultWindow_->raise();
}

}  // namespace travo
