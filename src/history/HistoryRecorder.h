#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "history/HistoryDatabase.h"
#include "history/HistoryEntry.h"
#include "history/HistorySender.h"

namespace travo::history {

// Writes the program's entries into the history from a thread of its own, so a job never waits
// for the database: a file locked by another program, a full disk, no permission or a damaged
// file cost the job nothing. What failed is said once (problem()); an entry that could not be
// written is kept (up to kUnsentLimit) and tried again every kRetryMs, before each later one and
// at the end, so a lock that goes, or space freed, loses nothing. A file other programs hold is
// no failure until an entry has waited kPatienceMs for it (or the program ends with one
// waiting): eight programs writing at once hold it in turns. A file deleted while open is said
// (notice()) and begun again. At its start the recorder gives the entries left running by
// programs of this computer that have ended the outcome kInterrupted.
class Recorder : public QObject {
    Q_OBJECT
public:
    explicit Recorder(const QString& path, Database::Options options = {},
                      QObject* parent = nullptr);
    // Waits for what is queued, at most kExitWaitMs, then stops.
    ~Recorder() override;

    static constexpr int kExitWaitMs = 3000;
    static constexpr int kUnsentLimit = 1000;
    static constexpr int kPatienceMs = 30000;
    static constexpr int kRetryMs = 1000;

    // How long an entry may wait for a file other programs hold before that is said.
    void SetPatience(int ms) { patienceMs_ = ms; }

    // Queues the entry whole (a new one, or a newer state of one already queued or written).
    void Store(const Entry& entry);
    // Waits until everything queued so far has been written, or what keeps it from being
    // written has been said, at most `timeoutMs`; true when it has. problem() and notice() from
    // what was tried are delivered before this returns.
    bool Flush(int timeoutMs);
    // How many entries wait to be written again after a failure.
    int unsentCount() const;

    const QString& path() const { return path_; }
    // The first failure's message, empty while every write has gone through.
    QString firstProblem() const;

    // Sends the entries written to a team's server as well, from the file, by a Sender of its
    // own; its problems come out of problem() too, and its count of entries waiting out of
    // waitingChanged().
    // Another server replaces the one before; the same one changes nothing.
    void SendTo(const ServerAddress& server);
    void StopSending();
    // SendTo the server the settings or TRAVO_HISTORY_URL name, if any (none: StopSending); an
    // address that is not valid is said through problem(). False when none is configured or it
    // is not valid.
    bool SendToConfiguredServer();
    // The sender, while there is a server.
    Sender* sender() const { return sender_.get(); }

    // The recorder the jobs of this program write to (none: nothing is recorded).
    static Recorder* Current();
    static void SetCurrent(Recorder* recorder);

    // This computer's and this user's names, as entries carry them.
    static QString ComputerName();
    static QString UserName();

signals:
    // The history could not be written: "O histórico não pôde ser gravado (PATH): WHY." Once.
    void problem(const QString& message);
    // Something the person should know that is no failure (a damaged file moved aside).
    void notice(const QString& message);
    // How many entries wait to be sent to the server, after each sending.
    void waitingChanged(int count);

private:
    void Work();
    void Report(const QString& message, bool isProblem);

    const QString path_;
    const Database::Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Entry> queue_;
    std::deque<Entry> unsent_;  // the worker's: written and failed, to be tried again
    bool busy_ = true;          // the worker's first attempt (opening the file) counts
    bool stopping_ = false;
    bool reported_ = false;
    QString firstProblem_;
    std::atomic<int> patienceMs_{kPatienceMs};
    // A QThread, not a bare thread: Qt SQL's connection lives on it, and Qt then knows the
    // thread from its start to its end (an adopted thread is cleaned up after the program's
    // end on Windows, too late).
    std::unique_ptr<QThread> worker_;
    // Declared after the worker: destroyed first, it sends what the worker wrote last.
    std::unique_ptr<Sender> sender_;
};

}  // namespace travo::history
