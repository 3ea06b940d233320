/*
 * Runs one tracker command on several COM ports at once and keeps one row of state per port. The
 * constructor builds, for each port number, a row, a LinkService, a RowOutput bound to that row's
 * index, and the command MakeCommand picks; Start then starts every command. Each command reports
 * through its RowOutput, which updates its row and emits rowChanged. Its Finished hands over to
 * RowFinished through the event loop, which marks silent rows absent and counts down to
 * allFinished. ClaimFile keeps rows from writing over each other's files, and status folds the
 * rows' outcomes by the severity order.
 */
#include "jobs/StationRun.h"

#include <QTimer>
#include <algorithm>

#include "connection/DisplayTexts.h"
#include "jobs/CheckCommand.h"
#include "jobs/ConfigCommand.h"
#include "jobs/IdentifyCommand.h"
#include "jobs/JobText.h"
#include "jobs/StatusCommand.h"
#include "jobs/UpdateCommand.h"
#include "serial/LinkService.h"
#include "serial/Utf8Text.h"

namespace travo::jobs {

// Read, Write and Compare share ConfigCommand, and Status and Monitor share StatusCommand; those
// commands tell the kinds apart by options.kind.
std::unique_ptr<TrackerCommand> MakeCommand(LinkService& link, const JobRequest& options,
                                            CommandOutput& output) {
    switch (options.kind) {
        case JobKind::Identify:
            return std::make_unique<IdentifyCommand>(link, options, output);
        case JobKind::Read:
        case JobKind::Write:
        case JobKind::Compare:
            return std::make_unique<ConfigCommand>(link, options, output);
        case JobKind::Status:
        case JobKind::Monitor:
            return std::make_unique<StatusCommand>(link, options, output);
        case JobKind::Update:
            return std::make_unique<UpdateCommand>(link, options, output);
        case JobKind::Check:
            return std::make_unique<CheckCommand>(link, options, output);
    }
    // Reached only for a kind value outside the listed enumerators.
    return nullptr;
}

namespace {

// Worst first.
constexpr Outcome kSeverity[] = {
    Outcome::UpdateFailed, Outcome::Rejected,   Outcome::NotVerified, Outcome::CheckFailed,
    Outcome::Differs,      Outcome::OutputFile, Outcome::NoTracker,   Outcome::Port,
    Outcome::Validation,   Outcome::Success,
};

// The severity is the outcome's index in kSeverity, so a lower number is worse: UpdateFailed is 0
// and Success is 9.
int SeverityOf(Outcome code) {
    for (std::size_t k = 0; k < std::size(kSeverity); ++k) {
        if (kSeverity[k] == code) {
            return static_cast<int>(k);
        }
    }
    // A value not in the table counts as the worst.
    return 0;
}

// The last line of a message that says something.
QString LastLine(const QString& text) {
    // SkipEmptyParts drops only empty lines; lines of spaces stay, so the trimming below still
    // skips them: "a\nb\n  \n" gives "b".
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const QString line = it->trimmed();
        if (!line.isEmpty()) {
            return line;
        }
    }
    return QString();
}

}  // namespace

// The smaller index wins: WorseOutcome(Success, Differs) compares 9 with 4 and gives Differs;
// equal outcomes give `a`.
Outcome WorseOutcome(Outcome a, Outcome b) {
    return SeverityOf(a) <= SeverityOf(b) ? a : b;
}

