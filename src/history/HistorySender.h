#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "history/HistoryDatabase.h"
#include "history/ServerAddress.h"

namespace travo::history {

// What one sending of a file's waiting entries did.
struct SendResult {
    int sent = 0;      // entries the server took
    int waiting = -1;  // entries still waiting after it (-1: unknown)
    bool ok = false;   // everything that waited was sent
    bool stopped = false;  // asked to stop before that (no failure)
    QString error;     // why not, in words
    int refused = 0;   // entries the server refused, kept in the file (Database::Refused)
    QString refusal;   // the server's reason for the first of them
    // The file was held by another program (the recorder writing, say) past its busy time-out:
    // no fault of the server's, and tried again shortly rather than said.
    bool fileBusy = false;
};

// Sends the entries of `file` waiting for the server, in transactions of `batch` entries, until
// none waits or `stop` says so. An entry leaves the file's list only once the server has
// committed it; the server keeps the newest revision of each, so a batch sent twice (the server
// lost before its answer) or an older copy arriving after a newer one changes nothing there.
// An entry the server refuses (not this role's to write, a revision out of step) is not counted
// as sent: it leaves the list for the file's refused entries, the others go on, and it is not
// sent again until it changes.
SendResult SendWaiting(Database& file, Database& server, int batch,
                       const std::function<bool()>& stop = {});
// What a sending's refused entries are said as, once: `where` is the server.
QString RefusedText(const QString& where, const SendResult& result);

// Sends the history file's waiting entries to the team's server from a thread of its own: once
// at its start, again whenever poked (an entry written), and every kRetryMs while the server
// cannot be reached and entries wait. Nothing here ever holds up a job or the file's writes.
class Sender : public QObject {
    Q_OBJECT
public:
    // `retryMs`: how long an unreachable server is left alone (kRetryMs; shorter in tests).
    Sender(const QString& path, const ServerAddress& server, QObject* parent = nullptr,
           int retryMs = kRetryMs);
    // Sends once more what waits, when the server was reachable, for at most `kExitWaitMs`,
    // then stops. A sending still under way then (a server that does not answer, whatever
    // time-outs its URL asks for) is not waited for: its thread is left to end on its own, and
    // what it did not send stays waiting in the file.
    ~Sender() override;

    static constexpr int kBatch = 500;
    static constexpr int kRetryMs = 30000;
    static constexpr int kExitWaitMs = 3000;
    // How soon a sending that found the file held is tried again.
    static constexpr int kBusyRetryMs = 1000;
    // After kExitWaitMs, how long the thread is given to stop before it is left.
    static constexpr int kLeaveMs = 200;

    // Entries have been written: they are sent as soon as the server can be reached.
    void Poke();
    // Waits until a sending has been tried since the last Poke (or the start), at most
    // `timeoutMs`; true when it has. Signals from it are delivered before this returns.
    bool WaitTried(int timeoutMs);
    // Entries of the file waiting for the server, as last counted (-1: not yet).
    int waiting() const;
    const ServerAddress& server() const { return server_; }

signals:
    // The server could not be reached or refused the entries: said once.
    void problem(const QString& message);
    // How many entries wait, after each sending.
    void waitingChanged(int count);

private:
    // What the sender and its thread share; it outlives the sender while the thread runs.
    struct Shared;
    static void Work(const std::shared_ptr<Shared>& shared);

    const ServerAddress server_;
    std::shared_ptr<Shared> shared_;
    QThread* worker_ = nullptr;
};

}  // namespace travo::history
