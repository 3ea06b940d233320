#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "jobs/CommandOutput.h"
#include "jobs/JobRequest.h"

namespace travo {
class LinkService;
}

namespace travo::jobs {

class TrackerCommand;

// The command a JobRequest names, on `link`, writing to `output`.
std::unique_ptr<TrackerCommand> MakeCommand(LinkService& link, const JobRequest& options,
                                            CommandOutput& output);

// Who answered on a port, once the tracker has identified itself, and its columns: serial
// number, model name and version, empty before.
struct StationTracker {
    bool identified = false;
    std::uint8_t model = 0;
    std::uint8_t version = 0;
    std::uint32_t serial = 0;

    QString SerialColumn() const;
    QString ModelColumn() const;
    QString VersionColumn() const;
};

// One port's line of a station: who is on it, where its command stands, how it ended.
struct StationRow : StationTracker {
    int comNumber = 0;
    QString step;      // where the command stands
    int percent = -1;  // 0 to 100, -1 while there is no measure
    QString message;   // the last thing the command said (its last line)
    QString output;    // its result text (tables, the identification line)
    std::optional<Outcome> result;
    qint64 elapsedMs = 0;  // from the start to the result
    // --port all: no tracker answered on this port, which is then left out. A port that could
    // not be opened (busy, no permission, refused) is not left out: its row says why.
    bool absent = false;
    // The files the command wrote (or tried to), in order.
    QStringList files;
    // A file of this row that would have replaced another row's (two trackers with one serial
    // number): where it went instead, said on the row and in the summary. Empty without a clash.
    QString clash;

    // "OK" (with the clash, if any), or why not.
    QString ResultText() const;
};

// The same command on many ports at once, in one event loop: a link, a command and a row per
// port. Each port's work is independent of the others: a tracker that fails, goes silent or
// hangs up ends its own row and nothing else.
class StationRun : public QObject {
    Q_OBJECT
public:
    enum class Event { Started, Identified, Progress, Message, Output, Finished };

    // `options` names the command and its files; its port fields are replaced per port. With
    // `onlyAnswering` ("--port all"), a port where no tracker answers the identification is left
    // out of the result.
    StationRun(const JobRequest& options, const std::vector<int>& comNumbers, bool onlyAnswering,
               QObject* parent = nullptr);
    ~StationRun() override;

    // Starts every port's command (from the event loop).
    void Start();
    // Stops every command as an interrupt stops it alone: a write abandoned, an update
    // cancelled (a second call ends it at once).
    void Interrupt();

    bool done() const { return running_ == 0 && started_; }
    const std::vector<StationRow>& rows() const { return rows_; }
    // The worst status of the rows left in; NoTracker when none is.
    Outcome status() const;
    // The link of a row, while the station lives (tests look at its port).
    LinkService& link(int row);
    // How many rows had a file of theirs renamed because another row had written that file.
    int clashes() const;

signals:
    void rowChanged(int row, travo::jobs::StationRun::Event event);
    void allFinished();

private:
    class RowOutput;
    struct Job;

    void RowFinished(int row);
    // Where row `row` writes the file meant for `path` (see CommandOutput::ClaimFile).
    QString ClaimFile(int row, const QString& path);

    std::vector<StationRow> rows_;
    // Every file written in this run (SameFileKey), and the row that wrote it.
    std::map<QString, int> claimedFiles_;
    std::vector<std::unique_ptr<Job>> jobs_;
    int running_ = 0;
    bool started_ = false;
    bool onlyAnswering_ = false;
};

}  // namespace travo::jobs