QString OutcomeDescription(Outcome code) {
    switch (code) {
        case Outcome::Success:
            return QStringLiteral("sucesso");
        case Outcome::Port:
            return QStringLiteral("porta: não abre, em uso por outro programa, ou desapareceu");
        case Outcome::NoTracker:
            return QStringLiteral("nenhum rastreador respondeu à identificação");
        case Outcome::Validation:
            return QStringLiteral("perfil ou imagem recusados na validação");
        case Outcome::Rejected:
            return QStringLiteral("o rastreador recusou algum registro");
        case Outcome::NotVerified:
            return QStringLiteral(
                "sem resposta, verificação diferente, gravação parcial ou "
                "interrompida");
        case Outcome::UpdateFailed:
            return QStringLiteral("a atualização de firmware falhou");
        case Outcome::Differs:
            return QStringLiteral("o rastreador difere do perfil");
        case Outcome::OutputFile:
            return QStringLiteral("não foi possível gravar o arquivo de saída");
        case Outcome::CheckFailed:
            return QStringLiteral("a verificação da instalação reprovou ou foi interrompida");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

// Empty while the command runs; a failure shows the command's last message when there is one, and
// the generic description otherwise.
QString StationRow::ResultText() const {
    if (!result) {
        return QString();
    }
    if (*result == Outcome::Success) {
        return clash.isEmpty() ? QStringLiteral("OK") : QStringLiteral("OK; ") + clash;
    }
    return message.isEmpty() ? OutcomeDescription(*result) : message;
}

// These columns stay empty until the tracker has identified itself, so a silent port shows no
// model, version or serial.
QString StationTracker::ModelColumn() const {
    return identified ? Utf8(NomeModelo(model)) : QString();
}

QString StationTracker::VersionColumn() const {
    return identified ? QString::fromStdString(TextoVersao(version)) : QString();
}

QString StationTracker::SerialColumn() const {
    return identified ? SerialText(serial) : QString();
}

// A port's command writes into its row.
class StationRun::RowOutput final : public CommandOutput {
public:
    RowOutput(StationRun& run, int row) : run_(run), row_(row) {}

    // Always reports success, so a command on a station never ends for output it could not write.
    bool Out(const QString& text) override {
        row().output += text;
        emit run_.rowChanged(row_, Event::Output);
        return true;
    }
    // Only the last non-blank line becomes the row's message; text of only blank lines leaves the
    // message as it was and emits nothing.
    void Err(const QString& text) override {
        const QString line = LastLine(text);
        if (line.isEmpty()) {
            return;
        }
        row().message = line;
        emit run_.rowChanged(row_, Event::Message);
    }
    void Progress(const QString& step, int percent) override {
        StationRow& r = row();
        // An unchanged step and percent emit nothing, so a command repeating its progress does not
        // flood rowChanged.
        if (r.step == step && r.percent == percent) {
            return;
        }
        r.step = step;
        r.percent = percent;
        emit run_.rowChanged(row_, Event::Progress);
    }
    void Identified(std::uint8_t model, std::uint8_t version, std::uint32_t serial) override {
        StationRow& r = row();
        r.identified = true;
        r.model = model;
        r.version = version;
        r.serial = serial;
        emit run_.rowChanged(row_, Event::Identified);
    }
    void Finished(Outcome code) override {
        StationRow& r = row();
        r.result = code;
        // Measured from StartClock, which Start calls just before the command starts.
        r.elapsedMs = clock_.elapsed();
        // Reported from the event loop: the command is still inside its own handler.
        QTimer::singleShot(0, &run_, [this] { run_.RowFinished(row_); });
    }

    // The row index goes along so the run knows which row claims the file.
    QString ClaimFile(const QString& path) override { return run_.ClaimFile(row_, path); }

    void StartClock() { clock_.start(); }

private:
    // The row is looked up by index each time: the constructor creates each RowOutput while rows_
    // is still growing, and a later push_back could move the rows a stored reference would point
    // at.
    StationRow& row() { return run_.rows_[static_cast<std::size_t>(row_)]; }

    StationRun& run_;
    int row_;
    QElapsedTimer clock_;
};

// One port's objects; the command works on the link and the output, so it must go before them, as
// the destructor makes it.
struct StationRun::Job {
    std::unique_ptr<LinkService> link;
    std::unique_ptr<RowOutput> output;
    std::unique_ptr<TrackerCommand> command;
};

StationRun::StationRun(const JobRequest& options, const std::vector<int>& comNumbers,
                       bool onlyAnswering, QObject* parent)
    : QObject(parent), onlyAnswering_(onlyAnswering) {
    for (const int number : comNumbers) {
        // The same index names the row in rows_ and its job in jobs_.
        const int index = static_cast<int>(rows_.size());
        StationRow row;
        row.comNumber = number;
        rows_.push_back(row);
        JobRequest portOptions = options;
        // Number 3 gives the port "COM3".
        portOptions.port = QStringLiteral("COM%1").arg(number);
        // Every port writes per-tracker files, always identifies first, and requires an answer
        // only for "--port all".
        portOptions.perTrackerFiles = true;
        portOptions.identifyFirst = true;
        portOptions.requireIdentification = onlyAnswering;
        auto job = std::make_unique<Job>();
        job->link = std::make_unique<LinkService>();
        job->output = std::make_unique<RowOutput>(*this, index);
        job->command = MakeCommand(*job->link, portOptions, *job->output);
        jobs_.push_back(std::move(job));
    }
}

StationRun::~StationRun() {
    // Commands first: they unregister from their links.
    for (auto& job : jobs_) {
        job->command.reset();
    }
}

void StationRun::Start() {
    // Set before anything else so done() is false until Start has run, even while running_ is
    // still 0.
    started_ = true;
    running_ = static_cast<int>(jobs_.size());
    if (running_ == 0) {
        // With no ports the end is still signalled, but from the event loop, after Start has
        // returned.
        QTimer::singleShot(0, this, [this] { emit allFinished(); });
        return;
    }
    for (std::size_t k = 0; k < jobs_.size(); ++k) {
        jobs_[k]->output->StartClock();
        emit rowChanged(static_cast<int>(k), Event::Started);
        // Started is emitted before the command starts, so it comes before any other event of that
        // row.
        jobs_[k]->command->Start();
    }
}

void StationRun::Interrupt() {
    for (auto& job : jobs_) {
        // Rows already finished keep their outcome.
        if (!job->command->finished()) {
            job->command->Interrupt();
        }
    }
}

void StationRun::RowFinished(int row) {
    StationRow& r = rows_[static_cast<std::size_t>(row)];
    // "--port all": a port where no tracker has answered (even when interrupted while asking)
    // is not one of the station's trackers. One that would not open, or a file refused before
    // any port was touched, is a failure to be seen.
    if (onlyAnswering_ && !r.identified && r.result != Outcome::Port &&
        r.result != Outcome::Validation && r.result != Outcome::OutputFile) {
        r.absent = true;
    }
    emit rowChanged(row, Event::Finished);
    // Each Finished counts one row down; the last one ends the run.
    if (--running_ == 0) {
        emit allFinished();
    }
}

// Absent rows and rows without a result are skipped: rows Success, Differs and an absent one give
// Differs; no rows left give NoTracker.
Outcome StationRun::status() const {
    std::optional<Outcome> worst;
    for (const StationRow& row : rows_) {
        if (row.absent || !row.result) {
            continue;
        }
        worst = worst ? WorseOutcome(*worst, *row.result) : *row.result;
    }
    return worst.value_or(Outcome::NoTracker);
}

QString StationRun::ClaimFile(int row, const QString& path) {
    StationRow& r = rows_[static_cast<std::size_t>(row)];
    QString chosen = path;
    // Keyed by SameFileKey, so two names for one file count as one claim.
    const auto earlier = claimedFiles_.find(SameFileKey(path));
    // A row claiming its own file again keeps the path. If COM3 wrote "perfil-1234.json" and COM5
    // has the same serial, COM5 gets "perfil-1234-COM5.json" and a note on its row.
    if (earlier != claimedFiles_.end() && earlier->second != row) {
        const int otherCom = rows_[static_cast<std::size_t>(earlier->second)].comNumber;
        chosen = TaggedFilePath(path, QStringLiteral("-COM%1").arg(r.comNumber));
        const QString note = QStringLiteral("serial %1 repetido (também em COM%2): gravado em %3")
                                 .arg(r.identified ? r.SerialColumn() : QStringLiteral("?"))
                                 .arg(otherCom)
                                 .arg(chosen);
        r.clash = r.clash.isEmpty() ? note : r.clash + QStringLiteral("; ") + note;
        r.message = QStringLiteral(
                        "Serial repetido nesta estação: %1 não substitui o arquivo de COM%2; "
                        "gravado em %3.")
                        .arg(path)
                        .arg(otherCom)
                        .arg(chosen);
        emit rowChanged(row, Event::Message);
    }
    // emplace keeps an existing key, so a file stays with the first row that claimed it.
    claimedFiles_.emplace(SameFileKey(chosen), row);
    r.files << chosen;
    return chosen;
}

// Counts rows with a clash, not clash notes: one row renamed twice counts once.
int StationRun::clashes() const {
    return static_cast<int>(std::count_if(
        rows_.begin(), rows_.end(), [](const StationRow& row) { return !row.clash.isEmpty(); }));
}

// The reference is valid only while this run and its jobs_ live.
LinkService& StationRun::link(int row) {
    return *jobs_[static_cast<std::size_t>(row)]->link;
}

}  // namespace travo::jobs
